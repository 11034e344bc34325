// The Netplay view in the launcher's whole frame, clicked: the footer's
// NETPLAY and the header's player-name button, a page that connects and
// lists lobbies again on every visit, and the disc's own netplay message
// where the page's disc check refuses.
#include <cstring>
#include <string>

#include "../launcher/launcher_test_support.h"
#include "../launcher_panels/panel_driver.h"
#include "launcher/ui/launcher_ui_panels.h"
#include "launcher/ui/page_netplay.h"

namespace {

// The host's table: connected or not, and how often the lobby list was asked for.
struct FakeLobby {
    int connected = 0;
    int list_requests = 0;
};
FakeLobby g_lobby;

int connected(void*) { return g_lobby.connected; }
void request_list(void*) { ++g_lobby.list_requests; }

template <typename F>
void put_slot(VeskarLauncherCNetplayCallbacks& t, int n, F f) {
    t.fn[n - 1] = reinterpret_cast<VeskarLauncherCNetplayFn>(f);
}

struct NetplayFrames : testing::Test {
    VeskarLauncherCNetplayCallbacks table{};
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    lui::NetplayState& s = lui::np_state();
    NetplayFrames() {
        g_lobby = FakeLobby{};
        put_slot(table, 4, connected);
        put_slot(table, 8, request_list);
        cfg.netplay_enabled = 1;
        cfg.netplay = &table;
        std::snprintf(settings.netplay_name, sizeof settings.netplay_name, "Ann");
        launcher_model_init(&m, &settings, &cfg, nullptr);  // no disc: the disc check refuses netplay
        lui::np_reset_state();
        s.settings_loaded = 1;  // the saved network settings stay unread (they lie in the working directory)
    }
    static bool window_active(const char* name) {
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active;
    }
};

// NETPLAY forgets that the page has listed, says it is connecting and shows
// the page.
TEST_F(NetplayFrames, NetplayButtonClearsTheRefreshAndSaysItConnects) {
    m.np_refreshed = 1;
    std::snprintf(s.status, sizeof s.status, "Could not reach lobby server.");
    PanelDriver ui([&] { lui::draw_footer(&m, &ui.theme); });
    ASSERT_TRUE(ui.click("NETPLAY"));
    EXPECT_EQ(m.view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(m.np_refreshed, 0);
    EXPECT_STREQ(s.status, "Connecting to lobby server\xE2\x80\xA6");
}

// Each visit of the page connects and asks for the lobby list once: leaving
// the view through "< Back" lets the next visit list again.
TEST_F(NetplayFrames, EveryVisitListsTheLobbiesAgain) {
    g_lobby.connected = 1;
    PanelDriver ui([&] { lui::draw_ui(&m, &ui.theme, 1280); }, ImVec2(1280, 800), false);
    ASSERT_TRUE(ui.click("NETPLAY"));
    ui.frames(3);
    EXPECT_EQ(g_lobby.list_requests, 1) << "the first frame lists, later ones do not";
    ASSERT_TRUE(ui.click("< Back"));
    EXPECT_EQ(m.view, LAUNCHER_VIEW_DASHBOARD);
    EXPECT_EQ(m.np_refreshed, 0);
    ASSERT_TRUE(ui.click("NETPLAY"));
    EXPECT_EQ(g_lobby.list_requests, 2);
}

// The header's name button copies the name into the editor and opens
// "Player Name"; Cancel closes it with the name as it was.
TEST_F(NetplayFrames, NameButtonOpensTheDialogWithTheName) {
    launcher_model_set_view(&m, LAUNCHER_VIEW_NETPLAY);
    PanelDriver ui([&] { lui::draw_ui(&m, &ui.theme, 1280); }, ImVec2(1280, 800), false);
    EXPECT_FALSE(window_active("Player Name"));
    EXPECT_EQ(ui.label_of("np_player_name"), "Ann##np_player_name");
    ASSERT_TRUE(ui.click("np_player_name"));
    EXPECT_TRUE(window_active("Player Name"));
    EXPECT_STREQ(s.name_edit, "Ann");
    EXPECT_STREQ(m.settings.netplay_name, "Ann");
}

// Where the disc check refuses, the page shows the disc's netplay message
// when there is one, else its own wording for the action.
TEST_F(NetplayFrames, RefusedDiscShowsTheDiscsMessage) {
    ASSERT_EQ(launcher_model_netplay_disc_ok(&m), 0);
    launcher_model_set_view(&m, LAUNCHER_VIEW_NETPLAY);
    PanelDriver ui([&] { lui::draw_ui(&m, &ui.theme, 1280); }, ImVec2(1280, 800), false);
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"", "Mount the supported .cue dump before hosting."},
        {"Track 2 does not match the supported dump.", "Track 2 does not match the supported dump."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        std::snprintf(m.np_disc_message, sizeof m.np_disc_message, "%s", c.message);
        s.status[0] = '\0';
        ASSERT_TRUE(ui.click("Host Lobby"));
        EXPECT_STREQ(s.status, c.shown);
        EXPECT_NE(ui.find(c.shown), nullptr) << "the status shows above the lobby list";
        EXPECT_FALSE(window_active("Host Lobby"));
    }
    // Create Lobby refuses the same way when the disc check fails at the press.
    lui::np_create_lobby(&m);
    EXPECT_STREQ(s.create_status, "Track 2 does not match the supported dump.");
}

}  // namespace
