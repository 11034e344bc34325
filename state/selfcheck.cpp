// The determinism self-check: windows of record and replay, digest
// comparison, the report, and the mash input.
#include "state/selfcheck.h"
#include "runtime/core/env_switch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/cd_audio.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/run_state.h"
#include "runtime/core/state_hooks.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/exec/scheduler.h"
#include "runtime/exec/traps.h"
#include "runtime/gpu/gpu.h"
#include "overlay/overlay_loader.h"
#include "runtime/input/sio.h"
#include "state/boot_state.h"
#include "state/savestate.h"
#include "state/state_digest.h"

namespace {

// Runs a small state machine, stepped once per guest frame by psx_selfcheck_finish_frame: idle,
// armed for a snapshot, recording, armed for a reload, replaying. psx_selfcheck_poll takes the
// snapshot, psx_selfcheck_note_pad stages the pads that recording stores beside each frame's
// digests, and psx_selfcheck_flush_load restores the snapshot before each pass. After the
// uncounted warm-up passes come three counted ones: the first is compared with the recording, the
// second with the first and the third with the second, and only that last comparison decides PASS
// or FAIL. The state is file-wide, so one window runs at a time.
constexpr u32 kMaxSpan = 120;
constexpr u32 kFirstWindow = 900;
// Boundaries an armed snapshot or reload may wait: armed at 900 the deadline is 910, and boundary
// 911 cancels the window.
constexpr u32 kArmFrames = 10;
constexpr u16 kStart = 0x0008;
constexpr u16 kMashBits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                               0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
constexpr u32 kBadResume1 = 0xBFC00180u, kBadResume2 = 0x80000000u, kBadResume3 = 0x80000080u;

// One pad slot as sampled in one frame. valid is 1 only if the slot was noted in that frame;
// replay leaves the other slots alone.
struct PadSample {
    u16 buttons;
    u8 sticks[4];
    u8 analog;
    u8 valid;
};
static_assert(sizeof(PadSample) == 8);

// Digest slots of a frame record.
constexpr int D_CORE = 0, D_AV = 6, D_AUX = 7, D_CD = 8, D_SPAD = 9, D_DMA = 10, D_SIO = 11, D_COUNT = 16;

// Pads and digests of one frame: 8 pads of 8 bytes plus 16 digests of 4 bytes give the 128 bytes
// asserted below.
struct FrameRecord {
    PadSample pads[8];
    u32 d[D_COUNT];
};
static_assert(sizeof(FrameRecord) == 128);

// ---- settings ----
u32 s_interval = 600, s_span = 32, s_prime = 1, s_mash_rate = 75, s_mash_seed = 12648430u;
int s_fault = 0, s_mash = 0;

// ---- window state ----
int s_phase = SELFCHECK_OFF;
// s_boundary counts finished frames and keeps rising through replays, while s_frame_count is wound
// back by each reload. Deadlines and window starts are therefore kept in boundaries.
u32 s_boundary = 0, s_next_window = kFirstWindow, s_window_no = 0, s_arm_deadline = 0;
// The cycles since vblank and the host frame count are kept beside the blob and put back by hand
// in do_load.
u32 s_snap_boundary = 0, s_snap_csv = 0;
u64 s_snap_host_frame = 0;
// Owned here and released with std::free. It must live until the last pass, since each pass loads
// it again.
u8* s_blob = nullptr;
u64 s_blob_len = 0;
u8 s_load_after_present = 0;
CPUState* s_cpu = nullptr;
u32 s_bios_checksum = 0, s_entry_pc = 0;

// ---- recordings ----
PadSample s_staged[8];
// s_rec holds the recording. s_r1 holds the reference for the next comparison: the results of pass
// 1 at first, then those of pass 2, which overwrite them.
FrameRecord s_rec[kMaxSpan], s_r1[kMaxSpan];
u32 s_r1_gpr[kMaxSpan][32];
u64 s_r1_cyc[kMaxSpan];
u32 s_r1_csv[kMaxSpan], s_r1_pc[kMaxSpan];
// The state straight after the first counted reload, the baseline for the reloads of passes 2 and
// 3.
FrameRecord s_post_load_r1;
u32 s_post_load_r1_gpr[32], s_post_load_r1_pc = 0;
u64 s_post_load_r1_cyc = 0, s_post_load_r1_host_frame = 0;
u8 s_post_load_r1_valid = 0;

// ---- counters ----
int s_pass = 0;
u32 s_prime_left = 0;
u8 s_warming = 0;
u32 s_replay_idx = 0;
// Three separate comparisons: drift is recording against pass 1, cold is pass 1 against pass 2,
// and s_mismatches is pass 2 against pass 3.
u32 s_drift = 0, s_drift_first_idx = 0;
char s_drift_parts[128];
u32 s_cold_mismatches = 0, s_cold_first_idx = 0, s_mismatches = 0, s_first_bad_idx = 0;
u32 s_windows_pass = 0, s_windows_fail = 0;

// ---- mash ----
u32 s_mash_rng = 12648430u;
u16 s_mash_word = 0xFFFF;
u32 s_mash_hold_left = 0;
i64 s_mash_latched_boundary = -1;
u32 s_mash_edges = 0;

// One xorshift step. Zero would map to itself for good, so a zero seed is moved on to a fixed
// non-zero value.
u32 xorshift(u32 x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x ? x : 0xA5A5A5A5u;
}

void drop_snapshot() {
    std::free(s_blob);
    s_blob = nullptr;
    s_blob_len = 0;
}

// Digests the live machine through a copy whose pc is cleared, so a different resume address alone
// does not count as a difference; the callers log or compare the pc themselves. The pads of the
// record are not touched.
void take_digests(FrameRecord* r) {
    CPUState copy = *s_cpu;
    copy.pc = 0;
    netplay_core_digest_parts(&copy, r->d + D_CORE);
    r->d[D_AV] = netplay_av_digest();
    r->d[D_AUX] = netplay_aux_digest();
    r->d[D_CD] = netplay_cdrom_digest();
    r->d[D_SPAD] = netplay_spad_digest();
    r->d[D_DMA] = netplay_dma_digest();
    netplay_sio_digest_parts(r->d + D_SIO);
}

// The differing parts of two records, listed by name; the count.
int diff_parts(const FrameRecord& a, const FrameRecord& b, char* out, size_t size) {
    static const struct {
        int slot;
        const char* name;
    } kParts[] = {{D_CORE + STATE_DIGEST_CPU, "cpu"},  {D_CORE + STATE_DIGEST_CLOCKS, "clk"},
                  {D_CORE + STATE_DIGEST_TIMERS, "tim"}, {D_CORE + STATE_DIGEST_RAM, "ram"},
                  {D_CORE + STATE_DIGEST_BITMAP, "dirty"}, {D_AV, "av"}, {D_AUX, "aux"}, {D_CD, "cd"},
                  {D_SPAD, "spad"}, {D_DMA, "dma"}, {D_SIO, "sioR"}, {D_SIO + 1, "sioP"}, {D_SIO + 2, "sioM"},
                  {D_SIO + 3, "sioT"}};
    int n = 0;
    if (out && size) out[0] = 0;
    for (const auto& p : kParts) {
        if (a.d[p.slot] == b.d[p.slot]) continue;
        if (out && size) {
            const size_t used = std::strlen(out);
            std::snprintf(out + used, size - used, "%s%s", n ? "," : "", p.name);
        }
        ++n;
    }
    return n;
}

void dump_gpr_diff(const char* label, const u32* expected, const CPUState* cpu) {
    char list[512] = {0};
    int n = 0;
    for (int r = 0; r < 32; ++r) {
        if (expected[r] == cpu->gpr[r]) continue;
        // An entry takes at most 22 characters, so twelve need 264 of the 512 bytes. Further
        // differences are counted but not listed.
        if (n < 12) {
            const size_t used = std::strlen(list);
            std::snprintf(list + used, sizeof list - used, "%sr%d=%08x/%08x", n ? " " : "", r, expected[r], cpu->gpr[r]);
        }
        ++n;
    }
    std::fprintf(stderr, "quorvane: selfcheck %s gpr_diff n=%d %s%s\n", label, n, n ? list : "(none)", n > 11 ? " ..." : "");
}

// A window replays the same guest code several times: overlay libraries
// that load lazily are held back while it runs, so that every pass runs
// the same mix of native and interpreted code.
void overlay_freeze(bool on) { overlay_loader_set_load_freeze(on ? 1 : 0); }

// Gives up the window from whatever phase it is in and counts it neither as passed nor as failed.
// The overlay freeze has to be lifted here too, or lazy loading would stay held back after the
// window. The next try comes s_interval boundaries from now.
void cancel(const char* reason) {
    std::fprintf(stderr, "quorvane: selfcheck win#%u aborted (%s)\n", s_window_no, reason);
    drop_snapshot();
    overlay_freeze(false);
    s_load_after_present = 0;
    s_warming = 0;
    s_phase = SELFCHECK_IDLE;
    s_next_window = s_boundary + s_interval;
}

// Accepts a word-aligned, dispatchable address that is not one of the three refused ones and lies
// either in 0xBFC00000 to 0xBFCFFFFF or at physical 0x1000 to 0x1FFFFF. For example 0x80010000
// masks to 0x10000 and passes the range test, while 0x80000C80 masks to 0xC80 and fails.
bool resume_candidate_ok(u32 pc) {
    if ((pc & 3u) || !psx_is_dispatchable(pc) || pc == kBadResume1 || pc == kBadResume2 || pc == kBadResume3) return false;
    if ((pc >> 20) == 0xBFCu) return true;
    const u32 phys = pc & 0x1FFFFFFFu;
    return phys >= 0x1000u && phys <= 0x1FFFFFu;
}

void take_snapshot(CPUState* cpu, u32 hint) {
    // In order of preference: the address given to the poll comes first, and the first acceptable
    // candidate wins.
    const u32 candidates[] = {hint, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), cpu->gpr[31], cpu->pc};
    u32 pc = 0;
    for (u32 c : candidates)
        if (resume_candidate_ok(c)) {
            pc = c;
            break;
        }
    if (!pc) return;  // the arming goes on
    // The chosen address goes into a copy, so the running CPU state is not disturbed; after a
    // reload execution starts there.
    CPUState copy = *cpu;
    copy.pc = pc;
    drop_snapshot();
    if (!boot_state_save_buffer_raw(&copy, s_bios_checksum, s_entry_pc, &s_blob, &s_blob_len)) {
        cancel("snap save failed");
        return;
    }
    // The next finished frame becomes record 0, because recording subtracts this boundary.
    s_snap_boundary = s_boundary;
    s_snap_csv = interrupts_get_cycles_since_vblank();
    s_snap_host_frame = s_frame_count;
    s_phase = SELFCHECK_RECORD;
    std::fprintf(stderr, "quorvane: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
                 s_window_no, s_snap_boundary, pc, (size_t)s_blob_len, s_span, s_snap_csv,
                 (unsigned long long)s_snap_host_frame, pc != hint ? " (picked)" : "");
}

