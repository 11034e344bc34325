// The post-load probe: after a state load (with PSX_POST_LOAD_PROBE=1) the
// first 300 frames are traced, so that a load that leaves the guest stalled
// shows where it waits. Each frame's counters are differences from the frame
// before; a frame without a new GP0 command is a stall frame. Runs at the end
// of each frame's host work, inside the vblank callback: plain data only (the
// guest may leave by longjmp around it), all output to standard error.
#include <cstdio>
#include <cstring>

#include "overlay/overlay_loader.h"
#include "present/frame_diag.h"
#include "present/frame_pacing.h"
#include "present/gpu_gl_renderer.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/exec/traps.h"
#include "runtime/exec/vsync_query_hle.h"
#include "runtime/gpu/gpu.h"

namespace {

// A probe covers this many calls of post_load_probe_frame_end, stalled or not; the last one prints
// the summary and switches the probe off.
constexpr int kProbeFrames = 300;
constexpr int kFirstFramesShown = 32;
// Past the first 32 frames, a frame that draws is printed only when its number is a multiple of
// this: 45, 60, 75 and so on up to 300. Stall frames ignore the limit and always print.
constexpr int kShowEvery = 15;
constexpr int kHistSlots = 8;
// The two guest words the frame line shows, relative to $gp.
constexpr u32 kGpWordA = 0x9F8, kGpWordB = 0xA48;

// The counters the frame line shows as differences from the frame before.
struct Counters {
    // The only counter that decides what happens: a frame in which it did not move counts as a
    // stall.
    u64 gp0;
    u64 vb_raise, vb_deliver, vb_ack;
    u64 dirty_blocks, dirty_insns, dirty_pumps;
    u64 stores;
    u64 idle_n, idle_cycles;
    u64 hz_n, hz_cycles;
    u64 chk[6];  // entry, fast SR, fast none, checks, evaluations, delivered
    u64 ci[6];   // unit, suppressed, none pending, SR masked, no delivery, entered
    u64 svc, adv_n, adv_sum;
    // Kept with the others but printed as the running total, not as a difference.
    u64 cycles;
    // Becomes host_ms in the frame line once divided by the clock's frequency.
    u64 host;  // performance counter
};

// Counts how often each address was seen. Only the first used slots hold data, with distinct
// addresses in the order they first appeared, so an all-zero histogram is a valid empty one.
struct Histogram {
    u32 address[kHistSlots];
    u32 count[kHistSlots];
    int used;
};

// All state of the probe. Zero bytes mean switched off and empty, which is why arming can clear it
// with memset; keep the members plain data so that this stays valid.
struct Probe {
    int left;   // frames still to trace; 0 = off
    int index;  // frame number since arming, from 1
    Counters prev;
    // Stalled frames in a row up to now; the first frame that draws sets it back to 0.
    int stall_run;
    // Both cover the current stall only and are cleared when it ends, so one stall's addresses do
    // not mix with the next one's.
    Histogram stall_pcs, live_pcs;
    u64 swap_total, skip_total, dirty_total, gp0_total;
};

Probe s_probe;

// Takes a snapshot of the running totals without resetting them; the caller subtracts two
// snapshots to get one frame's share. The clear at the start gives every field a defined value
// before the calls below fill theirs through pointers.
void take(Counters* c) {
    std::memset(c, 0, sizeof *c);
    c->gp0 = gpu_get_gp0_count();
    c->vb_raise = g_vblank_raise_count;
    c->vb_deliver = g_vblank_deliver_count;
    c->vb_ack = g_vblank_ack_count;
    c->dirty_blocks = g_dirty_ram_blocks_run;
    c->dirty_insns = g_dirty_ram_insns_run;
    c->dirty_pumps = g_dirty_pump_count;
    c->stores = g_guest_store_count;
    c->idle_n = g_idle_skip_count;
    c->idle_cycles = g_idle_skip_cycles;
    psx_vsync_query_hle_horizon_totals(&c->hz_n, &c->hz_cycles);
    psx_interrupt_check_path_diag(&c->chk[0], &c->chk[1], &c->chk[2], &c->chk[3], &c->chk[4], &c->chk[5]);
    overlay_loader_get_ci_skip_diag(&c->ci[0], &c->ci[1], &c->ci[2], &c->ci[3], &c->ci[4], &c->ci[5]);
    c->svc = g_plp_svc_calls;
    c->adv_n = g_plp_adv_calls;
    c->adv_sum = g_plp_adv_sum;
    c->cycles = psx_get_cycle_count();
    c->host = host_clock_counter();
}

void hist_count(Histogram* h, u32 address) {
    for (int i = 0; i < h->used; ++i)
        if (h->address[i] == address) {
            // Stops at the largest value instead of wrapping to 0.
            if (h->count[i] != 0xFFFFFFFFu) ++h->count[i];
            return;
        }
    if (h->used == kHistSlots) return;  // further addresses are dropped
    h->address[h->used] = address;
    h->count[h->used++] = 1;
}

void hist_dump(const char* name, const Histogram& h, const char* tag) {
    std::fprintf(stderr, "post_load_probe %s (%s):", name, tag);
    for (int i = 0; i < h.used; ++i) std::fprintf(stderr, " 0x%08X\xC3\x97%u", h.address[i], h.count[i]);
    std::fputc('\n', stderr);
}

void dump_both(const char* tag) {
    hist_dump("stall_pcs", s_probe.stall_pcs, tag);
    hist_dump("live_pcs", s_probe.live_pcs, tag);
}

// Reads 0 when there is no CPU or no read function, so the frame line can be printed either way.
u32 guest_word(const CPUState* cpu, u32 address) { return cpu && cpu->read_word ? cpu->read_word(address) : 0; }

// Where the guest is, as the frame line and the stall end show it.
struct Position {
    u32 live, ra, irq_pc, resume, func;
    int unit, disp;
};

Position position(const CPUState* cpu) {
    Position p;
    p.live = cpu ? cpu->pc : 0;
    // Register 31 is $ra, the MIPS return address.
    p.ra = cpu ? cpu->gpr[31] : 0;
    p.irq_pc = psx_last_irq_check_pc();
    p.resume = psx_compiled_irq_resume_pc();
    p.func = g_debug_current_func_addr;
    p.unit = (int)g_call_unit_depth;
    p.disp = (int)g_psx_dispatch_depth;
    return p;
}

// Prints one frame against pr.prev, so it has to run before the caller replaces prev with now. It
// also clears the largest-advance value, so it is more than a plain print.
void frame_line(const Probe& pr, const Counters& now, const Position& at, int turbo, int reached, u64 swaps,
                u64 skipped, u64 dirty_marks, int forced, CPUState* cpu) {
    const Counters& b = pr.prev;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int rect_dirty = gl_renderer_present_rect_dirty(info.x, info.y, info.width, info.height);
    CdromDebugSnapshot cd;
    cdrom_debug_snapshot(&cd);
    u64 checks = 0, entries = 0, blocks = 0;
    u32 dcount = 0, inexc = 0, cool = 0;
    psx_get_freeze_diag(&checks, &dcount, &inexc, &cool, &entries, &blocks);
    const u32 sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0, cause = cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0;
    const u32 gp = cpu ? cpu->gpr[28] : 0;
    // A frequency of 0 gives 0 ms instead of a division by zero. With a 10,000,000 Hz clock, a
    // difference of 166,700 ticks prints as 16.67.
    const u64 freq = host_clock_frequency();
    const double host_ms = freq ? (double)(now.host - b.host) * 1000.0 / (double)freq : 0.0;
    // Read and cleared only when a line is printed. After a run of unprinted frames the printed
    // max therefore reaches back to the last printed line, while n and sum beside it cover a
    // single frame.
    const u32 adv_max = g_plp_adv_max;
    g_plp_adv_max = 0;
    using ull = unsigned long long;
    // The arguments must follow the format's order and types exactly; 64-bit values are cast to
    // match %llu. From sr, iec is bit 0 and im2 is bit 10.
    std::fprintf(
        stderr,
        "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
        "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
        "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d "
        "xa=%d wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X "
        "gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d "
        "cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) "
        "ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) "
        "idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
        pr.index, at.live, at.ra, at.irq_pc, at.resume, at.func, g_debug_last_store_pc, g_idle_skip_last_pc, at.unit,
        at.disp, turbo, reached, (ull)swaps, (ull)skipped, (ull)dirty_marks, forced, rect_dirty, (u32)info.width,
        (u32)info.height, (u32)info.x, (u32)info.y, info.disabled, info.depth24, (ull)(now.gp0 - b.gp0),
        cd.pending_active, cd.pending_cmd, cd.pending_in, cd.reading, cd.read_delay, (int)cdrom_xa_stream_active(),
        cdrom_savestate_cd_wait_active(), (int)cdrom_savestate_boost_vblanks_remaining(), (int)inexc, (int)cool,
        i_stat, i_mask, (ull)(now.vb_raise - b.vb_raise),
        (ull)(now.vb_deliver - b.vb_deliver), (ull)(now.vb_ack - b.vb_ack), cpu ? psx_sched_current_tcb(cpu) : 0u,
        (int)guest_word(cpu, gp + kGpWordA), (int)guest_word(cpu, gp + kGpWordB),
        (ull)(now.dirty_blocks - b.dirty_blocks), (ull)(now.dirty_insns - b.dirty_insns),
        (ull)(now.dirty_pumps - b.dirty_pumps), (ull)(now.stores - b.stores), sr, (int)(sr & 1),
        (int)((sr >> 10) & 1), cause, (ull)now.cycles, host_ms, (ull)(now.chk[0] - b.chk[0]),
        (ull)(now.chk[1] - b.chk[1]), (ull)(now.chk[2] - b.chk[2]), (ull)(now.chk[3] - b.chk[3]),
        (ull)(now.chk[4] - b.chk[4]), (ull)(now.chk[5] - b.chk[5]), (ull)(now.ci[0] - b.ci[0]),
        (ull)(now.ci[1] - b.ci[1]), (ull)(now.ci[2] - b.ci[2]), (ull)(now.ci[3] - b.ci[3]),
        (ull)(now.ci[4] - b.ci[4]), (ull)(now.ci[5] - b.ci[5]), (ull)(now.adv_n - b.adv_n),
        (ull)(now.adv_sum - b.adv_sum), adv_max, (ull)(now.svc - b.svc), (ull)(now.idle_n - b.idle_n),
        (ull)(now.idle_cycles - b.idle_cycles), (ull)(now.hz_n - b.hz_n), (ull)(now.hz_cycles - b.hz_cycles));
}

}  // namespace

