// Keyboard bindings: the tables, keybinds.ini (its location, reader and
// writer) and the per-frame reading of the keyboard into pad words and
// stick bytes.
#include "hostinput/keybinds.h"

#include <SDL2/SDL.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostinput/input_files_cpp.h"
#include "hostinput/input_sdl_cpp.h"
#include "runtime/core/file_read.h"
#include "runtime/core/text_lines_cpp.h"

namespace {

constexpr int kPlayers = PSX_KEYBINDS_PLAYERS;
constexpr int kRows = PSX_KEYBINDS_BUTTONS;
constexpr int kPadRows = 16;  // rows that press buttons; the rest are stick directions
constexpr size_t kPathMax = 1024;
constexpr const char* kFileName = "keybinds.ini";

// One row of the binding tables. The same row number indexes s_buttons, kDefaultMap and both
// binding tables.
struct KeybindButton {
    const char* key;
    const char* label;
    int position;  // the row's place in a player's record
    u16 pad_mask;  // 0 for the stick directions
};

// The order matters: rows 0-3 must stay the d-pad for psx_keybinds_dpad_active, rows below
// kPadRows carry a pad bit, and the stick rows must match the enum that follows. Reordering means
// changing kDefaultMap as well.
constexpr KeybindButton s_buttons[kRows] = {
    {"up", "Up", 0, 0x0010},
    {"down", "Down", 1, 0x0040},
    {"left", "Left", 2, 0x0080},
    {"right", "Right", 3, 0x0020},
    {"cross", "Cross (X)", 4, 0x4000},
    {"circle", "Circle (O)", 5, 0x2000},
    {"square", "Square", 6, 0x8000},
    {"triangle", "Triangle", 7, 0x1000},
    {"l1", "L1", 8, 0x0400},
    {"r1", "R1", 9, 0x0800},
    {"l2", "L2", 10, 0x0100},
    {"r2", "R2", 11, 0x0200},
    {"l3", "L3 (stick)", 12, 0x0002},
    {"r3", "R3 (stick)", 13, 0x0004},
    {"start", "Start", 14, 0x0008},
    {"select", "Select", 15, 0x0001},
    {"ls_up", "L-Stick Up", 16, 0},
    {"ls_down", "L-Stick Down", 17, 0},
    {"ls_left", "L-Stick Left", 18, 0},
    {"ls_right", "L-Stick Right", 19, 0},
    {"rs_up", "R-Stick Up", 20, 0},
    {"rs_down", "R-Stick Down", 21, 0},
    {"rs_left", "R-Stick Left", 22, 0},
    {"rs_right", "R-Stick Right", 23, 0},
};

// Rows of the stick directions.
enum { kLsUp = 16, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight };

// SDL scancodes of the default map; the left stick shares the arrows.
constexpr i32 kDefaultMap[kRows] = {
    SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
    SDL_SCANCODE_X,  SDL_SCANCODE_S,    SDL_SCANCODE_Z,    SDL_SCANCODE_A,
    SDL_SCANCODE_Q,  SDL_SCANCODE_W,    SDL_SCANCODE_E,    SDL_SCANCODE_R,
    SDL_SCANCODE_T,  SDL_SCANCODE_Y,    SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT,
    SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
    0, 0, 0, 0,
};

using BindTable = std::array<std::array<i32, kRows>, kPlayers>;

// Gives every player the same map. Being constexpr, it lets s_binds be filled before any run-time
// initialiser runs.
constexpr BindTable default_tables() {
    BindTable t{};
    for (auto& player : t)
        for (int r = 0; r < kRows; ++r) player[r] = kDefaultMap[r];
    return t;
}

// Primary and alternate binding of each player and row.
BindTable s_binds = default_tables();
// 0 means no alternate, which is how each row starts.
BindTable s_alt_binds{};
// Empty until psx_keybinds_init runs; psx_keybinds_save refuses to write while it is.
char s_ini_path[kPathMax];

constexpr const char* kHeader =
    "# Quorvane Keyboard Keybinds (keyboard -> DualShock).\n"
    "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
    "# Each input accepts an optional SECOND binding after a comma - both\n"
    "# assert the input:  cross = X, Mouse1\n"
    "#\n"
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
    "#\n"
    "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
    "\n";

bool valid_player(int player) { return player >= 1 && player <= kPlayers; }
bool valid_row(int row) { return row >= 0 && row < kRows; }

// A path longer than 1023 bytes is cut to fit.
void copy_path(const std::string& path) { std::snprintf(s_ini_path, sizeof s_ini_path, "%s", path.c_str()); }

// Where keybinds.ini lies for path: a directory (trailing separator, or a
// last component without '.'), else the directory of the file it names.
std::string locate(const char* path) {
    // "game/", "game" and "game/disc.cue" all lead to "game/keybinds.ini", while "disc.cue" alone
    // leads to "keybinds.ini" in the working directory. The test looks at the text alone and never
    // asks the file system.
    if (!path || !path[0]) return kFileName;
    const std::string p = path;
    const char last = p.back();
    if (last == '/' || last == '\\') return p + kFileName;
    const size_t sep = p.find_last_of("/\\");
    const std::string leaf = sep == std::string::npos ? p : p.substr(sep + 1);
    if (leaf.find('.') == std::string::npos) return p + "/" + kFileName;
    if (sep == std::string::npos) return kFileName;
    return p.substr(0, sep + 1) + kFileName;
}

// Moves the caller's pointer past leading whitespace and writes NULs over the trailing part, so
// the text must be writable. Nothing is copied, and the result still points into the same buffer.
void trim_in_place(char*& s) {
    while (*s && std::isspace((unsigned char)*s)) ++s;
    size_t n = std::strlen(s);
    while (n > 0 && std::isspace((unsigned char)s[n - 1])) s[--n] = 0;
}

// The binding name a code is written as.
std::string code_name(i32 code) {
    if (code == 0) return "None";
    // Mouse codes count up from 513, so 514 is written as "Mouse2", the form
    // psx_keybinds_code_from_name reads back.
    if (code >= PSX_KEYBINDS_MOUSE_FIRST && code <= PSX_KEYBINDS_MOUSE_LAST)
        return "Mouse" + std::to_string(code - 512);
    const char* name = SDL_GetScancodeName((SDL_Scancode)code);
    // SDL returns an empty name for a scancode it cannot name; such a binding is saved as "None"
    // and is unbound after the next load.
    return name && name[0] ? name : "None";
}

// Builds the whole file from the tables. A row with only an alternate comes out as "None, Mouse1",
// which keeps the alternate in second place when it is read again.
std::string file_text() {
    std::string out = kHeader;
    char line[160];
    for (int p = 0; p < kPlayers; ++p) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        for (int r = 0; r < kRows; ++r) {
            const std::string primary = code_name(s_binds[p][r]);
            if (s_alt_binds[p][r] != 0)
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", s_buttons[r].key, primary.c_str(),
                              code_name(s_alt_binds[p][r]).c_str());
            else
                std::snprintf(line, sizeof line, "%-9s = %s\n", s_buttons[r].key, primary.c_str());
            out += line;
        }
        out += "\n";
    }
    return out;
}