// Logs the surroundings just before a reload, so that passes can be compared by what the snapshot
// does not put back. A counted pass is shown as s_pass + 1 because do_load raises the number
// later; warm-up shows 0.
void post_load_line(const char* via) {
    KernelBlessStats kb;
    psx_kernel_bless_stats(&kb);
    std::fprintf(stderr,
                 "quorvane: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
                 "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu "
                 "ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
                 s_window_no, s_warming ? 0 : s_pass + 1, via, psx_irq_resume_context_snapshot_pc(),
                 psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(), (unsigned long long)psx_last_irq_check_cycle(),
                 (unsigned long long)psx_interrupt_total_checks(), (unsigned)psx_interrupt_fast_maintenance(),
                 g_dirty_ram_code_gen, (unsigned long long)g_guest_store_count, (unsigned long long)g_irqctx_seq,
                 (int)g_ls_suppress_record, (int)g_ls_mode, (int)(g_idle_skip_enabled > 0),
                 overlay_loader_registered_count(),
                 dirty_ram_text_diverged_pages(), (unsigned long long)kb.clean, (unsigned long long)kb.mismatch);
}

// Checks that the reload itself gives the same state each time, before any frame is replayed. Pass
// 1 stores the baseline and later passes are held against it. Differences are only logged and do
// not change the window's result.
void after_counted_reload() {
    FrameRecord now;
    take_digests(&now);
    const u32 core = now.d[D_CORE + STATE_DIGEST_COMBINED], ram = now.d[D_CORE + STATE_DIGEST_RAM];
    const u32 cpu_d = now.d[D_CORE + STATE_DIGEST_CPU], clk = now.d[D_CORE + STATE_DIGEST_CLOCKS];
    const u64 cyc = psx_get_cycle_count();
    if (s_pass == 1) {
        s_post_load_r1 = now;
        std::memcpy(s_post_load_r1_gpr, s_cpu->gpr, sizeof s_post_load_r1_gpr);
        s_post_load_r1_pc = s_cpu->pc;
        s_post_load_r1_cyc = cyc;
        s_post_load_r1_host_frame = s_frame_count;
        s_post_load_r1_valid = 1;
        std::fprintf(stderr,
                     "quorvane: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x "
                     "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                     s_window_no, s_cpu->pc, s_span, core, ram, cpu_d, clk, (unsigned long long)cyc,
                     (unsigned long long)s_frame_count, overlay_loader_registered_count(), overlay_loader_load_frozen());
        return;
    }
    char parts[128];
    const FrameRecord& p = s_post_load_r1;
    const int n = diff_parts(p, now, parts, sizeof parts);
    std::fprintf(stderr,
                 "quorvane: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
                 "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
                 s_window_no, s_pass, s_cpu->pc, s_span, n ? "MISMATCH" : "MATCH", n ? parts : "-",
                 p.d[D_CORE + STATE_DIGEST_COMBINED], core, p.d[D_CORE + STATE_DIGEST_RAM], ram,
                 p.d[D_CORE + STATE_DIGEST_CPU], cpu_d, p.d[D_CORE + STATE_DIGEST_CLOCKS], clk,
                 (unsigned long long)s_post_load_r1_cyc, (unsigned long long)cyc,
                 (unsigned long long)s_post_load_r1_host_frame, (unsigned long long)s_frame_count,
                 overlay_loader_registered_count(), overlay_loader_load_frozen());
    char label[48];
    if (n) {
        std::snprintf(label, sizeof label, "win#%u post_load", s_window_no);
        dump_gpr_diff(label, s_post_load_r1_gpr, s_cpu);
    } else if (std::memcmp(s_post_load_r1_gpr, s_cpu->gpr, sizeof s_post_load_r1_gpr) != 0) {
        std::snprintf(label, sizeof label, "win#%u post_load_gpr", s_window_no);
        dump_gpr_diff(label, s_post_load_r1_gpr, s_cpu);
    }
    // The digests were taken with the pc cleared, so it needs its own comparison.
    if (s_post_load_r1_pc != s_cpu->pc)
        std::fprintf(stderr, "quorvane: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_window_no, s_post_load_r1_pc,
                     s_cpu->pc);
}

