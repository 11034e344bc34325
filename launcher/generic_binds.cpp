// The generic keyboard store: two players of 16 buttons in keybinds.ini
// (generic grammar), for the consoles without a store of their own. Opened
// without a path it uses keybinds.ini beside the executable.
#include <cstdio>
#include <cstring>

#include "launcher/binding_stores.h"
#include "launcher/binds_ini_cpp.h"
#include "launcher/launcher_files.h"

namespace {

// Holds a table of key codes by player and button in memory and keeps it in step with an ini file.
// Opening the store fixes the file's path, then either lays the file's values over the built-in
// ones or, if there is no file to open, writes one from memory. Setting and resetting change
// memory alone, so a caller must save afterwards for a change to last. For play, a player's row is
// turned into a mask of pressed buttons from a keyboard state array.
constexpr int kButtons = 16;
const char* const s_buttons[kButtons] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                         "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// Columns follow s_buttons, so 27 belongs to "a" and 40 to "start"; 0 means unbound. The empty
// second row is zero-filled, which leaves player 2 without keys.
const i32 s_default_binds[2][kButtons] = {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}, {}};
// Starts equal to the defaults because loading overwrites just the buttons the file names; one
// missing from the file keeps this value.
i32 s_binds[2][kButtons] = {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}, {}};
char s_ini_path[512];

const char* const kHead[] = {
    "# Controller Keybinds",
    "# Edit values to customize. Restart the game to apply.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.",
    "#",
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than",
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.",
    "#",
    "# Player 2 is unbound by default \xE2\x80\x94 fill in keys to enable a second",
    "# keyboard player.",
    "",
};

// Turns a player number into a table row. Anything but 2 gives row 0, so the result is a valid
// index for odd numbers too.
int record(i32 player) { return player == 2 ? 1 : 0; }

// keybinds.ini in the directory of path, else beside the executable.
void set_path(const char* path) {
    const char* sep = nullptr;
    if (path && path[0]) {
        const char* a = std::strrchr(path, '/');
        const char* b = std::strrchr(path, '\\');
        sep = a > b ? a : b;
    }
    // The limit leaves room for the file name: at most 498 characters with the separator, 12 for
    // "keybinds.ini" and the terminator make 511 of 512. A path without a separator, or a longer
    // one, falls through to the executable's directory.
    if (sep && sep - path < 498) {
        std::snprintf(s_ini_path, sizeof s_ini_path, "%.*skeybinds.ini", (int)(sep - path + 1), path);
        return;
    }
    char dir[512];
    if (lm_executable_dir(dir, sizeof dir) && std::strlen(dir) < 498)
        std::snprintf(s_ini_path, sizeof s_ini_path, "%s/keybinds.ini", dir);
    else
        std::snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");
}

void write_player_section(std::vector<std::string>* lines, const char* name, const i32* keys) {
    lines->push_back(std::string("[") + name + "]");
    char row[96];
    for (int b = 0; b < kButtons; ++b) {
        const std::string n = binds::key_name(keys[b], false);
        // Padding names to seven columns lines up the equals signs. A code that has no name is
        // written as None.
        std::snprintf(row, sizeof row, "%-7s = %s", s_buttons[b], n.empty() ? "None" : n.c_str());
        lines->push_back(row);
    }
    lines->push_back("");
}

bool write_file() {
    // A save may come before the store was opened; the path is then still empty and must be chosen
    // here.
    if (!s_ini_path[0]) set_path(nullptr);
    // The content is built from the fixed header and the table alone, so notes a user added to the
    // old file are not carried over.
    std::vector<std::string> lines(std::begin(kHead), std::end(kHead));
    write_player_section(&lines, "player1", s_binds[0]);
    write_player_section(&lines, "player2", s_binds[1]);
    if (!binds::write_lines(s_ini_path, lines)) return false;
    std::printf("[Keybinds] Wrote %s\n", s_ini_path);
    return true;
}

}  // namespace

extern "C" {

void tessui_keybinds_init(const char* path) {
    set_path(path);
    bool opened = false;
    const std::vector<std::string> lines = binds::read_config_lines(s_ini_path, &opened, "#;");
    if (!opened) {
        write_file();
        return;
    }
    int current = -1;
    for (const std::string& line : lines) {
        if (line[0] == '[') {
            // For "[player1]" the bracket is at 8, so 7 characters are taken from position 1.
            // Without a closing bracket the rest of the line is the name.
            const std::string name = line.substr(1, line.find(']') - 1);
            current = name == "player1" ? 0 : (name == "player2" ? 1 : -1);
            continue;
        }
        const size_t eq = line.find('=');
        // Entries ahead of the first section or under an unknown one are skipped, as current is -1
        // there and must not index the table.
        if (current < 0 || eq == std::string::npos) continue;
        const std::string key = binds::lower(binds::trim(line.substr(0, eq)));
        for (int b = 0; b < kButtons; ++b)
            if (key == s_buttons[b]) s_binds[current][b] = binds::key_from_name(binds::trim(line.substr(eq + 1)), false);
    }
    std::printf("[Keybinds] Loaded %s\n", s_ini_path);
}

// Hands out the live table, not a copy: 32 codes in a row, with player 2 starting at index 16.
const i32* tessui_keybinds_get(void) { return &s_binds[0][0]; }
i32 tessui_keybinds_button_count(void) { return kButtons; }
const char* tessui_keybinds_button_name(i32 index) { return index >= 0 && index < kButtons ? s_buttons[index] : "?"; }

i32 tessui_keybinds_get_button(i32 player, i32 button) {
    return button >= 0 && button < kButtons ? s_binds[record(player)][button] : 0;
}

void tessui_keybinds_set_button(i32 player, i32 button, i32 code) {
    if (button >= 0 && button < kButtons) s_binds[record(player)][button] = code;
}

void tessui_keybinds_reset_player(i32 player) {
    std::memcpy(s_binds[record(player)], s_default_binds[record(player)], sizeof s_binds[0]);
}

int tessui_keybinds_save(void) { return write_file() ? 1 : 0; }

// Builds the pad mask from an array indexed by key code, which must cover codes up to 511. With
// the defaults, holding the keys for "a" and "b" sets bits 3 and 11, giving 0x808.
u32 tessui_keybinds_read_player(const u8* state, i32 player) {
    if (!state) return 0;
    // Bit of each button in the SNES pad's serial order; l2..r3 set none.
    static const int kBit[kButtons] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4, -1, -1, -1, -1};
    u32 mask = 0;
    const i32* keys = s_binds[record(player)];
    // The -1 entries must be skipped before the shift, and the range test keeps unbound or
    // out-of-range codes from indexing state.
    for (int b = 0; b < kButtons; ++b)
        if (kBit[b] >= 0 && keys[b] > 0 && keys[b] < 512 && state[keys[b]]) mask |= 1u << kBit[b];
    return mask;
}

const char* tessui_keybinds_path(void) { return s_ini_path; }

}  // extern "C"
