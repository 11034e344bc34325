/* The launcher's colour and size record, chosen by the console id of the
 * setup record and passed read-only to the screens for a whole run. */
#ifndef PSX_LAUNCHER_THEME_H
#define PSX_LAUNCHER_THEME_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define LAUNCHER_THEME_COLORS 17
#define LAUNCHER_THEME_METRICS 11

/* Colours are red, green, blue, alpha in 0..1. Colours 0 and 1 are the two
 * stops of the background gradient, 7 the accent, 16 the scanline overlay;
 * the screens give the others their roles. */
typedef struct LauncherTheme {
    float colors[LAUNCHER_THEME_COLORS][4];
    float metrics[LAUNCHER_THEME_METRICS];
    i32 scanlines; /* 1: the screens draw the scanline overlay */
} LauncherTheme;

/* The theme whose row the id begins with ("gba", "gbc", "gb", "ge", "nds",
 * "n64", "nes", "ps"; letters in any case), else the default theme (also
 * for a null or empty id). */
void launcher_theme_for_system(const char* system_id, LauncherTheme* out);

PSX_EXTERN_C_END

#endif
