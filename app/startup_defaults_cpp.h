// Process-wide objects of the start-up module that exist before main runs:
// the default controller map, the per-device maps, a few texts, and the
// default BIOS paths.
#ifndef PSX_APP_STARTUP_DEFAULTS_H
#define PSX_APP_STARTUP_DEFAULTS_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Retail BIOS name set as the BIOS path before the command line is read
// (not marked as given); resolved against the executable's directory.
inline constexpr const char* kRetailBiosDefaultPath = "bios/SCPH1001.BIN";
// The built-in BIOS image, relative to the executable's directory.
inline constexpr const char* kBuiltinBiosRelPath = "bios/openbios.bin";
// The product's display title (default window title).
inline constexpr const char* kProductTitle = "Orrinvale Recompiled";
// Name shown in prompts when the game configuration gives none.
inline constexpr const char* kDefaultPickerGameName = "Quorvane";

// One host input that presses a controller-map row.
struct ControllerSource {
    int32_t kind = 0;  // 1 gamepad button, 2 positive axis, 3 negative axis
    int32_t index = 0;
};

// One row of a controller map.
struct PsxButtonMap {
    uint16_t mask;
    const char* key;
    std::vector<ControllerSource> sources;
    uint16_t dpad_fallback;
};

inline constexpr int kControllerMapRows = 24;
using ControllerMap = std::array<PsxButtonMap, kControllerMapRows>;

// The default map (rows in the fixed order; no sources until input.ini is read).
extern ControllerMap controller_map;
// Maps read from input.ini per device GUID.
extern std::map<std::string, ControllerMap> controller_maps_by_guid;

// The name shown by prompts; replaced by the game's name when it has one.
extern std::string s_picker_game_name;

// Disc tables the game configuration fills: upper-cased file stem of each
// listed disc -> its expected serial / its netplay TOC fingerprint.
extern std::map<std::string, std::string> g_disc_serials;
extern std::map<std::string, std::string> g_disc_netplay_fps;

#endif
