// The cycle core: device scheduling, conservative stepping, the multiply/
// divide and GTE interlocks, cycle replay, the idle-loop skip and the cycle
// snapshot payload. The per-instruction helpers are inline in psx_cycles.h.
#include "runtime/core/psx_cycles.h"

#include <cstdlib>

#include "runtime/core/device_ops.h"
#include "runtime/core/device_timeline_cpp.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/exec_hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/snap_pack_cpp.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/state_hooks.h"

extern "C" {
u64 psx_cycle_count = 0;
u32 g_psx_cyc_batch = 0;
u32 g_psx_cyc_batch_limit = 0;
i32 g_psx_cyc_bb_defer = 0;
u64 psx_next_service_cycle = 0;
i32 psx_in_device_service = 0;
i32 g_event_step_conservative = 0;
u64 g_plp_svc_calls = 0;
u64 g_plp_adv_calls = 0;
u64 g_plp_adv_sum = 0;
u32 g_plp_adv_max = 0;
u64 g_psx_side_epoch = 0;

i32 g_idle_skip_enabled = -1;
i32 g_idle_note_suppress = 0;
u64 g_idle_skip_count = 0;
u64 g_idle_skip_cycles = 0;
u32 g_idle_skip_last_pc = 0;
u32 g_idle_skip_last_quantum = 0;

const u8 PSX_MULT_TAB24[24] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,
                               10, 10, 10, 10, 10, 10, 10, 10, 10, 7,  7,  7};

}

namespace {
constexpr u32 kServiceBound = 0x4000;
constexpr u64 kWatchdogPeriod = 0x10000;
constexpr u64 kPcSamplePeriod = 0x100000;
constexpr u32 kIdleMaxQuantum = 0x8000;
constexpr u32 kIdleMaxSkip = 1200000;
constexpr u32 kIdleStreakCap = 999999;
constexpr u64 kLongestCycleCount = 1ull << 62;  // the largest count a snapshot may hold

u64 s_devices_synced_cycle = 0;
// True while psx_next_service_cycle was chosen from the devices' present
// state: set where the service point is chosen, cleared after every I/O
// access that may change a device's next event (all but the interrupt
// controller's status reads).
bool s_service_point_current = false;
u8 s_cycle_replay_active = 0;
u64 s_cycle_replay_live = 0;
u64 s_next_watchdog = 0;
u64 s_next_pc_sample = 0;

// Idle-loop detector.
u32 s_idle_pc = 0;
u8 s_idle_have_snap = 0;
u32 s_idle_gpr[32];
u32 s_idle_hi = 0, s_idle_lo = 0;
u64 s_idle_last_cycle = 0;
u64 s_idle_last_stores = 0;
u64 s_idle_last_mmio = 0;
u32 s_idle_quantum = 0;
i32 s_idle_progress_reg = -2;
i32 s_idle_progress_delta = 0;
u32 s_idle_streak = 0;

inline u32 min_u32(u32 a, u32 b) { return a < b ? a : b; }

// The next device event, at least one cycle away: the first of the devices'
// next events, each kept since the device's state last changed.
u32 service_horizon() {
    const u32 h = psx_timeline::cycles_to_next_event(psx_cycle_count);
    return h ? h : 1;
}

// Advances the devices by k cycles: those with an event on the step's last
// cycle, and those that see every step, in device order. False when none
// had anything to do.
bool advance_devices(u32 k, bool every_device = false) {
    const u64 from = psx_cycle_count;
    psx_cycle_count += k;
    return psx_timeline::step(from, psx_cycle_count, every_device);
}

void choose_next_service_point() {
    psx_next_service_cycle = psx_cycle_count + min_u32(service_horizon(), kServiceBound);
    s_service_point_current = true;
}

// The post-load probe's view of guest time: how often and how far the
// devices were brought forward (a stall shows as services that move nothing).
void note_service_for_probe(u64 synced, u64 target) {
    ++g_plp_svc_calls;
    if (synced >= target) return;
    const u64 chunk = target - synced;
    ++g_plp_adv_calls;
    g_plp_adv_sum += chunk;
    const u32 c = chunk > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)chunk;
    if (c > g_plp_adv_max) g_plp_adv_max = c;
}

