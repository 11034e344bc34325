/* Precision shadow of screen coordinates: beside each guest word that may
 * hold a packed screen XY pair, a 16.16 copy of each half follows the word
 * through GTE registers, CPU registers and memory. A shadow only applies while
 * its generation is current and its recorded word matches the real one. */
#ifndef PSX_PGXP_H
#define PSX_PGXP_H

#include <stdbool.h>

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

PSX_EXTERN_C_BEGIN

#define PGXP_FLAG_X 1u
#define PGXP_FLAG_Y 2u
#define PGXP_FLAG_Z 4u

typedef struct PGXPValue {
    i32 x;      /* 16.16 value of the low half */
    i32 y;      /* 16.16 value of the high half */
    i16 z;      /* depth that came with the coordinate, 0 when unknown */
    u16 flags;  /* PGXP_FLAG_X / _Y / _Z */
    u32 value;  /* the guest word described */
    u32 gen;    /* valid while equal to the global generation */
} PGXPValue;

typedef void (*PgxpLoadHook)(CPUState* cpu, u32 insn, u32 address, u32 value);
typedef void (*PgxpStoreHook)(CPUState* cpu, u32 insn, u32 address, u32 value);
typedef void (*PgxpAluHook)(CPUState* cpu, u32 insn, u32 result, u32 op1, u32 op2);
typedef void (*PgxpMulDivHook)(CPUState* cpu, u32 insn, u32 hi, u32 lo);
typedef void (*PgxpCop2Hook)(CPUState* cpu, u32 insn, u32 value, u32 address);

typedef struct PgxpHooks {
    PgxpLoadHook load;
    PgxpStoreHook store;
    PgxpAluHook alu;
    PgxpMulDivHook muldiv;
    PgxpCop2Hook cop2;
} PgxpHooks;

typedef struct PgxpStats {
    u64 lookups;
    u64 dataflow_hit;
    u64 fallback_hit;
    u64 native;
    u64 value_mismatch;
    u64 trunc_reject;
    u64 tolerance_reject;
    u64 w_valid;
    u64 produced;
    u64 swc2_stores;
} PgxpStats;

extern const PgxpHooks pgxp_hooks_table;

/* CPU hooks (no effect while the hooks are inactive). */
void psx_pgxp_load(CPUState* cpu, u32 insn, u32 address, u32 value);
void psx_pgxp_store(CPUState* cpu, u32 insn, u32 address, u32 value);
void psx_pgxp_alu(CPUState* cpu, u32 insn, u32 result, u32 op1, u32 op2);
void psx_pgxp_muldiv(CPUState* cpu, u32 insn, u32 hi, u32 lo);
void psx_pgxp_cop2(CPUState* cpu, u32 insn, u32 value, u32 address);

/* GTE side. */
void pgxp_gte_push_sxy(i32 x, i32 y, i32 z, u32 word);
void pgxp_gte_reg_written(u32 reg, u32 word);
bool pgxp_get_gte_sxy(int index, i32* x, i32* y);
bool pgxp_get_gte_sxy_checked(int index, u32 word, int check, i32* x, i32* y);
void pgxp_store_gte_reg(u32 address, u32 reg);
int pgxp_load_precise_word(u32 address, u32 word, i32* x, i32* y, u16* z);

/* GPU side: 2 precise from the shadow, 1 from the geometry-correction cache,
 * 0 the integer position (x << 16, y << 16). */
int pgxp_get_precise_vertex(u32 address, u32 word, i32 x, i32 y, i32* x16, i32* y16, u16* z);

/* Control. */
int pgxp_set_enabled(int flag);
int pgxp_enabled(void);
int pgxp_set_cpu_mode(int flag);
int pgxp_cpu_mode(void);
float pgxp_set_tolerance(float pixels);
float pgxp_tolerance(void);
int pgxp_suppress_begin(void);
void pgxp_suppress_end(void);
void pgxp_invalidate_all(void);
void pgxp_get_stats(PgxpStats* out);

/* Test accessors. */
void pgxp_test_seed_gte_sxy(int index, u32 word, i32 x, i32 y, i32 z, int make_valid);
void pgxp_test_get_gte_sxy(int index, u32* word, i32* x, i32* y, i32* z, int* valid);
u32 pgxp_test_generation(void);
void pgxp_test_set_generation(u32 value);
int pgxp_test_suppress_depth(void);
int pgxp_test_active(void);

PSX_EXTERN_C_END

#endif
