// The controller maps: for each of the 24 rows of a pad (buttons, then the
// stick directions), the host gamepad inputs that press it. The default map
// serves every gamepad without a map of its own; input.ini adds maps per
// device GUID.
#ifndef PSX_CONTROLLER_MAP_CPP_H
#define PSX_CONTROLLER_MAP_CPP_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// The sources an input.ini mapping value names.
std::vector<ControllerSource> parse_source_list(const std::string& text);

#endif
