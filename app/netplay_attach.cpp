// The netplay front's queries and Start-button diagnostics, offered to the
// machine and the pad sampling, and the session's host and synchronised
// requests, offered to save states.
#include "app/netplay.h"
#include "app/netplay_diag.h"
#include "app/netplay_glue.h"
#include "hostinput/pad_hooks.h"
#include "present/present_netplay_hooks.h"
#include "runtime/core/netplay_hooks.h"
#include "state/state_netplay_hooks.h"

namespace {
const PsxNetplayHooks k_hooks = {
    .psx_netplay_active = psx_netplay_active,
    .psx_netplay_poll_snap = psx_netplay_poll_snap,
    .psx_netplay_rb_recover_null_pc = psx_netplay_rb_recover_null_pc,
    .psx_netplay_rb_sticky_bb_pc = psx_netplay_rb_sticky_bb_pc,
    .psx_netplay_sim_tick = psx_netplay_sim_tick,
    .psx_netplay_is_resimulating = psx_netplay_is_resimulating,
    .psx_netplay_cd_bisect_active = psx_netplay_cd_bisect_active,
};

// The self-check's entries stay the defaults (null keeps them).
const PsxPadHooks k_pad_hooks = {
    .selfcheck_mash_override = nullptr,
    .selfcheck_note_pad = nullptr,
    .start_consumer_enabled = psx_start_consumer_enabled,
    .start_consumer_offline_frame = psx_start_consumer_offline_frame,
    .start_consumer_note = psx_start_consumer_note,
    .start_bisect_enabled = psx_start_bisect_enabled,
    .start_bisect_log = psx_start_bisect_log,
    .netplay_rb_tip_holding = psx_netplay_rb_tip_holding,
};

// The frame loop's glue, offered to the frame work and the presenter.
const PsxPresentNetplayHooks k_present_hooks = {
    .admit_frame = netplay_barrier_admit,
    .flush_resume = psx_netplay_rb_flush_resume,
    .tip_held = psx_netplay_rb_tip_holding,
    .catchup_budget = psx_netplay_catchup_budget,
    .catchup_take_frame = psx_netplay_catchup_consume_frame,
    .in_load_barrier = psx_netplay_in_load_barrier,
    .finish_frame = psx_netplay_finish_frame,
    .soft_exit = netplay_soft_exit,
    .timing_take = netplay_timing_take,
    .replay_remaining = psx_netplay_rb_confirmed_remaining,
    .replay_media_active = psx_netplay_rb_fmv_media_active,
    .replay_present_live = netplay_replay_catchup_should_live_present,
    .hold_last_present = netplay_hold_last_present_tick,
    .local_view_slot = netplay_local_viewport_slot,
    .crop_to_local_view = crop_present_to_netplay_local_viewport,
    .dual_quality = netplay_gl_dual_quality,
    .present_noted = netplay_note_present,
};

// The session's host and synchronised requests, offered to save states.
const PsxStateNetplayHooks k_state_hooks = {
    .session_host = psx_netplay_is_host,
    .request_synced_save = psx_netplay_request_save,
    .request_synced_load = psx_netplay_request_load,
};
}  // namespace

extern "C" void psx_netplay_attach(void) {
    psx_netplay_hooks_install(&k_hooks);
    psx_pad_hooks_install(&k_pad_hooks);
    psx_present_netplay_hooks_install(&k_present_hooks);
    psx_state_netplay_hooks_install(&k_state_hooks);
}
