// The Assist Tools and Credits pages and the ROM patch box of the Mods view.
#pragma once

#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

namespace lui {

void draw_assist_tools_view(LauncherModel* m, const LauncherTheme* t);
void draw_credits_view(LauncherModel* m, const LauncherTheme* t);
void draw_rom_patch_box(LauncherModel* m, const LauncherTheme* t);
// A gamepad code of the settings block as a short label.
std::string assist_pad_label(i32 code);

}  // namespace lui
