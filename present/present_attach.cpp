// The presenter's renderer backends, offered to the GPU's backend switch,
// its stack profile, offered to the crash report, and the window's messages,
// offered to the memory-card files.
#include "diag/diag_present_hooks.h"
#include "present/audio_pump.h"
#include "present/frame_diag.h"
#include "present/frame_pacing.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_osd.h"
#include "present/host_present.h"
#include "present/sw_present.h"
#include "runtime/core/present_hooks.h"
#include "runtime/input/memcard.h"
#include "state/savestate.h"

namespace {

constexpr int kCardMessageMs = 6000;

const PsxPresentHooks k_hooks = {
    .gl_backend_get = gl_backend_get,
    .vk_backend_get = vk_backend_get,
    .stack_profile_json = stack_profile_json,
};

// What the diagnostics read from the presenter: the renderer's VRAM and the
// present counters of the freeze dump.
int present_slow_count() { return g_present_slow_count; }
int present_vsync_disabled() { return g_present_vsync_disabled; }
const PsxDiagPresentHooks k_diag = {gl_renderer_fbo_peek, present_slow_count, present_vsync_disabled,
                                    psx_audio_out_stats};

// Problems with the memory-card files also show in the window's messages.
void card_message(const char* text) { host_osd_push(text, kCardMessageMs); }
const PsxMemcardHooks k_memcard = {card_message};

// Rewind's messages go to the window.
const PsxSavestateFrontendHooks k_savestate = {.osd_push = host_osd_push};

}  // namespace

void present_debug_commands_install();

extern "C" void psx_present_attach(void) {
    psx_present_hooks_install(&k_hooks);
    psx_memcard_hooks_install(&k_memcard);
    psx_diag_present_hooks_install(&k_diag);
    present_debug_commands_install();
    savestate_frontend_hooks_install(&k_savestate);
}
