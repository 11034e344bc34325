// input.ini beside the executable: the template written when it is missing
// and the reader that builds the controller maps from it.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostinput/controller_map_cpp.h"
#include "hostinput/input_files_cpp.h"
#include "hostinput/keybinds.h"
#include "runtime/core/file_read.h"
#include "runtime/core/text_lines_cpp.h"

namespace {

// The top of the signed 16-bit axis range, so a clamped deadzone stays comparable with an axis
// reading.
constexpr int32_t kMaxDeadzone = 32767;

// Default source of each row, in the map's row order.
constexpr const char* kDefaultSources[kControllerMapRows] = {
    "dpup",         "dpdown",        "dpleft",      "dpright",      "a",         "b",          "x",       "y",
    "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger", "leftstick", "rightstick", "start",   "back",
    "lefty-",       "lefty+",        "leftx-",      "leftx+",       "righty-",   "righty+",    "rightx-", "rightx+",
};

// Text made up wholly of whitespace gives an empty string; without the npos test, substr would
// throw on it.
std::string trim(const std::string& s) {
    const char* ws = " \t\n\v\f\r";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so bytes above 127 go through
    // unsigned char.
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

int row_of(const ControllerMap& map, const std::string& key) {
    for (int i = 0; i < kControllerMapRows; i++)
        if (key == map[i].key) return i;
    return -1;
}

// What the reader keeps between lines.
struct ReadState {
    // Held in lower case. It is empty until the first header, so entries above that header match
    // no section and are dropped.
    std::string section;
    ControllerMap* device_map = nullptr;  // the [mapping.GUID] map being edited
    bool enabled = true;
};

void enter_section(ReadState& st, const std::string& name) {
    st.section = name;
    // Cleared before the prefix test, so entries under an unrelated section cannot land in the
    // device map edited before it.
    st.device_map = nullptr;
    static constexpr std::string_view kPrefix = "mapping.";
    // The strict size test makes "[mapping.]" open no map. The name arrives in lower case, which
    // matches the lower-case hex digits SDL writes for a GUID.
    if (name.size() > kPrefix.size() && name.compare(0, kPrefix.size(), kPrefix) == 0) {
        const std::string guid = name.substr(kPrefix.size());
        // A repeated section goes on editing the map it made earlier. Since a new map is a copy,
        // [mapping] rows that come after a device section do not reach that device.
        auto it = controller_maps_by_guid.find(guid);
        // A new device map starts from the default map as read so far.
        if (it == controller_maps_by_guid.end()) it = controller_maps_by_guid.emplace(guid, controller_map).first;
        st.device_map = &it->second;
    }
}

void controller_entry(ReadState& st, const std::string& key, const std::string& value) {
    if (key == "enabled") {
        const std::string v = lower(value);
        // A word in neither list leaves the flag as it was.
        if (v == "1" || v == "true" || v == "yes" || v == "on") st.enabled = true;
        if (v == "0" || v == "false" || v == "no" || v == "off") st.enabled = false;
    } else if (key == "deadzone") {
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        // Text with no leading number keeps the current deadzone. Clamping happens while the value
        // is still a long, before the narrowing cast: "-5" gives 0, "40000" gives 32767 and
        // "12abc" gives 12.
        if (end != value.c_str()) controller_deadzone = (int32_t)std::clamp<long>(n < 1 ? 0 : n, 0, kMaxDeadzone);
    }
    // "device" is read and ignored.
}

void entry(ReadState& st, const std::string& key, const std::string& value) {
    if (st.section == "controller") {
        controller_entry(st, key, value);
        return;
    }
    // Sections other than [controller], [mapping] and a device section leave this null, and their
    // entries are ignored.
    ControllerMap* map = st.section == "mapping" ? &controller_map : st.device_map;
    if (!map) return;
    const int row = row_of(*map, key);
    // The parsed list replaces the row's sources instead of adding to them, so the last entry for
    // a key wins.
    if (row >= 0) (*map)[row].sources = parse_source_list(value);
}

void read_ini(std::FILE* f, const char* name) {
    ReadState st;
    PsxTextLines lines(f, name);
    while (const char* text = lines.next()) {
        std::string line = text;
        // Either mark starts a comment anywhere in the line, so a value cannot contain ';' or '#'.
        const size_t cut = line.find_first_of(";#");
        if (cut != std::string::npos) line.erase(cut);
        line = trim(line);
        if (line.empty()) continue;
        // One character cannot be both brackets, so the line has at least two and size() - 2
        // cannot wrap. "[ Mapping.AB ]" becomes "mapping.ab".
        if (line.front() == '[' && line.back() == ']') {
            enter_section(st, lower(trim(line.substr(1, line.size() - 2))));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        entry(st, lower(trim(line.substr(0, eq))), trim(line.substr(eq + 1)));
    }
    // Tested after the last line because "enabled" may stand before or after the mapping sections;
    // clearing earlier would let later rows fill the maps again.
    if (!st.enabled) {
        // The pads still connect and report every button released.
        for (PsxButtonMap& row : controller_map) row.sources.clear();
        for (auto& [guid, map] : controller_maps_by_guid)
            for (PsxButtonMap& row : map) row.sources.clear();
    }
}

void write_template(const std::string& path) {
    std::string why;
    if (input_write_text_atomically(path, input_ini_template(), &why))
        std::printf("quorvane: wrote the default gamepad mapping %s\n", path.c_str());
    else
        std::fprintf(stderr, "quorvane: cannot write %s: %s; the default gamepad mapping applies\n", path.c_str(),
                     why.c_str());
}

void read_or_create(const std::filesystem::path& ini) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(ini, ec);
    // The new template is not read back: load_input_ini has already applied the same default
    // sources to the map.
    if (status.type() == std::filesystem::file_type::not_found || status.type() == std::filesystem::file_type::none) {
        write_template(ini.string());
        return;
    }
    std::FILE* f = psx_file_fopen_regular(ini.c_str());
    if (!f) {
        std::fprintf(stderr, "quorvane: cannot read %s (%s); the default gamepad mapping applies\n", ini.c_str(),
                     psx_file_error_text(errno));
        return;
    }
    read_ini(f, ini.c_str());
    std::fclose(f);
}

}  // namespace

// Built on the first call and shared afterwards. Row names come from controller_map and values
// from kDefaultSources, so the written file agrees with the defaults that load_input_ini applies.
const std::string& input_ini_template() {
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
        for (int i = 0; i < kControllerMapRows; i++)
            t += std::string(controller_map[i].key) + " = " + kDefaultSources[i] + "\n";
        return t;
    }();
    return text;
}

// The defaults go in before the file is read, so a row the file leaves out keeps its default
// source, and new device maps have a filled map to copy. Device maps from an earlier load are
// dropped.
void load_input_ini(const std::filesystem::path& exe_dir) {
    for (PsxButtonMap& row : controller_map) row.sources.clear();
    for (int i = 0; i < kControllerMapRows; i++) apply_sources_to_map(controller_map[i].key, kDefaultSources[i]);
    controller_maps_by_guid.clear();
    read_or_create(exe_dir / "input.ini");
    // The keyboard bindings live in the same directory.
    const std::string dir = (exe_dir / "").string();
    // Appending an empty component gives the path a trailing separator. Without it, a directory
    // such as "game.v2" would be taken for a file name by the keybinds lookup because of its dot.
    psx_keybinds_init(dir.c_str());
}
