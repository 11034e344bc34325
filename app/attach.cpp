// The program's wiring, lowest layer first.
#include "app/attach.h"

#include "diag/debug_server.h"
#include "present/host_osd.h"
#include "runtime/input/memcard.h"

namespace {

constexpr int kCardMessageMs = 6000;

// Problems with the memory-card files also show in the window's messages.
void card_message(const char* text) { host_osd_push(text, kCardMessageMs); }
const PsxMemcardHooks k_memcard = {card_message};

}  // namespace

extern "C" void psx_attach_all(void) {
    psx_diag_attach();
    psx_memcard_hooks_install(&k_memcard);
}