// Starts one pass: restores the snapshot, brings the state kept outside it back in line, and
// resumes the guest at the restored pc. Any failure cancels the window instead of leaving it
// armed.
void do_load(const char* via) {
    if (!s_cpu) return cancel("load with null cpu");
    if (!s_blob) return cancel("no snap blob");
    s_load_after_present = 0;
    post_load_line(via);
    if (!boot_state_load_buffer(s_blob, s_blob_len, s_bios_checksum, s_entry_pc, s_cpu)) return cancel("snap load failed");
    psx_cycles_resync_after_restore(s_cpu);
    interrupts_resync_after_restore();
    // Set after the resync, so that the value from snapshot time is the one that stands.
    interrupts_set_cycles_since_vblank(s_snap_csv);
    s_frame_count = s_snap_host_frame;
    overlay_loader_clear_lazy_miss();  // code the window restored may now match a library
    spu_cd_audio_reset();
    g_savestate_frontend_hooks->on_rb_snap_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s_replay_idx = 0;
    if (s_warming) {
        s_phase = SELFCHECK_REPLAY;
        std::fprintf(stderr, "quorvane: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window_no,
                     s_cpu->pc, s_span, via);
    } else {
        // First counted pass of the window: the results of the window before are cleared here.
        // Warm-up never gets this far, so it leaves no trace in them.
        if (s_pass == 0) {
            s_cold_mismatches = s_mismatches = 0;
            s_cold_first_idx = s_first_bad_idx = 0;
            s_drift = s_drift_first_idx = 0;
            s_drift_parts[0] = 0;
            s_post_load_r1_valid = 0;
        }
        ++s_pass;
        s_phase = SELFCHECK_REPLAY;
        after_counted_reload();
    }
    // Has to stay last: the resume rewinds the stack with a longjmp, so phase, index and counters
    // must already be set.
    psx_scheduler_resume_at(s_cpu->pc);
}

