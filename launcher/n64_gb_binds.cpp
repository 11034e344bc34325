// The N64 store (input.cfg: 18 inputs x 2 slots for the keyboard and for
// all gamepads) and the Game Boy store (eight keys in runtime_prefs.ini,
// every other line of that file kept).
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/binding_stores.h"
#include "launcher/binds_ini_cpp.h"

namespace {

// ---- N64 -------------------------------------------------------------------
constexpr int kInputs = 18;
// One binding: kind is an index into kKindNames, value the scancode, button or axis number that
// goes with it. An unbound slot is {0, -1}.
struct Pair {
    i32 kind, value;
};
using Device = Pair[kInputs][2];

// The position here is the input number used by the API, by both default tables and by s_n64, so
// reordering the names means reordering the tables too. The names themselves are the keys written
// to input.cfg.
const char* const kN64InputKey[kInputs] = {"A",       "B",        "Z",         "START",      "DPAD_UP",   "DPAD_DOWN",
                                           "DPAD_LEFT", "DPAD_RIGHT", "L",      "R",          "C_UP",      "C_DOWN",
                                           "C_LEFT",  "C_RIGHT",  "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
const Pair kNone{0, -1};
// Rows follow kN64InputKey, and the two columns are slots 0 and 1: row 2, "Z", has key 225 in slot
// 0 and key 44 in slot 1.
const Pair kKbDefaults[kInputs][2] = {
    {{1, 27}, kNone},  {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone}, {{1, 81}, kNone},
    {{1, 80}, kNone},  {{1, 79}, kNone}, {{1, 20}, kNone},    {{1, 8}, kNone},    {{1, 12}, kNone}, {{1, 14}, kNone},
    {{1, 13}, kNone},  {{1, 15}, kNone}, {{1, 26}, kNone},    {{1, 22}, kNone},   {{1, 4}, kNone},  {{1, 7}, kNone}};
// Kinds 3 and 4 are the two directions of an axis: C_UP is {4, 3}, axis 3 in its negative
// direction, and C_DOWN is {3, 3}, the same axis in its positive one.
const Pair kPadDefaults[kInputs][2] = {
    {{2, 0}, kNone},  {{2, 1}, kNone},  {{3, 4}, {3, 5}}, {{2, 6}, kNone},  {{2, 11}, kNone}, {{2, 12}, kNone},
    {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone},  {{2, 10}, kNone}, {{4, 3}, kNone},  {{3, 3}, kNone},
    {{4, 2}, kNone},  {{3, 2}, kNone},  {{4, 1}, kNone},  {{3, 1}, kNone},  {{4, 0}, kNone},  {{3, 0}, kNone}};
// The save writes these names by index and the load searches them for the kind number, so a
// renamed entry makes existing files lose those bindings.
const char* const kKindNames[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// Device 0 is the keyboard, device 1 all gamepads together. There is a single table whatever path
// the callers pass.
Device s_n64[2];
bool s_n64_init = false;

std::string n64_path(const char* path) { return path && path[0] ? path : "input.cfg"; }

void n64_defaults(int device) {
    std::memcpy(s_n64[device], device == 0 ? kKbDefaults : kPadDefaults, sizeof(Device));
}

// Strict: the whole text must be a number, so "1x" and "" are rejected.
bool parse_int(const std::string& s, long* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    *out = std::strtol(s.c_str(), &end, 10);
    return *end == '\0';
}

// Applies one line to the table; a line that does not parse leaves the table as it was. For
// "kb.DPAD_UP.0=key:82" the dots are at 2 and 10, giving device 0, input 4 and slot 0; the colon
// splits the value into kind 1 and number 82, stored as {1, 82}.
void n64_line(const std::string& line) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string lhs = line.substr(0, eq), value = line.substr(eq + 1);
    const size_t d1 = lhs.find('.'), d2 = lhs.rfind('.');
    if (d1 == std::string::npos || d1 == d2) return;
    const std::string dev = lhs.substr(0, d1), input = lhs.substr(d1 + 1, d2 - d1 - 1);
    const int device = dev == "kb" ? 0 : (dev == "pad" ? 1 : -1);
    int idx = -1;
    for (int i = 0; i < kInputs; ++i)
        if (input == kN64InputKey[i]) idx = i;
    long slot = -1;
    if (device < 0 || idx < 0 || !parse_int(lhs.substr(d2 + 1), &slot) || slot < 0 || slot > 1) return;
    Pair p = kNone;
    if (value != "none") {
        const size_t colon = value.find(':');
        long n = 0;
        if (colon == std::string::npos || !parse_int(value.substr(colon + 1), &n)) return;
        int kind = -1;
        // Starts at 1 because "none" has no number and was dealt with above.
        for (int k = 1; k < 8; ++k)
            if (value.compare(0, colon, kKindNames[k]) == 0 && colon == std::strlen(kKindNames[k])) kind = k;
        if (kind < 0) return;
        p = {kind, (i32)n};
    }
    s_n64[device][idx][slot] = p;
    // A slot 0 line replaces the whole input, so the default in slot 1 does not linger beside it.
    // The slot 1 line must therefore come after the slot 0 line, which is the order n64_save
    // writes.
    if (slot == 0) s_n64[device][idx][1] = kNone;
}

// The defaults go in first, so a missing file, or an input the file does not mention, ends up with
// its default bindings.
void n64_load(const std::string& path) {
    n64_defaults(0);
    n64_defaults(1);
    std::string text;
    if (!binds::read_whole(path, &text)) return;
    for (const std::string& raw : binds::split_lines(text, false)) {
        // A carriage return left at the end would make the number fail to parse and "none" fail to
        // match.
        std::string line = raw;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        n64_line(binds::cut(line, 255));
    }
}

// Writes the file anew from the table; unlike the Game Boy store, it keeps no foreign lines or
// comments.
bool n64_save(const std::string& path) {
    std::vector<std::string> lines{"# Dunmarrow input bindings - managed by the launcher's",
                                   "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>",
                                   "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)",
                                   "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none"};
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < kInputs; ++i)
            for (int s = 0; s < 2; ++s) {
                const Pair p = s_n64[d][i][s];
                if (p.kind == 0) continue;
                // vui_n64_binds_set stores kinds unchecked, so the range test here keeps an odd
                // one from indexing outside kKindNames. Example: pad, input 2, slot 1 at its
                // default {3, 5} becomes "pad.Z.1=axis+:5".
                const std::string v = p.kind >= 1 && p.kind <= 7 ? std::string(kKindNames[p.kind]) + ":" +
                                                                       std::to_string(p.value)
                                                                 : "none";
                lines.push_back(std::string(d ? "pad" : "kb") + "." + kN64InputKey[i] + "." + std::to_string(s) + "=" + v);
            }
    return binds::write_lines(path, lines);
}

// Only the first call reads a file; after that path is ignored here until vui_n64_binds_init
// clears the flag.
void n64_ensure(const char* path) {
    if (s_n64_init) return;
    n64_load(n64_path(path));
    s_n64_init = true;
}

// ---- Game Boy ---------------------------------------------------------------
const char* const kGbActionName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// In the order of kGbActionName. A code of 0 stands for unbound and is written as "none".
const i32 kGbDefaults[8] = {82, 81, 80, 79, 29, 27, 40, 42};
i32 s_gb[8];
bool s_gb_init = false;

std::string gb_key(int action) { return std::string("keyboard.") + kGbActionName[action] + ".0"; }

// Updates the eight key entries inside a file shared with other settings: an existing entry is
// replaced where it stands, a missing one is appended, and the remaining lines are passed on to
// the write.
bool gb_write_prefs(const char* path) {
    std::string text;
    binds::read_whole(path, &text);
    std::vector<std::string> lines = binds::split_lines(text, true);
    for (int a = 0; a < 8; ++a) {
        const std::string key = gb_key(a);
        const std::string entry = s_gb[a] ? key + "=key:" + std::to_string(s_gb[a]) : key + "=none";
        bool replaced = false;
        for (std::string& l : lines) {
            const std::string t = binds::ltrim_blanks(l);
            if (t.compare(0, key.size(), key) != 0) continue;
            const std::string rest = binds::ltrim_blanks(t.substr(key.size()));
            // After the key only blanks may come before the '=', so a longer name that merely
            // begins with this key is not overwritten.
            if (rest.empty() || rest[0] != '=') continue;
            l = entry;
            replaced = true;
            break;
        }
        if (!replaced) lines.push_back(entry);
    }
    return binds::write_lines(path, lines);
}

// Starts from the defaults, which stay for each action without a usable entry. A null path means
// defaults only, with no file.
void gb_load(const char* path) {
    std::memcpy(s_gb, kGbDefaults, sizeof s_gb);
    if (!path) return;
    for (const std::string& line : binds::read_config_lines(path, nullptr, "#;")) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = binds::rtrim(line.substr(0, eq));
        const std::string value = binds::rtrim(binds::ltrim_blanks(line.substr(eq + 1)));
        for (int a = 0; a < 8; ++a) {
            if (key != gb_key(a)) continue;
            // A value that is neither "key:" nor "none" leaves the action as it was; "key:"
            // without digits parses as 0, that is unbound.
            if (value.compare(0, 4, "key:") == 0)
                s_gb[a] = (i32)std::strtol(value.c_str() + 4, nullptr, 10);
            else if (value == "none")
                s_gb[a] = 0;
        }
    }
}

