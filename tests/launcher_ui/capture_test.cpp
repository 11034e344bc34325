// The capture rules of the launcher's frame loop, event by event: which
// binding each key, mouse button, pad button or pad axis makes while a
// capture runs, what is refused, and when Map All moves on.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../launcher/launcher_test_support.h"
#include "launcher/ui/launcher_ui_capture.h"

namespace {

// Records every store call as a line of text; the pad state is the test's.
std::vector<std::string> g_calls;
// Pressed buttons as the fake reports them, with bit n standing for SDL button n. The shortcut and
// polling tests set it to stand in for buttons that are physically held.
u32 g_mask = 0;
bool g_at_rest = true;
bool g_wants_pad = false;

// One recorder serves stores of different arity: values beyond what fmt consumes are ignored by
// snprintf, so callers can leave d and e at zero.
void rec(const char* fmt, int a, int b, int c, int d = 0, int e = 0) {
    char line[96];
    std::snprintf(line, sizeof line, fmt, a, b, c, d, e);
    g_calls.emplace_back(line);
}

// The initialisers are positional and must stay in the field order of LauncherUiCaptureOps. The
// lambdas capture nothing, which is why their state sits in file globals. None of them touches the
// model, so a change the tests see in it comes from the launcher code.
const LauncherUiCaptureOps k_fake = {
    [](u32) { return g_mask; },
    [](u32) { return static_cast<i32>(g_at_rest); },
    [](const LauncherModel*, i32) { return static_cast<i32>(g_wants_pad); },
    [](LauncherModel*, i32 p, i32 r, i32 c) { rec("button %d %d %d", p, r, c); },
    [](LauncherModel*, i32 p, i32 r, i32 s, i32 c) { rec("slot %d %d %d %d", p, r, s, c); },
    [](LauncherModel*, i32 p, i32 i, i32 s, i32 k, i32 v) { rec("field %d %d %d %d %d", p, i, s, k, v); },
    [](LauncherModel*, i32 p, i32 r, i32 k, i32 c, i32 s) { rec("pad %d %d %d %d %d", p, r, k, c, s); },
    [](LauncherModel*, i32 i, i32 k, u32 mod) { rec("hotkey %d %d %d", i, k, static_cast<int>(mod)); },
    [](LauncherModel*, i32 a, i32 c) { rec("camera %d %d %d", a, c, 0); },
};

// Launcher pad ids; an SDL event carries SDL's instance id, one less.
constexpr u32 kSeatPad = 7, kOtherPad = 9;

// Takes both codes because the stores differ in which they receive: a hotkey records the keycode
// (r is 114), a binding slot the scancode (k is 14).
SDL_Event key(SDL_Keycode sym, SDL_Scancode sc, Uint16 mod = 0, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}
SDL_Event pad_button(Uint8 button, u32 which = kSeatPad, bool down = true) {
    SDL_Event e{};
    // The event type alone tells a press from a release here; the state field stays zero in both.
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = static_cast<SDL_JoystickID>(which - 1);
    e.cbutton.button = button;
    return e;
}
SDL_Event pad_axis(Uint8 axis, Sint16 value, u32 which = kSeatPad) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = static_cast<SDL_JoystickID>(which - 1);
    e.caxis.axis = axis;
    e.caxis.value = value;
    return e;
}
SDL_Event mouse(Uint8 button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = button;
    return e;
}

