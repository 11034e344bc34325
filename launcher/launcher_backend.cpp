// The entry's way to the screens: the installed frame loop, else the
// stand-in.
#include "launcher/launcher_backend.h"

#include "runtime/core/hooks.h"

int launcher_backend_standin_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme);

namespace {

const LauncherBackendHooks k_defaults = {launcher_backend_standin_run};
LauncherBackendHooks s_installed;

}  // namespace

extern "C" {

const LauncherBackendHooks* g_launcher_backend_hooks = &k_defaults;

void launcher_backend_hooks_install(const LauncherBackendHooks* hooks) {
    g_launcher_backend_hooks = static_cast<const LauncherBackendHooks*>(
        psx_hooks_install(&s_installed, hooks, &k_defaults, g_launcher_backend_hooks, sizeof s_installed));
}

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    return g_launcher_backend_hooks->run(p, m, theme);
}

}  // extern "C"