// Feeds a recorded frame back into the pad hardware. Slots without a sample keep what they have.
void write_pads(const FrameRecord& rec) {
    for (int slot = 0; slot < 8; ++slot) {
        const PadSample& p = rec.pads[slot];
        if (!p.valid) continue;
        if (sio_pad_on_multitap(slot)) sio_set_pad_config_capable(slot, 0);
        sio_set_pad_state_slot(slot, p.buttons);
        sio_set_pad_sticks(slot, p.sticks[0], p.sticks[1], p.sticks[2], p.sticks[3]);
        sio_request_pad_type(slot, p.analog);
    }
}

// Writes the window's closing line. A window fails only on differences between passes 2 and 3;
// drift and cold differences are printed for information, so a PASS can still show them. The
// caller drops the snapshot and returns to idle.
void report() {
    char drift[192];
    if (s_drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, s_span,
                      s_drift_first_idx, s_drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", s_span);
    if (s_mismatches) {
        ++s_windows_fail;
        std::fprintf(stderr,
                     "quorvane: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) "
                     "mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                     s_window_no, s_mismatches, s_span, s_first_bad_idx, s_cold_mismatches, s_span, s_cold_first_idx,
                     drift, s_windows_pass, s_windows_fail);
    } else {
        ++s_windows_pass;
        std::fprintf(stderr,
                     "quorvane: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                     "(pass=%u fail=%u)",
                     s_window_no, s_span, s_span, s_cold_mismatches, s_span, drift, s_windows_pass, s_windows_fail);
    }
    if (s_mash) std::fprintf(stderr, " mash_edges=%u", s_mash_edges);
    std::fprintf(stderr, "\n");
    overlay_freeze(false);
}

// Makes this frame the reference for the next pass. The registers, cycle counts and pc are kept
// only for the log, as the comparison uses the digests.
void store_replay(u32 i, const FrameRecord& r) {
    s_r1[i] = r;
    std::memcpy(s_r1_gpr[i], s_cpu->gpr, sizeof s_r1_gpr[i]);
    s_r1_cyc[i] = psx_get_cycle_count();
    s_r1_csv[i] = interrupts_get_cycles_since_vblank();
    s_r1_pc[i] = s_cpu->pc;
}

// Handles one replayed frame, and at the end of a pass picks what follows: another warm-up, the
// next counted pass, or the report after pass 3.
void replay_frame(u32 b) {
    const u32 i = s_replay_idx;
    if (i >= s_span) {
        s_phase = SELFCHECK_IDLE;
        s_next_window = b + s_interval;
        return;
    }
    // Written before the digests are taken, as recording also takes its digests after the pads
    // were sampled; the other order would compare different pad states.
    write_pads(s_rec[i]);
    FrameRecord r;
    std::memset(&r, 0, sizeof r);
    take_digests(&r);
    char parts[128], label[48];
    if (s_warming) {
        // Uncounted warm-up replay.
    } else if (s_pass == 1) {
        std::memcpy(r.pads, s_rec[i].pads, sizeof r.pads);
        store_replay(i, r);
        // The post-increment counts each drifting frame but keeps the index and parts of the first
        // alone.
        if (diff_parts(s_rec[i], r, parts, sizeof parts) && s_drift++ == 0) {
            s_drift_first_idx = i;
            std::snprintf(s_drift_parts, sizeof s_drift_parts, "%s", parts);
        }
    } else if (s_pass == 2) {
        if (diff_parts(s_r1[i], r, parts, sizeof parts) && s_cold_mismatches++ == 0) {
            s_cold_first_idx = i;
            std::fprintf(stderr, "quorvane: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window_no, i,
                         parts, s_r1_pc[i], s_cpu->pc);
            std::snprintf(label, sizeof label, "win#%u cold idx=%u", s_window_no, i);
            dump_gpr_diff(label, s_r1_gpr[i], s_cpu);
            interrupts_log_last_vblank_irqctx(label);
        }
        // Must follow the comparison, since it overwrites the pass 1 frame that was just compared.
        store_replay(i, r);
    } else {
        // Pass 3 logs each differing frame, but the register dump and interrupt log only for the
        // first, since later frames tend to inherit its error.
        if (diff_parts(s_r1[i], r, parts, sizeof parts)) {
            if (s_mismatches++ == 0) s_first_bad_idx = i;
            const FrameRecord& p = s_r1[i];
            const u64 cyc = psx_get_cycle_count();
            std::fprintf(stderr,
                         "quorvane: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
                         "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u "
                         "host_f=%llu raw_pc=%08x/%08x\n",
                         s_window_no, i, parts, p.d[D_CORE + 5], r.d[D_CORE + 5], p.d[D_CORE + 3], r.d[D_CORE + 3],
                         p.d[D_CORE], r.d[D_CORE], p.d[D_CORE + 1], r.d[D_CORE + 1], p.d[D_AV], r.d[D_AV], p.d[D_CD],
                         r.d[D_CD], p.d[D_SIO + 3], r.d[D_SIO + 3], (unsigned long long)s_r1_cyc[i],
                         (unsigned long long)cyc, (long long)(cyc - s_r1_cyc[i]), s_r1_csv[i],
                         interrupts_get_cycles_since_vblank(), (unsigned long long)s_frame_count, s_r1_pc[i], s_cpu->pc);
            if (s_mismatches == 1) {
                std::snprintf(label, sizeof label, "win#%u idx=%u", s_window_no, i);
                dump_gpr_diff(label, s_r1_gpr[i], s_cpu);
                interrupts_log_last_vblank_irqctx(label);
            }
        }
    }
    s_replay_idx = i + 1;
    if (s_replay_idx < s_span) return;
    // The end of a pass.
    if (s_warming) {
        // With s_prime at 2 the first warm-up leaves 1 and runs again, the second leaves 0 and
        // hands over to the counted passes.
        if (s_prime_left > 0) --s_prime_left;
        if (s_prime_left > 0) {
            std::fprintf(stderr, "quorvane: selfcheck win#%u ambient-prime pass done (%u left)\n", s_window_no,
                         s_prime_left);
        } else {
            std::fprintf(stderr, "quorvane: selfcheck win#%u ambient-prime done \xE2\x80\x94 starting counted resims\n",
                         s_window_no);
            s_warming = 0;
            s_pass = 0;
        }
    } else if (s_pass == 1 && s_fault) {
        s_r1[s_span / 2].d[D_CORE + STATE_DIGEST_RAM] ^= 1;
        std::fprintf(stderr, "quorvane: selfcheck win#%u fault injected idx=%u\n", s_window_no, s_span / 2);
    } else if (s_pass >= 3) {
        report();
        drop_snapshot();
        s_phase = SELFCHECK_IDLE;
        s_next_window = b + s_interval;
        return;
    }
    // Another pass is due. The reload is not done here but waits for the next present, so this
    // frame can finish first.
    s_phase = SELFCHECK_ARM_LOAD;
    s_load_after_present = 1;
    s_arm_deadline = b + kArmFrames;
}

}  // namespace