// Settings and cfg are handed to the model by address, so they are members declared before it and
// outlive it. Player one is seat 0 in the model's arrays but 1 in the recorded calls.
struct CaptureFixture : testing::Test {
    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    LauncherPlatform p{};
    CaptureFixture() {
        launcher_model_init(&m, &settings, &cfg, nullptr);
        m.seat_pad_id[0] = kSeatPad;
        launcher_ui_capture_set_ops(&k_fake);
        // The globals outlive a fixture, so leftovers from the previous test are wiped before the
        // next one starts.
        g_calls.clear();
        g_mask = 0;
        g_at_rest = true;
        g_wants_pad = false;
    }
    // The ops table is set without naming a model, so the fake has to be withdrawn here or it
    // would stay installed after the test.
    ~CaptureFixture() override { launcher_ui_capture_set_ops(nullptr); }
    // A button capture of slot for the first player.
    void capture(i32 slot, bool pad) {
        // Writes the model's fields directly instead of calling a begin function. Map All, assist
        // and wait-for-release flags keep whatever value they had.
        m.capture_active = 1;
        m.capture_slot = slot;
        m.capture_pad = pad ? 1 : 0;
        // The mouse is permitted, so when the table expects button 6 to be refused, the reason is
        // its number and not this flag.
        m.capture_mouse_ok = 1;
    }
    // Returns 1 when the event may go on to the UI and 0 when it was kept back.
    int route(const SDL_Event& e) { return launcher_ui_route_event(&p, &m, &e); }
    // Joins the recorded calls with "; " and empties the record, so a check sees just what
    // happened since the previous one. Calling it twice in a row gives an empty string the second
    // time.
    std::string calls() {
        std::string all;
        for (const std::string& c : g_calls) all += (all.empty() ? "" : "; ") + c;
        g_calls.clear();
        return all;
    }
};

// One event against one capture: what the stores were told and whether the
// capture is still running afterwards.
struct Case {
    const char* name;
    // A std::function, because the pad rows use a lambda that carries its slot number and a plain
    // function pointer could not hold it.
    std::function<void(CaptureFixture&)> arrange;
    SDL_Event event;
    // The complete expected record; an empty string means that no store was called.
    const char* expect_calls;
    bool still_capturing;
};

TEST_F(CaptureFixture, RulesTable) {
    auto key_capture = [](CaptureFixture& f) { f.capture(4, false); };
    // The slot is copied into the inner lambda, which runs long after this parameter is gone.
    auto pad_slot = [](i32 slot) { return [slot](CaptureFixture& f) { f.capture(slot, true); }; };
    auto hotkey = [](CaptureFixture& f) { launcher_model_begin_hk_capture(&f.m, 3); };
    auto camera = [](CaptureFixture& f) { launcher_model_begin_camera_capture(&f.m, 2); };
    // In a pad record the third number is 1 for a button and 2 for an axis, then come the SDL
    // number and the direction. "pad 1 17 2 0 -1" is player 1, slot 17, axis 0 (left X) pushed
    // negative. Mouse buttons are recorded as 0x200 plus the button, so button 2 gives 514.
    const Case cases[] = {
        {"escape cancels a key capture", key_capture, key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), "", false},
        {"escape cancels a hotkey capture", hotkey, key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), "", false},
        {"escape cancels a camera capture", camera, key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), "", false},
        {"camera takes the scancode", camera, key(SDLK_a, SDL_SCANCODE_A), "camera 2 4 0", false},
        {"camera ignores pads", camera, pad_button(0), "", true},
        {"ctrl alone binds no hotkey", hotkey, key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL), "", true},
        {"ctrl+r binds r with ctrl", hotkey, key(SDLK_r, SDL_SCANCODE_R, KMOD_LCTRL),
         "hotkey 3 114 64", false},
        {"key goes to its slot column", key_capture, key(SDLK_k, SDL_SCANCODE_K), "slot 1 4 0 14", false},
        {"mouse button 2 is key 0x202", key_capture, mouse(2), "slot 1 4 0 514", false},
        {"mouse button 6 is not a key", key_capture, mouse(6), "", true},
        {"d-pad left refused for up", pad_slot(0), pad_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), "", true},
        {"d-pad up taken for up", pad_slot(0), pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP), "pad 1 0 1 11 0", false},
        {"d-pad refused for a face slot", pad_slot(5), pad_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN), "", true},
        {"face button for a face slot", pad_slot(5), pad_button(SDL_CONTROLLER_BUTTON_A), "pad 1 5 1 0 0", false},
        {"another pad is not the seat's", pad_slot(5), pad_button(SDL_CONTROLLER_BUTTON_A, kOtherPad), "", true},
        {"stick refused for up", pad_slot(0), pad_axis(SDL_CONTROLLER_AXIS_LEFTY, 32767), "", true},
        {"stick down for a stick slot", pad_slot(17), pad_axis(SDL_CONTROLLER_AXIS_LEFTY, 32767), "pad 1 17 2 1 1",
         false},
        {"19999 is not a move", pad_slot(17), pad_axis(SDL_CONTROLLER_AXIS_LEFTY, 19999), "", true},
        {"20000 is", pad_slot(17), pad_axis(SDL_CONTROLLER_AXIS_LEFTY, 20000), "pad 1 17 2 1 1", false},
        {"-20000 the other way", pad_slot(17), pad_axis(SDL_CONTROLLER_AXIS_LEFTX, -20000), "pad 1 17 2 0 -1",
         false},
        {"trigger for any slot", pad_slot(6), pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000), "pad 1 6 2 4 1",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one model, and a row whose event is refused leaves its capture running.
        // All three kinds are cancelled so that the next row starts with just its own.
        launcher_model_cancel_capture(&m);
        launcher_model_cancel_hk_capture(&m);
        launcher_model_cancel_camera_capture(&m);
        c.arrange(*this);
        EXPECT_EQ(route(c.event), 0);  // a running capture keeps every event from the UI
        EXPECT_EQ(calls(), c.expect_calls);
        // Asks the launcher instead of reading capture_active, since the table also has hotkey and
        // camera captures.
        EXPECT_EQ(launcher_ui_capture_running(&m) != 0, c.still_capturing);
    }
}

