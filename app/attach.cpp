// The program's wiring, lowest layer first.
#include "app/attach.h"

#include "app/netplay.h"
#include "app/shutdown.h"
#include "diag/debug_server.h"
#include "launcher/ui/launcher_ui.h"
#include "mods/mod_runtime.h"
#include "overlay/overlay_loader.h"
#include "present/host_present.h"
#include "runtime/exec/machine.h"
#include "state/savestate.h"
#include "xlate/text_xlate.h"

extern "C" void psx_attach_all(void) {
    psx_machine_attach_devices();
    psx_xlate_attach();
    psx_mods_attach();
    psx_overlay_attach();
    psx_state_attach();
    psx_diag_attach();
    psx_present_attach();
    launcher_ui_attach();
    psx_netplay_attach();
    static const PsxSessionHooks k_session = {.shutdown_runtime = shutdown_runtime};
    psx_session_hooks_install(&k_session);
}
