// The NES store (keybinds.ini in the NES grammar, written one key at a time
// through the INI key writer) and the Genesis store (settings.ini, the
// sections [input.p1] and [input.p2] rewritten per player).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/binding_stores.h"
#include "launcher/binds_ini_cpp.h"

namespace {

// ---- NES ------------------------------------------------------------------
const char* const kNesKbKeyName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Columns follow the order of kNesKbKeyName and the first index is the player. Column 4 is "a", so
// it starts as 29 for the first player and 14 for the second. Reordering one table without the
// other would bind codes to the wrong buttons.
const i32 kNesDefaults[2][8] = {{82, 81, 80, 79, 29, 27, 40, 49}, {26, 22, 4, 7, 14, 15, 49, 229}};
const char* const kNesCameraKeyName[12] = {"look_up",  "look_down",      "look_left",     "look_right",
                                           "roll_left", "roll_right",    "zoom_in",       "zoom_out",
                                           "sprite_smaller", "sprite_larger", "reset", "toggle"};
// Parallel to kNesCameraKeyName: entry 0 (96) belongs to "look_up" and entry 11 (98) to "toggle".
const i32 kNesCameraDefaults[12] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

i32 s_nes[2][8];
i32 s_camera[12];
// Set by nes_load for each camera key found in the file; the entries still false afterwards are
// the ones it adds to the file.
bool s_seen[12];
i32 s_zapper_mouse = 1, s_zapper_crosshair = 1;
bool s_nes_init = false;

std::string nes_path(const char* path) { return path && path[0] ? path : "keybinds.ini"; }

// An empty key name becomes "None", so a code without a name still gets a readable value in the
// file.
std::string nes_name(i32 code) {
    const std::string n = binds::key_name(code, false);
    return n.empty() ? "None" : n;
}

// Writes a complete new file from the values now in memory, so nes_load must have put the defaults
// there first. Returns whether the write succeeded.
bool nes_template(const std::string& path) {
    std::vector<std::string> l{"# NES Controller Keybinds", "# Edit key names to customize. Use SDL key names.",
                               "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right",
                               "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift", ""};
    static const int kOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3};  // a, b, select, start, up, down, left, right
    for (int p = 0; p < 2; ++p) {
        l.push_back("[player" + std::to_string(p + 1) + "]");
        // The same index picks both the key name and the code, so the file order in kOrder can
        // differ from the row order without mixing up bindings.
        for (int r : kOrder) l.push_back(std::string(kNesKbKeyName[r]) + " = " + nes_name(s_nes[p][r]));
        l.push_back("");
    }
    l.insert(l.end(), {"[zapper]", "# Mouse as the Zapper light gun (default on for Zapper games):",
                       "# left click = trigger, mouse position = aim.  Set false to disable.",
                       std::string("mouse = ") + (s_zapper_mouse ? "true" : "false"),
                       "# Show a crosshair at the aim point (and hide the OS cursor).",
                       std::string("crosshair = ") + (s_zapper_crosshair ? "true" : "false"), "", "[camera]",
                       "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick."});
    for (int a = 0; a < 12; ++a) l.push_back(std::string(kNesCameraKeyName[a]) + " = " + nes_name(s_camera[a]));
    l.insert(l.end(), {"", "# Gamepad bindings (SDL game-controller button names).",
                       "# Values may list multiple buttons separated by commas, e.g. \"a, b\".",
                       "# Valid names: a b x y back start guide leftshoulder rightshoulder",
                       "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).",
                       "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.",
                       "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).", ""});
    // These lines are fixed text. nes_load has no branch for the gamepad sections, so edits made
    // there never reach this store's memory.
    for (int n = 1; n <= 2; ++n)
        l.insert(l.end(), {"[gamepad" + std::to_string(n) + "]", "a = a,b", "b = x,y", "select = back",
                           "start = start", "up = dpup", "down = dpdown", "left = dpleft", "right = dpright",
                           "deadzone = 16000", "analog = true", ""});
    return binds::write_lines(path, l);
}

