// The program's wiring, lowest layer first.
#include "app/attach.h"

#include "diag/debug_server.h"
#include "present/host_osd.h"
#include "app/session.h"
#include "runtime/input/memcard.h"
#include "runtime/input/pad_hooks.h"

namespace {

constexpr int kCardMessageMs = 6000;

// Problems with the memory-card files also show in the window's messages.
void card_message(const char* text) { host_osd_push(text, kCardMessageMs); }
const PsxMemcardHooks k_memcard = {card_message};

// The pad sampling leaves the pads to a netplay session while one runs.
// The self-check's input and the Start-button diagnostics are not part of
// this build: their entries keep the defaults.
PsxPadHooks pad_hooks() {
    PsxPadHooks h = {};
    h.netplay_active = psx_netplay_active;
    return h;
}

}  // namespace

extern "C" void psx_attach_all(void) {
    psx_diag_attach();
    psx_memcard_hooks_install(&k_memcard);
    const PsxPadHooks pads = pad_hooks();
    psx_pad_hooks_install(&pads);
}
