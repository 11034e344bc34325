// The launcher's screens for real: the frame loop under the automation
// script, pictures of the views checked by probes, PLAY, the launcher used
// by keyboard alone, and the Settings page under the mouse wheel.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../launcher/launcher_window_fixture.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/launcher_ui.h"
#include "launcher/ui/panel_kit.h"

namespace {

int g_verdict = 0;
int fake_verify(const char*, VeskarLauncherCDiscVerify* out) {
    *out = VeskarLauncherCDiscVerify{};
    out->verdict = g_verdict;
    return 1;
}

struct ScreensFixture : LauncherWindowFixture {
    std::string disc;
    ScreensFixture() {
        cfg.disc_verify = fake_verify;
        disc = dir / "game.cue";
        write_bytes(disc, "FILE \"game.bin\" BINARY\n");
    }
    int run(const std::string& script, const char* initial = nullptr) {
        return run_window("Screens test", script, initial);
    }
};

constexpr int kW = 1000, kH = 700;
const std::string kSize = "size:1000x700;wait:2;";

TEST_F(ScreensFixture, SmokeFramesEndTheLoopAfterThree) {
    EnvVar smoke("LNG_SMOKE_FRAMES", "3");
    // One script command a frame: three frames write three pictures.
    const std::string shots = "shot:" + dir / "1.png" + ";shot:" + dir / "2.png" + ";shot:" + dir / "3.png" +
                              ";shot:" + dir / "4.png";
    EXPECT_EQ(run(shots), VESKAR_LAUNCHER_CLOSED);
    for (const char* f : {"1.png", "2.png", "3.png"}) EXPECT_TRUE(exists(dir / f)) << f;
    EXPECT_FALSE(exists(dir / "4.png"));
}

TEST_F(ScreensFixture, ViewsHaveHeaderBodyAndFooter) {
    const std::string dash = dir / "dash.png", set = dir / "settings.png", credits = dir / "credits.png";
    cfg.credits_text = "Made by the team";
    g_verdict = 1;  // a verified disc: PLAY enabled
    EXPECT_EQ(run(kSize + "shot:" + dash + ";view:settings;wait:2;shot:" + set + ";view:credits;wait:2;shot:" +
                      credits + ";quit",
                  disc.c_str()),
              VESKAR_LAUNCHER_CLOSED);
    const float* text = color(11);
    const float* accent = color(7);
    for (const std::string& shot : {dash, set, credits}) {
        SCOPED_TRACE(shot);
        Picture p(shot);
        ASSERT_NE(p.px, nullptr);
        ASSERT_EQ(p.w, kW);
        EXPECT_GT(p.count(24, 20, 400, 70, text, 40), 40) << "the title";
        EXPECT_GT(p.count(kW - 260, kH - 100, kW - 20, kH - 20, accent, 40), 500) << "PLAY";
        EXPECT_GT(p.count(kW - 140, 20, kW - 20, 70, text, 40), 20) << "a navigation button's label";
    }
    // The dashboard's game panel: the placeholder cover in the left column.
    Picture d(dash);
    EXPECT_GT(d.count(24, 100, 424, 400, color(8), 12), 2000);
    Picture s(set);
    EXPECT_EQ(s.count(24, 100, 424, 400, color(8), 12), 0);
}

TEST_F(ScreensFixture, VerdictColours) {
    const float red[3] = {0.945f, 0.322f, 0.322f};
    const float* ok = color(13);
    const float* warn = color(14);
    struct {
        int verdict;
        bool ok, warn, red;
    } cases[] = {{0, false, true, false}, {1, true, true, false}, {2, false, true, false}, {3, false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verdict);
        g_verdict = c.verdict;
        const std::string shot = dir / ("v" + std::to_string(c.verdict) + ".png");
        EXPECT_EQ(run(kSize + "shot:" + shot + ";quit", disc.c_str()), VESKAR_LAUNCHER_CLOSED);
        Picture p(shot);
        ASSERT_NE(p.px, nullptr);
        // The left column holds the verdict line and its checklist (whose
        // empty serial and region are crosses in the warning colour).
        EXPECT_EQ(p.count(24, 100, 440, kH - 100, ok, 30) > 30, c.ok);
        EXPECT_EQ(p.count(24, 100, 440, kH - 100, warn, 30) > 30, c.warn);
        EXPECT_EQ(p.count(24, 100, 440, kH - 100, red, 30) > 30, c.red);
    }
}

TEST_F(ScreensFixture, PlayHandsTheDiscBack) {
    g_verdict = 1;
    // PLAY sits at the footer's right edge: 210 x 46 inside the 24-point padding.
    EXPECT_EQ(run(kSize + "click:871,638;wait:1", disc.c_str()), VESKAR_LAUNCHER_PLAY);
    EXPECT_STREQ(out, disc.c_str());

    // A rejected disc leaves PLAY disabled: the click does nothing.
    g_verdict = 3;
    EXPECT_EQ(run(kSize + "click:871,638;wait:1", disc.c_str()), VESKAR_LAUNCHER_CLOSED);
}

}  // namespace