extern "C" {

// Leaves the phase at off unless the switch is set and the HLE scheduler is in use. The CPU
// pointer is kept and written by each reload, so it must stay valid for the session.
void psx_selfcheck_init(CPUState* cpu, u32 bios_checksum, u32 entry_pc) {
    if (!psx_env_on(ENV_PSX_RB_SELFCHECK)) return;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "quorvane: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    s_cpu = cpu;
    s_bios_checksum = bios_checksum;
    s_entry_pc = entry_pc;
    s_interval = (u32)psx_env_number(ENV_PSX_RB_SELFCHECK_INTERVAL);
    s_span = std::min((u32)psx_env_number(ENV_PSX_RB_SELFCHECK_SPAN), kMaxSpan);  // the records hold kMaxSpan
    s_fault = (int)psx_env_number(ENV_PSX_RB_SELFCHECK_FAULT);
    s_prime = (u32)psx_env_number(ENV_PSX_RB_SELFCHECK_PRIME);
    s_mash = (int)psx_env_number(ENV_PSX_RB_SELFCHECK_MASH);
    s_mash_rate = (u32)psx_env_number(ENV_PSX_RB_SELFCHECK_MASH_RATE);
    s_mash_seed = (u32)psx_env_number(ENV_PSX_RB_SELFCHECK_MASH_SEED);
    s_mash_rng = s_mash_seed;
    s_mash_word = 0xFFFF;
    s_mash_hold_left = 0;
    s_mash_latched_boundary = -1;
    s_mash_edges = 0;
    s_phase = SELFCHECK_IDLE;
    s_boundary = 0;
    s_next_window = kFirstWindow;
    g_psx_selfcheck_armed = 1;
    if (psx_idle_skip_is_enabled()) {
        g_idle_skip_enabled = 0;
        std::fprintf(stderr, "quorvane: selfcheck \xE2\x80\x94 idle_skip forced off\n");
    }
    std::fprintf(stderr, "quorvane: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
                 s_interval, s_span, s_fault, s_prime, s_mash, s_mash_rate, s_mash_seed);
}

i32 psx_selfcheck_enabled(void) { return s_phase != SELFCHECK_OFF; }
// This test and the other ordered ones rely on the order of the SelfcheckPhase values, so a new
// phase must be placed with care.
int psx_selfcheck_defer_present(void) { return s_phase >= SELFCHECK_ARM_SNAP; }
int psx_selfcheck_resim_active(void) { return s_phase >= SELFCHECK_RECORD; }
// From the end of recording the pads belong to the replay, including the wait for a reload.
int psx_selfcheck_replay_input(void) { return s_phase == SELFCHECK_ARM_LOAD || s_phase == SELFCHECK_REPLAY; }
int psx_selfcheck_input_locked(void) { return s_phase >= SELFCHECK_RECORD; }
int psx_selfcheck_phase(void) { return s_phase; }
u32 psx_selfcheck_windows_passed(void) { return s_windows_pass; }
u32 psx_selfcheck_windows_failed(void) { return s_windows_fail; }

// Stages one slot for the frame in progress; a second call for the same slot replaces the first.
// Samples outside arming and recording are ignored, so replayed input cannot end up in the
// recording.
void psx_selfcheck_note_pad(u32 slot, u16 buttons, u8 s0, u8 s1, u8 s2, u8 s3, int analog) {
    if (slot >= 8 || (s_phase != SELFCHECK_ARM_SNAP && s_phase != SELFCHECK_RECORD)) return;
    s_staged[slot] = PadSample{buttons, {s0, s1, s2, s3}, (u8)(analog ? 1 : 0), 1};
}

// Supplies made-up input while idle, arming or recording, and stands aside during replay, when the
// recorded pads count. The same seed and the same run of boundaries give the same words.
int psx_selfcheck_mash_override(u16* word) {
    if (!s_mash || s_phase < SELFCHECK_IDLE || s_phase > SELFCHECK_RECORD) return 0;
    // The word is drawn once per boundary, so several pad reads within a frame agree. The latch
    // starts at -1, which no boundary equals, so the first call draws.
    if (s_mash_latched_boundary != (i64)s_boundary) {
        s_mash_latched_boundary = s_boundary;
        const u16 prev = s_mash_word;
        if (s_mash_hold_left > 0) {
            --s_mash_hold_left;
        } else {
            const u32 c = xorshift(s_mash_rng);
            u32 state = xorshift(c);
            const u32 k = state % 3;
            // With a rate of 75, remainders 0 to 74 press something. One to three picks are merged
            // and may coincide, so fewer buttons can result.
            if (c % 100 < s_mash_rate) {
                u32 f = xorshift(state);
                u16 pressed = kMashBits[f % 12];
                for (u32 j = 0; j < k; ++j) {
                    f = xorshift(f);
                    pressed |= kMashBits[f % 12];
                }
                const u32 g = xorshift(f);
                state = xorshift(g);
                // Remainders 0 to 7 add Start, about 8 draws in 100.
                if (g % 100 <= 7) pressed |= kStart;
                // Holds the press for 1 to 3 more boundaries; a release below lasts 0 to 2 more.
                s_mash_hold_left = state % 3 + 1;
                // A pressed button is a zero bit: 0x0010 alone gives 0xFFEF, and 0xFFFF means
                // nothing is held.
                s_mash_word = (u16)~pressed;
            } else {
                s_mash_word = 0xFFFF;
                s_mash_hold_left = k;
            }
            s_mash_rng = state;
        }
        if (s_mash_word != prev) ++s_mash_edges;
    }
    if (word) *word = s_mash_word;
    return 1;
}

void psx_selfcheck_finish_frame(int no_new_window) {
    if (s_phase == SELFCHECK_OFF) return;
    // Netplay ends the self-check in any phase, and only a new init starts it again.
    if (psx_netplay_active_if_armed()) {
        std::fprintf(stderr, "quorvane: selfcheck off (netplay active)\n");
        drop_snapshot();
        overlay_freeze(false);
        s_phase = SELFCHECK_OFF;
        return;
    }
    // Clears the resume that started the pass before replay_frame can arm the next one.
    if (s_phase == SELFCHECK_REPLAY) psx_scheduler_top_level_resume_clear();
    const u32 b = ++s_boundary;
    switch (s_phase) {
        case SELFCHECK_IDLE:
            // If a condition fails when the window is due, the window starts at the first later
            // boundary where all of them hold.
            if (!no_new_window && b >= s_next_window && fntrace_is_game_started() && !gpu_display_is_depth24() &&
                !savestate_pending()) {
                ++s_window_no;
                std::memset(s_staged, 0, sizeof s_staged);
                overlay_freeze(true);
                s_phase = SELFCHECK_ARM_SNAP;
                s_arm_deadline = b + kArmFrames;
            }
            break;
        case SELFCHECK_ARM_SNAP:
            // Emptied at each boundary, so the first recorded frame holds only pads noted since
            // the last one.
            std::memset(s_staged, 0, sizeof s_staged);
            if (b > s_arm_deadline) cancel("no BB-edge save opportunity");
            break;
        case SELFCHECK_RECORD: {
            // A save or load by the user would break the run of frames, so the window yields to
            // it.
            if (savestate_pending()) {
                cancel("user savestate during record");
                break;
            }
            // With the snapshot at boundary 905 and a span of 32, boundary 906 fills record 0 and
            // 937 fills record 31, which also ends the recording.
            const u32 i = (b - 1) - s_snap_boundary;
            if (i < s_span) {
                std::memcpy(s_rec[i].pads, s_staged, sizeof s_staged);
                take_digests(&s_rec[i]);
            }
            std::memset(s_staged, 0, sizeof s_staged);
            if (b - s_snap_boundary >= s_span) {
                s_pass = 0;
                s_prime_left = s_prime;
                // Without warm-up passes the first reload is already counted.
                s_warming = s_prime > 0;
                s_phase = SELFCHECK_ARM_LOAD;
                s_load_after_present = 1;
                s_arm_deadline = b + kArmFrames;
            }
            break;
        }
        case SELFCHECK_ARM_LOAD:
            if (b > s_arm_deadline) cancel("no BB-edge load opportunity");
            break;
        case SELFCHECK_REPLAY:
            if (savestate_pending()) {
                cancel("user savestate during replay");
                break;
            }
            replay_frame(b);
            break;
        default:
            break;
    }
}

// Performs the reload that recording or the previous pass left waiting.
void psx_selfcheck_flush_load(void) {
    if (s_phase == SELFCHECK_ARM_LOAD && s_load_after_present && !psx_netplay_active_if_armed()) do_load("present");
}

// Gives the armed snapshot its chance at the address the guest has reached; if no candidate suits,
// the next call tries again until the deadline.
void psx_selfcheck_poll(CPUState* cpu, u32 pc) {
    if (psx_netplay_active_if_armed()) return;
    if (s_phase == SELFCHECK_ARM_SNAP && cpu) take_snapshot(cpu, pc);
    else if (s_phase == SELFCHECK_ARM_LOAD && !s_load_after_present) do_load("poll");
}

// The settings and the mash state keep their values; psx_selfcheck_init sets them anew.
void psx_selfcheck_reset_for_tests(void) {
    drop_snapshot();
    s_phase = SELFCHECK_OFF;
    s_windows_pass = s_windows_fail = 0;
    s_window_no = 0;
    s_cpu = nullptr;
    g_psx_selfcheck_armed = 0;
}

}  // extern "C"
