// Text translation's hooks in the machine.
#include "runtime/core/xlate_hooks.h"
#include "xlate/text_xlate.h"

namespace {
const PsxXlateHooks k_hooks = {
    .text_xlate_on_dispatch = text_xlate_on_dispatch,
    .text_xlate_vram_upload = text_xlate_vram_upload,
};
}  // namespace

extern "C" void psx_xlate_attach(void) { psx_xlate_hooks_install(&k_hooks); }
