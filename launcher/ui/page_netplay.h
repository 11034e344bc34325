// The Netplay view's shared operations and the netplay room's rules, over
// the host's netplay table (slot n is fn[n - 1]; a null slot is skipped).
// This build's start-up passes no table, so none of this runs in the
// program; a host with a netplay library drives it. Nothing here opens a
// socket except the launcher's loopback port probes.
#pragma once

#include <cstddef>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

namespace lui {

// Records the host fills; the caller zeroes them first.
struct NetplayHostAddress {
    char address[64];
    char label[64];
};
struct NetplayLobbyInfo {
    char id[96];  // "lan:" and an address for LAN or direct-IP lobbies
    char name[64];
    char game[40];
    i32 players;
    i32 max_players;
    i32 locked;
    i32 latency_ms;  // negative: not measured
    i32 kind;        // 1 two-console link
};
static_assert(sizeof(NetplayLobbyInfo) == 220 && offsetof(NetplayLobbyInfo, max_players) == 204 &&
                  offsetof(NetplayLobbyInfo, locked) == 208,
              "lobby record");
struct NetplayMemberInfo {
    i32 seat;
    char name[64];
    i32 mods_confirmed;
    i32 is_host;
    i32 latency_ms;
    i32 is_self;
    i32 bios_known;
    i32 has_retail_bios;
    i32 uses_openbios;
};
static_assert(sizeof(NetplayMemberInfo) == 96, "member record");
constexpr size_t kNetplayLaunchRecordSize = 180;

// What the netplay screens keep between frames besides the model's own
// netplay fields.
struct NetplayState {
    NetplayHostAddress addresses[8];
    int address_count = 0;
    char host_ip[64] = "";      // the advertised (current) address
    char preferred_ip[64] = "";
    char port[16] = "7777";     // the preferred port
    char lobby_url[256] = "";
    int selected_lobby = -1;
    int lan_lobby = 0;
    char lan_address[96] = "";
    int seat_count = 0;         // remembered from the host
    int password_prompt = 0;
    char password[64] = "";
    char status[160] = "";
    int input_delay = 3, input_prediction = 7;
    int manual_delay = 0, manual_prediction = 0;
    int rollback = 1;
    int forced_relay = 0;
    int lobby_settings_open = 0, lobby_mods_open = 0;
    char public_ip[64] = "";
    int public_ip_fetched = 0;
    // The page and its dialogs (the refreshed flag is the model's, which
    // clears it when the view is left).
    int settings_loaded = 0;
    int lan_only = 0;
    int max_players = 2;
    char name_edit[64] = "";
    char server_edit[256] = "";
    char host_password[64] = "";
    char join_ip[64] = "";
    char join_port[16] = "7777";
    char join_password[64] = "";
    char room_endpoint[96] = "";
    char create_status[160] = "";
    int room_players = 0;
    int name_open = 0, name_auto_opened = 0, network_open = 0, host_open = 0, direct_open = 0;
};
NetplayState& np_state();
void np_reset_state();

// The table when netplay is on and the host gave one, else null.
const VeskarLauncherCNetplayCallbacks* np_table(const LauncherModel* m);

void np_refresh_host_ip(LauncherModel* m);
void np_ingest_last_error(LauncherModel* m);
void np_try_launch(LauncherModel* m);
void np_join_selected(LauncherModel* m);
// Writes "saves/netplay/network settings" under base_dir (the working
// directory when null or empty) through a temporary file; false when it
// could not be written (the old file stays).
bool np_save_network_settings(const LauncherModel* m, const char* base_dir = nullptr);
// Reads it (a missing file is no error), then refreshes the addresses.
void np_load_network_settings(LauncherModel* m, const char* base_dir = nullptr);
// The message for one of the host's error codes.
std::string np_error_message(const char* code);

// The view, its footer and the room (drawn among the dialogs every frame).
void draw_netplay_view(LauncherModel* m, const LauncherTheme* t);
void draw_netplay_footer(LauncherModel* m, const LauncherTheme* t, float width);
void draw_netplay_room_modal(LauncherModel* m, const LauncherTheme* t);
void np_lobby_refresh(LauncherModel* m);
// The footer's NETPLAY: the page connects and lists lobbies on its first
// frame, saying so meanwhile.
void np_enter_view(LauncherModel* m);
// The header's player-name button: the name into the editor, the dialog open.
void np_open_name_dialog(LauncherModel* m);
void np_host_action(LauncherModel* m);
// Create Lobby's checks and call; the result lands in create_status.
bool np_create_lobby_ready(const LauncherModel* m);
void np_create_lobby(LauncherModel* m);
void np_join_direct(LauncherModel* m);
// The player name saved from the name editor (renames the default lobby name).
void np_save_player_name(LauncherModel* m);

// Room rules.
int np_auto_input_delay(int highest_latency_ms, bool rollback, bool forced_relay);
int np_auto_prediction(int delay);
void np_start_match(LauncherModel* m);
// A seat record dropped onto another seat's row.
void np_drop_seat(LauncherModel* m, const NetplayMemberInfo seats[8], int from, int to);
// A decimal port 1..65535 with nothing after it.
bool np_port_text_valid(const char* text);
// The lobby list's name column: the name (or "Unnamed lobby") and its tag.
std::string np_lobby_label(const NetplayLobbyInfo& lobby);
// The room's mods line and BIOS agreement line; colour role through *ok
// (true: ok colour, false: warn or dim as the caller places it).
std::string np_mods_line(const LauncherModel* m, bool* highlight);
std::string np_bios_line(const NetplayMemberInfo seats[8], const bool occupied[8], int seat_count, bool* ok);
// Play's state: enabled, or the tooltip that says why not.
bool np_play_ready(const NetplayMemberInfo seats[8], const bool occupied[8], int shown_seats, std::string* waiting,
                   const char** tooltip);
// The LAN address split at its last ':' ("7777" without one).
void np_split_lan_address(const char* address, char* ip, size_t ip_size, char* port, size_t port_size);
// Clamps of the lobby settings' number fields.
int np_clamp_delay(int frames);
int np_clamp_prediction(int frames);

}  // namespace lui