// The file is replaced in full with generated text, so comments and unknown lines a user added are
// not carried over.
bool write_file() {
    std::string why;
    if (!input_write_text_atomically(s_ini_path, file_text(), &why)) {
        std::fprintf(stderr, "[Keybinds] cannot write %s: %s\n", s_ini_path, why.c_str());
        return false;
    }
    std::printf("[Keybinds] Wrote %s\n", s_ini_path);
    return true;
}

// The comparison is exact, so read_entry lower-cases the key first.
int row_of_key(const char* key) {
    for (int r = 0; r < kRows; ++r)
        if (std::strcmp(key, s_buttons[r].key) == 0) return r;
    return -1;
}

// The player a section header selects: "player" and a number 1-5; 0 for
// any other section.
int section_player(const char* name) {
    // The prefix is matched with case, so "[Player1]" selects nobody and its entries are skipped.
    if (std::strncmp(name, "player", 6) != 0) return 0;
    char* end = nullptr;
    const long n = std::strtol(name + 6, &end, 10);
    // end is still at the first digit position when no number follows the prefix, which separates
    // "player" from a real number. Text after the digits is ignored.
    return end != name + 6 && n >= 1 && n <= kPlayers ? (int)n : 0;
}

// Splits the line in place by writing NULs into it. Entries before the first player section arrive
// with player 0 and are dropped.
void read_entry(char* line, int player) {
    // Splitting at the first '=' lets the equals key itself be a value, as in "cross = =".
    char* eq = std::strchr(line, '=');
    if (!eq || player == 0) return;
    *eq = 0;
    char* key = line;
    char* value = eq + 1;
    trim_in_place(key);
    for (char* c = key; *c; ++c) *c = (char)std::tolower((unsigned char)*c);
    const int row = row_of_key(key);
    if (row < 0) return;
    char* comma = std::strchr(value, ',');
    char* second = nullptr;
    if (comma) {
        *comma = 0;
        second = comma + 1;
        trim_in_place(second);
    }
    // Trimmed after the comma has been cut out, so "X , Mouse1" yields "X" and "Mouse1" without
    // stray spaces.
    trim_in_place(value);
    // A name that is not recognised becomes 0, so it unbinds the row and does not keep the
    // previous key.
    s_binds[player - 1][row] = psx_keybinds_code_from_name(value);
    // A row without a second name clears the alternate, so when a key is repeated the last line
    // decides both bindings.
    s_alt_binds[player - 1][row] = second ? psx_keybinds_code_from_name(second) : 0;
}

