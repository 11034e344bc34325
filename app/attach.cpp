// The program's wiring, lowest layer first.
#include "app/attach.h"

#include "app/app_debug_commands_cpp.h"
#include "app/frontend_api.h"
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
    app_debug_commands_install();
    // What the front end does after a state was saved or applied (partial:
    // the presenter installed the on-screen messages).
    static const PsxSavestateFrontendHooks k_state_frontend = {
        .on_savestate_notify = psx_frontend_on_savestate_notify,
        .on_savestate_loaded = psx_frontend_on_savestate_loaded,
        .on_rb_snap_loaded = psx_frontend_on_rb_snap_loaded,
    };
    savestate_frontend_hooks_install(&k_state_frontend);
    static const PsxSessionHooks k_session = {.shutdown_runtime = shutdown_runtime};
    psx_session_hooks_install(&k_session);
}