// Starts from the defaults and lays the file's values over them, so a key absent from the file
// keeps its default. When the file can't be opened, the template is written and the defaults stay
// in memory.
void nes_load(const std::string& path) {
    std::memcpy(s_nes, kNesDefaults, sizeof s_nes);
    std::memcpy(s_camera, kNesCameraDefaults, sizeof s_camera);
    std::memset(s_seen, 0, sizeof s_seen);
    s_zapper_mouse = s_zapper_crosshair = 1;
    bool opened = false;
    const std::vector<std::string> lines = binds::read_config_lines(path, &opened, "#;");
    if (!opened) {
        nes_template(path);
        return;
    }
    std::string section;
    for (const std::string& line : lines) {
        if (line[0] == '[') {
            // For "[zapper]" the bracket is at 7, so six characters are taken from position 1.
            // Without a closing bracket the rest of the line is the name. Section names are
            // compared as written, whereas key names are lowercased first.
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = binds::lower(binds::rtrim(line.substr(0, eq)));
        const std::string value = binds::trim(line.substr(eq + 1));
        if (section == "zapper") {
            const std::string v = binds::lower(binds::cut(value, 15));
            // "1", "yes" and "true" in any letter case mean on; every other value, a blank one
            // included, means off. "Yes" gives 1 and "on" gives 0.
            const i32 on = v == "1" || v == "yes" || v == "true";
            if (key == "mouse") s_zapper_mouse = on;
            if (key == "crosshair") s_zapper_crosshair = on;
        } else if (section == "camera") {
            // A key counts as seen whatever its value, so one the user set to "None" isn't
            // replaced by its default in the loop at the end.
            for (int a = 0; a < 12; ++a)
                if (key == kNesCameraKeyName[a]) s_camera[a] = binds::key_from_name(value, false), s_seen[a] = true;
        } else if (section == "player1" || section == "player2") {
            // The comparison with "player2" serves as the player index: false is 0 for player1 and
            // true is 1 for player2. If a key is repeated, the last line wins.
            for (int r = 0; r < 8; ++r)
                if (key == kNesKbKeyName[r]) s_nes[section == "player2"][r] = binds::key_from_name(value, false);
        }
    }
    // Adds the camera keys the file lacked, one write per key. An unseen entry still holds its
    // default here, so the file ends up listing the value that is already in effect.
    for (int a = 0; a < 12; ++a)
        if (!s_seen[a]) launcher_ini_kv_write(path.c_str(), "camera", kNesCameraKeyName[a], nes_name(s_camera[a]).c_str());
}

// Loads on first use only. The path isn't remembered, so a later call with another path still sees
// the values loaded first; vui_nes_binds_init is the way to switch files or pick up outside edits.
void nes_ensure(const char* path) {
    if (s_nes_init) return;
    nes_load(nes_path(path));
    s_nes_init = true;
}

// ---- Genesis ----------------------------------------------------------------
const char* const kGenKeyName[12] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
// All three default tables use the column order of kGenKeyName. Column 7 is "Start": key 40 for
// the first player, key 229 for the second and pad button 6 for both.
const i32 kGenDefaultKeyP1[12] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const i32 kGenDefaultKeyP2[12] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
const i32 kGenDefaultPad[12] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};
// kind is 0 for unbound, 1 for a button and 2 for an axis, and code is the button or axis number.
// sign is -1 or 1 for an axis and 0 otherwise.
struct PadBind {
    i32 kind, code, sign;
};
i32 s_gen_keys[2][12];
PadBind s_gen_pad[2][12];
bool s_gen_init = false;

std::string gen_path(const char* path) { return path && path[0] ? path : "settings.ini"; }

// Fills one player's keys and pad buttons; p must be 0 or 1. Only memory changes, so a caller that
// wants the defaults on disk must write them, as vui_genesis_binds_reset does.
void gen_defaults(int p) {
    std::memcpy(s_gen_keys[p], p ? kGenDefaultKeyP2 : kGenDefaultKeyP1, sizeof s_gen_keys[p]);
    for (int r = 0; r < 12; ++r) s_gen_pad[p][r] = {1, kGenDefaultPad[r], 0};
}

