/* The launcher's entry as start-up calls it: show the launcher window, run
 * the screens until the user plays, closes the window or asks for a
 * relaunch into a rebuilt executable, and report the outcome. Also the text
 * lookup every screen text passes through (no translation tables yet). */
#ifndef PSX_LAUNCHER_ENTRY_H
#define PSX_LAUNCHER_ENTRY_H

#include "launcher/launcher_ng_capi.h"

PSX_EXTERN_C_BEGIN

/* Results of veskar_launcher_run_window. */
enum {
    VESKAR_LAUNCHER_PLAY = 0,          /* play in this process; out holds the path to boot */
    VESKAR_LAUNCHER_CLOSED = 1,        /* the launcher was closed; settings untouched */
    VESKAR_LAUNCHER_WINDOW_FAILED = 2, /* the window or its GL context could not open */
    VESKAR_LAUNCHER_RELAUNCH = 3       /* restart into the rebuilt executable */
};

/* Runs the launcher window. title null: "Launcher". settings is written back
 * only on play or relaunch; cfg may be null; the fourth argument is not
 * used; initial is the medium to start with (may be null). On play or
 * relaunch out receives the medium to boot (the prepared patched image when
 * there is one, else the chosen one, else initial, else ""). Waits for a
 * background job of the launcher to end before it returns. */
int veskar_launcher_run_window(const char* title, VeskarLauncherCSettings* settings, const VeskarLauncherCConfig* cfg,
                               const void* unused, const char* initial, char* out, size_t out_size);
/* 1 with the executable the last run asked to restart into (truncated to
 * size - 1), 0 when that run did not end in a relaunch, nothing was stored,
 * or buffer is null or size 0. */
int veskar_launcher_relaunch_exe(char* buffer, size_t size);
/* Non-zero: the host owns SDL, so closing the launcher window leaves it up. */
void veskar_launcher_set_preserve_sdl(int preserve);

/* The text itself ("" for null): the place a translation table would go. */
const char* launcher_i18n_text(const char* text);
const char* launcher_i18n_language(void);

PSX_EXTERN_C_END

#endif
