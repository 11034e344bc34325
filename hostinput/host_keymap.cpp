// The host hotkey map: the KeyMap section of config.ini, matching key
// events and held chords, and short labels for the on-screen menus.
#include "hostinput/host_keymap.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <initializer_list>
#include <cstdio>
#include <cerrno>
#include <cstring>

#include "runtime/core/file_read.h"
#include "runtime/core/text_lines_cpp.h"

namespace {

constexpr u32 kActions = HOST_KEYMAP_ACTION_COUNT;
// Each mask joins the left and right bits of one modifier in SDL's modifier word, so a non-zero
// AND means that either side is held.
constexpr i32 kShift = 0x0003, kCtrl = 0x00C0, kAlt = 0x0300;
// Only Shift, Ctrl and Alt take part in matching (Caps Lock, Num Lock and
// the system keys do not).
constexpr u32 kMatchMask = 0x03C3;
constexpr size_t kValueMax = 256;  // a value's first 255 characters count

// Only the first count entries mean anything. While the file is loaded, a count of 0 marks an
// action that still needs its defaults.
struct ActionBindings {
    HostKeyBinding bindings[HOST_KEYMAP_MAX_BINDINGS];
    int count;
};

// Indexed by HostKeymapAction, so the order must follow that enum, as must the order of kDefaults.
constexpr const char* kActionNames[kActions] = {"Fullscreen",  "Turbo",  "VolumeUp",      "VolumeDown",
                                                "DisplayPerf", "Rewind", "SaveStateMenu", "Scanlines"};

// Each binding is keycode, scancode and modifiers. Keys without a character use SDL's scancode
// form of the keycode: keypad + is scancode 87 (0x57), giving 0x40000057.
constexpr ActionBindings kDefaults[kActions] = {
    {{{0x0D, 40, kAlt}, {0x66, 9, kCtrl}}, 2},  // Alt+Return, Ctrl+F
    {{{0x09, 43, 0}}, 1},                       // Tab
    {{{0x40000057, 87, 0}}, 1},                 // keypad +
    {{{0x40000056, 86, 0}}, 1},                 // keypad -
    {{{0x66, 9, 0}}, 1},                        // F
    {{{0x40000041, 65, 0}}, 1},                 // F8
    {{{0x40000040, 64, 0}}, 1},                 // F7
    {{{0x4000003F, 63, 0}}, 1},                 // F6
};

// Starting from the defaults lets the match functions work before host_keymap_load has run.
ActionBindings s_actions[kActions] = {kDefaults[0], kDefaults[1], kDefaults[2], kDefaults[3],
                                      kDefaults[4], kDefaults[5], kDefaults[6], kDefaults[7]};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Works in place: the tail is cut with NULs and the result points inside s, so s must be writable.
// Text of blanks alone becomes an empty string.
char* trim(char* s) {
    while (is_blank(*s)) ++s;
    size_t n = std::strlen(s);
    while (n > 0 && is_blank(s[n - 1])) s[--n] = 0;
    return s;
}

// Each of Shift, Ctrl and Alt is held (either side) exactly when the
// binding names it.
bool mods_match(i32 binding, u32 event) {
    const u32 held = event & kMatchMask;
    // All three groups must agree, which lets two actions share a key. With Ctrl held, F matches
    // Fullscreen's Ctrl+F but not DisplayPerf's plain F, whose mask has no Ctrl bit.
    for (const i32 m : {kShift, kCtrl, kAlt})
        if (((held & (u32)m) != 0) != ((binding & m) != 0)) return false;
    return true;
}

int action_of(const char* name) {
    for (u32 a = 0; a < kActions; ++a)
        if (SDL_strcasecmp(name, kActionNames[a]) == 0) return (int)a;
    return -1;
}

// Takes "Shift+", "Ctrl+" and "Alt+" (any case, order and count) off the
// front of part and returns their mask.
i32 take_prefixes(char*& part) {
    // The lengths include the plus sign, so a bare "Ctrl" is not taken as a prefix.
    static constexpr struct {
        const char* text;
        size_t len;
        i32 mask;
    } kPrefixes[] = {{"shift+", 6, kShift}, {"ctrl+", 5, kCtrl}, {"alt+", 4, kAlt}};
    i32 mask = 0;
    // Passes repeat until one finds nothing, which makes the order free. For "Alt+Shift+F" the
    // first pass takes Alt, the second Shift, the third nothing, and the mask is 0x0303.
    for (bool found = true; found;) {
        found = false;
        for (const auto& p : kPrefixes)
            if (SDL_strncasecmp(part, p.text, p.len) == 0) {
                mask |= p.mask;
                part += p.len;
                found = true;
            }
    }
    return mask;
}

void add_binding(ActionBindings& a, char* part) {
    part = trim(part);
    // Nothing is added for these words, so an action whose line holds only one of them ends with
    // count 0 and gets its defaults back in host_keymap_load.
    if (SDL_strcasecmp(part, "(unbound)") == 0 || SDL_strcasecmp(part, "none") == 0) return;
    const i32 mask = take_prefixes(part);
    // A second trim, because blanks may follow the last prefix, as in "Ctrl+ F".
    part = trim(part);
    if (!part[0]) return;
    const SDL_Keycode key = SDL_GetKeyFromName(part);
    if (key == SDLK_UNKNOWN) {
        std::fprintf(stderr, "host_keymap: unknown key '%s'\n", part);
        return;
    }
    // Bindings past the fourth are dropped without a message, which keeps the write below inside
    // the array.
    if (a.count >= HOST_KEYMAP_MAX_BINDINGS) return;
    // Both codes are stored because host_keymap_down looks at scancodes only and host_keymap_match
    // at keycodes only. A scancode of 0 means SDL knew none, and the scancode tests pass over it.
    a.bindings[a.count++] = {(i32)key, (i32)SDL_GetScancodeFromName(part), mask};
}

void read_entry(char* line) {
    // Only the first equals sign splits the line, so "Turbo = =" binds the = key.
    char* eq = std::strchr(line, '=');
    if (!eq) return;
    *eq = 0;
    const int action = action_of(trim(line));
    if (action < 0) return;
    ActionBindings& a = s_actions[action];
    a.count = 0;  // the last line for an action wins
    char value[kValueMax];
    std::snprintf(value, sizeof value, "%s", trim(eq + 1));
    char* save = nullptr;
    // Commas always separate bindings, and strtok_r skips runs of them, so no empty part arrives
    // from a doubled comma.
    for (char* part = strtok_r(value, ",", &save); part; part = strtok_r(nullptr, ",", &save)) add_binding(a, part);
}

void read_file(std::FILE* f, const char* path) {
    PsxTextLines lines(f, path);
    // Entries before the first section header are ignored. Any other header ends the section, and
    // a later KeyMap header opens it again.
    bool in_keymap = false;
    while (char* line = lines.next()) {
        while (*line == ' ' || *line == '\t') ++line;
        if (!line[0] || line[0] == '\n' || line[0] == '\r' || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            char* close = std::strchr(line, ']');
            if (close) *close = 0;
            in_keymap = SDL_strcasecmp(line + 1, "KeyMap") == 0;
            continue;
        }
        if (in_keymap) read_entry(line);
    }
}

// The word a one-character key name is shown as; null for other names.
const char* word_for(char c) {
    switch (c) {
        case '\'': case '"': return "APOS";
        case '+': return "PLUS";
        case ',': case '<': return "COMMA";
        case '-': case '_': return "MINUS";
        case '.': case '>': return "DOT";
        case '/': case '?': return "SLASH";
        case ':': case ';': return "SEMI";
        case '=': return "EQUAL";
        case '[': case '{': return "LBRK";
        case '\\': case '|': return "BSLH";
        case ']': case '}': return "RBRK";
        case '`': case '~': return "GRAVE";
        default: return nullptr;
    }
}

// Appends text as far as it fits before the NUL; shown == true upper-cases
// a-z and turns characters outside 0x20-0x5A into '?'.
void append(char* buffer, size_t size, const char* text, bool shown) {
    // The buffer must already hold terminated text. One byte is kept for the NUL: with size 8 and
    // "Ctrl+" present, two more characters fit.
    size_t n = std::strlen(buffer);
    for (; *text && n + 1 < size; ++text) {
        char c = *text;
        if (shown) {
            c = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
            // The test is per byte, so a UTF-8 character of two bytes becomes two question marks.
            if ((unsigned char)c < 0x20 || (unsigned char)c > 0x5A) c = '?';
        }
        buffer[n++] = c;
    }
    buffer[n] = 0;
}

// The gamepad's buttons (SDL3 indices) and axis directions by the names of
// this console's pad.
constexpr int kPadButtons = 26, kPadBack = 4;
constexpr const char* kPadButtonNames[kPadButtons] = {
    "Cross", "Circle", "Square", "Triangle", "Select",  "PS",      "Start",   "L3",    "R3",
    "L1",    "R1",     "Up",     "Down",     "Left",    "Right",   "Misc1",   "Paddle1", "Paddle2",
    "Paddle3", "Paddle4", "Touchpad", "Misc2", "Misc3", "Misc4", "Misc5", "Misc6"};
// The first index is the axis, the second the direction: 0 negative, 1 positive.
constexpr const char* kPadAxisNames[6][2] = {{"LS Left", "LS Right"}, {"LS Up", "LS Down"}, {"RS Left", "RS Right"},
                                             {"RS Up", "RS Down"},     {"L2-", "L2"},         {"R2-", "R2"}};
constexpr i32 kPadButtonCodeLast = 26, kPadAxisCodeFirst = 100, kPadAxisCodeLast = 111, kPadChordBase = 1000;

void append_part(char* buffer, size_t size, const char* part) {
    if (buffer[0]) append(buffer, size, "+", false);
    append(buffer, size, part, false);
}

}  // namespace