extern "C" {

// Starts a probe, or restarts a running one from frame 1 with empty totals. The snapshot taken
// here is the baseline of frame 1, without which its differences would be the whole totals since
// start-up.
void post_load_probe_arm(void) {
    std::memset(&s_probe, 0, sizeof s_probe);
    g_plp_cycle_diag = 1;
    g_plp_adv_max = 0;
    take(&s_probe.prev);
    s_probe.left = kProbeFrames;
    gl_renderer_present_probe_reset();
    std::fprintf(stderr, "savestate: post_load_probe armed (%d vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n",
                 kProbeFrames);
}

// Stops at once without a summary. Totals and histograms stay as they are, since the next arming
// clears them.
void post_load_probe_disarm(void) {
    s_probe.left = 0;
    g_plp_cycle_diag = 0;
}

void post_load_probe_frame_end(int turbo, int reached) {
    Probe& pr = s_probe;
    if (pr.left <= 0) return;
    // Counted before the work, so the last frame runs with left at 0 and index at 300; the print
    // test and the summary below rely on that.
    --pr.left;
    ++pr.index;
    u64 skipped = 0, swaps = 0, dirty_marks = 0;
    int forced = 0;
    gl_renderer_present_probe_take(&skipped, &swaps, &dirty_marks, &forced);
    Counters now;
    take(&now);
    CPUState* cpu = debug_cpu_ptr;
    const Position at = position(cpu);
    const u64 gp0 = now.gp0 - pr.prev.gp0;
    pr.swap_total += swaps;
    pr.skip_total += skipped;
    pr.dirty_total += dirty_marks;
    pr.gp0_total += gp0;

    const bool stall = gp0 == 0;
    if (stall) {
        ++pr.stall_run;
        // The interrupt-check address is preferred, with the resume address in its place when it
        // is 0. The current function goes into the same histogram, so each stall frame adds two
        // counts here and one to live_pcs.
        hist_count(&pr.stall_pcs, at.irq_pc ? at.irq_pc : at.resume);
        hist_count(&pr.stall_pcs, at.func);
        hist_count(&pr.live_pcs, at.live);
    } else if (pr.stall_run > 0) {
        // Reported by the first frame that draws again, and the addresses are that frame's. If
        // frames 5 to 9 stall and frame 10 draws, this says #10 after 5 vblanks.
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                     "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     pr.index, pr.stall_run, at.irq_pc, at.resume, at.func, at.live, at.ra, at.unit, at.disp);
        // Must come before the histograms are cleared below.
        dump_both("end");
        pr.stall_run = 0;
        std::memset(&pr.stall_pcs, 0, sizeof pr.stall_pcs);
        std::memset(&pr.live_pcs, 0, sizeof pr.live_pcs);
    }
    if (stall || pr.index <= kFirstFramesShown || pr.index % kShowEvery == 0 || pr.left == 0)
        frame_line(pr, now, at, turbo, reached, swaps, skipped, dirty_marks, forced, cpu);
    // Moved on every frame, printed or not, so a difference always spans exactly one frame.
    pr.prev = now;
    if (pr.left > 0) return;
    // A stall still open on the last frame never reaches the STALL_END branch, so its addresses
    // are written here.
    if (pr.stall_run > 0) dump_both("done-still-stalled");
    g_plp_cycle_diag = 0;
    std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                 pr.index, (unsigned long long)pr.swap_total, (unsigned long long)pr.skip_total,
                 (unsigned long long)pr.dirty_total, (unsigned long long)pr.gp0_total);
}

}  // extern "C"
