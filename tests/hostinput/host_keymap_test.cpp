// The host hotkey map: defaults, the KeyMap section of config.ini, matching
// events and held chords, and the menus' labels.
#include "hostinput/host_keymap.h"

#include "host_input_fixture.h"

namespace {

using namespace inputtest;

constexpr u32 kLCtrl = KMOD_LCTRL, kRCtrl = KMOD_RCTRL, kLAlt = KMOD_LALT, kLShift = KMOD_LSHIFT;

// Loads text as config.ini; standard error (unknown keys) is returned.
std::string load(const std::string& text) {
    TempDir dir;
    write_text(dir / "config.ini", text);
    testing::internal::CaptureStderr();
    host_keymap_load((dir / "config.ini").c_str());
    return testing::internal::GetCapturedStderr();
}

std::string label(u32 action, size_t size = 32) {
    char buf[32];
    return host_keymap_label(action, buf, size);
}

TEST(HostKeymap, DefaultsWithoutAFile) {
    host_keymap_load(nullptr);
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_SAVE_STATE_MENU, SDLK_F7, SDL_SCANCODE_F7, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_SCANLINES, SDLK_F6, SDL_SCANCODE_F6, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_VOLUME_UP, SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_VOLUME_DOWN, SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, kLAlt));
    EXPECT_FALSE(host_keymap_match_event(HOST_KEYMAP_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, 0));
    u8 state[SDL_NUM_SCANCODES] = {};
    EXPECT_FALSE(host_keymap_down(HOST_KEYMAP_TURBO, state, 0));
    state[SDL_SCANCODE_TAB] = 1;
    EXPECT_TRUE(host_keymap_down(HOST_KEYMAP_TURBO, state, 0));
    EXPECT_FALSE(host_keymap_down(HOST_KEYMAP_TURBO, state, kLShift));  // Shift+Tab is another chord
    EXPECT_FALSE(host_keymap_down(HOST_KEYMAP_TURBO, nullptr, 0));
    EXPECT_FALSE(host_keymap_down(8, state, 0));
    EXPECT_EQ(label(HOST_KEYMAP_REWIND), "F8");
    EXPECT_EQ(label(HOST_KEYMAP_FULLSCREEN), "Alt+RETURN");
    EXPECT_EQ(label(HOST_KEYMAP_VOLUME_UP), "KEYPAD +");

    // A missing file gives the defaults too.
    host_keymap_load("/nonexistent/config.ini");
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_TURBO, SDLK_TAB, SDL_SCANCODE_TAB, 0));
}

TEST(HostKeymap, KeyMapSectionAsItIsRead) {
    // Section and action names in any case; the last line for an action wins.
    EXPECT_EQ(load("# hotkeys\n[keymap]\nrewind = F9\n  REWIND = F10 \n"), "");
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_REWIND, SDLK_F10, SDL_SCANCODE_F10, 0));
    EXPECT_FALSE(host_keymap_match_event(HOST_KEYMAP_REWIND, SDLK_F9, SDL_SCANCODE_F9, 0));
    EXPECT_FALSE(host_keymap_match_event(HOST_KEYMAP_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_SAVE_STATE_MENU, SDLK_F7, SDL_SCANCODE_F7, 0));  // untouched

    // "none" and "(unbound)" leave the defaults; other sections and lines
    // without '=' are ignored; so are actions this map does not have.
    load("[KeyMap]\nRewind = none\nSaveStateMenu = (UNBOUND)\nScanlines\nPause = P\n[Other]\nTurbo = F2\n");
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_SAVE_STATE_MENU, SDLK_F7, SDL_SCANCODE_F7, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_SCANLINES, SDLK_F6, SDL_SCANCODE_F6, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_TURBO, SDLK_TAB, SDL_SCANCODE_TAB, 0));

    // Five bindings keep the first four; prefixes in any order and case.
    load("[KeyMap]\nTurbo = F1, F2, shift+ctrl+F3, Alt+ALT+F4, F5\n");
    HostKeyBinding b[HOST_KEYMAP_MAX_BINDINGS];
    ASSERT_EQ(host_keymap_bindings(HOST_KEYMAP_TURBO, b), 4);
    EXPECT_EQ(b[2].keycode, SDLK_F3);
    EXPECT_EQ(b[2].scancode, SDL_SCANCODE_F3);
    EXPECT_EQ(b[2].mods, 0x00C3);
    EXPECT_EQ(b[3].mods, 0x0300);
    EXPECT_FALSE(host_keymap_match_event(HOST_KEYMAP_TURBO, SDLK_F5, SDL_SCANCODE_F5, 0));

    // An unknown key name is reported and skipped.
    EXPECT_EQ(load("[KeyMap]\nRewind = Bogus Key, F9\n"), "host_keymap: unknown key 'Bogus Key'\n");
    ASSERT_EQ(host_keymap_bindings(HOST_KEYMAP_REWIND, b), 1);
    EXPECT_EQ(b[0].keycode, SDLK_F9);
}

