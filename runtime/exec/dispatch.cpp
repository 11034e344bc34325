// The trampoline dispatcher and the game table lookups.
//
// Every path here may be abandoned by a longjmp (run-loop escapes, interrupt
// handler escapes), so no frame holds anything with a destructor.
#include "runtime/exec/dispatch.h"
#include "runtime/exec/sorted_rows_cpp.h"

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/icache.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/traps.h"
#include "runtime/exec/vsync_query_hle.h"
#include "runtime/core/diag_hooks.h"

extern "C" {

u32 g_psx_last_fn_entry = 0;
u32 g_psx_recent_fn[64];
u32 g_psx_recent_fn_i = 0;
u32 g_psx_recursion_func = 0;
i32 g_psx_cps_mode = 0;

// Count of psx_dispatch_impl frames now active. The frame that found 0 here is the outermost: it
// checks interrupts as it finishes and absorbs a bail that no inner frame claimed.
i32 g_psx_dispatch_depth = 0;
i32 g_call_unit_depth = 0;
// Bail counters: returns that missed the waiting frame, bails claimed by the frame whose return
// address and stack matched, and bails the outermost frame turned into a plain jump.
u64 g_psx_bail_first = 0;
u64 g_psx_bail_resolved = 0;
u64 g_psx_bail_flattened = 0;
u64 g_dispatch_static_hits = 0;
PsxBiosHleHook g_psx_bios_hle_hook = nullptr;

}

namespace {

constexpr u32 kPhysMask = 0x1FFFFFFFu;
constexpr u32 kRamMask = 0x1FFFFFu;
constexpr u32 kRomPhysBase = 0x1FC00000u;
constexpr u32 kRamKeyLimit = 0x800000u;    // below: RAM and its mirrors
constexpr u32 kScratchLo = 0x1F800000u;
constexpr u32 kScratchHi = 0x1F8003FFu;
constexpr u32 kGameTextGranule = 0x800u;   // the text window is kept in 2 KiB granules

// BIOS call vectors: LUI t0,hi / ADDIU t0,t0,lo / JR t0 / NOP.
constexpr u32 kVecLuiT0 = 0x3C08u;
constexpr u32 kVecAddiuT0 = 0x2508u;
constexpr u32 kVecJrT0 = 0x01000008u;
constexpr int kT0 = 8;

inline bool in_scratch(u32 sp) { return sp >= kScratchLo && sp <= kScratchHi; }

// Kernel window [lo, hi) in RAM, copied from ROM offset rom_off.
inline u32 kernel_lo() { return psx_bios_image.kbless_ram_lo; }
// An empty or reversed window gives 0, so the unsigned test k - lo < span fails for every k.
inline u32 kernel_span() {
    return psx_bios_image.kbless_ram_hi > psx_bios_image.kbless_ram_lo
               ? psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo
               : 0;
}

// Table search over the active BIOS table: index or -1.
inline int bios_table_find(u32 key) {
    const BiosDispatchEntry* row = psx_sorted_rows_find(
        psx_bios_table, psx_bios_table_count, key, [](const BiosDispatchEntry& r) { return r.key; });
    return row ? (int)(row - psx_bios_table) : -1;
}

// Game table search: row or null. The row count is tested first because an
// empty layer still carries a placeholder row.
inline const GameDispatchEntry* game_find(u32 address) {
    return psx_sorted_rows_find(k_psx_game_dispatch, k_psx_game_dispatch_count,
                                address & kPhysMask,
                                [](const GameDispatchEntry& r) { return r.address & kPhysMask; });
}

// The row's code ranges as (address, length) pairs, or null when the row's
// ranges do not lie inside the range table.
inline const u32* game_row_ranges(const GameDispatchEntry* row) {
    if (row->range_count == 0) return nullptr;
    // Written as a subtraction so that first_range + range_count cannot wrap. With 10 ranges in
    // the table, first_range 8 and range_count 3 fail because 3 > 2.
    if (row->first_range >= k_psx_game_code_range_count ||
        row->range_count > k_psx_game_code_range_count - row->first_range)
        return nullptr;
    // Viewing the rows as a flat u32 array relies on GameCodeRange being exactly two u32 fields,
    // start then length.
    return &k_psx_game_code_ranges[row->first_range].start;
}

}  // namespace