// The match is exact, including letter case: "Start" gives 7, while "start" gives -1 and the
// callers skip the line.
int gen_button_by_name(const std::string& name) {
    for (int r = 0; r < 12; ++r)
        if (name == kGenKeyName[r]) return r;
    return -1;
}

// Both players get defaults before the file is read, so missing or unknown entries leave a usable
// binding. Unlike nes_load, an unreadable file creates nothing on disk.
void gen_load(const std::string& path) {
    gen_defaults(0);
    gen_defaults(1);
    std::string text;
    if (!binds::read_whole(path, &text)) return;
    int player = -1;
    for (std::string line : binds::split_lines(text, false)) {
        line = binds::rtrim(binds::ltrim_blanks(binds::cut(line, 511)));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos) continue;
            const std::string name = line.substr(1, close - 1);
            // Any other section sets player to -1, which makes the loop ignore its entries.
            // Without that, a "key." line in an unrelated section would land on the player read
            // last.
            player = name == "input.p1" ? 0 : (name == "input.p2" ? 1 : -1);
            continue;
        }
        const size_t eq = line.find('=');
        if (player < 0 || eq == std::string::npos) continue;
        const std::string key = binds::trim(line.substr(0, eq)), value = binds::trim(line.substr(eq + 1));
        // "key.Up = 82" leaves "Up" after the four-character prefix, which is row 0, and stores
        // 82. strtol gives 0 when the value doesn't begin with a number.
        if (key.compare(0, 4, "key.") == 0) {
            const int r = gen_button_by_name(key.substr(4));
            if (r >= 0) s_gen_keys[player][r] = (i32)std::strtol(value.c_str(), nullptr, 10);
        } else if (key.compare(0, 4, "pad.") == 0) {
            const int r = gen_button_by_name(key.substr(4));
            if (r < 0) continue;
            // Starts as unbound, so "none" or any value with neither known prefix clears the
            // default binding.
            PadBind b{0, 0, 0};
            if (value.compare(0, 7, "button:") == 0) {
                b = {1, (i32)std::strtol(value.c_str() + 7, nullptr, 10), 0};
            } else if (value.compare(0, 5, "axis:") == 0) {
                // In "axis:1:-" strtol reads 1 and stops at the colon; the last colon is at 6 and
                // the character after it is '-', so the sign is -1. Any other ending, or none,
                // means the positive direction.
                const size_t last = value.rfind(':');
                b = {2, (i32)std::strtol(value.c_str() + 5, nullptr, 10),
                     last + 1 < value.size() && value[last + 1] == '-' ? -1 : 1};
            }
            s_gen_pad[player][r] = b;
        }
    }
}

