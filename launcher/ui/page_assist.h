// The Assist Tools and Credits pages, the ROM patch box of the Mods view and
// the Transfer Pak dialog.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

namespace lui {

void draw_assist_tools_view(LauncherModel* m, const LauncherTheme* t);
void draw_credits_view(LauncherModel* m, const LauncherTheme* t);
void draw_rom_patch_box(LauncherModel* m, const LauncherTheme* t);
// The dialog of one transfer-pak slot, opened by the slot's tile through
// g_tpak_open_req; drawn every frame while the host offers transfer paks.
void draw_tpak_dialog(LauncherModel* m, const LauncherTheme* t);

}  // namespace lui
