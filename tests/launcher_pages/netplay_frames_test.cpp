// The Netplay view in the launcher's whole frame, clicked: the footer's
// NETPLAY and the header's player-name button, a page that connects and
// lists lobbies again on every visit, the disc's own netplay message
// where the page's disc check refuses, and the room's note on the lobby's
// mods.
#include <cstring>
#include <functional>
#include <string>

#include "../launcher/launcher_test_support.h"
#include "../launcher_panels/panel_driver.h"
#include "launcher/ui/launcher_ui_panels.h"
#include "launcher/ui/page_netplay.h"
#include "mods/mod_provider.h"

namespace {

// The host's table: connected or not, and how often the lobby list was asked for.
struct FakeLobby {
    int connected = 0;
    int list_requests = 0;
    int guest_confirmed = 0;  // the guest has the lobby's mods installed
};
FakeLobby g_lobby;

int connected(void*) { return g_lobby.connected; }
void request_list(void*) { ++g_lobby.list_requests; }
// A lobby of two, the host Ann and the guest Bo, that requires one mod.
int in_lobby(void*) { return 1; }
int member_count(void*) { return 2; }
int lobby_mod_count(void*) { return 1; }
int member_get(void*, int i, lui::NetplayMemberInfo* out) {
    *out = lui::NetplayMemberInfo{};
    out->seat = i;
    std::snprintf(out->name, sizeof out->name, "%s", i == 0 ? "Ann" : "Bo");
    out->is_host = i == 0;
    out->mods_confirmed = i == 0 || g_lobby.guest_confirmed;
    return 1;
}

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
    EXPECT_EQ(ui.label_of("np_player_name"), "Ann###np_player_name");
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

// Every text a frame of the room shows. The room is a window of its own,
// whose end finishes the interface's log, and a finished log in a buffer is
// thrown away: the log goes to the clipboard instead, which the finish fills.
std::string room_text(PanelDriver& ui) {
    const std::function<void()> inner = ui.draw;
    ui.draw = [&] {
        ImGui::LogToClipboard();
        inner();
    };
    ui.frame();
    ui.draw = inner;
    const char* text = ImGui::GetClipboardText();
    return text ? text : "";
}

// The room's mods note: a guest without the lobby's mods is told that
// players install them themselves, since this build downloads nothing from
// a host; once every guest has them the note says all are ready.
TEST_F(NetplayFrames, LobbyModsNoteSaysPlayersInstallTheModsThemselves) {
    VeskarLauncherCModProvider mods{};
    m.mod_provider = &mods;
    put_slot(table, 16, in_lobby);
    put_slot(table, 18, member_count);
    put_slot(table, 19, member_get);
    put_slot(table, 57, lobby_mod_count);
    const struct {
        int confirmed;
        const char* shown;
    } cases[] = {
        {0, "Waiting on: Bo \xE2\x80\x94 this lobby's mods are not confirmed installed there yet. They install them "
            "themselves (this build never downloads mods from a host). The match cannot start until then."},
        {1, "All players have this lobby's mods installed and are ready."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        g_lobby.guest_confirmed = c.confirmed;
        PanelDriver ui([&] { lui::draw_netplay_room_modal(&m, &ui.theme); });
        const std::string text = room_text(ui);
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        EXPECT_EQ(text.find("download them from the host"), std::string::npos) << text;
    }
}

}  // namespace