namespace {

// The first-run wizard as a user meets it: no disc yet, so setup is needed.
struct WizardFixture : ScreensFixture {
    EnvVar builtin{"TESSUI_BUILTIN_FILE_PICKER", "1"};
    EnvVar hint{"VESKAR_DISC_HINT", nullptr};
    WizardFixture() {
        cfg.codegen_host = 1;
        cfg.setup_required = 1;
        g_verdict = 1;
    }
};

// Walks the wizard to PLAY as a user does: the wizard asks for a disc,
// Browse opens the built-in browser inside it (the disc pre-selected, as
// the desktop's picker would offer it), "Use selected file" sets the disc,
// the wizard shows it verified, "Continue to launcher" closes it, and PLAY
// hands the disc back.
TEST_F(WizardFixture, WalksToPlay) {
    EnvVar h("VESKAR_DISC_HINT", disc.c_str());
    const std::string asks = dir / "asks.png", browse = dir / "browse.png", chosen = dir / "chosen.png",
                      dash = dir / "dash.png";
    EXPECT_EQ(run(kSize + "shot:" + asks + ";click:505,402;wait:2;shot:" + browse +
                  ";click:254,639;wait:2;shot:" + chosen + ";click:430,567;wait:2;shot:" + dash +
                  ";click:871,638;wait:1"),
              VESKAR_LAUNCHER_PLAY);
    EXPECT_STREQ(out, disc.c_str());

    const float* text = color(11);
    const float* accent = color(7);
    const float* ok = color(13);
    const float* warn = color(14);
    Picture a(asks), b(browse), c(chosen), d(dash);
    for (const Picture* p : {&a, &b, &c, &d}) ASSERT_NE(p->px, nullptr);
    // The wizard's heading shows until "Continue to launcher" closes it.
    for (const Picture* p : {&a, &c}) EXPECT_GT(p->count(204, 148, 340, 166, accent, 30), 30);
    EXPECT_LT(d.count(204, 148, 340, 166, accent, 30), 5);
    EXPECT_GT(d.count(24, 20, 170, 60, text, 20), 40) << "the title after the wizard";
    // Asking: "Needed" in the warning colour, and no verdict tick yet.
    EXPECT_GT(a.count(200, 385, 265, 405, warn, 30), 20);
    EXPECT_EQ(a.count(200, 420, 800, 450, ok, 30), 0);
    // The browser inside the wizard: its title in the accent colour.
    EXPECT_GT(b.count(160, 85, 440, 105, accent, 40), 40);
    // Chosen: "OK" and the verdict tick in the ok colour.
    EXPECT_GT(c.count(200, 388, 232, 412, ok, 30), 12);
    EXPECT_GT(c.count(420, 425, 580, 450, ok, 30), 40);
}

}  // namespace

