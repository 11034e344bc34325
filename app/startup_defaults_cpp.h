// Process-wide objects of the start-up module that exist before main runs: a
// few texts, the disc tables and the default BIOS paths.
#ifndef PSX_APP_STARTUP_DEFAULTS_H
#define PSX_APP_STARTUP_DEFAULTS_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hostinput/controller_map_cpp.h"

// Retail BIOS name set as the BIOS path before the command line is read
// (not marked as given); resolved against the executable's directory.
inline constexpr const char* kRetailBiosDefaultPath = "bios/SCPH1001.BIN";
// The built-in BIOS image, relative to the executable's directory.
inline constexpr const char* kBuiltinBiosRelPath = "bios/openbios.bin";
// The folders of save states under the writable-state directory: one for
// states of the built-in BIOS, one for those of a retail BIOS.
inline constexpr const char* kSaveStateDirBuiltin = "openbios";
inline constexpr const char* kSaveStateDirRetail = "scph1001";
// The product's display title (default window title).
inline constexpr const char* kProductTitle = "Orrinvale Recompiled";
// Name shown in prompts when the game configuration gives none.
inline constexpr const char* kDefaultPickerGameName = "Quorvane";

// The controller maps (controller_map, controller_maps_by_guid) belong to the
// controllers module: hostinput/controller_map_cpp.h.

// The name shown by prompts; replaced by the game's name when it has one.
extern std::string s_picker_game_name;

// Disc tables the game configuration fills: upper-cased file stem of each
// listed disc -> its expected serial / its netplay TOC fingerprint.
extern std::map<std::string, std::string> g_disc_serials;
extern std::map<std::string, std::string> g_disc_netplay_fps;

#endif
