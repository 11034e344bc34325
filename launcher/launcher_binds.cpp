// The bindings glue: chooses the store of the active system profile, keeps
// the model's label rows in step with it, routes rebinds and resets to it,
// and keeps the hotkey rows of the hotkey file.
//
// Labels are always read back from the store after a change, so a binding
// that could not be saved is never shown.
#include "launcher/launcher_binds.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binding_stores.h"
#include "launcher/binds_ini_cpp.h"
#include "launcher/launcher_binds_cpp.h"

namespace {

// Two file paths, set when the bindings are loaded, and the model's profile id steer the code
// here. The id picks a store: PSX, N64, NES, Genesis and Game Boy have their own, and other
// profiles share the generic keyboard store. A change goes to the store first and then comes back
// through the label reload, so loading has to come before edits for them to reach the right files.
// Players are numbered from 1 in calls but from 0 in the model's arrays and most store calls.
std::string g_launcher_config_path;
std::string g_launcher_keybinds_path;

// Shares its index with kHotkeyDefault and the model's hotkey_labels, so the lists must keep the
// same order: entry 14 is Rewind here and F8 there.
const char* const kHotkeyKey[LAUNCHER_HOTKEYS] = {
    "Fullscreen", "Reset",          "Pause",         "PauseDimmed",  "Turbo",      "WindowBigger",
    "WindowSmaller", "VolumeUp",    "VolumeDown",    "DisplayPerf",  "ToggleRenderer", "SolarBrighter",
    "SolarDimmer", "SolarLive",     "Rewind",        "SaveStateMenu"};
const char* const kHotkeyDefault[LAUNCHER_HOTKEYS] = {"Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "",
                                                      "Keypad +",   "Keypad -", "F",     "R", "", "", "", "F8", "F7"};

// Maps a row on screen to a button index in the generic store, whose order differs. Row 0 is
// button 8, "up", and row 4 is button 0, "a".
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// The same mapping without x and y: row 6 goes to button 4, "l", where the longer table has button
// 2.
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

bool has_id(const LauncherModel* m, const char* id) { return lbinds::profile_id(m) == id; }
bool is_n64_profile(const LauncherModel* m) { return has_id(m, "n64"); }
bool is_gb_profile(const LauncherModel* m) { return has_id(m, "gb") || has_id(m, "gbc"); }
bool is_snes_profile(const LauncherModel* m) { return has_id(m, "snes"); }
bool is_nes(const LauncherModel* m) { return has_id(m, "nes"); }
bool is_genesis(const LauncherModel* m) { return has_id(m, "genesis"); }

// The returned pointer may point into the global string, so it must not be kept across another
// launcher_binds_load.
const char* store_path(const char* fallback) {
    return g_launcher_keybinds_path.empty() ? fallback : g_launcher_keybinds_path.c_str();
}
const char* hotkey_path() { return g_launcher_config_path.empty() ? "config.ini" : g_launcher_config_path.c_str(); }

// Returns the row table and stores its length in count. Profiles other than "gba" get the 12-row
// table, including ones with no id.
const int* active_kb_index(const LauncherModel* m, int* count) {
    if (has_id(m, "gba")) return *count = 10, kGbaKbIndex;
    return *count = 12, kKbIndexSnes;
}

std::string scancode_label(i32 code) {
    const std::string n = binds::key_name(code, true);
    return n.empty() ? "(unbound)" : n;
}

// Kind 2 is an axis and kind 1 a button; other kinds read as unbound. A sign of 0 counts as
// positive, so an axis without a name and with sign 0 becomes "axis+".
std::string genesis_pad_label(i32 kind, i32 code, i32 sign) {
    if (kind == 2) {
        const std::string axis = binds::pad_axis_name(code);
        return (axis.empty() ? "axis" : axis) + (sign < 0 ? "-" : "+");
    }
    if (kind == 1) {
        const std::string b = binds::pad_button_name(code);
        return b.empty() ? "(unbound)" : b;
    }
    return "(unbound)";
}

// The N64 device a seat edits: the pad device for a gamepad seat.
int n64_device(const LauncherModel* m, int player) { return m->settings.seat_source[player - 1] == 2 ? 1 : 0; }

// Guards the model's per-player arrays and also rules out a null model or profile. Most stores
// hold fewer than 8 players, so callers still need their own upper limit.
bool valid_player(const LauncherModel* m, i32 player) { return m && m->profile && player >= 1 && player <= 8; }

void read_hotkeys(LauncherModel* m) {
    // Defaults go in first, so a missing file, or a hotkey the file does not mention, still has a
    // label.
    for (int i = 0; i < LAUNCHER_HOTKEYS; ++i) lbinds::copy_label(m->hotkey_labels[i], kHotkeyDefault[i]);
    std::string text;
    if (!binds::read_whole(hotkey_path(), &text)) return;
    bool in_keymap = false;
    for (const std::string& raw : binds::split_lines(text, false)) {
        std::string line = binds::ltrim_blanks(raw);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // "[KeyMap]" has its bracket at 7, so 6 characters are taken from position 1.
            const std::string name = line.substr(1, line.find(']') - 1);
            in_keymap = binds::ieq(name, "KeyMap");
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        std::string value = binds::ltrim_blanks(line.substr(eq + 1));
        // Drops a trailing remark before the blanks are trimmed: "F8 # back" becomes "F8 " and
        // then "F8".
        value = value.substr(0, value.find('#'));
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        for (int i = 0; i < LAUNCHER_HOTKEYS; ++i)
            if (binds::ieq(key, kHotkeyKey[i])) lbinds::copy_label(m->hotkey_labels[i], value);
    }
}

}  // namespace