namespace {

// The launcher by keyboard alone, and its page under the wheel. The script's keys go through the test's
// own key op, which also knows Shift+Tab ("shift+tab"), a key's press and
// release in separate frames ("down:return", "up:return"), typed text
// ("text:abc") and the mouse wheel turned one notch down with the pointer
// at a place ("wheel:750,300"); the item probe logs which of the controls
// that report themselves has the keyboard focus, one entry each time it
// changes.
std::vector<std::string> g_focus;
std::set<std::string> g_drawn;
// Whether each control stood wholly inside its visible region the first
// time it was drawn, the last time it had the focus and the last time it
// was drawn; and the page's scroll and where it ends, once a frame.
std::map<std::string, bool> g_first_visible, g_focused_visible, g_last_visible;
struct Scroll {
    float at, end;
};
std::vector<Scroll> g_body_scroll;

const ImGuiWindow* body_window() {
    for (const ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::strstr(w->Name, "/body_")) return w;
    return nullptr;
}

void push_key(LauncherPlatform* p, Uint32 type, SDL_Keycode key, Uint16 mod) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = SDL_GetWindowID(p->window);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

int test_key(LauncherPlatform* p, const char* name) {
    const std::string n = name;
    int x = 0, y = 0;
    if (std::sscanf(name, "wheel:%d,%d", &x, &y) == 2) {
        SDL_WarpMouseInWindow(p->window, x, y);
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = SDL_GetWindowID(p->window);
        e.wheel.y = -1;
        SDL_PushEvent(&e);
        return 1;
    }
    if (n.rfind("text:", 0) == 0) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(p->window);
        std::snprintf(e.text.text, sizeof e.text.text, "%s", n.c_str() + 5);
        SDL_PushEvent(&e);
        return 1;
    }
    const bool shift = n.rfind("shift+", 0) == 0;
    const bool down_only = n.rfind("down:", 0) == 0, up_only = n.rfind("up:", 0) == 0;
    const std::string key_name = shift ? n.substr(6) : down_only ? n.substr(5) : up_only ? n.substr(3) : n;
    const SDL_Keycode key = SDL_GetKeyFromName(key_name.c_str());
    if (key == SDLK_UNKNOWN) return 0;
    const Uint16 mod = shift ? KMOD_LSHIFT : KMOD_NONE;
    if (!up_only) push_key(p, SDL_KEYDOWN, key, mod);
    if (!down_only) push_key(p, SDL_KEYUP, key, mod);
    return 1;
}

struct KeysFixture : ScreensFixture {
    KeysFixture() {
        static const LauncherDebugOps ops = {nullptr, nullptr, test_key, nullptr};
        launcher_debug_set_ops(&ops);
        g_focus.clear();
        g_drawn.clear();
        g_first_visible.clear();
        g_focused_visible.clear();
        g_last_visible.clear();
        g_body_scroll.clear();
        lui::g_item_probe = [](const char* label, ImVec2 min, ImVec2 max, bool) {
            g_drawn.insert(label);
            const ImRect& clip = GImGui->CurrentWindow->ClipRect;
            const bool visible = min.y >= clip.Min.y && max.y <= clip.Max.y;
            g_first_visible.emplace(label, visible);
            g_last_visible[label] = visible;
            if (const ImGuiWindow* body = body_window(); body && std::strcmp(label, "PLAY") == 0)
                g_body_scroll.push_back({body->Scroll.y, body->ScrollMax.y});
            if (!ImGui::IsItemFocused()) return;
            g_focused_visible[label] = visible;
            if (g_focus.empty() || g_focus.back() != label) g_focus.emplace_back(label);
        };
        cfg.credits_text = "Made by the team";  // a second navigation button
        g_verdict = 1;                          // a verified disc: PLAY enabled
    }
    ~KeysFixture() override {
        lui::g_item_probe = nullptr;
        launcher_debug_set_ops(nullptr);
    }
};

