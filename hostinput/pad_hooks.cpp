// The pad sampling's hook table: no self-check input and the diagnostics
// switched off until the modules that serve them install their entries.
#include "hostinput/pad_hooks.h"

#include "runtime/core/hooks.h"

namespace {

int no_int() { return 0; }
u32 no_u32() { return 0; }
int no_override(u16*) { return 0; }
void no_note_pad(int, u16, u8, u8, u8, u8, int) {}
void no_consumer_note(int, u32, u16) {}
void no_bisect_log(const char*, u32, int, int, int, int, int, int, int) {}

const PsxPadHooks k_defaults = {
    .selfcheck_mash_override = no_override,
    .selfcheck_note_pad = no_note_pad,
    .start_consumer_enabled = no_int,
    .start_consumer_offline_frame = no_u32,
    .start_consumer_note = no_consumer_note,
    .start_bisect_enabled = no_int,
    .start_bisect_log = no_bisect_log,
    .netplay_rb_tip_holding = no_int,
};
PsxPadHooks s_installed;

}  // namespace

extern "C" {

const PsxPadHooks* g_psx_pad_hooks = &k_defaults;

void psx_pad_hooks_install(const PsxPadHooks* hooks) {
    g_psx_pad_hooks = static_cast<const PsxPadHooks*>(
        psx_hooks_install(&s_installed, hooks, &k_defaults, g_psx_pad_hooks, sizeof s_installed));
}

}  // extern "C"