// Rewrites one player's section from memory and carries over the other lines, cut to 511
// characters. The caller must update the arrays before calling, and must undo that when this
// returns false.
bool gen_write_player(const std::string& path, int p) {
    std::string text;
    binds::read_whole(path, &text);
    std::vector<std::string> lines;
    for (const std::string& l : binds::split_lines(text, true)) lines.push_back(binds::cut(l, 511));
    std::vector<std::pair<std::string, std::string>> entries;  // key, whole line
    for (int r = 0; r < 12; ++r)
        entries.push_back({std::string("key.") + kGenKeyName[r],
                           std::string("key.") + kGenKeyName[r] + " = " + std::to_string(s_gen_keys[p][r])});
    for (int r = 0; r < 12; ++r) {
        const PadBind& b = s_gen_pad[p][r];
        // Must stay the inverse of the parsing in gen_load: {2, 1, -1} becomes "axis:1:-", {1, 11,
        // 0} becomes "button:11", and any other kind becomes "none".
        const std::string v = b.kind == 2 ? "axis:" + std::to_string(b.code) + ":" + (b.sign < 0 ? "-" : "+")
                              : b.kind == 1 ? "button:" + std::to_string(b.code)
                                            : "none";
        entries.push_back({std::string("pad.") + kGenKeyName[r], std::string("pad.") + kGenKeyName[r] + " = " + v});
    }
    const std::string header = "[input.p" + std::to_string(p + 1) + "]";
    // Stays at lines.size() when no header matches, which is the signal below to append a whole
    // new section.
    size_t head = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (binds::ltrim_blanks(lines[i]).compare(0, header.size(), header) == 0) {
            head = i;
            break;
        }
    if (head == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.push_back("");
        lines.push_back(header);
        for (const auto& e : entries) lines.push_back(e.second);
        return binds::write_lines(path, lines);
    }
    // The section's entries lie between head and end, with end excluded; it stops at the next
    // header or at the end of the file.
    size_t end = head + 1;
    auto is_header = [](const std::string& l) {
        const std::string t = binds::ltrim_blanks(l);
        return !t.empty() && t[0] == '[';
    };
    while (end < lines.size() && !is_header(lines[end])) ++end;
    // An existing line is replaced where it stands, and only the first match. A missing one is
    // inserted, so comments and foreign keys in the section keep their order.
    for (const auto& [key, entry] : entries) {
        bool replaced = false;
        for (size_t i = head + 1; i < end && !replaced; ++i) {
            const std::string t = binds::ltrim_blanks(lines[i]);
            if (t.compare(0, key.size(), key) != 0) continue;
            // The key must be followed by '=', apart from blanks. Otherwise a longer key that
            // merely begins with "key.A" would be overwritten.
            const std::string rest = binds::ltrim_blanks(t.substr(key.size()));
            if (!rest.empty() && rest[0] == '=') lines[i] = entry, replaced = true;
        }
        if (replaced) continue;
        // Falls back to the header itself, so an empty section gets its first entry directly below
        // it. Otherwise the entry follows the last non-blank line, before the blank lines that
        // separate sections: with that line at 5, the entry goes to 6.
        size_t after = head;
        for (size_t i = head + 1; i < end; ++i)
            if (lines[i].find_first_not_of(" \t") != std::string::npos) after = i;
        lines.insert(lines.begin() + (long)after + 1, entry);
        // The insertion moved the next header down by one, so the boundary must move too, or later
        // searches would miss the section's last line.
        ++end;
    }
    return binds::write_lines(path, lines);
}

void gen_ensure(const char* path) {
    if (s_gen_init) return;
    gen_load(gen_path(path));
    s_gen_init = true;
}

}  // namespace

