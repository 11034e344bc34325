/* The launcher's screens as the launcher entry reaches them: the frame loop
 * that runs until the user plays, asks for a relaunch or closes the window.
 *
 * The screens sit above the launcher core, so the entry calls them through
 * this hook table, which the screens install from their attach function
 * (launcher_ui_attach). Until they do there is nothing to show: the default
 * ends the run at once with the model's exit code, else 2 (quit). */
#ifndef PSX_LAUNCHER_BACKEND_H
#define PSX_LAUNCHER_BACKEND_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"

PSX_EXTERN_C_BEGIN

typedef struct LauncherBackendHooks {
    /* Runs the screens; returns the model's exit code: 1 play, 3 relaunch,
     * 2 quit (also when the window was closed without an exit code). */
    int (*run)(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme);
} LauncherBackendHooks;

extern const LauncherBackendHooks* g_launcher_backend_hooks; /* never null */
/* Null restores the default (no screens). */
void launcher_backend_hooks_install(const LauncherBackendHooks* hooks);

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme);

PSX_EXTERN_C_END

#endif
