// Reading and creating input.ini.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "present/gamepad_mapping_cpp.h"
#include "runtime/input/controller_map_cpp.h"

// Builds the controller maps from built-in defaults and then from the ini file. A load first
// resets the default map and drops the device maps, so a file that is absent or cannot be opened
// leaves working defaults. Otherwise it goes through the file line by line, with the current
// section deciding which map a key changes. The enabled switch is applied last, because it empties
// whatever the sections filled in.
int g_gamepad_mapping_enabled = 1;
int g_gamepad_deadzone = 3277;

namespace {

constexpr int kDefaultDeadzone = 3277;
constexpr int kMaxDeadzone = 32767;

// Default source of each row, in the map's row order.
constexpr const char* kDefaultSources[kControllerMapRows] = {
    "dpup",         "dpdown",        "dpleft",      "dpright",      "a",         "b",          "x",       "y",
    "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger", "leftstick", "rightstick", "start",   "back",
    "lefty-",       "lefty+",        "leftx-",      "leftx+",       "righty-",   "righty+",    "rightx-", "rightx+",
};

// The text is built on first use from the keys in controller_map and kept for the whole run, so
// the pointer gamepad_mapping_template returns stays valid.
const std::string& template_text() {
    static const std::string text = [] {
        std::string t =
            "; Quorvane input mapping. PSX buttons are active when any listed source is pressed.\n"
            "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
            "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
            "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
            "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
            "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
            "\n"
            "[controller]\n"
            "enabled = true\n"
            "device = 0\n"
            "deadzone = 3277\n"
            "\n"
            "[mapping]\n";
        for (int i = 0; i < kControllerMapRows; i++) {
            t += controller_map[i].key;
            t += " = ";
            t += kDefaultSources[i];
            t += "\n";
        }
        return t;
    }();
    return text;
}

std::string trim(const std::string& s) {
    const char* ws = " \t\n\v\f\r";
    const size_t b = s.find_first_not_of(ws);
    // Blank input has no first character to keep and gives an empty string.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // be.
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// The comparison is exact, so the caller lower-cases the key first; -1 means no such row.
int row_of(const ControllerMap& map, const std::string& key) {
    for (int i = 0; i < kControllerMapRows; i++)
        if (key == map[i].key) return i;
    return -1;
}

}  // namespace

const char* gamepad_mapping_template() { return template_text().c_str(); }

void gamepad_mapping_load(const std::filesystem::path& ini) {
    for (int i = 0; i < kControllerMapRows; i++) controller_map[i].sources = parse_source_list(kDefaultSources[i]);
    controller_maps_by_guid.clear();

    std::error_code ec;
    if (!std::filesystem::exists(ini, ec)) {
        // When existence cannot be determined, nothing is written and the defaults stay.
        if (ec) return;
        // Best effort: an unwritable directory leaves the defaults in use.
        std::ofstream out(ini, std::ios::binary);
        if (out) out << template_text();
        return;
    }
    std::ifstream in(ini, std::ios::binary);
    if (!in) return;

    enum { kNone, kController, kMapping, kGuid } section = kNone;
    ControllerMap* guid_map = nullptr;
    bool enabled = true;
    std::string line;
    while (std::getline(in, line)) {
        // Comments may follow a value: "a = x ; note" is cut to "a = x" before it is split.
        const size_t cut = line.find_first_of(";#");
        if (cut != std::string::npos) line.erase(cut);
        line = trim(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            const std::string name = lower(trim(line.substr(1, line.size() - 2)));
            // An unknown section header ends the previous section, so its keys are ignored.
            section = kNone;
            guid_map = nullptr;
            if (name == "controller") {
                section = kController;
            } else if (name == "mapping") {
                section = kMapping;
            } else if (name.rfind("mapping.", 0) == 0 && name.size() > 8) {
                const std::string guid = name.substr(8);
                // A device's first section starts as a copy of controller_map as parsed so far, so
                // rows it does not list are inherited. A repeated section goes on changing the
                // same map.
                auto it = controller_maps_by_guid.find(guid);
                if (it == controller_maps_by_guid.end())
                    it = controller_maps_by_guid.emplace(guid, controller_map).first;
                guid_map = &it->second;
                section = kGuid;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string value = trim(line.substr(eq + 1));
        if (section == kController) {
            if (key == "enabled") {
                const std::string v = lower(value);
                // Any other word leaves the switch as it was.
                if (v == "1" || v == "true" || v == "yes" || v == "on") enabled = true;
                if (v == "0" || v == "false" || v == "no" || v == "off") enabled = false;
            } else if (key == "deadzone") {
                char* end = nullptr;
                const long n = std::strtol(value.c_str(), &end, 10);
                // A value with no leading digits keeps the old dead zone; otherwise -5 becomes 0
                // and 40000 becomes 32767.
                if (end != value.c_str()) g_gamepad_deadzone = (int)std::clamp<long>(n < 1 ? 0 : n, 0, kMaxDeadzone);
            }
            // "device" is read and ignored.
        } else if (section == kMapping || section == kGuid) {
            ControllerMap& map = section == kMapping ? controller_map : *guid_map;
            const int row = row_of(map, key);
            // The new list replaces the row's sources instead of adding to them; unknown keys are
            // skipped.
            if (row >= 0) map[row].sources = parse_source_list(value);
        }
    }
    g_gamepad_mapping_enabled = enabled ? 1 : 0;
    if (!enabled) {
        // With the sources gone, code that reads the maps without looking at the switch finds
        // nothing to press either.
        for (PsxButtonMap& row : controller_map) row.sources.clear();
        for (auto& [guid, map] : controller_maps_by_guid)
            for (PsxButtonMap& row : map) row.sources.clear();
    }
}
