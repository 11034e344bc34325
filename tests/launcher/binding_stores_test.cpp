// The per-console binding stores on file fixtures: load, heal and rewrite
// rules, foreign lines kept, limits, CR LF files, failed writes, and the
// runtime reading what this console's stores wrote.
#include "launcher/binding_stores.h"

#include "hostinput/controller_map_cpp.h"
#include "hostinput/keybinds.h"
#include "launcher_test_support.h"

namespace {

struct StoreTest : ::testing::Test {
    TempDir dir;
    std::string path(const char* name) { return dir / name; }
};

// ---- this console's keyboard store -------------------------------------------

constexpr int kUp = 0, kTriangle = 4, kCross = 6, kStart = 14;

// The store counts players from 0 while the section names count from 1, so index 1 below is
// [player2]. Bound values are SDL scancodes, with mouse buttons as 512 plus the button number.
TEST_F(StoreTest, PsxKeyboardLoadRules) {
    const std::string p = path("keybinds.ini");
    // Only rows the other grammars share: not this console's file; defaults,
    // rewritten with all five players.
    write_bytes(p, "[player1]\nup = W\n");
    vui_psx_binds_init(p.c_str());
    EXPECT_EQ(vui_psx_binds_get(p.c_str(), 0, kUp), 82);
    const std::string rewritten = read_bytes(p);
    EXPECT_NE(rewritten.find("[player5]"), std::string::npos);
    EXPECT_NE(rewritten.find("cross     = X\n"), std::string::npos);

    // A player2 cross with an alternate: exactly that, others default, no rewrite.
    const std::string two = "[player2]\r\nCROSS = K, L\r\n[player6]\ncross = J\n[player0]\ncross = J\n";
    write_bytes(p, two);
    vui_psx_binds_init(p.c_str());
    EXPECT_EQ(vui_psx_binds_get(p.c_str(), 1, kCross), 14);
    EXPECT_EQ(vui_psx_binds_get_slot(p.c_str(), 1, kCross, 1), 15);
    EXPECT_EQ(vui_psx_binds_get(p.c_str(), 1, kUp), 82);  // all other primaries 0 -> defaults
    // [player0] and [player6] lie outside the five players. Their J, 13, must not land on a
    // neighbour, so player 1 still has X, 27.
    EXPECT_EQ(vui_psx_binds_get(p.c_str(), 0, kCross), 27);
    EXPECT_EQ(read_bytes(p), two);

    // Names: SDL's first, then the aliases; a later line without a comma
    // clears the alternate; a long line is read in pieces.
    write_bytes(p, "[player1]\ncross = Return, Z\ncross = enter\ntriangle = Mouse3\nsquare = mmb\nstart = return\n" +
                       std::string(300, ' ') + "circle = Q\n");
    vui_psx_binds_init(p.c_str());
    EXPECT_EQ(vui_psx_binds_get(p.c_str(), 0, kCross), 40);
    EXPECT_EQ(vui_psx_binds_get_slot(p.c_str(), 0, kCross, 1), 0);
    EXPECT_EQ(vui_psx_binds_get(p.c_str(), 0, kTriangle), 515);
    EXPECT_EQ(vui_psx_binds_get(p.c_str(), 0, 7), 514);
    EXPECT_EQ(vui_psx_binds_get(p.c_str(), 0, kStart), 40);
    // Index 5 is circle. Its name comes only after 300 blanks on the same line, and the row still
    // binds Q, 20.
    EXPECT_EQ(vui_psx_binds_get(p.c_str(), 0, 5), 20);
}

TEST_F(StoreTest, PsxKeyboardWritesNamesAndAlternates) {
    const std::string p = path("keybinds.ini");
    vui_psx_binds_init(p.c_str());
    EXPECT_EQ(vui_psx_binds_set_slot(p.c_str(), 0, kCross, 1, 513), 1);
    // The set succeeds although the code has no name to write. The file then says None, so the
    // code itself cannot come back from a later load.
    EXPECT_EQ(vui_psx_binds_set(p.c_str(), 0, kTriangle, 500), 1);  // no SDL name
    const std::string text = read_bytes(p);
    EXPECT_NE(text.find("cross     = X, Mouse1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("triangle  = None\n"), std::string::npos) << text;
    // rfind with position 0 can match only at the very start, so this checks how the file begins.
    EXPECT_EQ(text.rfind("# Quorvane Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_EQ(vui_psx_binds_set(p.c_str(), 5, 0, 4), 0);  // player out of range
    EXPECT_EQ(vui_psx_binds_reset(p.c_str(), 0), 1);
    EXPECT_EQ(vui_psx_binds_get_slot(p.c_str(), 0, kCross, 1), 0);
}

TEST_F(StoreTest, PsxKeyboardKeepsAnotherGrammarsLines) {
    const std::string p = path("keybinds.ini");
    const std::string nes = "[player1]\na = Z\nup = Up\n[zapper]\nmouse = true\n";
    write_bytes(p, nes);
    vui_psx_binds_init(p.c_str());
    // The lone up row of the first load test was rewritten; here the a row and the [zapper]
    // section mark another grammar's file, so its bytes stay until a change is made.
    EXPECT_EQ(read_bytes(p), nes);  // not this grammar: not rewritten on load
    ASSERT_EQ(vui_psx_binds_set(p.c_str(), 0, kCross, 14), 1);
    const std::string text = read_bytes(p);
    EXPECT_NE(text.find("[zapper]\nmouse = true\n"), std::string::npos) << text;
    EXPECT_NE(text.find("a = Z\n"), std::string::npos) << text;
    EXPECT_NE(text.find("cross     = K\n"), std::string::npos) << text;
    vui_psx_binds_init(p.c_str());  // and reads back the same
    EXPECT_EQ(vui_psx_binds_get(p.c_str(), 0, kCross), 14);
}

TEST_F(StoreTest, AChangeThatCannotBeWrittenIsTakenBack) {
    const std::string p = dir / "missing-dir/keybinds.ini";
    vui_psx_binds_init(p.c_str());
    EXPECT_EQ(vui_psx_binds_set(p.c_str(), 0, kCross, 14), 0);
    // A failed set returns 0 and puts the old key back in memory: X, 27, and not the K, 14, that
    // was just asked for.
    EXPECT_EQ(vui_psx_binds_get(p.c_str(), 0, kCross), 27);
    const std::string ini = dir / "missing-dir/input.ini";
    EXPECT_EQ(vui_psx_pad_binds_set(ini.c_str(), "abc", 6, 1, 1, 0), 0);
    char label[32];
    vui_psx_pad_binds_label(ini.c_str(), "abc", 6, label, sizeof label);
    EXPECT_STREQ(label, "a");
    // Setting a row for an unknown pad creates its profile. Taking the change back must remove
    // that profile too, or the count here would be 1.
    EXPECT_EQ(vui_psx_pad_binds_known_count(ini.c_str()), 0);
}

// ---- this console's gamepad profiles ---------------------------------------------

TEST_F(StoreTest, PadProfilesLoadHealAndRewrite) {
    const std::string p = path("input.ini");
    write_bytes(p,
                "[controller]\nenabled = true\n\n[other]\nx = 1\n[mapping]\nup = dpup\n"
                "[Mapping.ABC]\ndeadzone = 150\ncross = a, b\nup = dpdown\ndown = dpdown\n"
                "[mapping.def]\ndeadzone = -5\n[mapping.ghi]\nname = Pad G\n");
    vui_psx_pad_binds_init(p.c_str());
    char label[32];
    vui_psx_pad_binds_label(p.c_str(), "abc", kCross, label, sizeof label);
    EXPECT_STREQ(label, "a");
    vui_psx_pad_binds_label(p.c_str(), "abc", kUp, label, sizeof label);
    // In the file both up and down are dpdown. The load puts up back on dpup, so the two no longer
    // share a button.
    EXPECT_STREQ(label, "dpup");  // healed
    // Dead zones are held to 0 to 100: 150 becomes 100 and -5 becomes 0. Where the file gives
    // none, as for ghi, the default is 10.
    EXPECT_EQ(vui_psx_pad_binds_deadzone(p.c_str(), "abc"), 100);
    EXPECT_EQ(vui_psx_pad_binds_deadzone(p.c_str(), "def"), 0);
    EXPECT_EQ(vui_psx_pad_binds_deadzone(p.c_str(), "ghi"), 10);
    vui_psx_pad_binds_name(p.c_str(), "ghi", label, sizeof label);
    EXPECT_STREQ(label, "Pad G");
    const std::string text = read_bytes(p);
    // Foreign lines kept in order, blank lines among them gone; stick rows gained.
    EXPECT_EQ(text.rfind("[controller]\nenabled = true\n[other]\nx = 1\n[gamepads]\nghi = Pad G\n\n[mapping]\n", 0),
              0u)
        << text;
    EXPECT_NE(text.find("[mapping.abc]\ndeadzone  = 100\nname_custom = 0\nup        = dpup\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("rs_right  = rightx+\n"), std::string::npos);
    // A second load changes nothing.
    vui_psx_pad_binds_init(p.c_str());
    // Healed rows, clamped values and the name moved to [gamepads] must read back as they were
    // written; otherwise each load would rewrite the file.
    EXPECT_EQ(read_bytes(p), text);
}

TEST_F(StoreTest, PadProfilesNamesDeadZonesAndTheGlobalMapping) {
    const std::string p = path("input.ini");
    write_bytes(p, "[mapping]\ncross = none\nls_up = lefty-\n");
    vui_psx_pad_binds_init(p.c_str());
    char label[64], guid[40];
    vui_psx_pad_binds_label(p.c_str(), "", kCross, label, sizeof label);
    EXPECT_STREQ(label, "a");  // the global row is empty: the default shows
    // Gamepad is too generic to keep as a name, so the stored name stays empty while the dead zone
    // of 30 is taken.
    ASSERT_EQ(vui_psx_pad_binds_remember(p.c_str(), "0300aaaa11112222", "Gamepad", 30), 1);
    vui_psx_pad_binds_name(p.c_str(), "0300aaaa11112222", label, sizeof label);
    EXPECT_STREQ(label, "");
    EXPECT_EQ(vui_psx_pad_binds_known_at(p.c_str(), 0, guid, sizeof guid, label, sizeof label), 1);
    // With no name stored, the list builds one from the last eight characters of the guid. The
    // literal is split because a hex escape takes every hex digit after it and would swallow the
    // 11112222.
    EXPECT_STREQ(label, "Controller \xE2\x80\xA6" "11112222");
    vui_psx_pad_binds_remember(p.c_str(), "0300aaaa11112222", "Real Pad", -1);
    // A dead zone of -1 means leave it alone, so the first call's 30 remains.
    EXPECT_EQ(vui_psx_pad_binds_deadzone(p.c_str(), "0300aaaa11112222"), 30);
    vui_psx_pad_binds_rename(p.c_str(), "0300aaaa11112222", "Mine");
    vui_psx_pad_binds_remember(p.c_str(), "0300aaaa11112222", "Other Name", -1);
    vui_psx_pad_binds_name(p.c_str(), "0300aaaa11112222", label, sizeof label);
    EXPECT_STREQ(label, "Mine");
    EXPECT_EQ(vui_psx_pad_binds_name_is_custom(p.c_str(), "0300aaaa11112222"), 1);
    // Row 1 gets kind 2, an axis, with axis 1 and direction -1, which the file's grammar spells
    // lefty-.
    EXPECT_EQ(vui_psx_pad_binds_set(p.c_str(), "0300aaaa11112222", 1, 2, 1, -1), 1);
    vui_psx_pad_binds_label(p.c_str(), "0300aaaa11112222", 1, label, sizeof label);
    EXPECT_STREQ(label, "lefty-");
    // Deleting the only named profile drops [gamepads]; with no other line
    // left the default head comes first.
    EXPECT_EQ(vui_psx_pad_binds_delete(p.c_str(), "0300aaaa11112222"), 1);
    const std::string text = read_bytes(p);
    EXPECT_EQ(text.find("\n[gamepads]\n"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("; Quorvane input mapping.", 0), 0u);
    EXPECT_NE(text.find("[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n"), std::string::npos);
}

TEST_F(StoreTest, PadProfilesHoldSixteenDevices) {
    const std::string p = path("input.ini");
    vui_psx_pad_binds_init(p.c_str());
    // Binding a row for a new guid creates its profile, so sixteen turns fill the table. The
    // seventeenth is refused with 0 and must not push out an older one.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(vui_psx_pad_binds_set(p.c_str(), ("guid" + std::to_string(i)).c_str(), kCross, 1, 3, 0), 1);
    EXPECT_EQ(vui_psx_pad_binds_set(p.c_str(), "guid16", kCross, 1, 3, 0), 0);
    EXPECT_EQ(vui_psx_pad_binds_known_count(p.c_str()), 16);
    char label[32];
    vui_psx_pad_binds_label(p.c_str(), "guid16", kCross, label, sizeof label);
    EXPECT_STREQ(label, "a");
    vui_psx_pad_binds_label(p.c_str(), "guid3", kCross, label, sizeof label);
    EXPECT_STREQ(label, "y");
}

TEST_F(StoreTest, TheRuntimeReadsWhatTheStoresWrote) {
    const std::string kb = path("keybinds.ini"), ini = path("input.ini");
    vui_psx_binds_init(kb.c_str());
    ASSERT_EQ(vui_psx_binds_set_slot(kb.c_str(), 0, kCross, 0, 14), 1);
    ASSERT_EQ(vui_psx_binds_set_slot(kb.c_str(), 0, kCross, 1, 513), 1);
    vui_psx_pad_binds_init(ini.c_str());
    ASSERT_EQ(vui_psx_pad_binds_set(ini.c_str(), "03abc", kCross, 1, 2, 0), 1);  // button x

    load_input_ini(dir.path);
    int cross = -1;
    // Finds cross by its name instead of reusing kCross, so the test does not rely on the runtime
    // and the store numbering their rows alike.
    for (int r = 0; r < psx_keybinds_button_count(); ++r)
        if (std::string(psx_keybinds_button_name(r)) == "cross") cross = r;
    ASSERT_GE(cross, 0);
    EXPECT_EQ(psx_keybinds_get_button(1, cross), 14);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, cross), 513);
    const ControllerMap& map = controller_map_for_guid("03abc");
    const PsxButtonMap* row = nullptr;
    for (const PsxButtonMap& r : map)
        if (std::string(r.key) == "cross") row = &r;
    ASSERT_NE(row, nullptr);
    // Exactly one source: the rebind replaces the default a. If it were added to it, both buttons
    // would press cross.
    ASSERT_EQ(row->sources.size(), 1u);
    EXPECT_EQ(row->sources[0].kind, kSourceButton);
    EXPECT_EQ(row->sources[0].id, 2);
}

// ---- INI key writer, SNES pad order ------------------------------------------------

TEST_F(StoreTest, IniKeyWriter) {
    const std::string p = path("config.ini");
    // Each case is a file, one write and the file expected after it. A commented-out key is
    // replaced where it stands; a new key goes after the section's last row, so the blank lines
    // before the next section stay behind it. A missing section goes at the end behind one blank
    // line, added only when there is none. A null value is written as an empty one. Names match in
    // any case, the key takes the caller's spelling, and CR LF ends become LF.
    struct Case {
        const char *before, *section, *key, *value, *after;
    } cases[] = {
        {"[KeyMap]\n# Turbo = Tab\nPause = P\n", "KeyMap", "Turbo", "F1", "[KeyMap]\nTurbo = F1\nPause = P\n"},
        {"[keymap]\nA = 1\n\n\n[Other]\nB = 2\n", "KeyMap", "C", "3", "[keymap]\nA = 1\nC = 3\n\n\n[Other]\nB = 2\n"},
        {"[Other]\nB = 2\n", "KeyMap", "C", "3", "[Other]\nB = 2\n\n[KeyMap]\nC = 3\n"},
        {"[Other]\nB = 2\n\n", "KeyMap", "C", nullptr, "[Other]\nB = 2\n\n[KeyMap]\nC = \n"},
        {"", "KeyMap", "C", "3", "[KeyMap]\nC = 3\n"},
        {"[KeyMap]\r\nturbo=Tab\r\nX = 1\r\n", "KeyMap", "Turbo", "F1", "[KeyMap]\nTurbo = F1\nX = 1\n"},
        {"[KeyMap]\n", "KeyMap", "C", "3", "[KeyMap]\nC = 3\n"},
    };
    for (const Case& c : cases) {
        write_bytes(p, c.before);
        ASSERT_EQ(launcher_ini_kv_write(p.c_str(), c.section, c.key, c.value), 1);
        EXPECT_EQ(read_bytes(p), c.after) << c.before;
    }
    fs::remove(p);
    // A missing file is created, with the same result as an empty one.
    EXPECT_EQ(launcher_ini_kv_write(p.c_str(), "S", "k", "v"), 1);
    EXPECT_EQ(read_bytes(p), "[S]\nk = v\n");
}

TEST_F(StoreTest, SnesPadOrder) {
    const std::string p = path("config.ini");
    write_bytes(p, "[GamepadMap]\nControls = A, B , X,Y # four\n");
    char order[SNES_PAD_TOKENS][48];
    snes_gamepad_read_config_order(p.c_str(), 0, order);
    // The four tokens fill positions 0 to 3, with blanks trimmed and the # comment cut off; later
    // positions keep their defaults.
    EXPECT_STREQ(order[1], "B");
    EXPECT_STREQ(order[3], "Y");
    EXPECT_STREQ(order[4], "Back");  // default kept
    snes_gamepad_read_config_order(p.c_str(), 1, order);
    EXPECT_STREQ(order[0], "DpadUp");
    ASSERT_EQ(snes_gamepad_reset_player(p.c_str(), 1), 1);
    EXPECT_NE(read_bytes(p).find("ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb"),
              std::string::npos);
    char rows[SNES_PAD_TOKENS][48], label[32];
    snes_gamepad_read_controls(p.c_str(), 1, rows);
    // Rows come in the launcher's order, not the file's. Counting the line just written from 0,
    // Back is 4, Start 5 and B 6.
    EXPECT_STREQ(rows[4], "B");   // row A shows position 6
    EXPECT_STREQ(rows[11], "Back");  // row Select shows position 4
    for (const auto& [token, want] : std::vector<std::pair<const char*, const char*>>{
             {"dpadleft", "D-Pad Left"}, {"lb", "L1"}, {"R1", "R1"}, {"", "(unbound)"}, {"Misc", "Misc"}}) {
        snes_gamepad_label(token, label);
        EXPECT_STREQ(label, want) << token;
    }
}

// ---- N64 and Game Boy ---------------------------------------------------------------

TEST_F(StoreTest, N64FileRules) {
    const std::string p = path("input.cfg");
    write_bytes(p, "kb.A.0 = key:4\nkb.B.1=key:5\nkb.B.0=key:6\nkb.Z.0=key:10\nkb.Z.1=key:9\npad.A.0=axis+:3\n"
                   "pad.B.0=bogus:1\nkb.START.0=none\n");
    vui_n64_binds_init(p.c_str());
    i32 kind, value;
    // After the path come the device, 0 for keyboard and 1 for pad, then row and slot. Row 0 is A,
    // 1 is B, 2 is Z and 3 is START.
    vui_n64_binds_get(p.c_str(), 0, 0, 0, &kind, &value);
    EXPECT_EQ(value, 27);  // blanks around '=': skipped
    vui_n64_binds_get(p.c_str(), 0, 1, 1, &kind, &value);
    EXPECT_EQ(kind, 0);  // slot 1 before its slot 0: unbound
    vui_n64_binds_get(p.c_str(), 0, 2, 1, &kind, &value);
    // Z's lines are in slot order, so its alternate 9 holds, whereas B lost its 5: a slot 1 line
    // counts only after its slot 0 line.
    EXPECT_EQ(value, 9);
    vui_n64_binds_get(p.c_str(), 1, 0, 0, &kind, &value);
    EXPECT_EQ(kind, 3);
    vui_n64_binds_get(p.c_str(), 0, 3, 0, &kind, &value);
    EXPECT_EQ(kind, 0);
    // Kind 0 is not written: the default comes back on the next load.
    ASSERT_EQ(vui_n64_binds_set(p.c_str(), 0, 8, 0, 0, -1), 1);
    EXPECT_EQ(read_bytes(p).find("kb.L.0"), std::string::npos);
    vui_n64_binds_init(p.c_str());
    vui_n64_binds_get(p.c_str(), 0, 8, 0, &kind, &value);
    // 20 is Q, the default of L. With no kb.L.0 line in the file, nothing tells the load that the
    // row was cleared.
    EXPECT_EQ(value, 20);
    char label[32];
    for (const auto& [k, v, want] : std::vector<std::tuple<int, int, const char*>>{
             {2, 20, "Button"}, {3, 7, "Axis+"}, {1, 0, "Key 0"}, {4, 1, "L-Stick Up"}, {0, -1, "\xE2\x80\x94"}}) {
        vui_n64_binds_label(k, v, label, sizeof label);
        EXPECT_STREQ(label, want);
    }
}

TEST_F(StoreTest, GameBoyKeepsOtherSettings) {
    const std::string p = path("runtime_prefs.ini");
    write_bytes(p, "volume=3\r\nkeyboard.a.0=key:4\nkeyboard.b.0=key:zz\nkeyboard.start.0=Return\nscale=2\n");
    vui_gb_binds_init(p.c_str());
    EXPECT_EQ(vui_gb_binds_get(p.c_str(), 4), 4);
    EXPECT_EQ(vui_gb_binds_get(p.c_str(), 5), 0);   // key: and letters
    EXPECT_EQ(vui_gb_binds_get(p.c_str(), 6), 40);  // a bare name: unchanged
    ASSERT_EQ(vui_gb_binds_set(p.c_str(), 0, 26), 1);
    // Own rows are rewritten where they stand and the missing ones added at the end in row order.
    // The unreadable b row becomes none, and the bare Return turns into key:40.
    EXPECT_EQ(read_bytes(p),
              "volume=3\nkeyboard.a.0=key:4\nkeyboard.b.0=none\nkeyboard.start.0=key:40\nscale=2\n"
              "keyboard.up.0=key:26\nkeyboard.down.0=key:81\nkeyboard.left.0=key:80\nkeyboard.right.0=key:79\n"
              "keyboard.select.0=key:42\n");
    // Without a path the store never writes a file.
    fs::remove(p);
    vui_gb_binds_init(nullptr);
    // With no path the change lives in memory alone, and the set still returns 1.
    EXPECT_EQ(vui_gb_binds_set(nullptr, 0, 5), 1);
    EXPECT_EQ(vui_gb_binds_get(nullptr, 0), 5);
    EXPECT_FALSE(exists(p));
}

// ---- generic, NES, Genesis -----------------------------------------------------------

TEST_F(StoreTest, GenericStorePathsAndPlayers) {
    tessui_keybinds_init((dir / "sub/any.file").c_str());
    EXPECT_EQ(std::string(tessui_keybinds_path()), dir / "sub/keybinds.ini");
    tessui_keybinds_init(nullptr);  // beside the executable, not in the working directory
    EXPECT_EQ(std::string(tessui_keybinds_path()), dir / "exe/keybinds.ini");
    EXPECT_TRUE(exists(dir / "exe/keybinds.ini"));
    tessui_keybinds_init((std::string(500, 'd') + "/x").c_str());
    // A path of 502 characters is too long for the store, so it falls back to the file beside the
    // executable.
    EXPECT_EQ(std::string(tessui_keybinds_path()), dir / "exe/keybinds.ini");

    write_bytes(dir / "exe/keybinds.ini", "[player1]\na = Q\n");
    tessui_keybinds_reset_player(2);
    tessui_keybinds_set_button(1, 1, 5);
    tessui_keybinds_init(nullptr);
    EXPECT_EQ(tessui_keybinds_get_button(1, 0), 20);
    // Init lays the file over the bindings in memory without first restoring defaults. The file
    // names only a, so that becomes Q, 20, while button 1 keeps the 5 set before.
    EXPECT_EQ(tessui_keybinds_get_button(3, 1), 5);  // kept; player 3 reads player 1
    EXPECT_EQ(tessui_keybinds_get_button(2, 0), 0);
    tessui_keybinds_set_button(2, 0, 4);
    tessui_keybinds_reset_player(2);
    EXPECT_EQ(tessui_keybinds_get_button(2, 0), 0);
    tessui_keybinds_reset_player(1);
    u8 state[512] = {};
    state[82] = state[27] = 1;  // Up and X
    // state is indexed by scancode. Two held keys must give exactly two bits, and comparing the
    // whole mask catches a stray third.
    EXPECT_EQ(tessui_keybinds_read_player(state, 1), (1u << 7) | (1u << 3));
    ASSERT_EQ(tessui_keybinds_save(), 1);
    EXPECT_NE(read_bytes(dir / "exe/keybinds.ini").find("select  = Right Shift\n"), std::string::npos);
}

TEST_F(StoreTest, NesStore) {
    const std::string p = path("keybinds.ini");
    vui_nes_binds_init(p.c_str());
    std::string text = read_bytes(p);
    EXPECT_LT(text.find("select = \\\n"), text.find("start = Return"));
    EXPECT_NE(text.find("[gamepad2]\na = a,b\n"), std::string::npos);

    write_bytes(p, "[player1]\nstart = Return\nup = Up\n[zapper]\nmouse = Yes\ncrosshair = on\n[camera]\nzoom_in = Z\n");
    vui_nes_binds_init(p.c_str());
    i32 mouse = -1, cross = -1;
    vui_nes_zapper_get(p.c_str(), &mouse, &cross);
    EXPECT_EQ(mouse, 1);
    // Yes is read as true but on is not. Both variables start at -1, so a getter that wrote
    // nothing could not pass.
    EXPECT_EQ(cross, 0);
    text = read_bytes(p);
    EXPECT_NE(text.find("[camera]\nzoom_in = Z\nlook_up = Keypad 8\n"), std::string::npos) << text;
    // The load fills in the camera rows the file lacks; zoom_in already has the user's Z, so its
    // default must not be added as well.
    EXPECT_EQ(text.find("zoom_in = Keypad +"), std::string::npos);
    ASSERT_EQ(vui_nes_binds_set(p.c_str(), 0, 6, 513), 1);  // mouse codes have no name
    // Row 6 is start. Its line is changed where it stands, still ahead of up, instead of being
    // moved or added again.
    EXPECT_NE(read_bytes(p).find("[player1]\nstart = None\nup = Up\n"), std::string::npos);
}

TEST_F(StoreTest, GenesisStore) {
    const std::string p = path("settings.ini");
    write_bytes(p, "[video]\nscale = 2\n[input.p1]\nkey.Up = 5\nkey.up = 9\npad.A = axis:3\n[input.p2]\nkey.B = 7\n"
                   "# note\n\n[audio]\nrate = 48000\n");
    vui_genesis_binds_init(p.c_str());
    EXPECT_EQ(vui_genesis_binds_get_key(p.c_str(), 0, 0), 5);
    i32 kind, code, sign;
    vui_genesis_binds_get_pad(p.c_str(), 0, 4, &kind, &code, &sign);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(sign, 1);
    const std::string p1_before = "[input.p1]\nkey.Up = 5\nkey.up = 9\npad.A = axis:3\n";
    ASSERT_EQ(vui_genesis_binds_set_key(p.c_str(), 1, 0, 44), 1);
    const std::string text = read_bytes(p);
    // Setting a key for player index 1 rewrites [input.p2] alone, so p1 keeps even its doubled key
    // lines and the short axis:3.
    EXPECT_NE(text.find("[video]\nscale = 2\n" + p1_before), std::string::npos) << text;
    EXPECT_NE(text.find("[input.p2]\nkey.B = 7\n# note\nkey.Up = 44\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pad.Mode = button:4\n\n[audio]\nrate = 48000\n"), std::string::npos) << text;
    ASSERT_EQ(vui_genesis_binds_set_key(p.c_str(), 0, 1, 3), 1);
    // A change to p1 itself writes its rows out again, and the sign that axis:3 left implied
    // becomes explicit.
    EXPECT_NE(read_bytes(p).find("pad.A = axis:3:+\n"), std::string::npos);
}

}  // namespace
