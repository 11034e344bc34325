// The spin-loop skip (see spin_skip.h).
#include "runtime/exec/spin_skip.h"

#include <cstring>

#include "runtime/core/interrupts.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/exec/interp/dirty_ram_interp.h"

extern "C" {
u32 g_psx_spin_head = 0;
}

namespace {

// The CPU as one pass left it at the loop's back edge, with the counts that
// tell what ran since.
struct PassMark {
    u32 head = 0;
    u64 cycle = 0, quiet_checks = 0, full_checks = 0, epoch = 0;
    u32 gpr[32] = {}, hi = 0, lo = 0, sr = 0, cause = 0;
    u8 absorb[33] = {};
    u8 which = 0, fudge = 0, ld_which = 0;
    u32 ld_absorb = 0;
    u64 muldiv = 0, gte = 0;
};

PassMark s_mark;
u64 s_skipped = 0;
bool s_enabled = true;

// Nothing that watches single passes is on: no lockstep recording or replay,
// conservative stepping, device service, data-shard recording, read watch,
// DMA, netplay, idle skip, precise slicing or exception handler, and the
// check point left no batch.
bool skip_allowed() {
    return s_enabled && !g_ls_mode && !g_ls_replay_active && !g_event_step_conservative &&
           !psx_in_device_service && !g_ds_recording && !g_ram_read_watch_active && !g_dma_exec_depth &&
           !g_psx_netplay_armed && g_idle_skip_enabled == 0 && !g_psx_precise_slice && !in_exception &&
           g_psx_cyc_batch == 0 && psx_next_service_cycle > psx_cycle_count;
}

void take_mark(const CPUState* cpu, u32 head) {
    PassMark& m = s_mark;
    m.head = head;
    m.cycle = psx_cycle_count;
    m.quiet_checks = psx_irq_quiet_checks();
    m.full_checks = psx_interrupt_total_checks();
    m.epoch = g_psx_side_epoch;
    std::memcpy(m.gpr, cpu->gpr, sizeof m.gpr);
    m.hi = cpu->hi;
    m.lo = cpu->lo;
    m.sr = cpu->cop0[PSX_COP0_SR];
    m.cause = cpu->cop0[PSX_COP0_CAUSE];
    std::memcpy(m.absorb, cpu->read_absorb, sizeof m.absorb);
    m.which = cpu->read_absorb_which;
    m.fudge = cpu->read_fudge;
    m.ld_which = cpu->ld_which;
    m.ld_absorb = cpu->ld_absorb;
    m.muldiv = cpu->muldiv_busy_until;
    m.gte = cpu->gte_busy_until;
}

// The pass since the mark ran only inline work and left the CPU as it was.
bool pass_repeats(const CPUState* cpu, u32 head) {
    const PassMark& m = s_mark;
    return g_psx_spin_head == head && m.head == head && m.epoch == g_psx_side_epoch &&
           m.full_checks == psx_interrupt_total_checks() && psx_cycle_count > m.cycle &&
           psx_irq_quiet_checks() > m.quiet_checks && std::memcmp(m.gpr, cpu->gpr, sizeof m.gpr) == 0 &&
           m.hi == cpu->hi && m.lo == cpu->lo && m.sr == cpu->cop0[PSX_COP0_SR] &&
           m.cause == cpu->cop0[PSX_COP0_CAUSE] && std::memcmp(m.absorb, cpu->read_absorb, sizeof m.absorb) == 0 &&
           m.which == cpu->read_absorb_which && m.fudge == cpu->read_fudge && m.ld_which == cpu->ld_which &&
           m.ld_absorb == cpu->ld_absorb && m.muldiv == cpu->muldiv_busy_until && m.gte == cpu->gte_busy_until;
}

// Passes of `cycles` cycles and `checks` quiet checks each that end before
// the next device service and whose checks all stay before the next
// maintenance poll; one pass is kept back so that the pass which reaches
// either runs as usual.
u64 passes_to_skip(u64 cycles, u64 checks) {
    const u64 room = psx_next_service_cycle - psx_cycle_count - 1;
    u64 k = room / cycles;
    const u64 period = (u64)PSX_IRQ_MAINTENANCE_MASK + 1;
    const u64 done = (u32)g_psx_irq_fast_maintenance & PSX_IRQ_MAINTENANCE_MASK;
    const u64 quiet_left = period - done - 1;  // quiet checks before the poll's check
    const u64 kq = quiet_left / checks;
    if (kq < k) k = kq;
    return k > 0 ? k - 1 : 0;
}

}  // namespace

extern "C" {

void psx_spin_pass(CPUState* cpu, u32 head) {
    if (!skip_allowed()) {
        g_psx_spin_head = 0;
        return;
    }
    if (pass_repeats(cpu, head)) {
        const u64 cycles = psx_cycle_count - s_mark.cycle;
        const u64 checks = psx_irq_quiet_checks() - s_mark.quiet_checks;
        const u64 k = passes_to_skip(cycles, checks);
        if (k) {
            psx_cycle_count += k * cycles;
            psx_irq_count_quiet_checks(k * checks);
            s_skipped += k;
        }
    }
    take_mark(cpu, head);
    g_psx_spin_head = head;
}

u64 psx_spin_skipped_passes(void) { return s_skipped; }

void psx_spin_skip_set_enabled(int on) {
    s_enabled = on != 0;
    g_psx_spin_head = 0;
}

}  // extern "C"
