// keybinds.ini: where it lies, the file created with the defaults, reading
// bindings (names, aliases, sections, malformed lines), writing them back,
// and the keyboard read into pad words and stick bytes.
#include <unistd.h>

#include "host_input_fixture.h"

namespace {

using namespace inputtest;

// Row numbers into each player's table of 24, in the order the file lists them: up is 0, cross 4,
// l1 8, start 14, ls_up 16, rs_up 20. They are not pad word bits: select is row 15 but clears bit
// 0.
constexpr int kUp = 0, kCross = 4, kCircle = 5, kTriangle = 7, kL1 = 8, kStart = 14, kSelect = 15;
constexpr int kLsLeft = 18;

// The binding tables outlive a test, and loading keeps whatever a file leaves out, so a test that
// expects defaults calls this first. Players count from 1.
void reset_all() {
    for (int p = 1; p <= PSX_KEYBINDS_PLAYERS; ++p) psx_keybinds_reset_player(p);
}

// Loads text as keybinds.ini from dir, standard output kept out of the log.
std::string load(const TempDir& dir, const std::string& text) {
    write_text(dir / "keybinds.ini", text);
    testing::internal::CaptureStdout();
    // The trailing slash makes the path count as a directory whatever characters the temporary
    // name holds.
    psx_keybinds_init((dir.path.string() + "/").c_str());
    return testing::internal::GetCapturedStdout();
}

// Compares the created file's text with the defaults, then loads that same text to show that the
// writer and the reader agree.
TEST(Keybinds, MissingFileIsCreatedWithTheDefaultsAndReadBack) {
    TempDir dir;
    reset_all();
    testing::internal::CaptureStdout();
    // This names a file that does not exist; only its directory decides where keybinds.ini goes.
    psx_keybinds_init((dir / "Orrinvale.AppImage").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    const fs::path file = dir / "keybinds.ini";
    // The whole output is compared, so creating the file must not report a load as well.
    EXPECT_EQ(out, "[Keybinds] Wrote " + file.string() + "\n");
    const std::string text = slurp(file);
    EXPECT_EQ(text.rfind("# Quorvane Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_NE(text.find("# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n\n[player1]\n"
                        "up        = Up\ndown      = Down\nleft      = Left\nright     = Right\n"
                        "cross     = X\ncircle    = S\nsquare    = Z\ntriangle  = A\n"),
              std::string::npos);
    EXPECT_NE(text.find("start     = Return\nselect    = Right Shift\nls_up     = Up\n"), std::string::npos);
    EXPECT_NE(text.find("rs_left   = None\nrs_right  = None\n\n[player5]\n"), std::string::npos);
    // Five identical sections, each ending in an empty line.
    const size_t first = text.find("[player1]\n"), second = text.find("[player2]\n");
    ASSERT_NE(second, std::string::npos);
    // The header "[player1]\n" is 10 characters, so this takes everything after it up to the next
    // header, including the closing empty line.
    const std::string section = text.substr(first + 10, second - first - 10);
    for (int p = 2; p <= 5; ++p) {
        const std::string head = "[player" + std::to_string(p) + "]\n";
        EXPECT_EQ(text.compare(text.find(head) + head.size(), section.size(), section), 0) << p;
    }
    // The last 18 characters are "rs_right  = None" (16) and two newlines, so nothing follows
    // player 5's section.
    EXPECT_EQ(text.substr(text.size() - 18), "rs_right  = None\n\n");

    // The file it wrote reads back to the same tables, and is not rewritten.
    EXPECT_EQ(load(dir, text), "[Keybinds] Loaded " + file.string() + "\n");
    EXPECT_EQ(slurp(file), text);
    for (int p = 1; p <= 5; ++p) {
        EXPECT_EQ(psx_keybinds_get_button(p, kUp), SDL_SCANCODE_UP);
        EXPECT_EQ(psx_keybinds_get_button(p, kSelect), SDL_SCANCODE_RSHIFT);
        // Row 23 is rs_right, the last one; None in the file reads back as 0, the value for an
        // unbound row.
        EXPECT_EQ(psx_keybinds_get_button(p, 23), 0);
        EXPECT_EQ(psx_keybinds_get_button_alt(p, kUp), 0);
    }
}

// Each case gives a path and checks the file name derived from it. The path is set even when the
// file cannot be created, as in the first case, whose directory "a" does not exist.
TEST(Keybinds, FileIsFoundBesideThePathGiven) {
    TempDir dir;
    fs::create_directories(dir / "cfg");
    const fs::path cwd = fs::current_path();
    // The relative cases create their file in the working directory, so the test moves into the
    // temporary one and returns before it is removed.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    const std::string d = dir.path.string();
    const struct {
        std::string given, want;
    } cases[] = {
        {d + "/a/input.ini", d + "/a/keybinds.ini"},  // a file: its directory
        {d + "/cfg", d + "/cfg/keybinds.ini"},        // no '.' in the last part: a directory
        {d + "/cfg/", d + "/cfg/keybinds.ini"},
        {d + "/cfg\\", d + "/cfg\\keybinds.ini"},     // a trailing backslash ends one too
        {"input.ini", "keybinds.ini"},                // a bare file name: the working directory
        {"", "keybinds.ini"},
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        psx_keybinds_init(c.given.c_str());
        EXPECT_EQ(psx_keybinds_path(), c.want) << c.given;
    }
    // A null path acts like the empty one: the working directory.
    psx_keybinds_init(nullptr);
    EXPECT_STREQ(psx_keybinds_path(), "keybinds.ini");
    (void)testing::internal::GetCapturedStdout();
    (void)testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_TRUE(fs::exists(dir / "cfg/keybinds.ini"));
    EXPECT_TRUE(fs::exists(dir / "keybinds.ini"));
}

// Every case starts from the defaults, so an expected SDL_SCANCODE_X for cross, or S for circle,
// means the line was ignored, while 0 means it was read and left the row unbound.
TEST(Keybinds, LinesAndSectionsAsTheyAreRead) {
    TempDir dir;
    const struct {
        const char* text;
        int player, row;
        // Mouse buttons are coded as 512 plus their number, just past the keyboard scancodes:
        // Mouse1 and LMB give 513, Mouse3 and RMB 515, x2 517.
        i32 primary, alt;
    } cases[] = {
        {"[player1]\ncross = X, Mouse1\n", 1, kCross, SDL_SCANCODE_X, 513},
        {"[player2]\nCross=Z\n", 2, kCross, SDL_SCANCODE_Z, 0},             // keys in any case
        {"[Player2]\ncross = Z\n", 2, kCross, SDL_SCANCODE_X, 0},           // section names are not
        {"[player6]\ncross = Z\n[player0]\ncross = Z\n", 1, kCross, SDL_SCANCODE_X, 0},
        {"cross = Z\n", 1, kCross, SDL_SCANCODE_X, 0},                     // before any section
        {"[player 3]\ncross = Z\n", 3, kCross, SDL_SCANCODE_Z, 0},          // blanks before the number
        {"[player1]\nstart = mouse x2\n", 1, kStart, 517, 0},
        {"[player1]\nstart = Mouse3\n", 1, kStart, 515, 0},
        {"[player1]\nstart = mouse6\n", 1, kStart, 0, 0},                   // no sixth button
        {"[player1]\ntriangle = LMB, rmb\n", 1, kTriangle, 513, 515},
        {"[player1]\ncircle = esc\n", 1, kCircle, SDL_SCANCODE_ESCAPE, 0},
        {"[player1]\ncircle = Space\n", 1, kCircle, SDL_SCANCODE_SPACE, 0},
        {"[player1]\nselect = rshift\n", 1, kSelect, SDL_SCANCODE_RSHIFT, 0},
        {"[player1]\ncross = Bogus, Nothing\n", 1, kCross, 0, 0},           // unknown names leave it unbound
        {"[player1]\ncross = None, Mouse1\n", 1, kCross, 0, 513},
        {"[player1]\n  ; note\n# note\nl1 =  Q ,  W  \n", 1, kL1, SDL_SCANCODE_Q, SDL_SCANCODE_W},
        {"[player1]\ncross Z\n= Z\nbogus = Z\n[other\ncross = Z\n", 1, kCross, SDL_SCANCODE_X, 0},  // ignored
        {"[player1]\nls_left = J\n", 1, kLsLeft, SDL_SCANCODE_J, 0},
        {"[player1\ncross = Z\n", 1, kCross, SDL_SCANCODE_Z, 0},  // a header without ']' still names its section
    };
    for (const auto& c : cases) {
        reset_all();
        EXPECT_NE(load(dir, c.text).find("[Keybinds] Loaded"), std::string::npos);
        EXPECT_EQ(psx_keybinds_get_button(c.player, c.row), c.primary) << c.text;
        EXPECT_EQ(psx_keybinds_get_button_alt(c.player, c.row), c.alt) << c.text;
    }

    // Loading keeps what the file does not mention; a player left without
    // any primary binding falls back to the defaults.
    reset_all();
    // Set before the load and not mentioned in the file, so it must still be there afterwards.
    psx_keybinds_set_button(4, kUp, SDL_SCANCODE_I);
    std::string none = "[player3]\n";
    // Unbinds all of player 3's rows by name. Only a player with no primary left gets the defaults
    // back; a single row set to None stays unbound, as the cases above show.
    for (int r = 0; r < PSX_KEYBINDS_BUTTONS; ++r) none += std::string(psx_keybinds_button_name(r)) + " = None\n";
    load(dir, none + "[player2]\nup = K\n");
    EXPECT_EQ(psx_keybinds_get_button(4, kUp), SDL_SCANCODE_I);
    EXPECT_EQ(psx_keybinds_get_button(2, kUp), SDL_SCANCODE_K);
    EXPECT_EQ(psx_keybinds_get_button(3, kUp), SDL_SCANCODE_UP);
    EXPECT_EQ(psx_keybinds_get_button(3, kCross), SDL_SCANCODE_X);
}

// Saves a mix of primaries, alternates and unbound rows, then resets and reloads so that the
// values can only have come from the file.
TEST(Keybinds, SavedBindingsReadBackTheSame) {
    TempDir dir;
    reset_all();
    // Loading sets the path that the later save writes to; the empty section itself changes no
    // binding.
    load(dir, "[player1]\n");
    psx_keybinds_set_button(1, kCross, SDL_SCANCODE_X);
    psx_keybinds_set_button_alt(1, kCross, 513);
    psx_keybinds_set_button(2, kStart, 0);
    psx_keybinds_set_button_alt(2, kStart, 517);
    psx_keybinds_set_button(5, 20, SDL_SCANCODE_KP_8);
    psx_keybinds_set_button(3, kUp, 600);  // a code with no name is written as None
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_keybinds_save(), 1);
    (void)testing::internal::GetCapturedStdout();
    const std::string text = slurp(dir / "keybinds.ini");
    EXPECT_NE(text.find("\ncross     = X, Mouse1\n"), std::string::npos);
    EXPECT_NE(text.find("\nstart     = None, Mouse5\n"), std::string::npos);
    EXPECT_NE(text.find("\nrs_up     = Keypad 8\n"), std::string::npos);

    // The primaries lie in one flat array, with row r of player p at (p - 1) * 24 + r; the
    // alternates are collected in the same order through their accessor.
    std::vector<i32> saved(psx_keybinds_get(), psx_keybinds_get() + 5 * 24), alts;
    for (int p = 1; p <= 5; ++p)
        for (int r = 0; r < 24; ++r) alts.push_back(psx_keybinds_get_button_alt(p, r));
    // Player 3's up is at 2 * 24 + 0 = 48. It held 600, was written as None and so reads back as
    // 0.
    saved[2 * 24 + kUp] = 0;  // the nameless code came back unbound
    reset_all();
    load(dir, text);
    EXPECT_EQ(std::vector<i32>(psx_keybinds_get(), psx_keybinds_get() + 5 * 24), saved);
    for (int p = 1; p <= 5; ++p)
        for (int r = 0; r < 24; ++r) EXPECT_EQ(psx_keybinds_get_button_alt(p, r), alts[(p - 1) * 24 + r]);
}

TEST(Keybinds, FileThatCannotBeWrittenIsReported) {
    TempDir dir;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The directory does not exist and is not created, so both this call and the save below fail
    // to write.
    psx_keybinds_init((dir / "missing/dir/").c_str());
    EXPECT_EQ(psx_keybinds_save(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(err.find("[Keybinds] cannot write " + (dir / "missing/dir/keybinds.ini").string() +
                       ": No such file or directory"),
              std::string::npos)
        << err;
    EXPECT_TRUE(fs::is_empty(dir.path));  // no temporary file left behind
}

// In the pad word a held button clears its bit. Down, cross and start clear 0x0040, 0x4000 and
// 0x0008, which turns 0xFFFF into 0xBFB7.
TEST(Keybinds, KeyboardIntoPadWordSticksAndDpad) {
    reset_all();
    psx_keybinds_set_button_alt(1, kCross, SDL_SCANCODE_SPACE);
    const struct {
        std::vector<SDL_Scancode> held;
        int player;
        u16 word;
        // Left x, left y, right x, right y; 0x80 is the centre, and up or left goes to 0x00.
        u8 sticks[4];
        int dpad;
    } cases[] = {
        {{}, 1, 0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0},
        {{SDL_SCANCODE_RSHIFT}, 1, 0xFFFE, {0x80, 0x80, 0x80, 0x80}, 0},
        {{SDL_SCANCODE_UP}, 1, 0xFFEF, {0x80, 0x00, 0x80, 0x80}, 1},  // the d-pad and the left stick
        {{SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}, 1, 0xFF5F, {0xFF, 0x80, 0x80, 0x80}, 1},  // right wins
        {{SDL_SCANCODE_DOWN, SDL_SCANCODE_X, SDL_SCANCODE_RETURN}, 1, 0xBFB7, {0x80, 0xFF, 0x80, 0x80}, 1},
        {{SDL_SCANCODE_SPACE}, 1, 0xBFFF, {0x80, 0x80, 0x80, 0x80}, 0},  // the alternate
        {{SDL_SCANCODE_SPACE}, 2, 0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0},  // player 2 has no alternate
        {{SDL_SCANCODE_UP}, 0, 0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0},
        {{SDL_SCANCODE_UP}, 6, 0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0},
    };
    for (const auto& c : cases) {
        // One byte per scancode, non-zero while the key is down, the layout SDL's own keyboard
        // state has.
        u8 state[SDL_NUM_SCANCODES] = {};
        for (SDL_Scancode sc : c.held) state[sc] = 1;
        EXPECT_EQ(psx_keybinds_pad_word(state, c.player), c.word) << c.held.size() << " keys, player " << c.player;
        // Starts centred, so a call that leaves the array alone, as may happen for players 0 and
        // 6, counts as at rest.
        u8 sticks[4] = {0x80, 0x80, 0x80, 0x80};
        psx_keybinds_sticks(state, c.player, sticks);
        EXPECT_EQ(std::vector<u8>(sticks, sticks + 4), std::vector<u8>(c.sticks, c.sticks + 4));
        EXPECT_EQ(psx_keybinds_dpad_active(state, c.player), c.dpad);
    }
    // Without a keyboard state nothing counts as held.
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), 0xFFFF);
    EXPECT_EQ(psx_keybinds_dpad_active(nullptr, 1), 0);
}

TEST(Keybinds, AccessorsOutsideTheTables) {
    reset_all();
    EXPECT_EQ(psx_keybinds_button_count(), 24);
    EXPECT_STREQ(psx_keybinds_button_name(12), "l3");
    EXPECT_STREQ(psx_keybinds_button_label(12), "L3 (stick)");
    EXPECT_STREQ(psx_keybinds_button_name(24), "?");
    EXPECT_STREQ(psx_keybinds_button_label(-1), "?");
    // A player or row outside the tables makes the primary's setter do nothing. Player 0 is not
    // taken as player 1, whose up keeps its default below.
    psx_keybinds_set_button(0, kUp, 7);
    psx_keybinds_set_button(1, 24, 7);
    EXPECT_EQ(psx_keybinds_get_button(0, kUp), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, kUp), SDL_SCANCODE_UP);
    // The alternate's accessors take an invalid player as player 1.
    psx_keybinds_set_button_alt(9, kUp, 513);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kUp), 513);
    EXPECT_EQ(psx_keybinds_get_button_alt(0, kUp), 513);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 24), 0);
    // Resetting clears the alternates too, since the defaults have none.
    psx_keybinds_reset_player(1);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kUp), 0);
}

// Lines are read whole: the end of a long comment is not a binding, and a
// line past 4,096 bytes is skipped with the file and line named while the
// lines after it still count.
TEST(Keybinds, LongLinesAreReadWholeOrSkipped) {
    TempDir dir;
    reset_all();
    // The "#" and 254 dashes make 255 characters, exactly what fgets puts in a 256-byte buffer. A
    // reader working in such pieces would take "cross = K" for a line of its own.
    const std::string comment = "#" + std::string(254, '-') + "cross = K\n";
    // 9 + 4096 + 1 = 4106 characters, over the limit, so circle keeps its default S.
    const std::string too_long = "circle = " + std::string(4096, ' ') + "K\n";
    testing::internal::CaptureStderr();
    load(dir, "[player1]\n" + comment + too_long + "triangle = P\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_get_button(1, kCircle), SDL_SCANCODE_S);
    EXPECT_EQ(psx_keybinds_get_button(1, kTriangle), SDL_SCANCODE_P);
    EXPECT_NE(err.find((dir / "keybinds.ini").string() + ": line 3 is longer than 4096 bytes and is skipped"),
              std::string::npos)
        << err;
}

}  // namespace
