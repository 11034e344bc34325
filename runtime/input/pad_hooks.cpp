// The pad sampling's hook table: no netplay, no self-check input and the
// diagnostics switched off until start-up installs its table.
#include "runtime/input/pad_hooks.h"

#include "runtime/core/hooks.h"

namespace {

int no_int() { return 0; }
u32 no_u32() { return 0; }
int no_override(u16*) { return 0; }
void no_note_pad(int, u16, u8, u8, u8, u8, int) {}
void no_consumer_note(int, u32, u16) {}
void no_bisect_log(const char*, u32, int, int, int, int, int, int, int) {}

const PsxPadHooks k_defaults = {no_int, no_override,   no_note_pad, no_int, no_u32, no_consumer_note,
                                no_int, no_bisect_log, no_u32,      no_int, no_int};
PsxPadHooks s_installed;

}  // namespace

extern "C" {

const PsxPadHooks* g_psx_pad_hooks = &k_defaults;

void psx_pad_hooks_install(const PsxPadHooks* hooks) {
    if (!hooks) {
        g_psx_pad_hooks = &k_defaults;
        return;
    }
    psx_hooks_fill(&s_installed, hooks, &k_defaults, sizeof s_installed);
    g_psx_pad_hooks = &s_installed;
}

}  // extern "C"