extern "C" {

void host_keymap_load(const char* path) {
    // Clearing the counts first is what lets the last loop tell which actions the file left
    // without a binding.
    for (ActionBindings& a : s_actions) a.count = 0;
    std::FILE* f = path && path[0] ? psx_file_fopen_regular(path) : nullptr;
    if (f) {
        read_file(f, path);
        std::fclose(f);
    } else if (path && path[0] && errno != ENOENT) {
        // A missing file is an ordinary case and passes silently; other open failures are
        // reported.
        std::fprintf(stderr, "quorvane: cannot read %s: %s; the default hotkeys apply\n", path,
                     psx_file_error_text(errno));
    }
    // An action the file leaves without a binding keeps its defaults.
    for (u32 a = 0; a < kActions; ++a)
        if (s_actions[a].count == 0) s_actions[a] = kDefaults[a];
}

int host_keymap_match_event(u32 action, i32 keycode, i32 scancode, u32 modifiers) {
    if (action >= kActions) return 0;
    const ActionBindings& a = s_actions[action];
    for (int i = 0; i < a.count; ++i) {
        const HostKeyBinding& b = a.bindings[i];
        // The scancode lets a key match by position when the layout gives it another keycode. The
        // test above 0 keeps an event without a scancode from matching a binding that has none.
        const bool key = b.keycode == keycode || (scancode > 0 && b.scancode == scancode);
        if (key && mods_match(b.mods, modifiers)) return 1;
    }
    return 0;
}

int host_keymap_match(u32 action, i32 keycode, u32 modifiers) {
    if (action >= kActions) return 0;
    const ActionBindings& a = s_actions[action];
    for (int i = 0; i < a.count; ++i)
        if (a.bindings[i].keycode == keycode && mods_match(a.bindings[i].mods, modifiers)) return 1;
    return 0;
}

int host_keymap_down(u32 action, const u8* keyboard_state, u32 modifiers) {
    if (action >= kActions || !keyboard_state) return 0;
    const ActionBindings& a = s_actions[action];
    for (int i = 0; i < a.count; ++i) {
        const HostKeyBinding& b = a.bindings[i];
        // SDL's keyboard state has 512 entries and entry 0 is no key, so the range check must come
        // before the array is read.
        if (b.scancode >= 1 && b.scancode <= 511 && keyboard_state[b.scancode] && mods_match(b.mods, modifiers))
            return 1;
    }
    return 0;
}

const char* host_keymap_label(u32 action, char* buffer, size_t size) {
    if (!buffer || size == 0) return "";
    buffer[0] = 0;
    if (action >= kActions) return buffer;
    const ActionBindings& a = s_actions[action];
    if (a.count == 0) {
        if (action == HOST_KEYMAP_REWIND) append(buffer, size, "F8", false);
        if (action == HOST_KEYMAP_SAVE_STATE_MENU) append(buffer, size, "F7", false);
        return buffer;
    }
    // Only the first binding is shown, with modifiers in a fixed order whatever the file's order.
    // The default for Fullscreen reads "Alt+RETURN".
    const HostKeyBinding& b = a.bindings[0];
    if (b.mods & kCtrl) append(buffer, size, "Ctrl+", false);
    if (b.mods & kAlt) append(buffer, size, "Alt+", false);
    if (b.mods & kShift) append(buffer, size, "Shift+", false);
    const char* name = SDL_GetKeyName((SDL_Keycode)b.keycode);
    if (!name || !name[0]) name = "?";
    // Only names of a single character are looked up, so "," becomes COMMA while a longer name
    // such as "Keypad +" is just upper-cased.
    const char* word = name[1] == 0 ? word_for(name[0]) : nullptr;
    append(buffer, size, word ? word : name, true);
    return buffer;
}

const char* host_keymap_pad_label(i32 code, char* buffer, size_t size) {
    if (!buffer || size == 0) return "";
    buffer[0] = 0;
    if (code >= 1 && code <= kPadButtonCodeLast) {
        // Select held with one more button (Select alone when that is Select).
        append_part(buffer, size, kPadButtonNames[kPadBack]);
        if (code - 1 != kPadBack) append_part(buffer, size, kPadButtonNames[code - 1]);
    } else if (code >= kPadAxisCodeFirst && code <= kPadAxisCodeLast) {
        append_part(buffer, size, kPadButtonNames[kPadBack]);
        // The first axis code is even, so the code's lowest bit is the direction. Code 103 gives
        // axis 1 and direction 1, "LS Down".
        append_part(buffer, size, kPadAxisNames[(code - kPadAxisCodeFirst) / 2][code & 1]);
    } else if (code > kPadChordBase) {
        // Each bit is a button index: 1272 leaves 272, bits 4 and 8, which are Select and R3. Bits
        // from 26 up have no name and are skipped.
        const u32 mask = (u32)(code - kPadChordBase);
        for (int b = 0; b < kPadButtons; ++b)
            if (mask >> b & 1u) append_part(buffer, size, kPadButtonNames[b]);
    }
    return buffer;
}

int host_keymap_bindings(u32 action, HostKeyBinding out[HOST_KEYMAP_MAX_BINDINGS]) {
    if (action >= kActions) return 0;
    const ActionBindings& a = s_actions[action];
    // Entries of out from the returned count on are left as they were.
    if (out)
        for (int i = 0; i < a.count; ++i) out[i] = a.bindings[i];
    return a.count;
}

}  // extern "C"
