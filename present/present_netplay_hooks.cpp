// The PsxPresentNetplayHooks table and its defaults: no session runs.
#include "present/present_netplay_hooks.h"

#include "runtime/core/hooks.h"

namespace {

// Keeps the presenter's netplay calls valid when no session runs: small functions with neutral
// answers fill k_defaults, and the global pointer starts there. Installing a table passes it, the
// defaults and s_installed to psx_hooks_install, whose result becomes the new pointer.
void admitted_at_once() {}
void nothing() {}
int no() { return 0; }
int no_soft_exit(const char*) { return 0; }
int no_timing(PsxPresentNetplayTiming*) { return 0; }
u32 nothing_to_replay() { return 0; }
int not_live(u32) { return 0; }
// -1 rather than 0, because 0 and 1 are real halves of the split screen.
int no_local_view() { return -1; }
int not_cropped(u32*, i32*, i32) { return 0; }

const PsxPresentNetplayHooks k_defaults = {
    .admit_frame = admitted_at_once,
    .flush_resume = nothing,
    .tip_held = no,
    .catchup_budget = no,
    .catchup_take_frame = nothing,
    .in_load_barrier = no,
    .finish_frame = nothing,
    .soft_exit = no_soft_exit,
    .timing_take = no_timing,
    .replay_remaining = nothing_to_replay,
    .replay_media_active = no,
    .replay_present_live = not_live,
    .hold_last_present = nothing,
    .local_view_slot = no_local_view,
    .crop_to_local_view = not_cropped,
    .dual_quality = no,
    .present_noted = nothing,
};
PsxPresentNetplayHooks s_installed;

}  // namespace

extern "C" {

// Set statically, so callers can use the table before anything is installed.
const PsxPresentNetplayHooks* g_psx_present_netplay_hooks = &k_defaults;

void psx_present_netplay_hooks_install(const PsxPresentNetplayHooks* hooks) {
    g_psx_present_netplay_hooks = static_cast<const PsxPresentNetplayHooks*>(psx_hooks_install(
        &s_installed, hooks, &k_defaults, g_psx_present_netplay_hooks, sizeof s_installed));
}

}  // extern "C"
