// What the bindings glue and the gamepad seats share.
#pragma once

#include <string>

#include "launcher/launcher_binds.h"

namespace lbinds {

// The profile identifier of the model ("" without one).
std::string profile_id(const LauncherModel* m);
bool is_psx(const LauncherModel* m);
// The bindings file handed to the PlayStation keyboard store.
const char* psx_kb_path();
void reload_player_display(LauncherModel* m, int player);
void copy_label(char* out, const std::string& text);

}  // namespace lbinds