TEST(HostKeymap, ModifiersAndScancodesInMatching) {
    host_keymap_load(nullptr);
    const struct {
        u32 action;
        i32 key, scancode;
        u32 mods;
        int want;
    } cases[] = {
        {HOST_KEYMAP_FULLSCREEN, SDLK_f, SDL_SCANCODE_F, kLCtrl, 1},
        {HOST_KEYMAP_FULLSCREEN, SDLK_f, SDL_SCANCODE_F, kRCtrl, 1},
        {HOST_KEYMAP_DISPLAY_PERF, SDLK_f, SDL_SCANCODE_F, kLCtrl, 0},
        {HOST_KEYMAP_DISPLAY_PERF, SDLK_f, SDL_SCANCODE_F, 0, 1},
        {HOST_KEYMAP_FULLSCREEN, SDLK_f, SDL_SCANCODE_F, 0, 0},
        {HOST_KEYMAP_DISPLAY_PERF, SDLK_f, SDL_SCANCODE_F, KMOD_CAPS | KMOD_NUM | KMOD_LGUI, 1},
        {HOST_KEYMAP_DISPLAY_PERF, SDLK_f, SDL_SCANCODE_F, kLShift, 0},
        {HOST_KEYMAP_DISPLAY_PERF, SDLK_f, 0, 0, 1},                   // no scancode: the keycode decides
        {HOST_KEYMAP_DISPLAY_PERF, 'q', SDL_SCANCODE_F, 0, 1},          // the key at F's place on another layout
        {HOST_KEYMAP_DISPLAY_PERF, 'q', 0, 0, 0},
        {HOST_KEYMAP_DISPLAY_PERF, 'q', -1, 0, 0},
        {8, SDLK_f, SDL_SCANCODE_F, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host_keymap_match_event(c.action, c.key, c.scancode, c.mods), c.want)
            << c.action << " " << c.key << " " << c.scancode << " " << c.mods;
    EXPECT_TRUE(host_keymap_match(HOST_KEYMAP_FULLSCREEN, SDLK_RETURN, KMOD_RALT));
    EXPECT_FALSE(host_keymap_match(HOST_KEYMAP_DISPLAY_PERF, 'q', 0));
}

TEST(HostKeymap, LabelsForTheMenus) {
    const struct {
        const char* binding;
        size_t size;
        const char* want;
    } cases[] = {
        {"[", 32, "LBRK"},
        {"Shift+Ctrl+'", 32, "Ctrl+Shift+APOS"},
        {"Alt+Return", 4, "Alt"},   // cut to the buffer, prefixes included
        {"Alt+Return", 7, "Alt+RE"},
        {"Keypad /", 32, "KEYPAD /"},
        {"`", 32, "GRAVE"},
        {"\\", 32, "BSLH"},
        {"=", 32, "EQUAL"},
        {"F12", 32, "F12"},
        {"a", 32, "A"},
    };
    for (const auto& c : cases) {
        load(std::string("[KeyMap]\nRewind = ") + c.binding + "\n");
        EXPECT_EQ(label(HOST_KEYMAP_REWIND, c.size), c.want) << c.binding;
    }
    char buf[4] = "xyz";
    EXPECT_STREQ(host_keymap_label(HOST_KEYMAP_REWIND, buf, 0), "");
    EXPECT_STREQ(buf, "xyz");
    EXPECT_STREQ(host_keymap_label(HOST_KEYMAP_REWIND, nullptr, 8), "");
    EXPECT_EQ(label(8), "");
}

// Gamepad hotkey codes are named as they are held: Select with one more
// button or axis direction, or every button of a chord; a code that is never
// held has no name.
TEST(HostKeymap, PadHotkeyLabels) {
    const struct {
        i32 code;
        size_t size;
        const char* want;
    } cases[] = {
        {1272, 48, "Select+R3"},          // the rewind default
        {2040, 48, "Select+R1"},          // the save-state menu default
        {1000 + (1 << 0) + (1 << 9) + (1 << 14), 48, "Cross+L1+Right"},
        {1016, 48, "Select"},             // a chord of Select alone
        {4, 48, "Select+Triangle"},       // button 3 with Select
        {1, 48, "Select+Cross"},
        {5, 48, "Select"},                // Select with Select: Select alone
        {26, 48, "Select+Misc6"},
        {100, 48, "Select+LS Left"},
        {101, 48, "Select+LS Right"},
        {107, 48, "Select+RS Down"},
        {111, 48, "Select+R2"},
        {1272, 8, "Select+"},             // cut to the buffer
        {0, 48, ""},
        {27, 48, ""},
        {99, 48, ""},
        {112, 48, ""},
        {1000, 48, ""},
        {1000 + (1 << 26), 48, ""},       // a chord of no button
        {-5, 48, ""},
    };
    for (const auto& c : cases) {
        char buf[48] = "stale";
        EXPECT_STREQ(host_keymap_pad_label(c.code, buf, c.size), c.want) << c.code;
    }
    char buf[4] = "xyz";
    EXPECT_STREQ(host_keymap_pad_label(1272, buf, 0), "");
    EXPECT_STREQ(buf, "xyz");
    EXPECT_STREQ(host_keymap_pad_label(1272, nullptr, 8), "");
}

// Lines are read whole: the end of a long comment does not rebind a
// hotkey, and a line past 4,096 bytes is skipped with its file and line
// named.
TEST(HostKeymap, LongLinesAreReadWholeOrSkipped) {
    const std::string comment = "#" + std::string(510, '-') + "Turbo = F9\n";
    const std::string err = load("[KeyMap]\n" + comment + "Rewind = " + std::string(4096, ' ') + "F10\n");
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_TURBO, SDLK_TAB, SDL_SCANCODE_TAB, 0));
    EXPECT_FALSE(host_keymap_match_event(HOST_KEYMAP_TURBO, SDLK_F9, SDL_SCANCODE_F9, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEYMAP_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0));
    EXPECT_NE(err.find("config.ini: line 3 is longer than 4096 bytes and is skipped"), std::string::npos) << err;
}

}  // namespace
