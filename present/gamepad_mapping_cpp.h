// The gamepad mapping file input.ini beside the executable: the default
// controller map's sources, per-device maps, the mapping switch and the
// global gamepad dead zone.
#pragma once

#include <filesystem>

// 1 while gamepad sources drive the pads (input.ini [controller] enabled).
extern int g_gamepad_mapping_enabled;
// The global gamepad dead zone (0..32767; 3277 by default).
extern int g_gamepad_deadzone;

// Resets the default map to its default sources, empties the per-device
// maps, then reads ini (or writes the template when it does not exist).
void gamepad_mapping_load(const std::filesystem::path& ini);

// The template written when input.ini does not exist.
const char* gamepad_mapping_template();
