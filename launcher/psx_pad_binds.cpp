// This console's gamepad profiles store: the global mapping, up to 16
// per-device profiles keyed by SDL GUID (name, whether the user chose it,
// stick dead zone, 24 sources) and the pads seen before, in input.ini, the
// file the runtime's host input reads. Changes rewrite the whole file,
// keeping the lines of the sections this store does not own.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/binding_stores.h"
#include "launcher/binds_ini_cpp.h"

namespace {

// Both row tables below have this size and share one index order. Raising VUI_PSX_ROWS without
// extending them would leave null pointers where strings are expected.
constexpr int kRows = VUI_PSX_ROWS;
// A fixed number of slots; once all are in use, alloc_map returns null and the calls that need a
// new profile return 0.
constexpr int kMaps = VUI_PSX_PAD_PROFILES;
constexpr int kDefaultDeadzone = 10;

// Incoming keys are lowercased before being compared with these, so the entries must be lower
// case. The first four must remain the d-pad directions in this order, because
// heal_dpad_cardinal_collisions works on rows 0 to 3.
const char* const kRowKeys[kRows] = {"up",      "down",     "left",  "right",   "triangle", "circle",
                                     "cross",   "square",   "l1",    "l2",      "r1",       "r2",
                                     "l3",      "r3",       "start", "select",  "ls_up",    "ls_down",
                                     "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};
const char* const kPsxPadDefaults[kRows] = {
    "dpup",     "dpdown",    "dpleft",     "dpright",      "y",      "b",      "a",      "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-",   "lefty+",    "leftx-",     "leftx+",       "righty-", "righty+", "rightx-", "rightx+"};

// One slot of the profile table, identified by guid. An empty source means the row is unbound, and
// in_use false marks the slot as free whatever else it holds.
struct LauncherPsxPadMap {
    std::string guid, name;
    int name_custom = 0;
    int deadzone = kDefaultDeadzone;
    std::string sources[kRows];
    bool in_use = false;
};

std::string s_path;
bool s_init = false;
std::array<std::string, kRows> s_global;
LauncherPsxPadMap s_maps[kMaps];

// "Gamepad" is treated as a placeholder, so it neither replaces a stored name nor is shown in the
// list of known pads.
bool no_name(const std::string& n) { return n.empty() || n == "Gamepad"; }
int clamp_dz(long v) { return v < 0 ? 0 : (v > 100 ? 100 : (int)v); }

// The comparison is exact and load stores GUIDs in lower case, so callers need to pass the
// lower-case form. An empty GUID matches nothing.
LauncherPsxPadMap* find_map(const std::string& guid) {
    if (guid.empty()) return nullptr;
    for (LauncherPsxPadMap& m : s_maps)
        if (m.in_use && m.guid == guid) return &m;
    return nullptr;
}

// Returns the existing profile or claims the first free slot, and null when the table is full. The
// pointer refers into s_maps, so edits through it change the store directly.
LauncherPsxPadMap* alloc_map(const std::string& guid) {
    if (LauncherPsxPadMap* m = find_map(guid)) return m;
    for (LauncherPsxPadMap& m : s_maps) {
        if (m.in_use) continue;
        m = LauncherPsxPadMap{};
        m.in_use = true;
        m.guid = binds::cut(guid, 39);
        // A new profile starts as a copy of the global mapping as it stands at this moment. A
        // global row that is unbound is copied as the built-in default.
        for (int r = 0; r < kRows; ++r) m.sources[r] = s_global[r].empty() ? kPsxPadDefaults[r] : s_global[r];
        return &m;
    }
    return nullptr;
}

// Only the first source of a comma-separated list is kept: "triangle = Y, b" stores "y" in row 4.
// "none" and "disabled" are stored as an empty source, and unknown keys are ignored.
void parse_mapping_line(std::string* sources, const std::string& key, const std::string& value) {
    const std::string k = binds::lower(binds::cut(key, 31));
    int row = -1;
    for (int r = 0; r < kRows; ++r)
        if (k == kRowKeys[r]) row = r;
    if (row < 0) return;
    std::string v = binds::cut(value, 47);
    v = binds::lower(binds::trim(v.substr(0, v.find(','))));
    if (v == "none" || v == "disabled") v.clear();
    sources[row] = v;
}

bool heal_dpad_cardinal_collisions(std::string* s) {
    static const char* const kOwn[4] = {"dpup", "dpdown", "dpleft", "dpright"};
    bool changed = false;
    for (int r = 0; r < 4; ++r) {
        if (s[r].empty() || s[r] == kOwn[r]) continue;
        for (int o = 0; o < 4; ++o) {
            // Acts only when two rows would share one direction. With up and down both on
            // "dpdown", up goes back to "dpup". A deliberate swap, up on "dpdown" and down on
            // "dpup", is left alone because down no longer holds its own source.
            if (o != r && s[r] == kOwn[o] && s[o] == kOwn[o]) {
                s[r] = kOwn[r];
                changed = true;
                break;
            }
        }
    }
    return changed;
}

std::string section_of(const std::string& line) {
    std::string name = line.substr(1);
    return binds::lower(binds::cut(name.substr(0, name.find(']')), 95));
}

// Decides which sections write_ini drops and generates again. A section that load starts to read
// must be added here as well, or its old text would stay in the file beside the new.
bool owned_section(const std::string& name) {
    return name == "mapping" || name == "gamepads" || name.compare(0, 8, "mapping.") == 0;
}

void add_rows(std::vector<std::string>* lines, const std::string* sources) {
    char row[96];
    for (int r = 0; r < kRows; ++r) {
        // The key is padded to nine characters to line up the equals signs. Unbound rows are
        // written as "none", which parse_mapping_line turns back into an empty source.
        std::snprintf(row, sizeof row, "%-9s = %s", kRowKeys[r], sources[r].empty() ? "none" : sources[r].c_str());
        lines->push_back(row);
    }
}

bool write_ini() {
    std::string text;
    binds::read_whole(s_path, &text);
    std::vector<std::string> lines;
    bool owned = false;
    for (const std::string& line : binds::split_lines(text, false)) {
        const std::string t = binds::ltrim_blanks(line);
        // The flag holds until the next header, so everything inside an owned section is dropped,
        // comments included. Lines before the first header are kept because it starts out false.
        if (!t.empty() && t[0] == '[') owned = owned_section(section_of(t));
        if (!owned) lines.push_back(line);
    }
    // Nothing was kept, as with a new file, so a starting text is supplied. load doesn't read
    // [controller], so its dead zone is separate from the 0 to 100 value in each profile.
    if (lines.empty())
        lines = {"; Quorvane input mapping. PSX buttons are active when any listed",
                 "; source is pressed. Per-device overrides live in [mapping.<guid>].",
                 "; [gamepads] lists previously used pads (guid = display name).",
                 "",
                 "[controller]",
                 "enabled = true",
                 "device = 0",
                 "deadzone = 3277",
                 ""};
    bool any_named = false;
    for (const LauncherPsxPadMap& m : s_maps) any_named = any_named || (m.in_use && !m.name.empty());
    // The section is left out when no profile has a name. A nameless profile is still saved
    // through its own mapping section below.
    if (any_named) {
        lines.push_back("[gamepads]");
        for (const LauncherPsxPadMap& m : s_maps)
            if (m.in_use && !m.name.empty()) lines.push_back(m.guid + " = " + m.name);
        lines.push_back("");
    }
    lines.push_back("[mapping]");
    add_rows(&lines, s_global.data());
    lines.push_back("");
    char row[96];
    for (const LauncherPsxPadMap& m : s_maps) {
        if (!m.in_use) continue;
        lines.push_back("[mapping." + m.guid + "]");
        std::snprintf(row, sizeof row, "%-9s = %d", "deadzone", clamp_dz(m.deadzone));
        lines.push_back(row);
        std::snprintf(row, sizeof row, "%-9s = %d", "name_custom", m.name_custom ? 1 : 0);
        lines.push_back(row);
        add_rows(&lines, m.sources);
        lines.push_back("");
    }
    return binds::write_lines(s_path, lines);
}

// Replaces the whole store with defaults and then the file's contents, and may write the file
// back. A null path means "input.ini".
void load(const char* path) {
    s_path = binds::cut(path ? path : "input.ini", 1023);
    for (int r = 0; r < kRows; ++r) s_global[r] = kPsxPadDefaults[r];
    for (LauncherPsxPadMap& m : s_maps) m = LauncherPsxPadMap{};
    bool opened = false, stick_rows = false;
    std::string section;
    LauncherPsxPadMap* current = nullptr;
    for (const std::string& line : binds::read_config_lines(s_path, &opened, "#;")) {
        if (line.compare(0, 3, "ls_") == 0 || line.compare(0, 3, "rs_") == 0) stick_rows = true;
        if (line[0] == '[') {
            section = section_of(line);
            current = nullptr;
            // The size check rejects "[mapping.]", which has no GUID. When no slot is free,
            // current stays null and the rows of that section are skipped.
            if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8) current = alloc_map(section.substr(8));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = binds::rtrim(line.substr(0, eq));
        std::string value = line.substr(eq + 1);
        // For a blank value the search returns npos; taking the smaller of that and the length
        // gives an empty string, where substr would otherwise throw.
        value = value.substr(std::min(value.size(), value.find_first_not_of(" \t")));
        if (section == "mapping") {
            parse_mapping_line(s_global.data(), key, value);
        } else if (section == "gamepads") {
            if (LauncherPsxPadMap* m = alloc_map(binds::cut(binds::lower(key), 39))) m->name = binds::cut(value, 63);
        } else if (current) {
            const std::string k = binds::lower(binds::cut(key, 31));
            if (k == "deadzone")
                current->deadzone = clamp_dz(std::strtol(value.c_str(), nullptr, 10));
            else if (k == "name_custom")
                current->name_custom = std::strtol(value.c_str(), nullptr, 10) != 0;
            else if (k == "name") {
                // A name given in [gamepads] has priority: read earlier, it isn't replaced here,
                // and read later, it overwrites this one.
                if (current->name.empty()) current->name = binds::cut(value, 63);
            } else
                parse_mapping_line(current->sources, key, value);
        }
    }
    bool healed = heal_dpad_cardinal_collisions(s_global.data());
    // The call stands before "|| healed" on purpose. The other way round, one repaired mapping
    // would stop the remaining profiles from being checked.
    for (LauncherPsxPadMap& m : s_maps)
        if (m.in_use) healed = heal_dpad_cardinal_collisions(m.sources) || healed;
    // The file is also rewritten when it has no ls_ or rs_ lines, which adds the stick rows with
    // the values now in memory.
    if (!opened || healed || !stick_rows) write_ini();
    s_init = true;
}

// Reloads when the path changes, cutting it to the length stored in s_path so that a long path
// still compares equal. A null path reloads on every call.
void ensure_init(const char* path) {
    if (!s_init || !path || s_path != binds::cut(path, 1023)) load(path);
}

// Applies change to the store, writes the file, and restores the store as
// it was when the file could not be written.
template <class F>
int change(F f) {
    const auto global = s_global;
    LauncherPsxPadMap saved[kMaps];
    for (int i = 0; i < kMaps; ++i) saved[i] = s_maps[i];
    // Nothing is restored on this path, so f must return false only before it has changed
    // anything.
    if (!f()) return 0;
    if (write_ini()) return 1;
    for (int i = 0; i < kMaps; ++i) s_maps[i] = saved[i];
    s_global = global;
    return 0;
}

// Output that doesn't fit is shortened and still ends with a terminator. A null buffer or a size
// below 1 is ignored.
void copy_out(char* buf, i32 size, const std::string& s) {
    if (buf && size > 0) std::snprintf(buf, (size_t)size, "%s", s.c_str());
}

std::string str(const char* s) { return s ? s : ""; }

}  // namespace

extern "C" {

void vui_psx_pad_binds_init(const char* path) {
    s_init = false;
    ensure_init(path);
}

// Records a pad that was seen without undoing the user's choices. A name marked custom is kept,
// and a negative dead zone leaves the stored one as it is, while 150 is stored as 100.
int vui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, i32 deadzone) {
    ensure_init(path);
    if (str(guid).empty()) return 0;
    return change([&] {
        LauncherPsxPadMap* m = alloc_map(guid);
        if (!m) return false;
        if (!no_name(str(name)) && (!m->name_custom || m->name.empty())) m->name = binds::cut(name, 63);
        if (deadzone >= 0) m->deadzone = clamp_dz(deadzone);
        return true;
    });
}

// Differs from vui_psx_pad_binds_remember in that the custom flag is always overwritten and a
// negative dead zone selects the default of 10. An empty name keeps the stored one.
int vui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, i32 name_custom,
                                   i32 deadzone) {
    ensure_init(path);
    if (str(guid).empty()) return 0;
    return change([&] {
        LauncherPsxPadMap* m = alloc_map(guid);
        if (!m) return false;
        if (!str(name).empty()) m->name = binds::cut(name, 63);
        m->name_custom = name_custom != 0;
        m->deadzone = deadzone < 0 ? kDefaultDeadzone : clamp_dz(deadzone);
        return true;
    });
}

