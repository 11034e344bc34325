// Native BIOS event calls and the shell boot skip.
#include "runtime/exec/bios_hle.h"

#include <cstdlib>

#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/interp/dirty_ram_interp.h"

namespace {

// Guest words of the BIOS event table.
constexpr u32 kEvcbTablePtr = 0xA0000120u;
// This guest word holds the table size in bytes, not entries: 0x1C0 is 448 bytes, and 448 / 28
// gives 16 entries.
constexpr u32 kEvcbTableSize = 0xA0000124u;
constexpr u32 kEvcbBytes = 28u;
constexpr u32 kEvcbSizeLimit = 0x1C01Cu;  // 4,097 entries: implausible
constexpr u32 kCurThreadPtr = 0xA0000108u;
constexpr u32 kEvStatusFree = 0, kEvStatusDisabled = 0x1000, kEvStatusEnabled = 0x2000,
              kEvStatusDelivered = 0x4000;
constexpr u32 kEvModeCall = 0x1000, kEvModeMark = 0x2000;
// Tag of an event descriptor; the low 16 bits carry the table index. Slot 3 is handed out as
// 0xF1000003, and masking with 0xFFFF gives 3 back.
constexpr u32 kEvDescriptor = 0xF1000000u;
constexpr u32 kHleExecPhase = 3;  // compiled code called from a native BIOS call
constexpr int kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT1 = 9, kRa = 31;

i32 s_call_hle_on = 0;
i32 s_boot_skip_on = 0;
// Latch that limits the shell skip to one per configuration.
u8 s_shell_skipped = 0;

psx::DiagRing<HleCallRecord, PSX_HLE_RING_ENTRIES> s_ring;

// Without a read callback this yields 0, which the hook then takes for a missing event table and
// declines the call.
u32 rd(CPUState* cpu, u32 a) { return cpu->read_word ? cpu->read_word(a) : 0; }
void wr(CPUState* cpu, u32 a, u32 v) {
    if (cpu->write_word) cpu->write_word(a, v);
}

// Arguments and ra are taken from the registers at the time of logging. For a call handled
// natively that is after event_call, so they show what the registers hold once guest handlers have
// run.
void hle_record(CPUState* cpu, u32 vec, u32 fn, u32 v0, u8 route) {
    if (!s_ring.reserve()) return;
    u32 tcb = 0;
    u32 p = rd(cpu, kCurThreadPtr);
    // The pointer is followed only when it lands in the 2 MiB of main RAM, and then through the
    // uncached mirror: 0x8000E1EC is read at 0xA000E1EC. Otherwise tcb stays 0.
    if (p != 0 && (p & 0x1FFFFFFFu) < 0x200000u) tcb = rd(cpu, (p & 0x1FFFFFFFu) | 0xA0000000u);
    const u8 exc = psx_get_in_exception() ? 1 : 0;
    const u64 now = psx_get_cycle_count();
    const u32* g = cpu->gpr;
    // A call repeating one of the last eight counts into that record.
    for (u64 back = 0; back < 8 && back < s_ring.held(); ++back) {
        HleCallRecord& e = *s_ring.newest(back);
        // The cycle count is left out of the comparison, so a polling loop collapses into one
        // record whose repeat and cycle_last grow while cycle keeps the first time.
        if (e.vec == vec && e.fn == fn && e.route == route && e.a0 == g[kA0] && e.a1 == g[kA1] &&
            e.a2 == g[kA2] && e.a3 == g[kA3] && e.ra == g[kRa] && e.v0 == v0 && e.tcb == tcb &&
            e.exc == exc) {
            ++e.repeat;
            e.cycle_last = now;
            return;
        }
    }
    auto [slot, seq] = s_ring.record();
    HleCallRecord& e = *slot;
    e.seq = seq;
    e.cycle = e.cycle_last = now;
    e.vec = vec;
    e.fn = fn;
    e.a0 = g[kA0];
    e.a1 = g[kA1];
    e.a2 = g[kA2];
    e.a3 = g[kA3];
    e.ra = g[kRa];
    e.v0 = v0;
    e.repeat = 1;
    e.tcb = tcb;
    e.route = route;
    e.exc = exc;
}

// B0 event calls 7, 8, 9, 11, 12, 13 on a table of count entries at base.
// Returns v0 and sets the cost.
u32 event_call(CPUState* cpu, u32 fn, u32 base, u32 count, u32* cost) {
    u32* g = cpu->gpr;
    // Words of an entry by offset: 0 class, 4 status, 8 spec, 12 mode, 16 handler. Index 2 starts
    // at base + 56.
    auto entry = [&](u32 index) { return base + index * kEvcbBytes; };
    switch (fn) {
        case 7: {  // DeliverEvent(class, spec)
            const u32 anchor = psx_bios_image.deliver_event_ret;
            const u32 cls = g[kA0], spec = g[kA1];
            for (u32 i = 0; i < count; ++i) {
                const u32 e = entry(i);
                // The status must be exactly enabled, so an event that is already marked delivered
                // does not match again before it has been tested.
                if (rd(cpu, e + 4) != kEvStatusEnabled || rd(cpu, e) != cls || rd(cpu, e + 8) != spec)
                    continue;
                const u32 mode = rd(cpu, e + 12);
                const u32 handler = rd(cpu, e + 16);
                if (mode == kEvModeCall && handler != 0 && anchor != 0) {
                    // The handler is guest code that returns through ra, so ra is pointed at the
                    // anchor for the call. The old ra and phase are put back afterwards, or the
                    // caller of DeliverEvent would return to the wrong place.
                    const u32 saved_ra = g[kRa];
                    const i32 saved_phase = g_exec_phase;
                    g[kRa] = anchor;
                    g_exec_phase = kHleExecPhase;
                    psx_dispatch_call(cpu, handler, anchor);
                    g_exec_phase = saved_phase;
                    g[kRa] = saved_ra;
                } else if (mode == kEvModeMark) {
                    wr(cpu, e + 4, kEvStatusDelivered);
                }
            }
            *cost = 36 + 12 * count;
            return 0;
        }
        case 8: {  // OpenEvent(class, spec, mode, handler)
            for (u32 i = 0; i < count; ++i) {
                const u32 e = entry(i);
                if (rd(cpu, e + 4) != kEvStatusFree) continue;
                wr(cpu, e, g[kA0]);
                wr(cpu, e + 8, g[kA1]);
                wr(cpu, e + 12, g[kA2]);
                wr(cpu, e + 16, g[kA3]);
                // A new event starts disabled and receives no delivery until EnableEvent is called
                // on it.
                wr(cpu, e + 4, kEvStatusDisabled);
                *cost = 40 + 6 * (i + 1);
                return kEvDescriptor | i;
            }
            *cost = 40 + 6 * count;
            // No free slot: the guest sees -1 in v0.
            return 0xFFFFFFFFu;
        }
        case 9:  // CloseEvent(descriptor)
            wr(cpu, entry(g[kA0] & 0xFFFFu) + 4, kEvStatusFree);
            *cost = 36;
            return 1;
        case 11: {  // TestEvent(descriptor)
            const u32 e = entry(g[kA0] & 0xFFFFu);
            *cost = 40;
            // Testing consumes the delivery: the first test returns 1 and sets the event back to
            // enabled, and a second one returns 0 until it is delivered again.
            if (rd(cpu, e + 4) == kEvStatusDelivered) {
                wr(cpu, e + 4, kEvStatusEnabled);
                return 1;
            }
            return 0;
        }
        default: {  // 12 EnableEvent, 13 DisableEvent
            const u32 e = entry(g[kA0] & 0xFFFFu);
            // A free slot is left alone, so enabling a closed descriptor does not revive it.
            // Enabling a delivered event drops the pending delivery.
            if (rd(cpu, e + 4) != 0) wr(cpu, e + 4, fn == 12 ? kEvStatusEnabled : kEvStatusDisabled);
            *cost = 40;
            return 1;
        }
    }
}

}  // namespace