// Steps the devices from where they stand to the count, ending a step on
// every device event.
void advance_devices_to(u64 target) {
    const PsxDeviceOps *d = g_psx_devices;
    psx_cycle_count = s_devices_synced_cycle;
    // The poll finds something new only after the port moved or with a
    // vblank due: after a step that advanced no device, nothing ran that
    // could move either.
    bool moved = psx_timeline::poll_needed(psx_cycle_count);
    for (;;) {
        if (moved) {
            psx_timeline::g_summary.port_moved = false;
            d->interrupts_service_scheduled_events();
        }
        if (psx_cycle_count >= target) break;
        if (psx_timeline::quiet_until(target)) {
            // No device has anything to do on the way: the steps would all
            // be empty.
            psx_cycle_count = target;
            psx_timeline::settle_at(target);
            break;
        }
        const u32 h = service_horizon();
        const u64 left = target - psx_cycle_count;
        const u32 step = left < h ? (u32)left : h;
        if (step >= 2 && step == h) {
            // End exactly on the device event: the event's own cycle is its
            // own step.
            moved = advance_devices(h - 1);
            moved = advance_devices(1) || moved;
        } else {
            moved = advance_devices(step);
        }
    }
}

// A service with nothing on its way: no device event up to the target, no
// device stepped at every step, nothing for the poll to find, no periodic
// diagnostics and no probe counting. It only moves the devices' time (what
// the whole procedure would come to).
bool quiet_service(u64 target) {
    return !g_plp_cycle_diag && target < s_next_watchdog && target < s_next_pc_sample &&
           psx_timeline::quiet_until(target) && !psx_timeline::poll_needed(s_devices_synced_cycle);
}

// The device service. Without choose_point the service point is left for
// the caller, which sets it itself at once.
void service_to_now(bool choose_point) {
    if (psx_in_device_service) return;
    ++g_psx_side_epoch;
    const u64 target = psx_cycle_count;
    if (quiet_service(target)) {
        // Only forward: inside a cycle replay the count may stand behind
        // the devices, and their time never moves back.
        if (s_devices_synced_cycle < target) {
            s_devices_synced_cycle = target;
            psx_timeline::settle_at(target);
        }
        if (choose_point) choose_next_service_point();
        return;
    }
    psx_in_device_service = 1;
    if (g_plp_cycle_diag) note_service_for_probe(s_devices_synced_cycle, target);
    if (s_devices_synced_cycle < target) {
        advance_devices_to(target);
        s_devices_synced_cycle = target;
    }
    if (choose_point) choose_next_service_point();
    psx_in_device_service = 0;
    const PsxDeviceOps *d = g_psx_devices;
    if (target >= s_next_watchdog) {
        s_next_watchdog = target + kWatchdogPeriod;
        d->starvation_watchdog_check();
    }
    if (target >= s_next_pc_sample) {
        s_next_pc_sample = target + kPcSamplePeriod;
        d->starvation_ring_pc_sample();
    }
}

// Brings the devices up to the count before an I/O access: those with an
// event due through a service, and those in `clocks` that lag behind (the
// devices whose state the access reads or changes).
// Without choose_point the caller sets the service point itself.
void catch_up_for_io(u32 clocks, bool choose_point) {
    ++g_psx_side_epoch;
    psx_cyc_batch_flush();
    if (s_devices_synced_cycle != psx_cycle_count)
        service_to_now(choose_point);
    else if (choose_point)
        choose_next_service_point();
    psx_devices_catch_up_set(clocks);
}

// The access may give a device an earlier next event than the service point
// chosen before it (a counter's new target, a DMA or CD-ROM command), so the
// point is chosen again at the next charge. An event is then always raised
// at the first charge that reaches it, never later at whichever catch-up
// happens to come first, and a catch-up at any other moment (a snapshot)
// raises nothing the run would not have raised at that moment anyway.
void mmio_sync(u32 clocks) {
    catch_up_for_io(clocks, false);
    psx_next_service_cycle = 0;
    s_service_point_current = false;
}