// Creates the profile if the GUID is new. Setting the custom flag is what keeps
// vui_psx_pad_binds_remember from replacing the name later.
int vui_psx_pad_binds_rename(const char* path, const char* guid, const char* name) {
    ensure_init(path);
    if (str(guid).empty() || str(name).empty()) return 0;
    return change([&] {
        LauncherPsxPadMap* m = alloc_map(guid);
        if (!m) return false;
        m->name = binds::cut(name, 63);
        m->name_custom = 1;
        return true;
    });
}

int vui_psx_pad_binds_delete(const char* path, const char* guid) {
    ensure_init(path);
    return change([&] {
        // Uses find_map so that an unknown GUID fails without claiming a slot or touching the
        // file.
        LauncherPsxPadMap* m = find_map(str(guid));
        if (!m) return false;
        *m = LauncherPsxPadMap{};
        return true;
    });
}

int vui_psx_pad_binds_set(const char* path, const char* guid, i32 row, i32 kind, i32 code, i32 sign) {
    ensure_init(path);
    if (str(guid).empty() || row < 0 || row >= kRows) return 0;
    return change([&] {
        LauncherPsxPadMap* m = alloc_map(guid);
        if (!m) return false;
        std::string source;
        // An axis source is its name plus a direction, such as "lefty-" for a negative sign; a
        // sign of 0 counts as positive. A kind other than 1 or 2 leaves the source empty, which
        // unbinds the row.
        if (kind == 2) {
            const std::string axis = binds::pad_axis_name(code);
            source = (axis.empty() ? "axis" : axis) + (sign < 0 ? "-" : "+");
        } else if (kind == 1) {
            source = binds::pad_button_name(code);
        }
        m->sources[row] = source;
        return true;
    });
}

