/* The netplay session and its rollback engine, as the runtime asks them at
 * fixed points. This build has no network transport and no rollback engine:
 * every function answers as when no session runs (netplay is never active,
 * starting a session fails, admission is immediate). A transport replaces
 * these definitions without changing their callers; the members whose
 * answers it changes ask the installed table of app/netplay_transport.h. The
 * runtime below start-up reaches the queries it needs through
 * runtime/core/netplay_hooks.h, save states through
 * state/state_netplay_hooks.h; the input scheduler and the lobby client are
 * in app/netplay_lobby.h. */
#ifndef PSX_APP_NETPLAY_H
#define PSX_APP_NETPLAY_H

#include "app/netplay_config.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;
struct PsxNetPad;

/* ---- Session ------------------------------------------------------------ */

int psx_netplay_active(void);            /* 0 */
int psx_netplay_is_running(void);        /* 0 */
int psx_netplay_is_resimulating(void);   /* 0 */
int psx_netplay_is_host(void);           /* 0 */
int psx_netplay_start(const PsxNetConfig* cfg); /* -1: not started */
void psx_netplay_shutdown(void);
void psx_netplay_cold_reset(void);
const char* psx_netplay_transport_name(void); /* "none" */
int psx_netplay_local_slot(void);        /* -1: no local slot */
int psx_netplay_input_player(void);      /* 0 */
u32 psx_netplay_sim_tick(void);          /* 0 */
void psx_netplay_stage_local(const struct PsxNetPad* pad);
void psx_netplay_pad_trace_dev(int player, int fallback, int start, u16 buttons);
int psx_netplay_needs_local_sample(void); /* 0 */
/* Writes 0xFFFF (nothing pressed) when out is given; returns 0. */
int psx_netplay_live_pad_buttons(u16* out);
/* 0, outputs untouched: no desync. */
int psx_netplay_input_desync(u32* tick, u32* local_word, u32* remote_word);
int psx_netplay_peer_disconnected(u32 timeout_ms); /* 0 */
void psx_netplay_touch_peer_liveness(void);
u32 psx_netplay_running_liveness_timeout_ms(void); /* 1500 */
int psx_netplay_in_load_barrier(void);   /* 0 */
int psx_netplay_consume_load_apply_failed(void); /* 0 */
void psx_netplay_pump(void);
int psx_netplay_poll_admit(void);        /* 1: admitted at once */
void psx_netplay_wait_recv(u32 ms);
/* "off" into buf (cut to size - 1) when buf and size are given; both
 * outputs 0. */
void psx_netplay_admit_wait_info(char* buf, size_t size, u32* sim_tick, i32* lead);
void psx_netplay_finish_frame(void);
int psx_netplay_catchup_budget(void);    /* 0 */
void psx_netplay_catchup_consume_frame(void);
i32 psx_netplay_remote_lead(void);       /* 0 */
i32 psx_netplay_input_delay(void);       /* 2 */
int psx_netplay_request_save(u32 slot);  /* 0: not taken */
int psx_netplay_request_load(u32 slot);  /* 0: not taken */
void psx_netplay_bind_guest_saves(void);
void psx_netplay_bind_cpu(struct CPUState* cpu);
void psx_netplay_poll_snap(struct CPUState* cpu, u32 pc);
void psx_netplay_on_rb_snap_loaded(void);
int psx_netplay_cd_bisect_active(void);  /* 0 */
void psx_netplay_cd_bisect_arm(void);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_diag_tick(void);
int psx_netplay_ice_failed(void);        /* 0 */
u32 psx_netplay_resolved_through(void);  /* 0 */
u32 psx_netplay_hash_confirm_through(void); /* 0 */
int psx_netplay_rollback_mode(void);     /* 0 */

/* ---- Rollback engine: 0 or nothing, except the digest copy ------------- */

int psx_netplay_rb_top_level_resume_active(void);
/* 0: no resume address offered when the next guest address is 0. */
int psx_netplay_rb_recover_null_pc(struct CPUState* cpu, u32* out_pc);
int psx_netplay_rb_begin_rewind(void);
int psx_netplay_rb_tip_extend(void);
int psx_netplay_rb_rewind_suppressed(void);
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_lockstep_no_invent(void);
int psx_netplay_rb_fmv_settle_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_fmv_episode_unsafe(void);
int psx_netplay_rb_media_kf_probe_match(void);
int psx_netplay_rb_media_kf_on_ready(void);
int psx_netplay_rb_media_kf_busy(void);
int psx_netplay_rb_take_promote_sweep(void);
int psx_netplay_rb_fmv_unlock_grace_active(void);
int psx_netplay_rb_boot_dig0_gate(void);
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
int psx_netplay_rb_tip_holding(void);
u32 psx_netplay_rb_episode_target(void);
u32 psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
u32 psx_netplay_rb_tip_hold_rereplay_from(void);
u32 psx_netplay_rb_tip_runway(void);
int psx_netplay_rb_ignore_peer_frame_commit(void);
int psx_netplay_rb_abort_resim_core_mismatch(void);
int psx_netplay_rb_load_pending(void);
u32 psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_try_admit(void);
u32 psx_netplay_rb_confirmed_frontier(void);
u32 psx_netplay_rb_confirmed_remaining(void);
u32 psx_netplay_rb_episode_count(void);
u32 psx_netplay_rb_take_replay_ticks(void);
u64 psx_netplay_rb_replay_ticks_total(void);
int psx_netplay_rb_phase(void);
u32 psx_netplay_rb_snap_count(void);
u32 psx_netplay_rb_sticky_bb_pc(void); /* 0: no sticky block resume address */
u32 psx_netplay_rb_rtt_estimate_ms(void);
void psx_netplay_rb_bind(struct CPUState* cpu);
void psx_netplay_rb_start(void);
void psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);
void psx_netplay_rb_poll(void);
void psx_netplay_rb_flush_resume(void);
void psx_netplay_rb_request_snap(void);
void psx_netplay_rb_clear_fmv_desync_hold(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
void psx_netplay_rb_poll_replay_stall(void);
void psx_netplay_rb_pump(void);
void psx_netplay_rb_boot_dig0_note_local(void);
void psx_netplay_rb_boot_dig0_note_peer(void);
void psx_netplay_rb_tip_hold_block_quiet(void);
void psx_netplay_rb_finish_frame(void);
void psx_netplay_rb_ownership_step(void);
/* A copy of src in dst with pc 0, so that its digest does not depend on the
 * resume address; nothing when either is null. */
void psx_netplay_rb_cpu_for_present_digest(struct CPUState* dst, const struct CPUState* src);

/* Installs the front's queries and diagnostics into the machine. */
void psx_netplay_attach(void);

PSX_EXTERN_C_END

#endif
