// The netplay session and rollback engine of a build without a transport:
// no session ever runs, so every query answers neutrally. The members whose
// answers a running transport changes ask the installed transport table.
#include "app/netplay.h"
#include "app/netplay_transport.h"

#include <cstring>

#include "runtime/core/cpu_state.h"

namespace {
// In milliseconds, so one and a half seconds. It is only reported to callers; nothing in this file
// measures time against it.
constexpr u32 kLivenessTimeoutMs = 1500;
// In frames: at 60 frames a second, 2 frames are about 33 ms.
constexpr i32 kInputDelayFrames = 2;
}  // namespace

extern "C" {

// The table pointer is read anew on each call, so installing a transport changes the answer from
// the next call on. The fixed answers in this file stay the same whichever table is installed.
int psx_netplay_active(void) { return g_psx_netplay_transport->active(); }
int psx_netplay_is_running(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
int psx_netplay_is_host(void) { return g_psx_netplay_transport->is_host(); }
// The configuration is passed on without a look, so checking it is up to the transport's entry.
// The neutral one returns -1 whatever it is given.
int psx_netplay_start(const PsxNetConfig* cfg) { return g_psx_netplay_transport->start(cfg); }
void psx_netplay_shutdown(void) { g_psx_netplay_transport->shutdown(); }
void psx_netplay_cold_reset(void) {}
const char* psx_netplay_transport_name(void) { return "none"; }
// The neutral answer is -1, which no caller can mistake for slot 0.
int psx_netplay_local_slot(void) { return g_psx_netplay_transport->local_slot(); }
int psx_netplay_input_player(void) { return 0; }
u32 psx_netplay_sim_tick(void) { return g_psx_netplay_transport->sim_tick(); }
void psx_netplay_stage_local(const struct PsxNetPad* pad) { g_psx_netplay_transport->stage_local(pad); }
void psx_netplay_pad_trace_dev(int, int, int, u16) {}
int psx_netplay_needs_local_sample(void) { return g_psx_netplay_transport->needs_local_sample(); }
// PlayStation pad bits are active low, so 0xFFFF is a pad with no button held. It is written
// although the result is 0, so a caller that uses the value anyway sees a released pad.
int psx_netplay_live_pad_buttons(u16* out) {
    if (out) *out = 0xFFFF;
    return 0;
}
// None of the three outputs is written, so they hold nothing new after the 0.
int psx_netplay_input_desync(u32*, u32*, u32*) { return 0; }
int psx_netplay_peer_disconnected(u32 timeout_ms) {
    return g_psx_netplay_transport->peer_disconnected(timeout_ms);
}
void psx_netplay_touch_peer_liveness(void) {}
u32 psx_netplay_running_liveness_timeout_ms(void) { return kLivenessTimeoutMs; }
int psx_netplay_in_load_barrier(void) { return 0; }
int psx_netplay_consume_load_apply_failed(void) { return 0; }
void psx_netplay_pump(void) {}
// The neutral table answers 1, which lets the frame go on at once; an installed transport can hold
// it back by answering otherwise.
int psx_netplay_poll_admit(void) { return g_psx_netplay_transport->poll_admit(); }
void psx_netplay_wait_recv(u32) {}
// Each output is optional and filled on its own. The text is cut to fit: size 8 holds "off", size
// 3 holds "of" and size 1 just the closing zero. Size 0 has to be ruled out first, as size - 1
// would wrap round to a huge count.
void psx_netplay_admit_wait_info(char* buf, size_t size, u32* sim_tick, i32* lead) {
    if (buf && size) {
        std::strncpy(buf, "off", size - 1);
        // strncpy adds no closing zero when the text fills its count, as with size 3, so the last
        // byte is set by hand.
        buf[size - 1] = '\0';
    }
    if (sim_tick) *sim_tick = 0;
    if (lead) *lead = 0;
}
void psx_netplay_finish_frame(void) {}
// With a budget of 0 there is nothing for the consume call below to count down.
int psx_netplay_catchup_budget(void) { return 0; }
void psx_netplay_catchup_consume_frame(void) {}
i32 psx_netplay_remote_lead(void) { return 0; }
i32 psx_netplay_input_delay(void) { return kInputDelayFrames; }
// Save and load requests go to the transport, whose neutral entries return 0 for a request not
// taken.
int psx_netplay_request_save(u32 slot) { return g_psx_netplay_transport->request_save(slot); }
int psx_netplay_request_load(u32 slot) { return g_psx_netplay_transport->request_load(slot); }
void psx_netplay_bind_guest_saves(void) {}
// The pointer is not kept, so the CPU state need not outlive the call.
void psx_netplay_bind_cpu(struct CPUState*) {}
void psx_netplay_poll_snap(struct CPUState*, u32) {}
void psx_netplay_on_rb_snap_loaded(void) {}
int psx_netplay_cd_bisect_active(void) { return 0; }
void psx_netplay_cd_bisect_arm(void) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_diag_tick(void) {}
int psx_netplay_ice_failed(void) { return 0; }
u32 psx_netplay_resolved_through(void) { return 0; }
u32 psx_netplay_hash_confirm_through(void) { return 0; }
int psx_netplay_rollback_mode(void) { return 0; }

// The rollback queries from here on are fixed and do not ask the transport table: installing a
// transport alone leaves rollback reported as idle.
int psx_netplay_rb_top_level_resume_active(void) { return 0; }
// Nothing is recovered, and the output address is left unwritten.
int psx_netplay_rb_recover_null_pc(struct CPUState*, u32*) { return 0; }
int psx_netplay_rb_begin_rewind(void) { return 0; }
int psx_netplay_rb_tip_extend(void) { return 0; }
int psx_netplay_rb_rewind_suppressed(void) { return 0; }
int psx_netplay_rb_fmv_defer_rewind(void) { return 0; }
int psx_netplay_rb_fmv_media_active(void) { return 0; }
int psx_netplay_rb_lockstep_no_invent(void) { return 0; }
int psx_netplay_rb_fmv_settle_active(void) { return 0; }
int psx_netplay_rb_fmv_desync_hold(void) { return 0; }
int psx_netplay_rb_post_fmv_heal_eligible(void) { return 0; }
int psx_netplay_rb_fmv_episode_unsafe(void) { return 0; }
int psx_netplay_rb_media_kf_probe_match(void) { return 0; }
int psx_netplay_rb_media_kf_on_ready(void) { return 0; }
int psx_netplay_rb_media_kf_busy(void) { return 0; }
int psx_netplay_rb_take_promote_sweep(void) { return 0; }
int psx_netplay_rb_fmv_unlock_grace_active(void) { return 0; }
int psx_netplay_rb_boot_dig0_gate(void) { return 0; }
int psx_netplay_rb_active(void) { return 0; }
int psx_netplay_rb_is_resimulating(void) { return 0; }
int psx_netplay_rb_tip_holding(void) { return 0; }
u32 psx_netplay_rb_episode_target(void) { return 0; }
u32 psx_netplay_rb_tip_hold_invent_slack(void) { return 0; }
int psx_netplay_rb_tip_hold_rereplay_pending(void) { return 0; }
u32 psx_netplay_rb_tip_hold_rereplay_from(void) { return 0; }
u32 psx_netplay_rb_tip_runway(void) { return 0; }
int psx_netplay_rb_ignore_peer_frame_commit(void) { return 0; }
int psx_netplay_rb_abort_resim_core_mismatch(void) { return 0; }
int psx_netplay_rb_load_pending(void) { return 0; }
u32 psx_netplay_rb_baseline_fork_cap(void) { return 0; }
int psx_netplay_rb_try_admit(void) { return 0; }
u32 psx_netplay_rb_confirmed_frontier(void) { return 0; }
u32 psx_netplay_rb_confirmed_remaining(void) { return 0; }
u32 psx_netplay_rb_episode_count(void) { return 0; }
// Neither this nor the total below has a counter behind it, so taking the ticks clears nothing.
u32 psx_netplay_rb_take_replay_ticks(void) { return 0; }
u64 psx_netplay_rb_replay_ticks_total(void) { return 0; }
int psx_netplay_rb_phase(void) { return 0; }
u32 psx_netplay_rb_snap_count(void) { return 0; }
u32 psx_netplay_rb_sticky_bb_pc(void) { return 0; }
u32 psx_netplay_rb_rtt_estimate_ms(void) { return 0; }
// These steps hold no state, so starting, polling and shutting down need no particular order here.
void psx_netplay_rb_bind(struct CPUState*) {}
void psx_netplay_rb_start(void) {}
void psx_netplay_rb_shutdown(void) {}
void psx_netplay_rb_cold_reset(void) {}
void psx_netplay_rb_poll(void) {}
void psx_netplay_rb_flush_resume(void) {}
void psx_netplay_rb_request_snap(void) {}
void psx_netplay_rb_clear_fmv_desync_hold(void) {}
void psx_netplay_rb_request_post_fmv_heal_kf(void) {}
void psx_netplay_rb_poll_replay_stall(void) {}
void psx_netplay_rb_pump(void) {}
void psx_netplay_rb_boot_dig0_note_local(void) {}
void psx_netplay_rb_boot_dig0_note_peer(void) {}
void psx_netplay_rb_tip_hold_block_quiet(void) {}
void psx_netplay_rb_finish_frame(void) {}
void psx_netplay_rb_ownership_step(void) {}

// Makes a copy of the CPU state in which the program counter is always 0, so two states that
// differ only there give the same bytes. The source is not changed. If either pointer is null, the
// destination stays as it was. The two must not overlap, as memcpy does not allow it.
void psx_netplay_rb_cpu_for_present_digest(struct CPUState* dst, const struct CPUState* src) {
    if (!dst || !src) return;
    std::memcpy(dst, src, sizeof *dst);
    // Has to follow the copy, which would otherwise bring the source's value back.
    dst->pc = 0;
}

}  // extern "C"