TEST_F(CaptureFixture, AssistShortcutFromThePad) {
    // With assist_capture set, the result lands in settings.shortcut_pads at the slot's index,
    // here 1, and bypasses the store calls.
    auto start = [&] {
        capture(1, true);
        m.assist_capture = 1;
    };
    start();
    route(pad_button(SDL_CONTROLLER_BUTTON_BACK));
    EXPECT_TRUE(m.capture_active) << "Back alone is no shortcut";
    // The held button is read through the mask op while the second one arrives as an event;
    // together they make the combination.
    g_mask = 1u << SDL_CONTROLLER_BUTTON_BACK;  // Back held, Start pressed
    route(pad_button(SDL_CONTROLLER_BUTTON_START));
    EXPECT_FALSE(m.capture_active);
    // A combination is stored as 1000 plus a bit per button: Back is 4 and Start is 6, so 1000 +
    // 16 + 64 = 1080.
    EXPECT_EQ(m.settings.shortcut_pads[1], 1000 + (1 << 4 | 1 << 6));

    // Back has to be let go first, or it would still count as held during the single-input checks
    // below.
    g_mask = 0;
    start();
    route(pad_axis(SDL_CONTROLLER_AXIS_RIGHTX, 19999));
    EXPECT_TRUE(m.capture_active);
    route(pad_axis(SDL_CONTROLLER_AXIS_RIGHTX, 20000));
    // An axis is stored as 100 plus twice its number, plus one for a positive push: right X is
    // axis 2, giving 105.
    EXPECT_EQ(m.settings.shortcut_pads[1], 100 + 2 * 2 + 1);
    start();
    route(pad_button(SDL_CONTROLLER_BUTTON_Y));
    // A single button is stored as its SDL number plus one, so Y, number 3, becomes 4.
    EXPECT_EQ(m.settings.shortcut_pads[1], SDL_CONTROLLER_BUTTON_Y + 1);
    EXPECT_EQ(calls(), "");
}

TEST_F(CaptureFixture, StoreThatWantsThePadForAKeyCapture) {
    // Makes the third op answer yes, which lets a key capture accept pad input and sends the
    // answer to the field store.
    g_wants_pad = true;
    launcher_model_begin_map_all(&m);  // a keyboard seat: Map All on keys
    ASSERT_TRUE(m.map_all_active);
    route(pad_axis(SDL_CONTROLLER_AXIS_LEFTX, 1000));
    EXPECT_EQ(calls(), "");
    // Comes from a pad that is not the seat's and is still taken, unlike in a pad capture.
    route(pad_axis(SDL_CONTROLLER_AXIS_LEFTX, -20000, kOtherPad));
    // The fourth number is the kind of input: 2 a button, 3 an axis pushed positive, 4 an axis
    // pushed negative. The last is the SDL number, here axis 0.
    EXPECT_EQ(calls(), "field 1 0 0 4 0");
    EXPECT_FALSE(m.capture_active) << "a pad answer ends even Map All";
    capture(3, false);
    route(pad_axis(SDL_CONTROLLER_AXIS_LEFTY, 20000));
    // The stick has already ended the capture, so this press must add no second record.
    route(pad_button(SDL_CONTROLLER_BUTTON_X));
    EXPECT_EQ(calls(), "field 1 3 0 3 1");
    capture(3, false);
    route(pad_button(SDL_CONTROLLER_BUTTON_X));
    EXPECT_EQ(calls(), "field 1 3 0 2 2");
}