extern "C" {

void vui_nes_binds_init(const char* path) {
    s_nes_init = false;
    nes_ensure(path);
}

// An out-of-range player or row returns 0 without loading the file.
i32 vui_nes_binds_get(const char* path, i32 player, i32 row) {
    if (player < 0 || player > 1 || row < 0 || row > 7) return 0;
    nes_ensure(path);
    return s_nes[player][row];
}

// The file is written first and memory changes only on success, so a failed write needs no undo.
// Returns 1 on success and 0 for a bad index or a failed write.
int vui_nes_binds_set(const char* path, i32 player, i32 row, i32 code) {
    if (player < 0 || player > 1 || row < 0 || row > 7) return 0;
    nes_ensure(path);
    const std::string section = "player" + std::to_string(player + 1);
    if (!launcher_ini_kv_write(nes_path(path).c_str(), section.c_str(), kNesKbKeyName[row], nes_name(code).c_str()))
        return 0;
    s_nes[player][row] = code;
    return 1;
}

// Goes through the setter row by row and carries on after a failure. Rows that were written are
// reset, a row that failed keeps its old code, and the result is 1 only if all eight succeeded.
int vui_nes_binds_reset(const char* path, i32 player) {
    if (player < 0 || player > 1) return 0;
    nes_ensure(path);
    int ok = 1;
    for (int r = 0; r < 8; ++r) ok &= vui_nes_binds_set(path, player, r, kNesDefaults[player][r]);
    return ok;
}

void vui_nes_zapper_get(const char* path, i32* mouse, i32* crosshair) {
    nes_ensure(path);
    if (mouse) *mouse = s_zapper_mouse;
    if (crosshair) *crosshair = s_zapper_crosshair;
}

int vui_nes_zapper_set(const char* path, i32 mouse, i32 crosshair) {
    s_zapper_mouse = mouse ? 1 : 0;
    s_zapper_crosshair = crosshair ? 1 : 0;
    const std::string p = nes_path(path);
    const int a = launcher_ini_kv_write(p.c_str(), "zapper", "mouse", mouse ? "true" : "false");
    const int b = launcher_ini_kv_write(p.c_str(), "zapper", "crosshair", crosshair ? "true" : "false");
    // Both writes have already run here, so a failure on "mouse" doesn't keep "crosshair" from
    // being written.
    return a && b;
}

i32 vui_nes_camera_bind_get(const char* path, i32 action) {
    if (action < 0 || action > 11) return 0;
    nes_ensure(path);
    return s_camera[action];
}

// Follows the same order as vui_nes_binds_set: the stored code changes only after the file has
// accepted the new value.
int vui_nes_camera_bind_set(const char* path, i32 action, i32 code) {
    if (action < 0 || action > 11) return 0;
    nes_ensure(path);
    if (!launcher_ini_kv_write(nes_path(path).c_str(), "camera", kNesCameraKeyName[action], nes_name(code).c_str()))
        return 0;
    s_camera[action] = code;
    return 1;
}

int vui_nes_camera_bind_reset(const char* path) {
    nes_ensure(path);
    int ok = 1;
    for (int a = 0; a < 12; ++a) ok &= vui_nes_camera_bind_set(path, a, kNesCameraDefaults[a]);
    return ok;
}

void vui_genesis_binds_init(const char* path) {
    s_gen_init = false;
    gen_ensure(path);
}

i32 vui_genesis_binds_get_key(const char* path, i32 player, i32 row) {
    if (player < 0 || player > 1 || row < 0 || row > 11) return 0;
    gen_ensure(path);
    return s_gen_keys[player][row];
}

// An index out of range reports an unbound entry, all zeros. Each output pointer may be null when
// the caller doesn't need that part.
void vui_genesis_binds_get_pad(const char* path, i32 player, i32 row, i32* kind, i32* code, i32* sign) {
    PadBind b{0, 0, 0};
    if (player >= 0 && player <= 1 && row >= 0 && row <= 11) {
        gen_ensure(path);
        b = s_gen_pad[player][row];
    }
    if (kind) *kind = b.kind;
    if (code) *code = b.code;
    if (sign) *sign = b.sign;
}

// Memory has to change first because gen_write_player takes its values from s_gen_keys. The old
// code is put back if the write fails, so memory doesn't run ahead of the file.
int vui_genesis_binds_set_key(const char* path, i32 player, i32 row, i32 code) {
    if (player < 0 || player > 1 || row < 0 || row > 11) return 0;
    gen_ensure(path);
    const i32 old = s_gen_keys[player][row];
    s_gen_keys[player][row] = code;
    if (gen_write_player(gen_path(path), player)) return 1;
    s_gen_keys[player][row] = old;
    return 0;
}

int vui_genesis_binds_set_pad(const char* path, i32 player, i32 row, i32 kind, i32 code, i32 sign) {
    if (player < 0 || player > 1 || row < 0 || row > 11) return 0;
    gen_ensure(path);
    const PadBind old = s_gen_pad[player][row];
    // The sign is normalised to what gen_load would produce from the written text: an axis with
    // sign 0 is stored as 1, and a button with any sign as 0. The values therefore stay the same
    // after a reload.
    s_gen_pad[player][row] = {kind, code, kind == 2 ? (sign < 0 ? -1 : 1) : 0};
    if (gen_write_player(gen_path(path), player)) return 1;
    s_gen_pad[player][row] = old;
    return 0;
}

// Saves both of the player's arrays, since the defaults replace keys and pad together, and
// restores both if the single write fails. Either the whole reset takes effect or none of it.
int vui_genesis_binds_reset(const char* path, i32 player) {
    if (player < 0 || player > 1) return 0;
    gen_ensure(path);
    i32 keys[12];
    PadBind pad[12];
    std::memcpy(keys, s_gen_keys[player], sizeof keys);
    std::memcpy(pad, s_gen_pad[player], sizeof pad);
    gen_defaults(player);
    if (gen_write_player(gen_path(path), player)) return 1;
    std::memcpy(s_gen_keys[player], keys, sizeof keys);
    std::memcpy(s_gen_pad[player], pad, sizeof pad);
    return 0;
}

}  // extern "C"