extern "C" {

u32 psx_bios_dispatch_key(u32 a) {
    u32 p = a & kPhysMask;
    // Folds the RAM mirrors onto the first 2 MiB: 0x80200500 has physical address 0x00200500,
    // below the limit, and becomes 0x500. Higher addresses keep their physical value.
    u32 k = p >= kRamKeyLimit ? p : (a & kRamMask);
    u32 span = kernel_span();
    u32 rom_copy = kRomPhysBase + psx_bios_image.kbless_rom_off;
    // One unsigned compare tests both ends of the window, since a k below rom_copy wraps to a huge
    // value. A kernel address in ROM is thus looked up under the RAM address it is copied to.
    if (span != 0 && k - rom_copy < span) k = k - rom_copy + kernel_lo();
    u32 shell = psx_bios_image.shell_entry_phys;
    // The shell goes the other way, from its RAM address to its ROM key: entry + 0x40 becomes
    // shell_rom_key + 0x40.
    if (shell != 0 && k - shell < psx_bios_layout.shell_ram_len)
        k = k - shell + psx_bios_layout.shell_rom_key;
    return k;
}

int psx_game_address_in_text(u32 address) {
    // Rounding down to the granule lets the inclusive compare with text_hi cover the whole last
    // granule: 0x80012A34 is tested as 0x00012800.
    u32 g = (address & kPhysMask) & ~(kGameTextGranule - 1);
    return g >= k_psx_game_text_lo && g <= k_psx_game_text_hi;
}

int psx_game_is_function_entry(u32 address) { return game_find(address) != nullptr; }

int psx_game_text_native_ok(u32 address) {
    const GameDispatchEntry* row = game_find(address);
    if (!row) return 0;
    const u32* pairs = game_row_ranges(row);
    if (!pairs) return 0;
    return dirty_ram_text_native_ok_ranges_from(pairs, row->range_count, address);
}

int psx_game_text_native_ok_full(u32 address) {
    const GameDispatchEntry* row = game_find(address);
    if (!row) return 0;
    const u32* pairs = game_row_ranges(row);
    if (!pairs) return 0;
    return dirty_ram_text_native_ok_ranges(pairs, row->range_count);
}

// Returns 0 before the interrupt check and before pc is written, so the caller can still run the
// same address another way.
int psx_dispatch_game_compiled(CPUState* cpu, u32 address) {
    const GameDispatchEntry* row = game_find(address);
    if (!row || !row->function) return 0;
    const u32* pairs = game_row_ranges(row);
    if (!pairs || !dirty_ram_text_native_ok_ranges_from(pairs, row->range_count, address))
        return 0;
    psx_check_interrupts_dispatch_entry(cpu, address);
    psx_load_switches_read();
    // Set after the interrupt check, replacing whatever that left in pc: 0 starts the function at
    // its entry, an address selects the resume point.
    cpu->pc = row->resume;
    if (psx_vsync_query_hle_try(cpu, address)) return 1;
    row->function(cpu);
    return 1;
}

// Runs one target after another in a loop, each leaving its successor in pc. sp0 is the stack
// pointer at entry; comparing it on the way out separates a real return from code that merely
// passes through return_to.
void psx_dispatch_impl(CPUState* cpu, u32 target, u32 return_to) {
    const i32 d0 = g_psx_dispatch_depth;
    g_psx_dispatch_depth = d0 + 1;
    const u32 sp0 = cpu->gpr[29];
    u32 a = target;

    for (;;) {
        fntrace_record(cpu, a);
        // Cleared first, so that a pc still 0 afterwards means the callee ended with an ordinary
        // return through ra.
        cpu->pc = 0;
        const u32 p = a & kPhysMask;
        bool done = false;

        // Native BIOS call hook.
        if (g_psx_bios_hle_hook && g_psx_bios_hle_hook(cpu, p)) {
            cpu->pc = cpu->gpr[31];
            done = true;
        }

        // BIOS call vectors at 0xA0 / 0xB0 / 0xC0 in their standard form.
        if (!done && ((a & 0x1FFFFFEFu) == 0xA0u || p == 0xC0u) && cpu->read_word) {
            // All four words must match. A vector with other contents is left to the interpreter
            // and table paths below.
            u32 w0 = cpu->read_word(p), w1 = cpu->read_word(p + 4);
            u32 w2 = cpu->read_word(p + 8), w3 = cpu->read_word(p + 12);
            if ((w0 >> 16) == kVecLuiT0 && (w1 >> 16) == kVecAddiuT0 && w2 == kVecJrT0 && w3 == 0) {
                psx_icache_fetch(cpu, a);
                psx_cyc_step(cpu, 0x100);
                psx_cyc_step(cpu, 0x100);
                psx_cyc_step(cpu, 0x101);
                psx_cyc_step(cpu, 0x1);
                // The low half is sign-extended as ADDIU does: 0x3C080001 and 0x25088000 give
                // 0x00010000 + 0xFFFF8000 = 0x00008000.
                cpu->gpr[kT0] = (w0 << 16) + (u32)(i32)(i16)(w1 & 0xFFFFu);
                cpu->pc = cpu->gpr[kT0];
                done = true;
            }
        }

        // Interpreter first: the shell after game start, game text that
        // lies over the shell, and changed game text.
        if (!done) {
            const u32 shell = psx_bios_image.shell_entry_phys;
            const bool S = shell != 0 && p - shell < psx_bios_layout.shell_ram_len;
            const bool T = psx_game_address_in_text(a) != 0;
            bool interp = false;
            if (S && fntrace_is_game_started()) interp = true;
            else if (S && T && dirty_ram_text_native_ok(p)) interp = true;
            else if (T && dirty_ram_is_dirty(p)) interp = true;
            // A refusal leaves done false, and the target goes on to the BIOS table.
            if (interp && dirty_ram_dispatch(cpu, a, return_to)) done = true;
        }

        // BIOS table.
        if (!done) {
            const u32 k = psx_bios_dispatch_key(a);
            int idx = bios_table_find(k);
            // A row in the kernel window runs natively only while its key is dispatchable;
            // otherwise the target is handled as a table miss.
            if (idx >= 0 && k - kernel_lo() < kernel_span() && !psx_kernel_bless_dispatchable(k))
                idx = -1;
            if (idx >= 0) {
                g_debug_current_func_addr = k;
                if (g_psx_diag_watch & PSX_DIAG_WATCH_DISPATCH)
                    g_psx_diag_hooks->debug_server_trace_dispatch(k);
                psx_bios_table[idx].function(cpu);
                ++g_dispatch_static_hits;
            } else if (!dirty_ram_dispatch(cpu, a, return_to)) {
                psx_unknown_dispatch(cpu, a, k);
            }
        }

        psx_rfe_escape_check(cpu);

        // A bail is pending: some callee returned to an address its own caller was not waiting
        // for. Each frame either claims it or passes it outward with pc kept as the destination.
        if (g_psx_call_bail) {
            if (return_to != 0 && ((cpu->pc ^ return_to) & kPhysMask) == 0 && cpu->gpr[29] == sp0) {
                g_psx_call_bail = 0;
                ++g_psx_bail_resolved;
                cpu->pc = 0;
                break;  // returned
            }
            if (d0 != 0) {
                --g_psx_dispatch_depth;
                return;
            }
            // No outer frame is left to claim the bail, so execution simply continues at pc.
            g_psx_call_bail = 0;
            ++g_psx_bail_flattened;
            a = cpu->pc;
            continue;
        }

        a = cpu->pc;
        if (a == 0 && return_to == 0) {
            --g_psx_dispatch_depth;
            if (d0 == 0) psx_check_interrupts(cpu);
            return;
        }
        if (a == 0) {
            a = cpu->gpr[31];
            // An ordinary return counts only with the stack pointer back at sp0 and ra equal to
            // return_to in the low 29 bits, so the KSEG0 and KUSEG forms of an address agree.
            if (cpu->gpr[29] == sp0 && ((a ^ return_to) & kPhysMask) == 0) {
                goto returned_pc_clear;  // callee returned normally; pc is 0
            }
            ++g_psx_bail_first;
            // Returned somewhere else: raise the flag and publish the destination in pc, so the
            // outer frames can look for the one that expects it.
            g_psx_call_bail = 1;
            cpu->pc = a;
            if (d0 != 0) {
                --g_psx_dispatch_depth;
                return;
            }
            g_psx_call_bail = 0;
            ++g_psx_bail_flattened;
            continue;
        }
        if (a != return_to) continue;
        {
            const u32 sp = cpu->gpr[29];
            const bool same_sp = sp == sp0;
            // A changed stack pointer is still accepted when ra matches and exactly one of the two
            // values lies in the scratchpad, as with sp0 0x801FFF00 and sp 0x1F8003F0. Recursion
            // that reaches return_to with a deeper RAM stack fails both tests and keeps running.
            const bool stack_switched = ((cpu->gpr[31] ^ return_to) & kPhysMask) == 0 &&
                                        (in_scratch(sp0) != in_scratch(sp));
            if (same_sp || stack_switched) {
                cpu->pc = 0;
                break;
            }
        }
        // Reached by a jump, not by the return: keep running there.
    }
    cpu->pc = 0;

returned_pc_clear:
    --g_psx_dispatch_depth;
    if (d0 == 0) {
        psx_check_interrupts_at(cpu, return_to);
        // If the interrupt check leaves pc at return_to, it is cleared, because 0 is what tells
        // the caller that the call returned normally. Another address stays in pc.
        if (((cpu->pc ^ return_to) & kPhysMask) == 0) cpu->pc = 0;
    }
}

}  // extern "C"