// Lays the file over the tables as they stand: a row the file does not mention keeps its present
// binding.
void load_file(std::FILE* f) {
    PsxTextLines lines(f, s_ini_path);
    int player = 0;
    while (char* line = lines.next()) {
        trim_in_place(line);
        // Comment marks count only at the start of a line, so ';' can still be used as a key name
        // in a value.
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            char* close = std::strchr(line, ']');
            if (close) *close = 0;
            player = section_player(line + 1);
            continue;
        }
        read_entry(line, player);
    }
    // A player left without any primary binding falls back to the defaults.
    for (int p = 0; p < kPlayers; ++p) {
        // Alternates do not count here and are not reset: a player with nothing but alternates
        // gets the default primaries back beside them.
        bool any = false;
        for (int r = 0; r < kRows && !any; ++r) any = s_binds[p][r] != 0;
        if (!any) s_binds[p] = default_tables()[p];
    }
}

// The first mouse code reads bit 0 of the mask, the left button, and each later code the next bit.
bool held(i32 code, const u8* state, u32 mouse) {
    if (code >= PSX_KEYBINDS_MOUSE_FIRST && code <= PSX_KEYBINDS_MOUSE_LAST)
        return (mouse >> (code - PSX_KEYBINDS_MOUSE_FIRST)) & 1u;
    // The setters store codes unchecked, so this range test is what keeps the index inside SDL's
    // 512-entry key array. It also makes code 0, unbound, read as released.
    return code >= 1 && code <= 511 && state[code] != 0;
}

// Does no checking of its own; callers must pass a player from 1 to kPlayers and a valid row.
bool row_held(int player, int row, const u8* state, u32 mouse) {
    return held(s_binds[player - 1][row], state, mouse) || held(s_alt_binds[player - 1][row], state, mouse);
}

}  // namespace

extern "C" {

// SDL's own key names are tried before the aliases. The result is 0 both for "none" and for an
// unknown name, so callers cannot tell the two apart.
i32 psx_keybinds_code_from_name(const char* name) {
    if (!name || !name[0]) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc != SDL_SCANCODE_UNKNOWN) return (i32)sc;
    // Longer names are cut to 31 characters, which is still more than the longest alias.
    char t[32];
    std::snprintf(t, sizeof t, "%s", name);
    for (char* c = t; *c; ++c) *c = (char)std::tolower((unsigned char)*c);
    struct Alias {
        const char* name;
        i32 code;
    };
    static constexpr Alias kAliases[] = {
        {"enter", 40},      {"return", 40},      {"tab", 43},         {"space", 44},       {"lshift", 225},
        {"rshift", 229},    {"lctrl", 224},      {"rctrl", 228},      {"lalt", 226},       {"ralt", 230},
        {"backslash", 49},  {"esc", 41},         {"escape", 41},      {"backspace", 42},   {"none", 0},
        {"lmb", 513},       {"mouse left", 513}, {"mmb", 514},        {"mouse middle", 514},
        {"rmb", 515},       {"mouse right", 515}, {"mouse x1", 516},  {"mouse x2", 517},
    };
    for (const Alias& a : kAliases)
        if (std::strcmp(t, a.name) == 0) return a.code;
    // "mouse3" gives 512 + 3 = 515, the same code as "rmb". The check on t[6] rejects longer text
    // such as "mouse12".
    if (std::strncmp(t, "mouse", 5) == 0 && t[5] >= '1' && t[5] <= '5' && t[6] == 0) return 512 + (t[5] - '0');
    return 0;
}

void psx_keybinds_init(const char* path) {
    // Stored before the file is opened, so a later save has a target even when this read fails.
    copy_path(locate(path));
    std::FILE* f = psx_file_fopen_regular(s_ini_path);
    if (!f) {
        // Only a missing file is created; one that exists but cannot be
        // read is left alone (the defaults apply for this run).
        if (errno == ENOENT) {
            (void)write_file();
        } else {
            std::fprintf(stderr, "[Keybinds] cannot read %s: %s; using the default keys\n", s_ini_path,
                         psx_file_error_text(errno));
        }
        return;
    }
    load_file(f);
    std::fclose(f);
    std::printf("[Keybinds] Loaded %s\n", s_ini_path);
}