void idle_take_snapshot(const CPUState *cpu) {
    for (int r = 1; r < 32; ++r) s_idle_gpr[r] = cpu->gpr[r];
    s_idle_hi = cpu->hi;
    s_idle_lo = cpu->lo;
    s_idle_have_snap = 1;
    s_idle_last_cycle = psx_cycle_count;
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
}

void idle_clear_pattern() {
    s_idle_streak = 0;
    s_idle_quantum = 0;
    s_idle_progress_reg = -2;
    s_idle_progress_delta = 0;
}

void idle_forget() {
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = 0;
}

}  // namespace

extern "C" {

void psx_advance_cycles_slow(u32 n) {
    ++g_psx_side_epoch;
    if (g_ls_replay_active) {
        if (s_cycle_replay_active) psx_cycle_count += n;
        return;
    }
    if (n == 0) return;
    if (g_event_step_conservative) {
        const PsxDeviceOps *d = g_psx_devices;
        d->interrupts_service_scheduled_events();
        for (u32 i = 0; i < n; ++i) {
            advance_devices(1, true);
            d->interrupts_service_scheduled_events();
        }
        s_devices_synced_cycle = psx_cycle_count;
        psx_next_service_cycle = 0;
        return;
    }
    psx_cyc_add_(n);
}

void psx_cyc_charge_full(u32 n) {
    ++g_psx_side_epoch;
    psx_cyc_charge_body_(n);
}

void psx_devices_service_to_now(void) { service_to_now(true); }

void psx_devices_mmio_sync(u32 address) { mmio_sync(psx_device_clocks_at(address)); }

// A snapshot holds the devices as of the cycle count it records: they catch
// up first, over the same cycles and in the same order as for an I/O read.
void psx_devices_sync_for_snapshot(void) { catch_up_for_io(PSX_CLOCKS_ALL, true); }

// I_STAT and I_MASK change only when a device event fires. Before the next
// service point no event is due, so while that point is current the devices
// may stay behind: they catch up, in their usual order and to the same
// cycles, at the service point or the next other I/O access. Replay keeps
// its own clock, and the idle-loop skip measures its jump from the devices'
// state, so with either of them the devices' events up to the count always
// run (the skip catches up every lagging device itself). The two registers
// hold no timed device's state: no lagging device needs to catch up for them.
void psx_devices_mmio_sync_irq_status(void) {
    ++g_psx_side_epoch;
    psx_cyc_batch_flush();
    if (g_idle_skip_enabled < 0) psx_idle_skip_is_enabled();
    if (s_service_point_current && g_idle_skip_enabled == 0 && !g_ls_replay_active &&
        !psx_in_device_service && psx_cycle_count < psx_next_service_cycle)
        return;
    catch_up_for_io(0, true);
}

void psx_cycles_reset_for_boot(void) {
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    psx_cycle_count = 0;
    s_devices_synced_cycle = 0;
    psx_next_service_cycle = 0;
    s_service_point_current = false;
    psx_in_device_service = 0;
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    psx_timeline::reset(0);
    // The idle-loop tracker's snapshot and cycle stamps belong to the old
    // timeline: a loop is recognised afresh from the first visit.
    idle_forget();
    idle_clear_pattern();
    s_idle_last_cycle = 0;
}

void psx_cycles_resync_after_restore(CPUState *cpu) {
    ++g_psx_side_epoch;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    s_devices_synced_cycle = psx_cycle_count;
    psx_next_service_cycle = 0;
    s_service_point_current = false;
    psx_in_device_service = 0;
    psx_timeline::reset(psx_cycle_count);
    idle_forget();
    s_idle_progress_reg = -2;
    s_idle_last_cycle = psx_cycle_count;
    if (cpu) {
        cpu->muldiv_busy_until = psx_cycle_count;
        cpu->gte_busy_until = psx_cycle_count;
        for (int i = 0; i < 33; ++i) cpu->read_absorb[i] = 0;
        cpu->read_absorb_which = 0;
        cpu->read_fudge = 32;
        cpu->ld_which = 32;
        cpu->ld_absorb = 0;
    }
    g_psx_exec_hooks->dirty_ram_ld_delay_discard();
    g_psx_exec_hooks->dirty_ram_irq_ambient_resync_after_restore();
}

void psx_event_step_conservative_env_init(void) {
    if (psx_env_on(ENV_PSX_EVENT_STEP_CONSERVATIVE)) g_event_step_conservative = 1;
}

i32 psx_cycle_replay_begin(u64 cycle) {
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = cycle;
    s_cycle_replay_active = 1;
    return 1;
}

u64 psx_cycle_replay_end(void) {
    const u64 now = psx_cycle_count;
    if (s_cycle_replay_active) {
        psx_cycle_count = s_cycle_replay_live;
        s_cycle_replay_active = 0;
    }
    return now;
}

void psx_cycles_watchdog_fire(void) { g_psx_diag_hooks->starvation_watchdog_check(); }
void psx_cycles_pc_sample_fire(void) { g_psx_diag_hooks->starvation_ring_pc_sample(); }

// ---- multiply/divide and GTE ----

void psx_muldiv_stall(CPUState *cpu) {
    const u64 n = psx_muldiv_wait_(cpu);
    if (n == 0) return;
    u8 *credit = &cpu->read_absorb[cpu->read_absorb_which];
    *credit = n >= *credit ? 0 : (u8)(*credit - n);
    psx_advance_cycles(n);
}

void psx_gte_stall(CPUState *cpu) {
    const u64 now = psx_cycle_count;
    if (cpu->gte_busy_until > now) psx_advance_cycles(cpu->gte_busy_until - now);
}

u64 psx_gte_set(CPUState *cpu, u32 latency) {
    psx_gte_stall(cpu);
    cpu->gte_busy_until = psx_cycle_count + latency;
    return cpu->gte_busy_until;
}

void psx_gte_read(CPUState *cpu, u32 rt) {
    const u64 now = psx_cycle_count;
    if (cpu->gte_busy_until > now) {
        const u64 n = cpu->gte_busy_until - now;
        cpu->ld_absorb = (u32)n;
        psx_advance_cycles(n);
    } else {
        cpu->ld_absorb = 0;
    }
    cpu->ld_which = (u8)(rt & 31);
}

// ---- snapshot ----

void psx_cycles_snapshot_write(u8 out[8]) {
    psx_cyc_batch_flush();
    SnapWriter w(out, PSX_CYCLES_SNAPSHOT_BYTES);
    w.put64(psx_cycle_count);
}

int psx_cycles_snapshot_read(const u8 *buf, u32 len) {
    SnapCheck check("cycle count");
    if (!buf || !check.length(len, PSX_CYCLES_SNAPSHOT_BYTES)) return check.refuse();
    SnapReader r(buf, len);
    const u64 count = r.get64();
    // 2^62 cycles are thousands of years of guest time: a count beyond it
    // comes from no real run, and the devices' time would wrap on it.
    if (!check.at_most("cycle count", count, kLongestCycleCount)) return check.refuse();
    psx_cycle_count = count;
    // The device blocks that come with the count are as of the count itself:
    // the devices resume from it, and the service point is chosen afresh.
    s_devices_synced_cycle = psx_cycle_count;
    psx_next_service_cycle = 0;
    s_service_point_current = false;
    psx_timeline::reset(psx_cycle_count);
    return 1;
}

// ---- idle-loop skip ----

i32 psx_idle_skip_is_enabled(void) {
    if (g_idle_skip_enabled < 0) g_idle_skip_enabled = psx_env_on(ENV_PSX_IDLE_SKIP);
    // The switch first: this runs at every interrupt check point, and the
    // session queries only matter when the skip is switched on.
    if (!g_idle_skip_enabled) return 0;
    return psx_netplay_active_if_armed() || psx_selfcheck_enabled_if_armed() ? 0 : g_idle_skip_enabled;
}

u32 psx_idle_cycles_to_next_observable_event(void) {
    psx_devices_catch_up_all();
    const PsxDeviceOps *d = g_psx_devices;
    const u32 m = i_mask;
    u32 h = d->interrupts_cycles_to_vblank();
    h = min_u32(h, d->timers_cycles_to_irq(m));
    h = min_u32(h, d->cdrom_cycles_to_irq(m));
    h = min_u32(h, d->dma_cycles_to_deliverable_irq(m));
    h = min_u32(h, d->sio_cycles_to_irq(m));
    if (m & (1u << PSX_IRQ_SPU)) h = min_u32(h, d->spu_sample_event_cycles_to_next());
    return h ? h : 1;
}

void psx_idle_note_check(CPUState *cpu, u32 pc) {
    // psx_idle_skip_is_enabled also answers 0 in netplay and self-check sessions.
    if (g_ls_replay_active || !psx_idle_skip_is_enabled() || g_idle_note_suppress) return;
    if (pc == 0 || psx_get_in_exception() || g_psx_call_bail || g_precise_mode || g_ls_mode) {
        idle_forget();
        return;
    }
    const bool same = pc == s_idle_pc && s_idle_have_snap &&
                      g_guest_store_count == s_idle_last_stores &&
                      g_mmio_access_count == s_idle_last_mmio;
    if (!same) {
        if (pc == s_idle_pc && !s_idle_have_snap) {
            idle_take_snapshot(cpu);
        } else {
            s_idle_pc = pc;
            s_idle_have_snap = 0;
        }
        idle_clear_pattern();
        s_idle_last_cycle = psx_cycle_count;
        s_idle_last_stores = g_guest_store_count;
        s_idle_last_mmio = g_mmio_access_count;
        return;
    }

    int changed = 0, reg = -1;
    for (int r = 1; r < 32; ++r) {
        if (cpu->gpr[r] != s_idle_gpr[r]) {
            if (++changed > 1) break;
            reg = r;
        }
    }
    const bool hilo_changed = cpu->hi != s_idle_hi || cpu->lo != s_idle_lo;
    i32 progress = -2;
    if (changed == 0 && !hilo_changed)
        progress = -1;
    else if (changed == 1 && !hilo_changed && cpu->gpr[reg] == s_idle_gpr[reg] - 1u)
        progress = reg;
    const u32 quantum = (u32)(psx_cycle_count - s_idle_last_cycle);
    const i32 delta = progress >= 0 ? -1 : 0;

    if (progress == -2 || quantum < 1 || quantum > kIdleMaxQuantum) {
        idle_clear_pattern();
        idle_take_snapshot(cpu);
        return;
    }
    if (quantum == s_idle_quantum && progress == s_idle_progress_reg &&
        delta == s_idle_progress_delta) {
        const u32 before = s_idle_streak;
        if (s_idle_streak <= kIdleStreakCap) ++s_idle_streak;
        idle_take_snapshot(cpu);
        if (!(before >= 3 || before > kIdleStreakCap)) return;
    } else {
        s_idle_quantum = quantum;
        s_idle_progress_reg = progress;
        s_idle_progress_delta = delta;
        s_idle_streak = 1;
        idle_take_snapshot(cpu);
        return;
    }

    // Skip to the first iteration boundary at or after the next event.
    const u32 h = psx_idle_cycles_to_next_observable_event();
    if (h <= quantum) return;
    u64 m = (h + (u64)quantum - 1) / quantum;
    if (progress >= 0) {
        const u32 v = cpu->gpr[progress];
        const u64 cap = v > 0 ? (u64)v - 1 : 0;
        if (m > cap) m = cap;
        if (m == 0) return;
    }
    const u64 skip = (u64)quantum * m;
    if (skip > kIdleMaxSkip) return;
    if (progress >= 0) cpu->gpr[progress] -= (u32)m;
    ++g_idle_skip_count;
    g_idle_skip_cycles += skip;
    g_idle_skip_last_pc = pc;
    g_idle_skip_last_quantum = quantum;
    psx_advance_cycles(skip);
    s_idle_streak = 0;
    idle_take_snapshot(cpu);
}
}
