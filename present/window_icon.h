/* The window icon: a PNG shipped beside the program, found the same way for
 * a plain install, a build tree and an AppImage running from a temporary
 * mount. */
#ifndef PSX_WINDOW_ICON_H
#define PSX_WINDOW_ICON_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* The icon's path, or "" when there is none; looked up once per process (the
 * answer, empty or not, is kept) and valid for the life of the process.
 * Searched below the directory of $APPIMAGE, else of argv0, else SDL's base
 * path, else ".": assets/quorvane.png, quorvane.png, ../assets/quorvane.png. */
const char* psx_window_icon_path(const char* argv0);
/* Sets the window's (SDL_Window*) icon from that file; silent on every
 * failure (no file, unreadable, not a picture). */
void psx_apply_window_icon(void* window, const char* argv0);

PSX_EXTERN_C_END

#endif