const char* psx_keybinds_path(void) { return s_ini_path; }

// The word is active low: a set bit means released, so bad arguments read as nothing pressed.
// Holding Up (0x0010) and Cross (0x4000) clears both bits and gives 0xBFEF.
u16 psx_keybinds_pad_word(const u8* keyboard_state, int player) {
    if (!keyboard_state || !valid_player(player)) return 0xFFFF;
    const u32 mouse = input_sdl_mouse_buttons();
    u16 word = 0xFFFF;
    for (int r = 0; r < kPadRows; ++r)
        if (row_held(player, r, keyboard_state, mouse)) word &= (u16)~s_buttons[r].pad_mask;
    return word;
}

// The bytes are left X, left Y, right X, right Y. An axis with no key held is left untouched, so
// the caller must fill out beforehand with a centre or a real stick reading.
void psx_keybinds_sticks(const u8* keyboard_state, int player, u8 out[4]) {
    if (!keyboard_state || !out || !valid_player(player)) return;
    const u32 mouse = input_sdl_mouse_buttons();
    // Per axis the negative direction is written first, so the positive one
    // wins when both are held.
    static constexpr int kAxes[4][2] = {{kLsLeft, kLsRight}, {kLsUp, kLsDown}, {kRsLeft, kRsRight}, {kRsUp, kRsDown}};
    for (int a = 0; a < 4; ++a) {
        if (row_held(player, kAxes[a][0], keyboard_state, mouse)) out[a] = 0x00;
        if (row_held(player, kAxes[a][1], keyboard_state, mouse)) out[a] = 0xFF;
    }
}

int psx_keybinds_dpad_active(const u8* keyboard_state, int player) {
    if (!keyboard_state || !valid_player(player)) return 0;
    const u32 mouse = input_sdl_mouse_buttons();
    // Rows 0-3 are the four d-pad directions. Stick rows are not looked at, though in the default
    // map the arrow keys are bound to both.
    for (int r = 0; r < 4; ++r)
        if (row_held(player, r, keyboard_state, mouse)) return 1;
    return 0;
}

u16 psx_keybinds_code_buttons(int player, i32 code) {
    // Code 0 marks an unbound row, so letting it through would match each empty primary or
    // alternate.
    if (!valid_player(player) || code == 0) return 0;
    // Here a set bit means the code presses that button, the reverse of the pad word. A code bound
    // to both Up and Cross gives 0x4010, and one bound to stick directions alone gives 0.
    u16 buttons = 0;
    for (int r = 0; r < kPadRows; ++r)
        if (s_binds[player - 1][r] == code || s_alt_binds[player - 1][r] == code) buttons |= s_buttons[r].pad_mask;
    return buttons;
}

// Points at player 1's live primary row of kRows codes, so later changes show through it.
const i32* psx_keybinds_get(void) { return s_binds[0].data(); }

int psx_keybinds_button_count(void) { return kRows; }

const char* psx_keybinds_button_name(int row) { return valid_row(row) ? s_buttons[row].key : "?"; }

const char* psx_keybinds_button_label(int row) { return valid_row(row) ? s_buttons[row].label : "?"; }

// 0 stands for an unbound row as well as for a bad player or row.
i32 psx_keybinds_get_button(int player, int row) {
    return valid_player(player) && valid_row(row) ? s_binds[player - 1][row] : 0;
}

// Changes the table in memory, effective from the next keyboard read; the file changes when
// psx_keybinds_save is called.
void psx_keybinds_set_button(int player, int row, i32 code) {
    if (valid_player(player) && valid_row(row)) s_binds[player - 1][row] = code;
}

i32 psx_keybinds_get_button_alt(int player, int row) {
    if (!valid_row(row)) return 0;
    // Unlike the primary getter, a player out of range selects player 1 here, and the alternate
    // setter does the same.
    return s_alt_binds[valid_player(player) ? player - 1 : 0][row];
}

void psx_keybinds_set_button_alt(int player, int row, i32 code) {
    if (valid_row(row)) s_alt_binds[valid_player(player) ? player - 1 : 0][row] = code;
}

// Restores the primaries and drops the alternates in memory, leaving the file alone until a save.
void psx_keybinds_reset_player(int player) {
    if (!valid_player(player)) return;
    s_binds[player - 1] = default_tables()[player - 1];
    s_alt_binds[player - 1] = {};
}

int psx_keybinds_save(void) {
    if (!s_ini_path[0]) {
        std::fprintf(stderr, "[Keybinds] cannot save: keybinds.ini was never located\n");
        return 0;
    }
    return write_file() ? 1 : 0;
}

}  // extern "C"