namespace lbinds {

// Gives an empty string when the model, its profile or the id is null, so the profile tests can be
// called without checks of their own.
std::string profile_id(const LauncherModel* m) { return m && m->profile && m->profile->id ? m->profile->id : ""; }
bool is_psx(const LauncherModel* m) { return profile_id(m) == "psx"; }
const char* psx_kb_path() { return store_path("keybinds.ini"); }

// The target must hold LAUNCHER_LABEL_SIZE bytes; longer text is cut to fit and still terminated.
void copy_label(char* out, const std::string& text) { std::snprintf(out, LAUNCHER_LABEL_SIZE, "%s", text.c_str()); }

// Fills one player's label rows from the active store. Setters call it after a write, so it must
// read the store and not the value just asked for.
void reload_player_display(LauncherModel* m, int n) {
    if (!valid_player(m, n)) return;
    const int i = n - 1;
    if (is_psx(m)) {
        for (int r = 0; r < VUI_PSX_ROWS; ++r) {
            // Seats past the store's last player are shown with code 0 instead of being looked up,
            // which would index beyond its players.
            const bool stored = n <= VUI_PSX_PLAYERS;
            copy_label(m->key_labels[i][r], scancode_label(stored ? vui_psx_binds_get_slot(psx_kb_path(), i, r, 0) : 0));
            copy_label(m->alt_key_labels[i][r],
                       scancode_label(stored ? vui_psx_binds_get_slot(psx_kb_path(), i, r, 1) : 0));
            // Pad bindings are found by the seat's pad GUID, not by player number, so two seats
            // with the same GUID show the same bindings.
            vui_psx_pad_binds_label(psx_input_ini_path(), m->settings.seat_guid[i], r, m->pad_labels[i][r], 32);
        }
    } else if (is_nes(m)) {
        for (int r = 0; r < 8; ++r)
            copy_label(m->key_labels[i][r], scancode_label(n <= 2 ? vui_nes_binds_get(store_path("keybinds.ini"), i, r) : 0));
    } else if (is_genesis(m)) {
        for (int r = 0; r < 12; ++r) {
            // Kind 0 is what players 3 to 8 keep, since the store is not asked for them, and it
            // turns into "(unbound)" below.
            i32 kind = 0, code = 0, sign = 0;
            if (n <= 2) vui_genesis_binds_get_pad(store_path("settings.ini"), i, r, &kind, &code, &sign);
            copy_label(m->key_labels[i][r],
                       scancode_label(n <= 2 ? vui_genesis_binds_get_key(store_path("settings.ini"), i, r) : 0));
            copy_label(m->pad_labels[i][r], genesis_pad_label(kind, code, sign));
        }
    } else if (is_gb_profile(m)) {
        if (n != 1) return;
        for (int r = 0; r < 8; ++r)
            copy_label(m->key_labels[0][r], scancode_label(vui_gb_binds_get(store_path("runtime_prefs.ini"), r)));
    } else if (is_n64_profile(m)) {
        // Bindings belong to a device, not a player: source 2 reads device 1 and other sources
        // device 0. Seats on the same device therefore show the same rows.
        const int device = n64_device(m, n);
        for (int r = 0; r < 18; ++r) {
            i32 kind = 0, value = -1;
            char label[64];
            vui_n64_binds_get(store_path("input.cfg"), device, r, 0, &kind, &value);
            vui_n64_binds_label(kind, value, label, sizeof label);
            copy_label(m->key_labels[i][r], label);
            vui_n64_binds_get(store_path("input.cfg"), device, r, 1, &kind, &value);
            vui_n64_binds_label(kind, value, label, sizeof label);
            copy_label(m->alt_key_labels[i][r], label);
        }
    } else {
        if (n > 2) return;
        int count = 0;
        const int* index = active_kb_index(m, &count);
        for (int r = 0; r < count; ++r) copy_label(m->key_labels[i][r], scancode_label(tessui_keybinds_get_button(n, index[r])));
        if (is_snes_profile(m)) {
            char rows[SNES_PAD_TOKENS][48];
            // SNES pad controls live in the hotkey file, not in the keyboard store, hence the
            // different path.
            snes_gamepad_read_controls(hotkey_path(), i, rows);
            for (int r = 0; r < SNES_PAD_TOKENS; ++r) {
                char label[32];
                snes_gamepad_label(rows[r], label);
                copy_label(m->pad_labels[i][r], label);
            }
        }
    }
}

}  // namespace lbinds