TEST_F(CaptureFixture, MapAllIgnoresKeyRepeatAndHeldPads) {
    launcher_model_begin_map_all(&m);
    route(key(SDLK_w, SDL_SCANCODE_W));
    EXPECT_EQ(calls(), "slot 1 0 0 26");
    ASSERT_TRUE(m.capture_active);
    // Map All follows the bind order table, so the expected slot is looked up there and not
    // written as a number.
    EXPECT_EQ(m.capture_slot, kPsxGamepadBindOrder[1]);
    // If repeats counted, holding W a moment too long would fill the following slots with it as
    // well.
    route(key(SDLK_w, SDL_SCANCODE_W, 0, 1));  // the same key, repeating
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(m.capture_slot, kPsxGamepadBindOrder[1]);

    // A gamepad seat: after each slot the pad must come back to rest.
    launcher_model_cancel_capture(&m);
    // The seat must be a gamepad before Map All begins, because capture_pad is decided at that
    // point.
    std::snprintf(m.settings.seat_guid[0], sizeof m.settings.seat_guid[0], "%s", "0300abcd");
    m.settings.seat_source[0] = 2;
    launcher_model_begin_map_all(&m);
    ASSERT_TRUE(m.capture_pad);
    route(pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP));
    EXPECT_EQ(calls(), "pad 1 0 1 11 0");
    ASSERT_EQ(m.capture_slot, 1);
    EXPECT_TRUE(m.capture_wait_release);
    g_at_rest = false;  // up still held
    // Down is the right direction for slot 1, so it is turned away purely because the pad has not
    // come to rest.
    route(pad_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    launcher_ui_poll_pad_capture(&m);
    EXPECT_EQ(calls(), "");
    EXPECT_TRUE(m.capture_wait_release);
    g_at_rest = true;
    // The wait ends when an event finds the pad at rest; this release is that event, and the next
    // press binds again.
    route(pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP, kSeatPad, false));
    EXPECT_FALSE(m.capture_wait_release);
    route(pad_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    EXPECT_EQ(calls(), "pad 1 1 1 12 0");
}

// Polling reads the button mask instead of events, so a direction that was already down when the
// capture began can still complete it. Slot 2 takes left, which is SDL button 13.
TEST_F(CaptureFixture, HeldDpadCompletesItsSlotWhenPolled) {
    capture(2, true);
    g_mask = 1u << SDL_CONTROLLER_BUTTON_DPAD_UP;  // the wrong direction
    launcher_ui_poll_pad_capture(&m);
    EXPECT_EQ(calls(), "");
    g_mask = 1u << SDL_CONTROLLER_BUTTON_DPAD_LEFT;
    launcher_ui_poll_pad_capture(&m);
    EXPECT_EQ(calls(), "pad 1 2 1 13 0");
    EXPECT_FALSE(m.capture_active);
}

TEST_F(CaptureFixture, RoutingOutsideACapture) {
    // Whether pad navigation is armed is kept outside the model, so an earlier test could have
    // left it on.
    launcher_ui_reset_pad_nav();
    EXPECT_EQ(route(key(SDLK_a, SDL_SCANCODE_A)), 1);
    EXPECT_FALSE(launcher_ui_pad_nav_armed());
    EXPECT_EQ(route(pad_button(SDL_CONTROLLER_BUTTON_A)), 1);
    EXPECT_TRUE(launcher_ui_pad_nav_armed());
    EXPECT_EQ(calls(), "");

    // The window's close button is seen even while a capture swallows input.
    capture(4, false);
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // Still returns 0 like other events during a capture; the close request shows up in the
    // platform's quit flag, and the capture goes on.
    EXPECT_EQ(route(close), 0);
    EXPECT_TRUE(p.quit_requested);
    EXPECT_TRUE(m.capture_active);
}

}  // namespace