// Restores the built-in sources, not the global mapping a new profile starts from. The name,
// custom flag and dead zone are kept.
int vui_psx_pad_binds_reset(const char* path, const char* guid) {
    ensure_init(path);
    if (str(guid).empty()) return 0;
    return change([&] {
        LauncherPsxPadMap* m = alloc_map(guid);
        if (!m) return false;
        for (int r = 0; r < kRows; ++r) m->sources[r] = kPsxPadDefaults[r];
        return true;
    });
}

void vui_psx_pad_binds_label(const char* path, const char* guid, i32 row, char* buffer, i32 size) {
    if (!buffer || size <= 0) return;
    ensure_init(path);
    if (row < 0 || row >= kRows) return copy_out(buffer, size, "(unbound)");
    // The text comes from the first of these that isn't empty: the profile's own source, the
    // global one, the built-in default.
    const LauncherPsxPadMap* m = find_map(str(guid));
    if (m && !m->sources[row].empty()) return copy_out(buffer, size, m->sources[row]);
    copy_out(buffer, size, s_global[row].empty() ? kPsxPadDefaults[row] : s_global[row]);
}

i32 vui_psx_pad_binds_known_count(const char* path) {
    ensure_init(path);
    i32 n = 0;
    for (const LauncherPsxPadMap& m : s_maps) n += m.in_use ? 1 : 0;
    return n;
}