using namespace lbinds;

extern "C" {

// Places input.ini beside the PSX keyboard file: "saves/keybinds.ini" gives "saves/input.ini", and
// a path without a forward slash gives plain "input.ini". The result is a static buffer that the
// next call overwrites.
const char* psx_input_ini_path(void) {
    static char path[1024];
    const std::string kb = psx_kb_path();
    const size_t slash = kb.rfind('/');
    if (slash == std::string::npos) {
        std::snprintf(path, sizeof path, "input.ini");
    } else {
        const std::string dir = binds::cut(kb.substr(0, slash + 1), 1023);
        std::snprintf(path, sizeof path, "%s%s", dir.c_str(), "input.ini");
    }
    return path;
}

void launcher_binds_load(LauncherModel* m, const char* hotkey, const char* keybinds) {
    // The paths are stored before the model check because calls without a model, such as the
    // zapper setter, need them too. Null becomes empty, which selects the default file names.
    g_launcher_config_path = hotkey ? hotkey : "";
    g_launcher_keybinds_path = keybinds ? keybinds : "";
    if (!m) return;
    if (is_psx(m)) {
        vui_psx_binds_init(psx_kb_path());
        vui_psx_pad_binds_init(psx_input_ini_path());
        launcher_binds_hydrate_psx_pad_names(m);
    } else if (is_n64_profile(m)) {
        vui_n64_binds_init(store_path("input.cfg"));
    } else if (is_nes(m)) {
        vui_nes_binds_init(store_path("keybinds.ini"));
        vui_nes_zapper_get(store_path("keybinds.ini"), &m->zapper_mouse, &m->zapper_crosshair);
    } else if (is_genesis(m)) {
        vui_genesis_binds_init(store_path("settings.ini"));
    } else if (is_gb_profile(m)) {
        vui_gb_binds_init(store_path("runtime_prefs.ini"));
    } else {
        // The generic store picks its own path beside the executable; the keybinds path given here
        // does not reach it.
        tessui_keybinds_init(nullptr);
    }
    // Labels can be read only now that the store has been opened.
    launcher_binds_refresh(m);
    launcher_binds_refresh_camera(m);
    read_hotkeys(m);
}

void launcher_binds_refresh(LauncherModel* m) {
    for (int n = 1; n <= 8; ++n) reload_player_display(m, n);
}

void launcher_binds_refresh_camera(LauncherModel* m) {
    if (!m || !is_nes(m)) return;
    for (int a = 0; a < LAUNCHER_CAMERA_ACTIONS; ++a)
        copy_label(m->camera_labels[a], scancode_label(vui_nes_camera_bind_get(store_path("keybinds.ini"), a)));
}

// Binds a key to a row's first slot. N64 and PSX have setters of their own, taken before the
// two-player limit because they accept higher seats.
void launcher_binds_set_button(LauncherModel* m, i32 n, i32 row, i32 code) {
    if (!valid_player(m, n)) return;
    if (is_n64_profile(m)) return launcher_binds_set_field(m, n, row, 0, 1, code);
    if (is_psx(m)) return launcher_binds_set_button_slot(m, n, row, 0, code);
    if (n > 2) return;
    if (is_nes(m)) {
        if (row < 0 || row > 7) return;
        vui_nes_binds_set(store_path("keybinds.ini"), n - 1, row, code);
    } else if (is_genesis(m)) {
        if (row < 0 || row > 11) return;
        vui_genesis_binds_set_key(store_path("settings.ini"), n - 1, row, code);
    } else if (is_gb_profile(m)) {
        if (n != 1 || row < 0 || row > 7) return;
        vui_gb_binds_set(store_path("runtime_prefs.ini"), row, code);
    } else {
        int count = 0;
        const int* index = active_kb_index(m, &count);
        if (row < 0 || row >= count) return;
        // The generic store changes in memory before it is saved. If the save fails, the old code
        // is put back, or the reload below would show a binding that is not in the file.
        const i32 old = tessui_keybinds_get_button(n, index[row]);
        tessui_keybinds_set_button(n, index[row], code);
        if (!tessui_keybinds_save()) tessui_keybinds_set_button(n, index[row], old);
    }
    reload_player_display(m, n);
}

void launcher_binds_set_button_slot(LauncherModel* m, i32 n, i32 row, i32 slot, i32 code) {
    if (!valid_player(m, n) || !is_psx(m) || row < 0 || row >= VUI_PSX_ROWS) return;
    // Players 6..8 have no keyboard bindings in the file: nothing to save.
    if (n <= VUI_PSX_PLAYERS) vui_psx_binds_set_slot(psx_kb_path(), n - 1, row, slot, code);
    reload_player_display(m, n);
}

void launcher_binds_set_field(LauncherModel* m, i32 n, i32 input, i32 slot, i32 kind, i32 value) {
    if (!valid_player(m, n) || !is_n64_profile(m) || input < 0 || input >= 18) return;
    vui_n64_binds_set(store_path("input.cfg"), n64_device(m, n), input, slot, kind, value);
    // Other seats may use the same device, so the whole set of players is reloaded, not just n.
    launcher_binds_refresh(m);
}

// Binds a pad button or axis for PSX, SNES and Genesis; under other profiles the call does
// nothing.
void launcher_binds_set_pad_button(LauncherModel* m, i32 n, i32 row, i32 kind, i32 code, i32 sign) {
    if (!valid_player(m, n)) return;
    const int i = n - 1;
    if (is_psx(m)) {
        const char* guid = m->settings.seat_guid[i];
        // Without a GUID there is no pad to file the binding under, so the request is dropped.
        if (row < 0 || row >= VUI_PSX_ROWS || !guid[0]) return;
        if (vui_psx_pad_binds_set(psx_input_ini_path(), guid, row, kind, code, sign))
            vui_psx_pad_binds_remember(psx_input_ini_path(), guid, m->seat_pad_name[i], -1);
        vui_psx_pad_binds_label(psx_input_ini_path(), guid, row, m->pad_labels[i][row], 32);
    } else if (is_snes_profile(m)) {
        if (n > 2 || row < 0 || row >= SNES_PAD_TOKENS) return;
        // Indexed by SDL's game controller button code, so the order must stay: 0 is A, 9 the left
        // shoulder and 14 the d-pad's right.
        static const char* const kTokens[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                                "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
        std::string token;
        if (kind == 1 && code >= 0 && code <= 14) token = kTokens[code];
        // Axes 4 and 5 are SDL's triggers, the only axes with a token here. A stick axis, or a
        // negative sign, leaves the token empty and the binding unchanged.
        if (kind == 2 && sign >= 0 && code == 4) token = "L2";
        if (kind == 2 && sign >= 0 && code == 5) token = "R2";
        if (token.empty()) return;
        char order[SNES_PAD_TOKENS][48];
        // The config keeps a player's controls as one list in its own order. The list is read
        // whole, the entry for this row is replaced at its translated position, and the list is
        // written back so the other buttons survive.
        snes_gamepad_read_config_order(hotkey_path(), i, order);
        std::snprintf(order[snes_gamepad_ui_position(row)], 48, "%s", token.c_str());
        snes_gamepad_write_config_order(hotkey_path(), i, order);
        reload_player_display(m, n);
    } else if (is_genesis(m)) {
        if (n > 2 || row < 0 || row > 11) return;
        vui_genesis_binds_set_pad(store_path("settings.ini"), i, row, kind, code, sign);
        reload_player_display(m, n);
    }
}

void launcher_binds_reset_player(LauncherModel* m, i32 n) {
    if (!valid_player(m, n)) return;
    const int i = n - 1;
    if (is_n64_profile(m)) {
        // Resets the device the seat uses, which affects other seats on that device, so all
        // players are refreshed.
        vui_n64_binds_reset_device(store_path("input.cfg"), n64_device(m, n));
        return launcher_binds_refresh(m);
    }
    if (is_psx(m)) {
        // A seat with a pad resets that pad's bindings and leaves its keyboard bindings alone; the
        // keyboard is reset only when the seat has no GUID.
        if (m->settings.seat_guid[i][0])
            vui_psx_pad_binds_reset(psx_input_ini_path(), m->settings.seat_guid[i]);
        else if (n <= VUI_PSX_PLAYERS)
            vui_psx_binds_reset(psx_kb_path(), i);
        return reload_player_display(m, n);
    }
    if (n > 2) return;
    if (is_nes(m)) {
        vui_nes_binds_reset(store_path("keybinds.ini"), i);
    } else if (is_genesis(m)) {
        vui_genesis_binds_reset(store_path("settings.ini"), i);
    } else if (is_gb_profile(m)) {
        if (n == 1) vui_gb_binds_reset(store_path("runtime_prefs.ini"));
    } else {
        // Keeps the player's 16 codes, the generic store's full button count, so that a failed
        // save can be undone in memory.
        i32 old[16];
        for (int b = 0; b < 16; ++b) old[b] = tessui_keybinds_get_button(n, b);
        tessui_keybinds_reset_player(n);
        if (!tessui_keybinds_save())
            for (int b = 0; b < 16; ++b) tessui_keybinds_set_button(n, b, old[b]);
        // The pad controls are in another file, so they are reset whether or not the keyboard save
        // worked.
        if (is_snes_profile(m)) snes_gamepad_reset_player(hotkey_path(), i);
    }
    reload_player_display(m, n);
}

// Returns 1 when an N64 seat plays with a gamepad, the same source test that makes n64_device
// choose the pad.
i32 launcher_binds_wants_pad_capture(const LauncherModel* m, i32 n) {
    return valid_player(m, n) && is_n64_profile(m) && m->settings.seat_source[n - 1] == 2 ? 1 : 0;
}

// Takes no model, so the model's zapper_mouse and zapper_crosshair stay as they are; a caller
// showing them has to update them itself.
void launcher_binds_set_zapper(i32 mouse, i32 crosshair) {
    vui_nes_zapper_set(store_path("keybinds.ini"), mouse, crosshair);
}

void launcher_binds_set_camera(LauncherModel* m, i32 action, i32 code) {
    if (!m || !is_nes(m) || action < 0 || action >= LAUNCHER_CAMERA_ACTIONS) return;
    vui_nes_camera_bind_set(store_path("keybinds.ini"), action, code);
    // Reads the code back instead of using the argument, so a write that did not take leaves the
    // stored binding on show.
    copy_label(m->camera_labels[action], scancode_label(vui_nes_camera_bind_get(store_path("keybinds.ini"), action)));
}

void launcher_binds_reset_camera(LauncherModel* m) {
    if (!m || !is_nes(m)) return;
    vui_nes_camera_bind_reset(store_path("keybinds.ini"));
    launcher_binds_refresh_camera(m);
}

// Writes the hotkey as text, such as "Ctrl+R" for the R key with modifier 0x0040. Keycode 0, or a
// key SDL has no name for, writes an empty value, which unbinds it.
void launcher_binds_set_hotkey(LauncherModel* m, i32 index, i32 keycode, u32 modifiers) {
    if (!m || index < 0 || index >= LAUNCHER_HOTKEYS) return;
    std::string text;
    if (keycode != 0) {
        const char* name = SDL_GetKeyName((SDL_Keycode)keycode);
        if (name && name[0]) {
            // SDL modifier masks that cover the left and right key of each pair. The prefixes are
            // added in a fixed order, so Shift and Ctrl together give "Ctrl+Shift+".
            if (modifiers & 0x00C0) text += "Ctrl+";
            if (modifiers & 0x0300) text += "Alt+";
            if (modifiers & 0x0003) text += "Shift+";
            text = binds::cut(text + name, 63);
        }
    }
    // On a failed write the label keeps its old text, matching what the file still holds.
    if (!launcher_ini_kv_write(hotkey_path(), "KeyMap", kHotkeyKey[index], text.c_str())) return;
    copy_label(m->hotkey_labels[index], text.empty() ? "(unbound)" : text);
}

}  // extern "C"
