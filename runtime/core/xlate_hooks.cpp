// The PsxXlateHooks table and its no-op defaults.
#include "runtime/core/xlate_hooks.h"

#include "runtime/core/hooks.h"

namespace {

void no_text_xlate_on_dispatch(CPUState* cpu, u32 target) {}
void no_text_xlate_vram_upload(int x, int y, int w, int h) {}

const PsxXlateHooks k_defaults = {
    .text_xlate_on_dispatch = no_text_xlate_on_dispatch,
    .text_xlate_vram_upload = no_text_xlate_vram_upload,
};
PsxXlateHooks s_installed;

}  // namespace

extern "C" {

i32 g_psx_xlate_armed = 0;
// Points at the no-op table from the start, so hooks can be called through it before any install.
const PsxXlateHooks* g_psx_xlate_hooks = &k_defaults;

void psx_xlate_hooks_install(const PsxXlateHooks* hooks) {
    // Whatever table the shared helper returns becomes the live one for later calls through the
    // pointer.
    g_psx_xlate_hooks = static_cast<const PsxXlateHooks*>(
        psx_hooks_install(&s_installed, hooks, &k_defaults, g_psx_xlate_hooks, sizeof s_installed));
}

}  // extern "C"
