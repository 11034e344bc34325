// The launcher's binding files (keybinds.ini in its three grammars,
// input.ini, input.cfg, runtime_prefs.ini, settings.ini and the hotkey
// file): each store loads the bytes as its file and writes it back once. A
// store may read anything as unbound; nothing else may happen.
#include "fuzz_target.h"
#include "launcher/binding_stores.h"

// Every store gets the untouched input first and a single set or save afterwards, so the writer
// runs on whatever state the parser built from malformed bytes. The return values are ignored,
// because rejecting the input is a valid result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string kb = fuzz::write_scratch("keybinds.ini", data, size);
    vui_psx_binds_init(kb.c_str());
    vui_psx_binds_set(kb.c_str(), 0, 6, 14);
    // The set call above writes its binding back to keybinds.ini, so the raw input is restored
    // before the next grammar reads it. Without this the next parser would see another store's
    // output instead of the fuzzed bytes. kb is reused, which relies on the same scratch name
    // giving the same path.
    fuzz::write_scratch("keybinds.ini", data, size);
    vui_nes_binds_init(kb.c_str());
    vui_nes_binds_set(kb.c_str(), 1, 3, 7);
    fuzz::write_scratch("keybinds.ini", data, size);
    tessui_keybinds_init(kb.c_str());
    tessui_keybinds_save();

    const std::string ini = fuzz::write_scratch("input.ini", data, size);
    vui_psx_pad_binds_init(ini.c_str());
    vui_psx_pad_binds_set(ini.c_str(), "03000000fuzz", 6, 1, 0, 0);
    char text[64];
    // Nothing reads text afterwards, so one buffer is passed for both text arguments.
    vui_psx_pad_binds_known_at(ini.c_str(), 0, text, sizeof text, text, sizeof text);

    const std::string cfg = fuzz::write_scratch("input.cfg", data, size);
    vui_n64_binds_init(cfg.c_str());
    vui_n64_binds_set(cfg.c_str(), 1, 2, 1, 3, 5);
    const std::string prefs = fuzz::write_scratch("runtime_prefs.ini", data, size);
    vui_gb_binds_init(prefs.c_str());
    vui_gb_binds_set(prefs.c_str(), 3, 9);
    const std::string settings = fuzz::write_scratch("settings.ini", data, size);
    vui_genesis_binds_init(settings.c_str());
    vui_genesis_binds_set_pad(settings.c_str(), 1, 4, 2, 3, -1);

    const std::string hotkeys = fuzz::write_scratch("config.ini", data, size);
    char order[SNES_PAD_TOKENS][48];
    snes_gamepad_read_config_order(hotkeys.c_str(), 1, order);
    // The order just read goes straight back to the same file, and the key write below then edits
    // that rewritten file, not the raw input.
    snes_gamepad_write_config_order(hotkeys.c_str(), 1, order);
    launcher_ini_kv_write(hotkeys.c_str(), "KeyMap", "Turbo", "Tab");
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    sink("psx.ini", fuzz::bytes_of("[player1]\ncross = X, Mouse1\ntriangle = A\n[player2]\r\nCROSS = K\r\n"));
    sink("nes.ini", fuzz::bytes_of("[player1]\na = Z\n[zapper]\nmouse = yes\n[camera]\nzoom_in = Q\n"));
    // Awkward cases on purpose: two directions share dpdown, and the section names differ in case.
    sink("input.ini", fuzz::bytes_of("[controller]\nenabled = true\n[gamepads]\nabc = Pad\n[mapping]\nup = dpdown\n"
                                     "down = dpdown\n[Mapping.ABC]\ndeadzone = 150\nname_custom = 1\ncross = a, b\n"));
    sink("n64.cfg", fuzz::bytes_of("kb.A.0=key:4\npad.Z.1=axis+:5\nkb..0=key:1\npad.A.9=none\n"));
    sink("prefs.ini", fuzz::bytes_of("volume=3\nkeyboard.a.0=key:4\nkeyboard.b.0=none\n"));
    // The second section header has no closing bracket, and its button binding has no number.
    sink("genesis.ini", fuzz::bytes_of("[input.p1]\nkey.Up = 5\npad.A = axis:3:-\n[input.p2\npad.B = button:\n"));
    sink("config.ini", fuzz::bytes_of("[KeyMap]\n# Turbo = Tab\n[GamepadMap]\nControls = A,B,,,,,,,,,,,,,,X # c\n"));
}
