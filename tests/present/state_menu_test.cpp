// The save-state menu's input loop: keys pushed as SDL events, player 1's
// gamepad as a virtual joystick, and the requests it makes; the rewind
// strip's loop and the keys that load or close it.
#include <setjmp.h>

#include <filesystem>
#include <fstream>

#include "../hostinput/host_input_fixture.h"
#include "../support/fake_netplay_session.h"
#include "hostinput/host_keymap.h"
#include "present/frontend_state.h"
#include "present/host_osd.h"
#include "runtime/exec/scheduler.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/savestate_menu.h"
#include "state/state_netplay_hooks.h"
#include "runtime/core/netplay_hooks.h"

namespace {

using namespace inputtest;

u32 g_ticks = 0;
u32 fake_ticks() { return g_ticks; }

void push_key(SDL_Keycode key, bool down = true, int repeat = 0, Uint16 mod = KMOD_NONE) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mod;
    e.key.repeat = (Uint8)repeat;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// The toast on screen, as pixels, to compare with the one a text gives.
std::vector<u32> toast() {
    const u32* px = nullptr;
    int w = 0, h = 0;
    if (!host_osd_image(&px, &w, &h)) return {};
    return std::vector<u32>(px, px + w * h);
}
std::vector<u32> toast_of(const char* text) {
    host_osd_push(text, 5000);
    return toast();
}

struct StateMenu : HostPads {
    std::string root;
    void SetUp() override {
        HostPads::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        host_keymap_load(nullptr);
        root = (dir / "cards").string();
        savestate_reset_for_tests();
        testing::internal::CaptureStdout();
        savestate_configure(root.c_str(), 0x1234u, 0x80010000u, "openbios", 0x1234u);
        (void)testing::internal::GetCapturedStdout();
        savestate_menu_reset();
        g_ticks = 1000;
        savestate_menu_set_tick_source(fake_ticks);
        host_osd_set_tick_source(fake_ticks);
    }
    void TearDown() override {
        savestate_menu_reset();
        savestate_menu_set_tick_source(nullptr);
        host_osd_set_tick_source(nullptr);
        savestate_reset_for_tests();
        HostPads::TearDown();
    }
    void make_slot(int slot) {
        char p[1024];
        savestate_slot_path(slot, p, sizeof p);
        std::ofstream(p) << "state";
    }
};

// Held after opening, the menu's own key neither repeats nor closes it; its
// release is forgotten and a fresh press closes the menu.
TEST_F(StateMenu, TheOpeningKeyHeldDoesNotCloseTheMenu) {
    savestate_menu_toggle_from_key(SDLK_F7);
    ASSERT_EQ(savestate_menu_open, 1);
    push_key(SDLK_F7, true, 1);
    push_key(SDLK_F7, true, 0);
    push_key(SDLK_3);
    savestate_menu_loop_round();
    EXPECT_EQ(savestate_menu_open, 1);
    EXPECT_EQ(savestate_menu_slot, 2);
    push_key(SDLK_F7, false);
    push_key(SDLK_RIGHT);
    push_key(SDLK_F7);
    savestate_menu_run_loop();
    EXPECT_EQ(savestate_menu_open, 0);
    EXPECT_EQ(savestate_menu_slot, 3);
    EXPECT_EQ(toast(), toast_of("Save states closed"));
    EXPECT_EQ(g_savestate_input_guard_min_until, (int32_t)(g_ticks + 90));
    EXPECT_EQ(g_savestate_input_guard_max_until, (int32_t)(g_ticks + 700));
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
}

TEST_F(StateMenu, SlotKeysAndArrowsWrap) {
    savestate_menu_toggle_from_key(SDLK_F7);
    const struct {
        SDL_Keycode key;
        int slot;
    } rows[] = {{SDLK_LEFT, 11}, {SDLK_DOWN, 0}, {SDLK_UP, 11}, {SDLK_9, 8}, {SDLK_0, 9},
                {SDLK_MINUS, 10}, {SDLK_EQUALS, 11}, {SDLK_RIGHT, 0}, {SDLK_1, 0}};
    for (const auto& r : rows) {
        push_key(r.key);
        savestate_menu_loop_round();
        EXPECT_EQ(savestate_menu_slot, r.slot) << SDL_GetKeyName(r.key);
    }
    push_key(SDLK_BACKSPACE);
    savestate_menu_loop_round();
    EXPECT_EQ(savestate_menu_open, 0);
}

TEST_F(StateMenu, LoadingAnEmptySlotSaysSoAndStaysOpen) {
    savestate_menu_toggle_from_key(SDLK_F7);
    push_key(SDLK_7);
    push_key(SDLK_l);
    savestate_menu_loop_round();
    EXPECT_EQ(savestate_menu_open, 1);
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(toast(), toast_of("Slot 7 is empty"));
    push_key(SDLK_ESCAPE);
    savestate_menu_run_loop();
    EXPECT_EQ(savestate_menu_open, 0);
}

// 's' and Shift+Return save, 'l' and Return load; an accepted request closes
// the menu without the closing toast.
TEST_F(StateMenu, SubmittingRequestsAndCloses) {
    make_slot(4);
    const struct {
        SDL_Keycode key;
        Uint16 mod;
        const char* op;
    } rows[] = {{SDLK_s, KMOD_NONE, "save"}, {SDLK_RETURN, KMOD_LSHIFT, "save"}, {SDLK_l, KMOD_NONE, "load"},
                {SDLK_RETURN, KMOD_NONE, "load"}, {SDLK_SPACE, KMOD_NONE, "load"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(SDL_GetKeyName(r.key)) + " " + r.op);
        savestate_reset_for_tests();
        testing::internal::CaptureStdout();
        savestate_configure(root.c_str(), 0x1234u, 0x80010000u, "openbios", 0x1234u);
        (void)testing::internal::GetCapturedStdout();
        host_osd_push("marker", 60000);
        savestate_menu_toggle_from_key(SDLK_F7);
        push_key(SDLK_5);
        push_key(r.key, true, 0, r.mod);
        savestate_menu_run_loop();
        EXPECT_EQ(savestate_menu_open, 0);
        EXPECT_EQ(savestate_pending(), 1);
        char json[160];
        savestate_status_json(json, sizeof json);
        EXPECT_NE(std::string(json).find(std::string("\"last_op\":\"") + r.op + "\",\"last_slot\":4"),
                  std::string::npos)
            << json;
        const std::vector<u32> after = toast();
        EXPECT_EQ(after, toast_of("marker")) << "no closing toast";
    }
}

// Holding the D-pad moves one slot at once, then one every 160 ms.
TEST_F(StateMenu, HeldDpadRepeatsEvery160Ms) {
    VirtualPad pad = VirtualPad::attach("Pad", 0x0001);
    gamepad_player(0);
    refresh();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    savestate_menu_toggle_from_key(SDLK_F7);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    const struct {
        u32 t;
        int slot;
    } steps[] = {{1000, 11}, {1100, 11}, {1159, 11}, {1160, 10}, {1300, 10}, {1320, 9}};
    for (const auto& s : steps) {
        g_ticks = s.t;
        savestate_menu_loop_round();
        EXPECT_EQ(savestate_menu_slot, s.slot) << s.t;
    }
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    g_ticks = 1330;
    savestate_menu_loop_round();
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    g_ticks = 1340;
    savestate_menu_loop_round();
    EXPECT_EQ(savestate_menu_slot, 10) << "a new direction moves at once";
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    pad.button(SDL_CONTROLLER_BUTTON_B, true);  // east: back
    savestate_menu_loop_round();
    EXPECT_EQ(savestate_menu_open, 0);
    SDL_JoystickClose(pad.joystick);
    SDL_JoystickDetachVirtual(pad.index);
}

TEST_F(StateMenu, QuitInsideTheLoopEndsTheProcess) {
    EXPECT_EXIT(
        {
            savestate_menu_toggle_from_key(SDLK_F7);
            SDL_Event q = {};
            q.type = SDL_QUIT;
            SDL_PushEvent(&q);
            savestate_menu_run_loop();
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

// During netplay the host's menu asks the session for the save or load (the
// session takes it on both sides at once) and closes once it is taken; a
// guest's menu only says that states are the host's.
TEST_F(StateMenu, DuringNetplayTheHostAsksTheSessionAndAGuestIsTold) {
    make_slot(4);
    FakeNetplaySession session;
    const struct {
        int host, takes;
        SDL_Keycode key;
        const char* call;  // null: the session is not asked
        bool stays_open;
    } cases[] = {
        {1, 1, SDLK_s, "save 4", false},
        {1, 1, SDLK_l, "load 4", false},
        {1, 0, SDLK_s, "save 4", true},  // not taken: the menu stays
        {0, 1, SDLK_s, nullptr, true},
        {0, 1, SDLK_l, nullptr, true},
    };
    const std::vector<u32> host_only = toast_of("Save states are host-only in netplay");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host ? "host " : "guest ") + SDL_GetKeyName(c.key) + (c.takes ? "" : " refused"));
        session.host = c.host;
        session.takes = c.takes;
        session.calls.clear();
        host_osd_push("marker", 60000);
        savestate_menu_toggle_from_key(SDLK_F7);
        push_key(SDLK_5);
        push_key(c.key);
        savestate_menu_loop_round();
        EXPECT_EQ(session.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        EXPECT_EQ(savestate_menu_open, c.stays_open ? 1 : 0);
        const std::vector<u32> after = toast();
        EXPECT_EQ(after, c.host ? toast_of("marker") : host_only);
        EXPECT_EQ(savestate_pending(), 0) << "the state module itself queues nothing";
        savestate_menu_reset();
    }
}

// The rewind strip with one point in its history, its loop reading the
// keyboard as the frame work's loop does.
struct RewindStrip : HostPads {
    CPUState cpu{};
    void SetUp() override {
        HostPads::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        host_keymap_load(nullptr);
        savestate_menu_set_tick_source(fake_ticks);
        psx_rewind_reset_for_tests();
        psx_rewind_set_enabled(1);
        psx_rewind_set_interval(1);
        testing::internal::CaptureStdout();
        const int configured = psx_rewind_configure(0x1234u, 0x80010000u);
        (void)testing::internal::GetCapturedStdout();
        ASSERT_EQ(configured, 1);
        cpu.pc = 0x80010000u;
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, cpu.pc);
        ASSERT_EQ(psx_rewind_count(), 1);
    }
    void TearDown() override {
        psx_rewind_reset_for_tests();
        savestate_menu_set_tick_source(nullptr);
        psx_keybinds_reset_player(1);
        HostPads::TearDown();
    }
    // True when the strip asked for its point: the next check point loads
    // it and leaves through the scheduler's resume escape.
    bool loads() {
        g_in_scheduler_run = 1;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool escaped = setjmp(g_scheduler_jmpbuf) != 0;
        if (!escaped) psx_rewind_poll(&cpu, cpu.pc);
        (void)testing::internal::GetCapturedStderr();
        (void)testing::internal::GetCapturedStdout();
        g_in_scheduler_run = 0;
        g_sched_top_level_resume = 0;
        return escaped;
    }
};

// The legend says Cross loads and Circle closes. With the default keys X is
// Cross and S is Circle, so X loads though it is among the strip's own
// closing keys; the others keep their roles. A key gives its own role up
// only when player 1 plays on the keyboard and binds it to a button of the
// other role.
TEST_F(RewindStrip, TheKeysOfCrossLoadAndTheKeysOfCircleClose) {
    enum { kOpen, kClose, kLoad };
    const struct {
        SDL_Scancode key;
        int device;
        int row;                   // a binding of player 1 made first (-1 none)
        bool alternate;            // as the row's alternate binding
        SDL_Scancode bound, held;  // the binding's key; a key held since the strip opened
        int want;
    } cases[] = {
        {SDL_SCANCODE_X, kDeviceKeyboard, -1, false, {}, {}, kLoad},
        {SDL_SCANCODE_RETURN, kDeviceKeyboard, -1, false, {}, {}, kLoad},
        {SDL_SCANCODE_SPACE, kDeviceKeyboard, -1, false, {}, {}, kLoad},
        {SDL_SCANCODE_Z, kDeviceKeyboard, -1, false, {}, {}, kLoad},
        {SDL_SCANCODE_A, kDeviceKeyboard, -1, false, {}, {}, kLoad},
        {SDL_SCANCODE_S, kDeviceKeyboard, -1, false, {}, {}, kClose},
        {SDL_SCANCODE_ESCAPE, kDeviceKeyboard, -1, false, {}, {}, kClose},
        {SDL_SCANCODE_BACKSPACE, kDeviceKeyboard, -1, false, {}, {}, kClose},
        {SDL_SCANCODE_B, kDeviceKeyboard, -1, false, {}, {}, kClose},
        {SDL_SCANCODE_RSHIFT, kDeviceKeyboard, -1, false, {}, {}, kClose},
        // Without the keyboard as player 1's pad, X is only the strip's own key.
        {SDL_SCANCODE_X, kDeviceNone, -1, false, {}, {}, kClose},
        // Cross moved to Backspace (as an alternate binding): Backspace loads.
        {SDL_SCANCODE_BACKSPACE, kDeviceKeyboard, 4, true, SDL_SCANCODE_BACKSPACE, {}, kLoad},
        // Circle moved to Space: Space is Circle only, and with Escape already
        // held it is no fresh closing press either.
        {SDL_SCANCODE_SPACE, kDeviceKeyboard, 5, false, SDL_SCANCODE_SPACE, SDL_SCANCODE_ESCAPE, kOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(SDL_GetScancodeName(c.key)) +
                     (c.device == kDeviceKeyboard ? "" : " (no keyboard pad)") + (c.row >= 0 ? " rebound" : ""));
        psx_keybinds_reset_player(1);
        if (c.row >= 0) (c.alternate ? psx_keybinds_set_button_alt : psx_keybinds_set_button)(1, c.row, c.bound);
        g_players[0].device = c.device;
        release_all_keys();
        if (c.held) keyboard()[c.held] = 1;
        ASSERT_EQ(psx_rewind_toggle(), 1);
        rewind_browser_loop_round();
        ASSERT_EQ(psx_rewind_is_open(), 1) << "what was held at the opening does nothing";
        keyboard()[c.key] = 1;
        rewind_browser_loop_round();
        EXPECT_EQ(psx_rewind_is_open(), c.want == kOpen ? 1 : 0);
        EXPECT_EQ(loads(), c.want == kLoad);
        psx_rewind_cancel();
    }
    release_all_keys();
}

}  // namespace
