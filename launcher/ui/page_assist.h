// The Assist Tools and Credits pages and the ROM patch box of the Mods view.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

namespace lui {

void draw_assist_tools_view(LauncherModel* m, const LauncherTheme* t);
void draw_credits_view(LauncherModel* m, const LauncherTheme* t);
void draw_rom_patch_box(LauncherModel* m, const LauncherTheme* t);

}  // namespace lui