// The focus the launcher shows on PLAY at start takes Return (and keypad
// Enter) at once, with no arrow key first.
TEST_F(KeysFixture, ReturnAtStartPressesPlay) {
    for (const char* key : {"return", "keypad enter"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(run(kSize + "key:" + key + ";wait:1", disc.c_str()), VESKAR_LAUNCHER_PLAY);
        EXPECT_STREQ(out, disc.c_str());
    }
}

// Tab goes from PLAY, the last item, round to the first navigation button
// and on to the next; Shift+Tab comes back the same way. Return presses
// the button the focus reached, and the focus moves to the page it opened:
// the Credits page has no item of its own, so PLAY takes it.
TEST_F(KeysFixture, TabAndShiftTabMoveTheFocus) {
    EXPECT_EQ(run(kSize + "key:tab;wait:1;key:tab;wait:1;key:shift+tab;wait:1;key:shift+tab;wait:1;key:tab;wait:1;"
                          "key:tab;wait:1;key:return;wait:2;quit",
                  disc.c_str()),
              VESKAR_LAUNCHER_CLOSED);
    const std::vector<std::string> want = {"PLAY",     "Settings", "Credits", "Settings",
                                           "PLAY",     "Settings", "Credits", "PLAY"};
    EXPECT_EQ(g_focus, want);
    // Credits pressed: the Back button stands where the navigation was.
    EXPECT_TRUE(g_drawn.count("< Back"));
}

// One Tab a frame, all the way round the Dashboard and back: every control
// of the header, of the panels inside the body's columns and of the footer
// is one stop, in drawing order, and Shift+Tab visits them in reverse.
TEST_F(KeysFixture, TabGoesRoundEveryItemOfTheDashboard) {
    // The navigation (2), Browse For Disc, each player's two modes, source
    // and Configure (8), each card's Enabled, Browse and New (6), the skip
    // box and PLAY.
    constexpr int kStops = 19;
    std::string script = kSize;
    for (int i = 0; i < kStops; ++i) script += "key:tab;";
    script += "wait:1;";
    for (int i = 0; i < kStops; ++i) script += "key:shift+tab;";
    EXPECT_EQ(run(script + "wait:1;quit", disc.c_str()), VESKAR_LAUNCHER_CLOSED);
    ASSERT_EQ(g_focus.size(), 2u * kStops + 1);
    const std::vector<std::string> forward(g_focus.begin(), g_focus.begin() + kStops + 1);
    const std::vector<std::string> backward(g_focus.begin() + kStops, g_focus.end());
    EXPECT_EQ(forward.front(), "PLAY");
    EXPECT_EQ(forward.back(), "PLAY");
    EXPECT_EQ(std::set<std::string>(forward.begin(), forward.end()).size(), size_t(kStops)) << "each stop once";
    size_t at = 0;
    for (const char* want : {"Settings", "Credits", "Browse For Disc", "Configure##cfg0", "Configure##cfg1",
                             "Enabled##card0", "Browse##card0", "New##card0", "Enabled##card1", "Browse##card1",
                             "New##card1", "Skip launcher on boot"}) {
        while (at < forward.size() && forward[at] != want) ++at;
        EXPECT_LT(at, forward.size()) << want << " in its place";
    }
    EXPECT_EQ(backward, std::vector<std::string>(forward.rbegin(), forward.rend()));
}

// A control's ID scope, whatever its label shows: what follows the label's
// last "##" (the whole label when it has none).
std::string id_of(const std::string& label) {
    const size_t at = label.rfind("##");
    return at == std::string::npos ? label : label.substr(at + 2);
}

// The focus by control, one entry each time it moved to another.
std::vector<std::string> focus_ids() {
    std::vector<std::string> ids;
    for (const std::string& f : g_focus)
        if (ids.empty() || ids.back() != id_of(f)) ids.push_back(id_of(f));
    return ids;
}

std::string shift_tabs(int n) {
    std::string keys;
    for (int i = 0; i < n; ++i) keys += "key:shift+tab;wait:1;";
    return keys;
}

// Return on Settings opens the page with the focus on its first item below
// the header, live: one Tab and Return press the page's second item (the
// renderer's button, whose label then names the other renderer). Back on
// the Dashboard, the focus is PLAY's, and Return starts the game.
TEST_F(KeysFixture, AnOpenedPageTakesTheFocus) {
    EXPECT_EQ(run(kSize + "key:tab;wait:1;key:return;wait:2;key:tab;wait:1;key:return;wait:2;key:shift+tab;"
                          "key:shift+tab;wait:1;key:return;wait:2;key:return;wait:2",
                  disc.c_str()),
              VESKAR_LAUNCHER_PLAY);
    const std::vector<std::string> want = {"PLAY", "Settings", "window_size", "renderer", "window_size", "< Back",
                                           "PLAY"};
    EXPECT_EQ(focus_ids(), want);
    int renderer_labels = 0;
    for (const std::string& d : g_drawn) renderer_labels += d.ends_with("##renderer");
    EXPECT_EQ(renderer_labels, 2) << "Return pressed the renderer's button";
}

// Return on a button that shows its value changes the value, and the button
// keeps the focus under its new label: Fullscreen pressed twice shows three
// values, focused under each.
TEST_F(KeysFixture, ReturnKeepsTheFocusOnAButtonWhoseValueItChanges) {
    EXPECT_EQ(run(kSize + "key:tab;wait:1;key:return;wait:2;key:tab;wait:1;key:tab;wait:1;key:tab;wait:1;"
                          "key:return;wait:2;key:return;wait:2;quit",
                  disc.c_str()),
              VESKAR_LAUNCHER_CLOSED);
    const std::vector<std::string> want = {"PLAY", "Settings", "window_size", "renderer", "supersampling",
                                           "fullscreen"};
    EXPECT_EQ(focus_ids(), want);
    std::set<std::string> values;
    for (const std::string& f : g_focus)
        if (id_of(f) == "fullscreen") values.insert(f);
    EXPECT_EQ(values.size(), 3u) << "each press changed the value";
}

// Return on a cell that takes a key starts its capture; the cell shows what
// it waits for, then the key it took, with the focus on it throughout: a
// binding cell (R-Stick Right, unbound at first) and a HOST SHORTCUTS cell
// of the Controller view, a HOTKEYS cell of Settings.
TEST_F(KeysFixture, ACellKeepsTheFocusThroughItsCapture) {
    const struct {
        const char* what;
        std::string reach;
        const char* key;
        const char* waiting;
        const char* taken;
    } cases[] = {
        {"binding", "view:controller;wait:2;" + shift_tabs(9), "k", "[ press a key... ]###key23", "K###key23"},
        {"host shortcut", "view:controller;wait:2;" + shift_tabs(4), "f3", "[ key... ]###sk0", "F3###sk0"},
        {"hotkey", "view:settings;wait:2;" + shift_tabs(1), "f2", "[ press... ]###hk15", "F2###hk15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_focus.clear();
        EXPECT_EQ(run(kSize + c.reach + "key:return;wait:2;key:" + c.key + ";wait:2;quit", disc.c_str()),
                  VESKAR_LAUNCHER_CLOSED);
        ASSERT_GE(g_focus.size(), 3u);
        EXPECT_EQ(g_focus[g_focus.size() - 2], c.waiting);
        EXPECT_EQ(g_focus.back(), c.taken);
        EXPECT_EQ(id_of(g_focus[g_focus.size() - 3]), id_of(c.taken)) << "reached before the capture";
    }
}

// The HOST SHORTCUTS headers do nothing and are no stop: Shift+Tab from the
// table's first row goes to Save Profile, the control before the table,
// and Tab comes straight back.
TEST_F(KeysFixture, TabPassesOverTheShortcutHeaders) {
    EXPECT_EQ(run(kSize + "view:controller;wait:2;" + shift_tabs(5) + "key:tab;wait:1;quit", disc.c_str()),
              VESKAR_LAUNCHER_CLOSED);
    const std::vector<std::string> want = {"PLAY", "sp1", "sk1", "sp0", "sk0", "Save Profile", "sk0"};
    EXPECT_EQ(focus_ids(), want);
}

// The Input source list opens on the current choice, so Return, Return keeps
// it; a list closed by a choice or by Escape leaves the focus on its combo,
// where a further Return opens it again. PLAY then hands the choice over.
TEST_F(KeysFixture, TheSourceListOpensOnItsChoiceAndGivesTheFocusBack) {
    settings.seat_source[0] = 1;  // player 1 on the keyboard, whose Analog button is disabled
    std::string to_source;        // the navigation, Browse For Disc, D-Pad and the source
    for (int i = 0; i < 5; ++i) to_source += "key:tab;wait:1;";
    EXPECT_EQ(run(kSize + to_source + "key:return;wait:2;key:return;wait:2;key:return;wait:2;key:down:escape;wait:1;"
                          "key:up:escape;wait:2;key:down:backspace;wait:1;key:up:backspace;wait:1;key:return;wait:2",
                  disc.c_str()),
              VESKAR_LAUNCHER_PLAY);
    ASSERT_GE(g_focus.size(), 6u);
    const std::vector<std::string> tail(g_focus.end() - 6, g_focus.end());
    const std::vector<std::string> want = {"##src0", "Keyboard", "##src0", "Keyboard", "##src0", "PLAY"};
    EXPECT_EQ(tail, want);
    EXPECT_EQ(settings.seat_source[0], 1);
}

// "Skip the launcher on boot?" left by either button gives the focus back
// to the box that opened it: Cancel keeps the setting, Skip on Boot sets it.
TEST_F(KeysFixture, TheSkipPromptGivesTheFocusBackToItsBox) {
    EXPECT_EQ(run(kSize + "key:shift+tab;wait:1;key:return;wait:2;key:return;wait:2;key:return;wait:2;key:tab;wait:1;"
                          "key:return;wait:2;key:down:backspace;wait:1;key:up:backspace;wait:1;key:return;wait:2",
                  disc.c_str()),
              VESKAR_LAUNCHER_PLAY);
    const std::vector<std::string> want = {"PLAY",   "Skip launcher on boot", "Cancel", "Skip launcher on boot",
                                           "Cancel", "Skip on Boot",          "Skip launcher on boot", "PLAY"};
    EXPECT_EQ(g_focus, want);
    EXPECT_EQ(settings.skip_launcher, 1);
}

// The HOTKEYS row drawn with the highest number: the page's last row.
std::string last_hotkey_row() {
    std::string last;
    int highest = -1;
    for (const std::string& d : g_drawn) {
        const size_t at = d.rfind("##hk");
        if (at == std::string::npos || std::stoi(d.substr(at + 4)) <= highest) continue;
        highest = std::stoi(d.substr(at + 4));
        last = d;
    }
    return last;
}

// The last HOTKEYS row stands below the fold of the Settings page; Shift+Tab
// from PLAY lands on it and the page scrolls it into view.
TEST_F(KeysFixture, TabScrollsTheItemItLandsOnIntoView) {
    EXPECT_EQ(run(kSize + "view:settings;wait:2;key:shift+tab;wait:2;quit", disc.c_str()), VESKAR_LAUNCHER_CLOSED);
    const std::string last_row = last_hotkey_row();
    ASSERT_FALSE(last_row.empty());
    ASSERT_FALSE(g_focus.empty());
    EXPECT_EQ(g_focus.back(), last_row);
    EXPECT_FALSE(g_first_visible[last_row]) << "out of view at first";
    EXPECT_TRUE(g_focused_visible[last_row]) << "in view once focused";
}

// Up from PLAY stops on the body itself, as the library's arrow keys do;
// Tab goes on from there into the body, at its first item. Down moves
// inside the panel Tab reached, Escape leads out of it onto the panel's own
// stop, and Shift+Tab goes on from there to the item before the panel.
TEST_F(KeysFixture, TabGoesOnFromWhereTheArrowsLeftTheFocus) {
    EXPECT_EQ(run(kSize + "key:down:up;wait:1;key:up:up;wait:1;key:tab;wait:1;key:tab;wait:1;key:down:down;wait:1;"
                          "key:up:down;wait:1;key:down:escape;wait:1;key:up:escape;wait:1;key:shift+tab;wait:1;quit",
                  disc.c_str()),
              VESKAR_LAUNCHER_CLOSED);
    const std::vector<std::string> want = {"PLAY", "Browse For Disc", "Analog##mode0_0", "##src0", "Browse For Disc"};
    EXPECT_EQ(g_focus, want);
}

// The wheel over the right column of Settings, one notch a frame: the page
// moves down and never back, reaches its end and shows the last HOTKEYS row.
// The window is low enough that the audio panel at the column's top leaves
// the view wholly on the way.
TEST_F(KeysFixture, TheWheelScrollsSettingsOneWayToItsLastRow) {
    std::string script = "size:1000x500;wait:2;view:settings;wait:2;";
    for (int i = 0; i < 24; ++i) script += "key:wheel:750,300;";
    EXPECT_EQ(run(script + "wait:2;quit", disc.c_str()), VESKAR_LAUNCHER_CLOSED);
    ASSERT_GT(g_body_scroll.size(), 24u);
    const float end = g_body_scroll.back().end;
    ASSERT_GT(end, 0.0f) << "the page runs past the view";
    for (size_t i = 1; i < g_body_scroll.size(); ++i) EXPECT_GE(g_body_scroll[i].at, g_body_scroll[i - 1].at) << i;
    EXPECT_EQ(g_body_scroll.back().at, end);
    const std::string last_row = last_hotkey_row();
    ASSERT_FALSE(last_row.empty());
    EXPECT_FALSE(g_first_visible[last_row]);
    EXPECT_TRUE(g_last_visible[last_row]);
}

}  // namespace

namespace {

// The first-run wizard by keyboard: no disc yet, the built-in browser.
struct KeysWizardFixture : KeysFixture {
    EnvVar builtin{"TESSUI_BUILTIN_FILE_PICKER", "1"};
    EnvVar hint{"VESKAR_DISC_HINT", nullptr};
    EnvVar home{"HOME", dir.path.c_str()};  // where the browser opens
    KeysWizardFixture() {
        cfg.codegen_host = 1;
        cfg.setup_required = 1;
    }
};

// The wizard's Browse has the focus at start; Tab goes round Back and Quit
// (passing over the disabled "Continue to launcher") and the disc-dumping
// guide's link back to it, and Return opens the built-in browser inside the
// wizard.
TEST_F(KeysWizardFixture, ReturnPressesTheFocusedBrowseButton) {
    const std::string before = dir / "before.png", browse = dir / "browse.png";
    EXPECT_EQ(run(kSize + "shot:" + before + ";key:tab;wait:1;key:tab;wait:1;key:tab;wait:1;key:tab;wait:1;"
                  "key:return;wait:2;shot:" + browse + ";quit"),
              VESKAR_LAUNCHER_CLOSED);
    EXPECT_EQ(g_focus, std::vector<std::string>{"Redump (disc dumping guide)"}) << "the link is one stop";
    Picture a(before), b(browse);
    ASSERT_TRUE(a.px && b.px);
    EXPECT_LT(a.count(160, 85, 440, 105, color(7), 40), 5);
    EXPECT_GT(b.count(160, 85, 440, 105, color(7), 40), 40) << "the browser's title";
}

// A text link is a stop of its own: Return on it opens its address, as a
// click does.
TEST_F(KeysWizardFixture, ReturnOnALinkOpensIt) {
    const std::string opened = dir / "opened.txt";
    write_bytes(dir / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" + opened + ".tmp\"\nmv \"" + opened +
                                      ".tmp\" \"" + opened + "\"\n");
    chmod((dir / "xdg-open").c_str(), 0755);
    EnvVar path("PATH", dir.path.string() + ":/usr/bin:/bin");
    // Back, Quit, then round to the link (wrapping takes a frame more).
    EXPECT_EQ(run(kSize + "key:tab;wait:1;key:tab;wait:1;key:tab;wait:2;key:return;wait:2;quit"),
              VESKAR_LAUNCHER_CLOSED);
    EXPECT_EQ(g_focus, std::vector<std::string>{"Redump (disc dumping guide)"});
    for (int i = 0; i < 200 && !exists(opened); ++i) SDL_Delay(10);
    EXPECT_EQ(read_bytes(opened), "https://www.redump.org/\n");
}

// Return opens the browser with the File field's edit started; Shift+Tab
// back past the list, Home and Up lands on the Folder field and starts its
// edit, the typed text replaces the folder, and Return, down in one frame
// and up in the next, ends the edit (the field reports the folder missing)
// and presses nothing: the browser stays open and the launcher never starts.
TEST_F(KeysWizardFixture, ReturnInATextFieldEditsAndPressesNothing) {
    const std::string edited = dir / "edited.png";
    std::string back_to_folder;
    for (int i = 0; i < 5; ++i) back_to_folder += "key:shift+tab;wait:1;";
    EXPECT_EQ(run(kSize + "key:return;wait:3;" + back_to_folder + "key:text:/no/such/folder;wait:1;key:down:return;wait:1;"
                          "key:up:return;wait:2;shot:" + edited + ";quit"),
              VESKAR_LAUNCHER_CLOSED);
    Picture p(edited);
    ASSERT_NE(p.px, nullptr);
    EXPECT_GT(p.count(160, 85, 440, 105, color(7), 40), 40) << "the browser's title";
    EXPECT_GT(p.count(150, 590, 850, 640, color(14), 30), 40) << "the missing folder's warning";
}

}  // namespace

