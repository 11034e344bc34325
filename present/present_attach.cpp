// The presenter's renderer backends, offered to the GPU's backend switch,
// its stack profile, offered to the crash report, and the window's messages,
// offered to the memory-card files.
#include "present/frame_diag.h"
#include "present/host_osd.h"
#include "present/host_present.h"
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

// Problems with the memory-card files also show in the window's messages.
void card_message(const char* text) { host_osd_push(text, kCardMessageMs); }
const PsxMemcardHooks k_memcard = {card_message};

// Rewind's messages go to the window.
const PsxSavestateFrontendHooks k_savestate = {.osd_push = host_osd_push};

}  // namespace

extern "C" void psx_present_attach(void) {
    psx_present_hooks_install(&k_hooks);
    psx_memcard_hooks_install(&k_memcard);
    savestate_frontend_hooks_install(&k_savestate);
}
