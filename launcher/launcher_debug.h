/* UI automation: a script from LNG_SCRIPT ("view:settings;wait:2;
 * shot:/tmp/a.png;quit") that the screens' frame loop runs one command per
 * frame, and the PNG capture of the rendered frame. With LNG_SCRIPT unset or
 * empty nothing here has any effect. Main thread, inside the frame loop. */
#ifndef PSX_LAUNCHER_DEBUG_H
#define PSX_LAUNCHER_DEBUG_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

PSX_EXTERN_C_BEGIN

#define LAUNCHER_SCRIPT_BYTES 2048
#define LAUNCHER_SCRIPT_MAX_COMMANDS 64

/* Reads and splits LNG_SCRIPT; the screens call it once before their loop. */
void launcher_debug_init(void);
/* Splits script as launcher_debug_init does with LNG_SCRIPT (null or empty:
 * no script); the command index and the wait start again. */
void launcher_debug_load_script(const char* script);
/* Runs the next command (or waits); called once per frame after the frame
 * is rendered and before it is presented. When every command has run the
 * model's exit code becomes 2. */
void launcher_debug_step(LauncherPlatform* p, LauncherModel* m);
int launcher_debug_active(void);
/* Reads the current frame from the GL read buffer and writes it as a PNG
 * (top row first). 1 on success. */
int launcher_capture_png(const char* path, i32 width, i32 height);

/* What the script does to the window: the SDL versions by default; a test
 * drives the script against its own. Null entries keep the default. */
typedef struct LauncherDebugOps {
    void (*resize)(LauncherPlatform* p, i32 width, i32 height);
    void (*click)(LauncherPlatform* p, float x, float y);
    /* 0 when the key name is unknown. */
    int (*key)(LauncherPlatform* p, const char* name);
    int (*shot)(LauncherPlatform* p, const char* path);
} LauncherDebugOps;
/* Null restores the SDL versions. */
void launcher_debug_set_ops(const LauncherDebugOps* ops);

PSX_EXTERN_C_END

#endif
