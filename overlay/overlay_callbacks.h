/* The binary contract between the runtime and every native overlay library:
 * the ABI number a library reports through overlay_abi() and the table of
 * runtime helpers its overlay_init receives, in a fixed slot order that every
 * cached library depends on. The library reaches the runtime only through
 * this table. The runtime fills it (overlay_loader.h); libraries are built
 * against this same header (overlay_lib.h). Compiles as C11, C++ and with
 * tcc. */
#ifndef PSX_OVERLAY_CALLBACKS_H
#define PSX_OVERLAY_CALLBACKS_H

#include "runtime/core/psx_types.h"

/* Lays out a plain C struct of pointers in which position, not name, ties the two sides together:
   the number beside each member is its slot, running from 0 to 42. Control passes from a library
   into the runtime through the function slots, while a few slots point at runtime data that both
   sides then share. The types stay opaque here, so a library needs no runtime header beyond the
   basic integer types to be compiled against the table. */
PSX_EXTERN_C_BEGIN

struct CPUState;
/* Declared but not defined, as is CPUState: the table only passes pointers to them, so their
   layouts can change without moving a slot. */
struct PgxpHooks;

/* ABI number every overlay library must report through overlay_abi(). */
#define OVERLAY_ABI_VERSION 21u
/* Pointer-sized slots of OverlayCallbacks. */
#define OVERLAY_CALLBACK_SLOTS 43

/* A slot that is moved, removed or given other parameters makes an already built library call the
   wrong function or pass wrong arguments, with no link error to reveal it. Such a change therefore
   needs a new OVERLAY_ABI_VERSION, and a change in length needs a new OVERLAY_CALLBACK_SLOTS too. */
typedef struct OverlayCallbacks {
    void (*dispatch_call)(struct CPUState* cpu, u32 target, u32 return_address);  /* 0 */
    void (*check_interrupts)(struct CPUState* cpu);                                /* 1 */
    void (*check_interrupts_at)(struct CPUState* cpu, u32 resume_address);         /* 2 */
    void (*advance_cycles)(u32 cycles);                                            /* 3 */
    void (*gte_execute)(struct CPUState* cpu, u32 command);                        /* 4 */
    i32 (*syscall)(struct CPUState* cpu, u32 code);                                /* 5 */
    void (*unknown_dispatch)(struct CPUState* cpu, u32 target, u32 caller);        /* 6 */
    /* Holds its place so that the later slots keep their offsets. With 8-byte pointers slot 8 lies
       at byte 64; without this member it would slide to 56. */
    void* reserved7;                                                               /* 7: null */
    void (*restore_state_escape)(void);                                            /* 8 */
    /* Points at a variable, not a function, so a library sees the runtime's current value on each
       read. The volatile qualifier makes the compiler reload it after a call instead of reusing an
       earlier value, but gives no ordering between threads. */
    volatile i32* call_bail;                                                       /* 9: g_psx_call_bail */
    u64* bail_first;                                                               /* 10: g_psx_bail_first */
    u64* bail_resolved;                                                            /* 11: g_psx_bail_resolved */
    i32 (*ws_backdrop_x)(i32 x);                                                   /* 12 */
    i32 (*ws_x_margin)(void);                                                      /* 13 */
    void (*ws_sprite_tag)(struct CPUState* cpu);                                   /* 14 */
    i32 (*ws_backdrop_value)(u32 value, i32 side, i32 site_tag);                   /* 15 */
    void (*native_bad_entry)(void* library, u32 owner, u32 entry);                 /* 16 */
    u32 (*cyc_load_word_slow)(struct CPUState* cpu, u32 address, u32 dest, u32 src_mask); /* 17 */
    u32 (*cyc_load_half_slow)(struct CPUState* cpu, u32 address, u32 dest, u32 src_mask); /* 18 */
    u32 (*cyc_load_byte)(struct CPUState* cpu, u32 address, u32 dest, u32 src_mask);      /* 19 */
    u32 (*cyc_lwc2_read)(struct CPUState* cpu, u32 address);                       /* 20 */
    void (*icache_fetch)(struct CPUState* cpu, u32 pc);                            /* 21 */
    u64 (*muldiv_set)(struct CPUState* cpu, u32 latency);                          /* 22 */
    void (*muldiv_stall)(struct CPUState* cpu);                                    /* 23 */
    u32 (*mult_latency_s)(i32 operand);                                            /* 24 */
    u32 (*mult_latency_u)(u32 operand);                                            /* 25 */
    void (*gte_stall)(struct CPUState* cpu);                                       /* 26 */
    void (*gte_read)(struct CPUState* cpu, u32 target_register);                   /* 27 */
    i32 (*slice_block)(struct CPUState* cpu, u32 block, u32 cost, i32 force);      /* 28 */
    u32 (*gte_read_data)(struct CPUState* cpu, u32 reg);                           /* 29 */
    u32 (*gte_read_ctrl)(struct CPUState* cpu, u32 reg);                           /* 30 */
    void (*gte_write_data)(struct CPUState* cpu, u32 reg, u32 value);              /* 31 */
    void (*gte_write_ctrl)(struct CPUState* cpu, u32 reg, u32 value);              /* 32 */
    void (*rfe_mark_escape)(void);                                                 /* 33 */
    i32 (*ws_player_x_bound)(i32 value);                                           /* 34 */
    void (*gte_precision_store_word)(u32 address, u32 gte_register);               /* 35 */
    i32 (*ws_depth_bound)(i32 value);                                              /* 36 */
    i32 (*ws_plane_nx)(i32 value);                                                 /* 37 */
    i32 (*ws_xclip_bound)(i32 value);                                              /* 38 */
    i32 (*ws_cull_keep_result)(i32 result, i32 flag);                              /* 39 */
    i32 (*ws_aspect_cone_result)(u32 site, i32 value);                             /* 40 */
    u32 (*ws_angle_widen)(u32 angle);                                              /* 41 */
    const struct PgxpHooks* pgxp_hooks;                                            /* 42 */
} OverlayCallbacks;

/* The size check that follows is compiled only as C++, so a C or tcc build does not run it. It
   catches a member added or dropped without a matching slot count, but not two members swapped or
   a changed signature. */
PSX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(OverlayCallbacks) == OVERLAY_CALLBACK_SLOTS * sizeof(void*),
              "OverlayCallbacks is 43 pointer-sized slots");
#endif

#endif