void gb_ensure(const char* path) {
    if (s_gb_init) return;
    gb_load(path);
    s_gb_init = true;
}

}  // namespace

extern "C" {

// Clearing the flag forces a fresh read, which is how a caller switches to another file or picks
// up outside changes.
void vui_n64_binds_init(const char* path) {
    s_n64_init = false;
    n64_ensure(path);
}

void vui_n64_binds_get(const char* path, i32 device, i32 input, i32 slot, i32* kind, i32* value) {
    // Set before the range check, so a refused request reads the same as an unbound slot.
    if (kind) *kind = 0;
    if (value) *value = -1;
    if (device < 0 || device > 1 || input < 0 || input >= kInputs || slot < 0 || slot > 1) return;
    n64_ensure(path);
    if (kind) *kind = s_n64[device][input][slot].kind;
    if (value) *value = s_n64[device][input][slot].value;
}

int vui_n64_binds_set(const char* path, i32 device, i32 input, i32 slot, i32 kind, i32 value) {
    if (device < 0 || device > 1 || input < 0 || input >= kInputs || slot < 0 || slot > 1) return 0;
    // The load must come before the change: done later, it would overwrite the new binding, and
    // the save would write a table that was never filled.
    n64_ensure(path);
    const Pair old = s_n64[device][input][slot];
    s_n64[device][input][slot] = {kind, value};
    // When the save fails the old pair is put back, so memory does not claim a binding the file
    // lacks. The other slot of the input is not touched.
    if (n64_save(n64_path(path))) return 1;
    s_n64[device][input][slot] = old;
    return 0;
}

int vui_n64_binds_reset_device(const char* path, i32 device) {
    if (device < 0 || device > 1) return 0;
    n64_ensure(path);
    // A reset changes all 36 pairs of the device, so the whole device is kept for the way back;
    // the other device is only written out again unchanged.
    Device old;
    std::memcpy(old, s_n64[device], sizeof old);
    n64_defaults(device);
    if (n64_save(n64_path(path))) return 1;
    std::memcpy(s_n64[device], old, sizeof old);
    return 0;
}

// Makes the display text of a pair, cut to size if needed: {4, 3} gives "R-Stick Up". Kinds 5 to 7
// show the bare number, and a number outside a name table falls back to a general word.
void vui_n64_binds_label(i32 kind, i32 value, char* buffer, size_t size) {
    if (!buffer || !size) return;
    static const char* const kButtons[15] = {"A",  "B",  "X",  "Y",  "Back",     "Guide",      "Start",      "L3",
                                             "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char* const kAxisPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    // Axes 4 and 5 carry the same name in both tables, so a trigger reads alike in either
    // direction.
    static const char* const kAxisMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    std::string text;
    switch (kind) {
        case 1: {
            const std::string n = binds::key_name(value, false);
            text = n.empty() ? "Key " + std::to_string(value) : n;
            break;
        }
        case 2: text = value >= 0 && value <= 14 ? kButtons[value] : "Button"; break;
        case 3: text = value >= 0 && value <= 5 ? kAxisPlus[value] : "Axis+"; break;
        case 4: text = value >= 0 && value <= 5 ? kAxisMinus[value] : "Axis-"; break;
        case 5: text = "Btn " + std::to_string(value); break;
        case 6: text = "Axis " + std::to_string(value) + "+"; break;
        case 7: text = "Axis " + std::to_string(value) + "-"; break;
        default: text = "\xE2\x80\x94"; break;
    }
    std::snprintf(buffer, size, "%s", text.c_str());
}

void vui_gb_binds_init(const char* path) {
    s_gb_init = false;
    gb_ensure(path);
}

i32 vui_gb_binds_get(const char* path, i32 action) {
    if (action < 0 || action > 7) return 0;
    gb_ensure(path);
    return s_gb[action];
}

int vui_gb_binds_set(const char* path, i32 action, i32 code) {
    if (action < 0 || action > 7) return 0;
    gb_ensure(path);
    const i32 old = s_gb[action];
    s_gb[action] = code;
    // With a null path the change lives in memory only and counts as a success; otherwise a failed
    // write undoes it.
    if (!path || gb_write_prefs(path)) return 1;
    s_gb[action] = old;
    return 0;
}

int vui_gb_binds_reset(const char* path) {
    // Loads first so that old holds the real bindings; without it a failed write would restore a
    // table that was never filled.
    gb_ensure(path);
    i32 old[8];
    std::memcpy(old, s_gb, sizeof old);
    std::memcpy(s_gb, kGbDefaults, sizeof s_gb);
    if (!path || gb_write_prefs(path)) return 1;
    std::memcpy(s_gb, old, sizeof old);
    return 0;
}

}  // extern "C"
