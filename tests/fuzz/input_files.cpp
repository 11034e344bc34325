// The runtime's own readers of the input files beside the executable: the
// input is read as input.ini and keybinds.ini (the gamepad maps and the
// keyboard bindings, as start-up loads them) and as config.ini (the hotkey
// map). A binding that changes must come from a line that names it; the
// keyboard bindings, written back, must read again as they were.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_target.h"
#include "hostinput/controller_map_cpp.h"
#include "hostinput/host_keymap.h"
#include "hostinput/keybinds.h"

namespace {

constexpr char kTarget[] = "input_files";

constexpr int kPlayers = PSX_KEYBINDS_PLAYERS, kRows = PSX_KEYBINDS_BUTTONS;

// Holds nothing but i32 arrays, so there is no padding and comparing the raw bytes compares the
// bindings.
struct KeyTables {
    i32 primary[kPlayers][kRows];
    i32 alternate[kPlayers][kRows];
    bool operator==(const KeyTables& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

struct HotkeyTables {
    HostKeyBinding bindings[HOST_KEYMAP_ACTION_COUNT][HOST_KEYMAP_MAX_BINDINGS];
    int count[HOST_KEYMAP_ACTION_COUNT];
};

// Indexed by action number. The order has to follow the keymap's numbering, because check_hotkeys
// looks for the name at index a when action a changed.
constexpr const char* kActionNames[HOST_KEYMAP_ACTION_COUNT] = {"Fullscreen",  "Turbo",  "VolumeUp",      "VolumeDown",
                                                                "DisplayPerf", "Rewind", "SaveStateMenu", "Scanlines"};

// The keybinds calls count players from 1 and the tables from 0, so row p holds player p + 1.
KeyTables key_tables() {
    KeyTables t;
    for (int p = 0; p < kPlayers; ++p)
        for (int r = 0; r < kRows; ++r) {
            t.primary[p][r] = psx_keybinds_get_button(p + 1, r);
            t.alternate[p][r] = psx_keybinds_get_button_alt(p + 1, r);
        }
    return t;
}

void reset_keys() {
    for (int p = 1; p <= kPlayers; ++p) psx_keybinds_reset_player(p);
}

HotkeyTables hotkey_tables() {
    HotkeyTables t;
    // Slots beyond an action's count may stay unwritten. check_hotkeys compares whole rows, so
    // leftover bytes there would look like a changed binding.
    std::memset(&t, 0, sizeof t);
    for (u32 a = 0; a < HOST_KEYMAP_ACTION_COUNT; ++a) {
        t.count[a] = host_keymap_bindings(a, t.bindings[a]);
        if (t.count[a] < 0 || t.count[a] > HOST_KEYMAP_MAX_BINDINGS)
            fuzz::finding(kTarget, "a binding count out of range");
    }
    return t;
}

// Expects the input's bindings to be loaded already and defaults to have been taken before that
// load. It then saves, resets and reloads them, so it leaves the reloaded bindings in place.
void check_keybinds(const std::string& text, const std::string& dir, const KeyTables& defaults) {
    const KeyTables loaded = key_tables();
    for (int p = 0; p < kPlayers; ++p)
        for (int r = 0; r < kRows; ++r) {
            // Primary and alternate key are judged together, since a single line such as "cross =
            // X, Mouse1" lists both.
            const bool changed =
                loaded.primary[p][r] != defaults.primary[p][r] || loaded.alternate[p][r] != defaults.alternate[p][r];
            // The line may stand in any section, as the whole text is searched. The newline among
            // the blanks cannot join two lines, because has_key_line still wants key and "="
            // before the line's end.
            if (changed && !fuzz::has_key_line(text, psx_keybinds_button_name(r), " \t\n\v\f\r", true))
                fuzz::finding(kTarget,
                              std::string("a key binding set by no line of its own: ") + psx_keybinds_button_name(r));
        }
    if (!psx_keybinds_save())
        fuzz::finding(kTarget, std::string("the keyboard bindings cannot be written: ") + dir.c_str());
    // Without this reset the comparison below could pass on values still in memory, even if the
    // file had lost them.
    reset_keys();
    psx_keybinds_init(dir.c_str());
    if (!(key_tables() == loaded))
        fuzz::finding(kTarget, "the keyboard bindings changed on their way through the file");
}

void check_hotkeys(const std::string& text, const HotkeyTables& defaults) {
    const HotkeyTables loaded = hotkey_tables();
    for (u32 a = 0; a < HOST_KEYMAP_ACTION_COUNT; ++a) {
        // The count alone is not enough: one key replaced by another leaves it at the same number,
        // and only the row comparison shows that.
        const bool changed = loaded.count[a] != defaults.count[a] ||
                             std::memcmp(loaded.bindings[a], defaults.bindings[a], sizeof loaded.bindings[a]) != 0;
        if (changed && !fuzz::has_key_line(text, kActionNames[a], " \t\r", true))
            fuzz::finding(kTarget, std::string("a hotkey set by no line of its own: ") + kActionNames[a]);
        // The small buffer makes the label function work against a tight size. The text it gives
        // is not looked at.
        char label[8];
        host_keymap_label(a, label, sizeof label);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string dir = fuzz::scratch_dir() + "/";
    // Bindings are process-wide and survive from the previous input, so they go back to their
    // defaults before the reference tables are taken.
    reset_keys();
    const KeyTables key_defaults = key_tables();
    fuzz::write_scratch("input.ini", data, size);
    fuzz::write_scratch("keybinds.ini", data, size);
    load_input_ini(fuzz::scratch_dir());
    // Runs the lookup for one controller on the maps just loaded. Its result is not checked.
    controller_map_for_guid("03000000fuzz");
    check_keybinds(text, dir, key_defaults);

    // The tables after a load without a path are the reference for check_hotkeys, so they must be
    // taken before config.ini is loaded.
    host_keymap_load(nullptr);
    const HotkeyTables hotkey_defaults = hotkey_tables();
    const std::string config = fuzz::write_scratch("config.ini", data, size);
    host_keymap_load(config.c_str());
    check_hotkeys(text, hotkey_defaults);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    // Next to plain bindings this has mixed line endings, a section header without its closing
    // bracket and "=" as a value.
    sink("keybinds.ini", fuzz::bytes_of("# comment\n[player1]\ncross     = X, Mouse1\nCIRCLE = lshift\n"
                                        "ls_up = Keypad 8\n[player2]\r\nup = None\r\ntriangle = rmb , Tab\r\n"
                                        "[player9]\nstart = Return\n[player3\nselect = =\n"));
    // The [controller] section comes twice with opposite values for enabled, and one mapping
    // section has an empty name.
    sink("input.ini", fuzz::bytes_of("[controller]\nenabled = yes\ndeadzone = 99999\n[mapping]\ncross = a, b ; both\n"
                                     "l2 = lefttrigger+, righttrigger/+\n[Mapping.0300ABCD]\nup = dpdown\n"
                                     "[mapping.]\nstart = back\n[controller]\nenabled = off\n"));
    // Turbo appears under two sections, and VolumeUp lists six keys. The last line starts with
    // ';', so has_key_line does not count it as naming Rewind.
    sink("config.ini", fuzz::bytes_of("[General]\nTurbo = F1\n[KeyMap]\n  Turbo = Ctrl+Shift+Tab, F9,none\n"
                                      "Fullscreen=alt+ALT+Return\nRewind = (unbound)\nScanlines = Nope\n"
                                      "VolumeUp = A,B,C,D,E,F\n; Rewind = F2\n"));
}
