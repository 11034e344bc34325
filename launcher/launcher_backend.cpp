// The entry's way to the screens: the installed frame loop. Without one
// there is nothing to show, and the launcher closes at once.
#include "launcher/launcher_backend.h"

#include "runtime/core/hooks.h"

namespace {

int no_screens(LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
    if (!m->exit_code) m->exit_code = LAUNCHER_EXIT_QUIT;
    return m->exit_code;
}

const LauncherBackendHooks k_defaults = {no_screens};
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