extern "C" {

// Works out the settings from its arguments and changes no state. With requested and keep_intro
// set, fast_boot clear and both anchors present, call_hle is 1 and boot_skip is 0.
PsxBiosHlePlan psx_bios_hle_plan(i32 requested, i32 keep_intro, i32 fast_boot,
                                 i32 has_deliver_event_anchor, i32 has_shell_anchor,
                                 i32 boot_skip_allowed) {
    PsxBiosHlePlan p = {0, 0, 0, 0};
    p.call_hle = requested && has_deliver_event_anchor;
    p.call_hle_unavailable = requested && !has_deliver_event_anchor;
    const bool skip_wanted = (requested && !keep_intro) || fast_boot;
    // When skipping is not allowed, both skip fields stay 0, so a forbidden skip is not reported
    // as unavailable.
    if (skip_wanted && boot_skip_allowed) {
        p.boot_skip = has_shell_anchor ? 1 : 0;
        p.boot_skip_unavailable = has_shell_anchor ? 0 : 1;
    }
    return p;
}

void psx_bios_hle_configure(i32 call_hle, i32 boot_skip) {
    s_call_hle_on = (call_hle && psx_bios_image.deliver_event_ret != 0) ? 1 : 0;
    s_boot_skip_on = (boot_skip && psx_bios_image.shell_entry_phys != 0) ? 1 : 0;
    s_shell_skipped = 0;
    // With neither feature on the hook is removed, which also stops the call log.
    g_psx_bios_hle_hook = (s_call_hle_on || s_boot_skip_on) ? bios_hle_dispatch : nullptr;
}

// Returns 1 when the call has been dealt with here and 0 when the BIOS code must run. For the
// three call vectors the function number is in t1.
i32 bios_hle_dispatch(CPUState* cpu, u32 target) {
    u32* g = cpu->gpr;
    if (target == 0xA0u || target == 0xC0u) {
        hle_record(cpu, target, g[kT1], 0, 0);
        return 0;
    }
    if (target == 0xB0u) {
        const u32 fn = g[kT1];
        const u32 base = rd(cpu, kEvcbTablePtr);
        const u32 size = rd(cpu, kEvcbTableSize);
        const bool supported = fn == 7 || fn == 8 || fn == 9 || fn == 11 || fn == 12 || fn == 13;
        // Before the guest has set up its event table the base reads 0, and the call falls through
        // to the BIOS's own code. An implausible size is treated the same way.
        if (!s_call_hle_on || base == 0 || size < kEvcbBytes || size >= kEvcbSizeLimit || !supported) {
            hle_record(cpu, 0xB0u, fn, 0, 0);
            return 0;
        }
        u32 cost = 0;
        const u32 v0 = event_call(cpu, fn, base, size / kEvcbBytes, &cost);
        // Written after event_call, so a v0 left by a guest handler is replaced by the result of
        // the BIOS call.
        g[kV0] = v0;
        psx_advance_cycles(cost);
        hle_record(cpu, 0xB0u, fn, v0, 1);
        return 1;
    }
    const u32 shell = psx_bios_image.shell_entry_phys;
    // Skipping works by reporting the shell entry as handled with v0 = 0, so its caller sees a
    // function that returned at once. After game start the same address runs normally.
    if (shell != 0 && target == shell && s_boot_skip_on && !s_shell_skipped &&
        !fntrace_is_game_started()) {
        s_shell_skipped = 1;
        g[kV0] = 0;
        hle_record(cpu, shell, 0, 0, 2);
        return 1;
    }
    return 0;
}

i32 psx_bios_hle_enabled(void) { return s_call_hle_on; }
i32 psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on; }
// Holds from configuration until game start, whether or not the shell has been reached yet.
i32 psx_bios_hle_boot_turbo_active(void) { return s_boot_skip_on && !fntrace_is_game_started(); }
const char* psx_bios_hle_backend_name(void) {
    return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

u64 psx_hle_ring_seq(void) { return s_ring.total(); }

const HleCallRecord* psx_hle_ring_entry(u64 seq) { return s_ring.at(seq); }

}  // extern "C"