i32 vui_psx_pad_binds_known_at(const char* path, i32 index, char* guid, i32 guid_size, char* name, i32 name_size) {
    if (index < 0 || index >= vui_psx_pad_binds_known_count(path)) return 0;
    for (const LauncherPsxPadMap& m : s_maps) {
        // Free slots are passed over without using up the index. With slots 0 and 2 in use, index
        // 1 skips slot 0, drops to 0 and reports slot 2. Deleting a profile therefore shifts the
        // indexes of those after it.
        if (!m.in_use || index-- > 0) continue;
        copy_out(guid, guid_size, m.guid);
        // Without a usable name the label is "Controller", an ellipsis and the last eight
        // characters of the GUID, which helps tell similar pads apart. The length check keeps the
        // subtraction from wrapping on a shorter GUID.
        if (!no_name(m.name))
            copy_out(name, name_size, m.name);
        else if (m.guid.size() < 8)
            copy_out(name, name_size, "Controller");
        else
            copy_out(name, name_size, "Controller \xE2\x80\xA6" + m.guid.substr(m.guid.size() - 8));
        return 1;
    }
    return 0;
}

void vui_psx_pad_binds_name(const char* path, const char* guid, char* buffer, i32 size) {
    // Cleared before the lookup, so an unknown GUID leaves an empty string and not the buffer's
    // previous contents.
    copy_out(buffer, size, "");
    ensure_init(path);
    if (const LauncherPsxPadMap* m = find_map(str(guid))) copy_out(buffer, size, m->name);
}

i32 vui_psx_pad_binds_name_is_custom(const char* path, const char* guid) {
    ensure_init(path);
    const LauncherPsxPadMap* m = find_map(str(guid));
    return m && m->name_custom ? 1 : 0;
}

// An unknown GUID gets the default of 10, the same value a newly created profile starts with.
i32 vui_psx_pad_binds_deadzone(const char* path, const char* guid) {
    ensure_init(path);
    const LauncherPsxPadMap* m = find_map(str(guid));
    return m ? clamp_dz(m->deadzone) : kDefaultDeadzone;
}

}  // extern "C"
