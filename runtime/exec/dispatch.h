/* Dispatch tables and the trampoline dispatcher.
 *
 * Generated code never calls another generated function: it leaves the next
 * guest address in cpu->pc and returns. psx_dispatch_impl turns that address
 * into the next native call, looking it up in the BIOS table (through the
 * active BIOS backend) and, on a miss, handing it to the fallback dispatcher,
 * which runs game code through psx_dispatch_game_compiled.
 *
 * The generated layers are data only. A generated BIOS layer exports its
 * table, kernel-body table, image descriptor and layout record (see
 * bios_backend.h); a generated game layer exports the symbols listed under
 * "Game layer" below. The lookups, the key mapping and the dispatcher live
 * here in the runtime. */
#ifndef PSX_DISPATCH_H
#define PSX_DISPATCH_H

#include "runtime/core/psx_types.h"
#include "runtime/core/bios_image.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/run_state.h"

PSX_EXTERN_C_BEGIN

/* A generated function and a shared body of the game form. */
typedef void (*PsxGeneratedFn)(CPUState* cpu);
typedef void (*PsxSharedBodyFn)(CPUState* cpu, u32 entry);

/* One BIOS table row: key (physical ROM address, or RAM address for kernel
 * code that runs from RAM) and a function or _cont_ resume entry. Rows are
 * sorted by key, no key twice. */
typedef struct BiosDispatchEntry {
    u32 key;
    PsxGeneratedFn function;
} BiosDispatchEntry;

/* One game table row. resume is 0 for a function entry, else the address
 * itself; range_count 0 means the row never runs natively. Rows are sorted
 * by address & 0x1FFFFFFF, no address twice. */
typedef struct GameDispatchEntry {
    u32 address;
    u32 resume;
    u32 first_range;
    u32 range_count;
    PsxGeneratedFn function;
} GameDispatchEntry;

/* Guest text a game function was translated from (start, length in bytes). */
typedef struct GameCodeRange {
    u32 start;
    u32 length;
} GameCodeRange;

/* ---- Game layer (exported by the generated game dispatch file) ----
 * k_psx_game_dispatch / k_psx_game_dispatch_count: the game table;
 * k_psx_game_code_ranges / k_psx_game_code_range_count: the code ranges;
 * k_psx_game_text_lo / k_psx_game_text_hi: the game text window as low-29-bit
 * addresses [lo, hi], both multiples of 2 KiB (hi is the last granule);
 * k_psx_game_text_ref / _size / _address: the executable text the layer was
 * translated from and where it loads (size 0: nothing was translated). The
 * session runs the layer only when the disc boots exactly this text, and the
 * code-image guard compares RAM with it.
 * A build without generated game code links game_layer_empty.c, whose weak
 * definitions describe 0 rows; a generated layer's strong definitions
 * replace them. Arrays always hold at least one row; the counts decide. */
extern const GameDispatchEntry k_psx_game_dispatch[];
extern const u32 k_psx_game_dispatch_count;
extern const GameCodeRange k_psx_game_code_ranges[];
extern const u32 k_psx_game_code_range_count;
extern const u32 k_psx_game_text_lo;
extern const u32 k_psx_game_text_hi;
extern const u8 k_psx_game_text_ref[];
extern const u32 k_psx_game_text_ref_size;
extern const u32 k_psx_game_text_ref_address;

/* ---- Globals maintained by generated code ---- */
extern u32 g_psx_last_fn_entry;
/* Ring of recently entered functions (64 entries) with the count of entries
 * made, and the function of the last recursion guard trip; nothing in this
 * build writes them, so the crash report shows them empty. */
extern u32 g_psx_recent_fn[64];
extern u32 g_psx_recent_fn_i;
extern u32 g_psx_recursion_func;
extern i32 g_psx_cps_mode;

/* ---- Dispatcher state ---- */
extern i32 g_psx_dispatch_depth;
/* Nesting depth of native overlay calls (the overlay dispatch counts it);
 * the run loop resets it on escape. */
extern i32 g_call_unit_depth;
extern u64 g_psx_bail_first;
extern u64 g_psx_bail_resolved;
extern u64 g_psx_bail_flattened;
extern u64 g_dispatch_static_hits;

/* Native BIOS call hook: (cpu, physical target) -> 1 when performed. */
typedef i32 (*PsxBiosHleHook)(CPUState* cpu, u32 target);
extern PsxBiosHleHook g_psx_bios_hle_hook;

/* The trampoline: runs guest code from target until nothing is pending
 * (return_to 0) or until the code comes back to return_to. */
void psx_dispatch_impl(CPUState* cpu, u32 target, u32 return_to);

/* BIOS table key of a guest address, using the active image's kernel and
 * shell windows. */
u32 psx_bios_dispatch_key(u32 address);

/* Game table lookups. */
int psx_dispatch_game_compiled(CPUState* cpu, u32 address);
int psx_game_text_native_ok(u32 address);
int psx_game_text_native_ok_full(u32 address);
int psx_game_is_function_entry(u32 address);
int psx_game_address_in_text(u32 address);

/* The dispatch-file constructors store 1 in g_psx_cps_mode. */
void psx_cps_mark_bios_ctor(void);
void psx_cps_mark_game_ctor(void);

PSX_EXTERN_C_END

#endif
