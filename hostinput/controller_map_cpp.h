// The controller maps: for each of the 24 rows of a pad (the 16 buttons,
// then the eight stick directions), the host gamepad inputs ("sources")
// that press it. The default map serves every gamepad without a map of its
// own; input.ini beside the executable gives the default map's sources and
// adds maps per device GUID.
#ifndef PSX_CONTROLLER_MAP_CPP_H
#define PSX_CONTROLLER_MAP_CPP_H

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct PlayerInput;

// One host input that presses a controller-map row.
struct ControllerSource {
    int32_t kind = 0;  // 1 gamepad button, 2 axis pushed positive, 3 axis pushed negative
    int32_t id = 0;    // SDL3 gamepad button index (kind 1) or axis index (kinds 2 and 3)
};
inline constexpr int32_t kSourceButton = 1;
inline constexpr int32_t kSourceAxisPositive = 2;
inline constexpr int32_t kSourceAxisNegative = 3;

// One row of a controller map.
struct PsxButtonMap {
    uint16_t mask;  // the row's bit in the pad's button word; 0 for the stick rows
    const char* key;
    std::vector<ControllerSource> sources;  // any one active source presses the row
    uint16_t dpad_fallback;                 // bits pressed in digital mode only (left-stick rows)
};

inline constexpr int kControllerMapRows = 24;
using ControllerMap = std::array<PsxButtonMap, kControllerMapRows>;
// Keyed by GUID text; looked up without building a string.
using ControllerMapsByGuid = std::map<std::string, ControllerMap, std::less<>>;

// Rows of the stick directions.
inline constexpr int kRowLsUp = 16, kRowLsDown = 17, kRowLsLeft = 18, kRowLsRight = 19;
inline constexpr int kRowRsUp = 20, kRowRsDown = 21, kRowRsLeft = 22, kRowRsRight = 23;

// The default map (rows in the fixed order; no sources until input.ini is read).
extern ControllerMap controller_map;
// Maps read from input.ini per device GUID (lower-cased).
extern ControllerMapsByGuid controller_maps_by_guid;
// The stick dead zone (0..32767) a player has when nothing names one.
inline constexpr int32_t kDefaultPlayerDeadzone = 3277;
// The stick dead zone (0..32767) of the gamepads that are no player's own
// (the developer input's extra gamepads). input.ini's [controller] deadzone
// sets it; start-up (filling the players) and the window's bring-up (after
// reading input.ini) replace it with player 1's dead zone.
extern int32_t controller_deadzone;
// The stick anti-dead zone (0..32767), from the game configuration.
extern int32_t controller_anti_deadzone;

// The sources one comma-separated input.ini value names; unknown tokens are
// dropped.
std::vector<ControllerSource> parse_source_list(const std::string& text);
// Replaces the sources of the default map's row key (exact, case-sensitive)
// with those value names; an unknown key changes nothing.
void apply_sources_to_map(const std::string& key, const std::string& value);
// The map for a player: that of its saved GUID when input.ini has one, else
// the default map. Valid until the maps are read again.
const ControllerMap& controller_map_for(const PlayerInput& player);
// The map for a GUID text (empty or unknown: the default map).
const ControllerMap& controller_map_for_guid(const char* guid);

// Builds the default map and the per-device maps from input.ini in exe_dir
// (writing the template when the file does not exist), then loads the
// keyboard bindings from keybinds.ini in the same directory. Never fails:
// what cannot be read leaves the defaults and is reported.
void load_input_ini(const std::filesystem::path& exe_dir);

// The text written as input.ini when the file does not exist.
const std::string& input_ini_template();

#endif
