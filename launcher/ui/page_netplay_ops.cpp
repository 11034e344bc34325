// Operations the Netplay page and the netplay room share: this machine's
// addresses for hosting, the host's error codes as messages, the hand-over
// of a started match, joining the selected lobby, the network settings
// file, and the room's rules (automatic input delay, seat drops, the Play
// gate, the mods and BIOS lines).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "launcher/launcher_udp.h"
#include "launcher/ui/page_mods.h"
#include "launcher/ui/page_netplay.h"
#include "launcher/ui/page_netplay_slots.h"
#include "mods/mod_provider.h"
#include "runtime/core/file_read.h"
#include "runtime/core/file_write.h"
#include "runtime/core/text_lines_cpp.h"

namespace lui {

namespace {

// One instance serves every function here and, through np_state(), the page as well, so a change
// made by one operation is seen by the next.
NetplayState s_np;

const char* const kSettingsFile = "saves/netplay/network settings";

using np_slots::ask;
using np_slots::IntFn;
using np_slots::player_limit;
using np_slots::put;
using np_slots::SetIntFn;
using np_slots::slot;
using np_slots::tell;
using np_slots::VoidFn;

// Null and empty both mean the working directory: "data" gives "data/saves/netplay/network
// settings", while "" gives the bare relative path.
std::string settings_path(const char* base_dir) {
    return base_dir && base_dir[0] ? std::string(base_dir) + "/" + kSettingsFile : std::string(kSettingsFile);
}

}  // namespace

NetplayState& np_state() { return s_np; }
// Assigning a fresh object restores the defaults from the struct, such as port "7777", delay 3 and
// prediction 7, and drops the selected lobby and any typed passwords.
void np_reset_state() { s_np = NetplayState{}; }

const VeskarLauncherCNetplayCallbacks* np_table(const LauncherModel* m) {
    return m && m->netplay_available && m->host.netplay ? m->host.netplay : nullptr;
}

// Rebuilds the address list from the host's enumeration, falls back to a single local address,
// then picks the one to advertise. With no table the old list and address stay as they were.
void np_refresh_host_ip(LauncherModel* m) {
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return;
    NetplayState& s = s_np;
    s.address_count = 0;
    using GetFn = int (*)(void*, int, NetplayHostAddress*);
    if (const GetFn get = slot<GetFn>(t, 28)) {
        for (int i = 0; i < 8; ++i) {
            NetplayHostAddress a{};
            // A zero return ends the enumeration, whereas an entry with an empty address is only
            // skipped and the next index is still asked for.
            if (!get(t->user, i, &a)) break;
            // The host filled these buffers, so both are terminated before strcmp and the later
            // copies read them as strings.
            a.address[sizeof a.address - 1] = a.label[sizeof a.label - 1] = '\0';
            if (!a.address[0]) continue;
            bool seen = false;
            // Duplicates are judged by address alone; the first entry wins and keeps its label.
            for (int k = 0; k < s.address_count && !seen; ++k) seen = !std::strcmp(s.addresses[k].address, a.address);
            if (!seen && s.address_count < 8) s.addresses[s.address_count++] = a;
        }
    }
    using LocalFn = int (*)(void*, char*, int);
    // Reached when slot 28 is absent as well as when it gave no usable address.
    if (s.address_count == 0) {
        if (const LocalFn local = slot<LocalFn>(t, 11)) {
            NetplayHostAddress a{};
            if (local(t->user, a.address, sizeof a.address) && a.address[0]) {
                a.address[sizeof a.address - 1] = '\0';
                put(a.label, "Local network");
                s.addresses[s.address_count++] = a;
            }
        }
    }
    if (s.address_count == 0) {
        // preferred_ip is left alone here, so a later refresh can still return to it once
        // addresses are available again.
        put(s.host_ip, "Unavailable");
        return;
    }
    // The saved preference wins over the address advertised last. If neither is in the list, pick
    // stays 0 and the first entry is used.
    const char* want = s.preferred_ip[0] ? s.preferred_ip : s.host_ip;
    int pick = 0;
    for (int i = 0; i < s.address_count; ++i)
        if (!std::strcmp(s.addresses[i].address, want)) {
            pick = i;
            break;
        }
    const std::string chosen = s.addresses[pick].address;
    put(s.host_ip, chosen.c_str());
    // The preference follows the pick, so a preferred address that is absent from a non-empty list
    // is replaced by the first entry.
    put(s.preferred_ip, chosen.c_str());
}

// The code must not be null, since it goes straight to strcmp. Matching is exact, and an unknown
// code is shown after "Lobby error: " so that it is not lost.
std::string np_error_message(const char* code) {
    static const struct {
        const char* code;
        const char* text;
    } kMessages[] = {
        {"need_players", "Need two players before starting."},
        {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
        {"relay_unavailable",
         "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
        {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
        {"not_host", "Only the host can start the match."},
        {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy tessnet-server main."},
        {"connect_timeout_ice",
         "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
        {"connect_timeout_lan",
         "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
        {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
        {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
        {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
        {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
        {"version_mismatch", "Game version does not match the lobby."},
        {"game_mismatch", "This lobby is for a different game."},
    };
    for (const auto& e : kMessages)
        if (!std::strcmp(e.code, code)) return e.text;
    return std::string("Lobby error: ") + code;
}

void np_ingest_last_error(LauncherModel* m) {
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    using TextFn = const char* (*)(void*);
    const TextFn last = slot<TextFn>(t, 30);
    if (!last) return;
    const char* code = last(t->user);
    // No pending error leaves the current status text in place.
    if (!code || !code[0]) return;
    // The message is built before slot 31 clears the error, so the host's string is no longer
    // needed by then.
    put(s_np.status, np_error_message(code).c_str());
    if (const VoidFn clear = slot<VoidFn>(t, 31)) clear(t->user);
}

// Takes the launch record from the host, lets the mod provider commit, copies the record into the
// settings and only then sets the exit code. Each early return leaves the exit code untouched, so
// the launcher keeps running.
void np_try_launch(LauncherModel* m) {
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    using RecordFn = int (*)(void*, void*);
    const RecordFn get = slot<RecordFn>(t, 27);
    if (!get) return;
    unsigned char record[kNetplayLaunchRecordSize] = {};
    if (!get(t->user, record)) return;
    i32 enabled = 0;
    // The flag is the record's first four bytes. It is copied out because a byte array carries no
    // alignment guarantee for an i32.
    std::memcpy(&enabled, record, sizeof enabled);
    if (!enabled) return;
    const VeskarLauncherCModProvider* p = m->mod_provider;
    // The commit comes before any change to the settings or exit code, so a refusal leaves both as
    // they were. A provider without this callback does not block the launch.
    if (p && p->commit_netplay && !p->commit_netplay(p->user, launcher_model_rom_path(m))) {
        mod_note_error(m);
        std::snprintf(s_np.status, sizeof s_np.status, "Cannot start: %s", m->mod_status);
        return;
    }
    // The settings block carries the record's leading part that start-up reads.
    std::memcpy(&m->settings.netplay, record, std::min(sizeof m->settings.netplay, sizeof record));
    // The host is told only after the record has been stored in the settings.
    if (const VoidFn launched = slot<VoidFn>(t, 26)) launched(t->user);
    m->exit_code = LAUNCHER_EXIT_PLAY;
}

void np_join_selected(LauncherModel* m) {
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return;
    NetplayState& s = s_np;
    if (s.selected_lobby < 0) {
        put(s.status, "Select a lobby from the server list.");
        return;
    }
    using LobbyFn = int (*)(void*, int, NetplayLobbyInfo*);
    NetplayLobbyInfo lobby{};
    const LobbyFn get = slot<LobbyFn>(t, 10);
    // The lobby is fetched again by index, because the list may have changed since the row was
    // selected.
    if (!get || !get(t->user, s.selected_lobby, &lobby)) {
        put(s.status, "Selected lobby is no longer available.");
        return;
    }
    lobby.id[sizeof lobby.id - 1] = '\0';
    // A locked lobby only opens the password prompt with an empty field; nothing is joined on this
    // path.
    if (lobby.locked) {
        s.password[0] = '\0';
        s.password_prompt = 1;
        return;
    }
    using JoinFn = int (*)(void*, const NetplayLobbyInfo*, const char*, const char*);
    const JoinFn join = slot<JoinFn>(t, 14);
    if (!join) return;
    char bind[64];
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        put(s.status, "No free UDP port near 7778. Try again.");
        return;
    }
    // The password is empty because locked lobbies have already returned above.
    const int rc = join(t->user, &lobby, "", bind);
    // This code has its own message, so it must be tested before the general non-zero case.
    if (rc == -3) {
        put(s.status, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
        return;
    }
    if (rc != 0) {
        put(s.status, "Could not join lobby.");
        return;
    }
    // The four prefix characters are cut off: "lan:host:7777" stores "host:7777". For any other
    // lobby the stored address is emptied, so none is left from an earlier join.
    const bool lan = std::strncmp(lobby.id, "lan:", 4) == 0;
    s.lan_lobby = lan ? 1 : 0;
    put(s.lan_address, lan ? lobby.id + 4 : "");
    // A maximum of 0 or 1 is not taken as a room size, and player_limit supplies the count
    // instead.
    s.seat_count = lobby.max_players > 1 ? lobby.max_players : player_limit(m);
}

bool np_save_network_settings(const LauncherModel* m, const char* base_dir) {
    const NetplayState& s = s_np;
    const std::string root = base_dir && base_dir[0] ? std::string(base_dir) + "/" : "";
    // The parent comes first because mkdir creates one level at a time. A directory that already
    // exists is not an error.
    for (const char* dir : {"saves", "saves/netplay"})
        if (mkdir((root + dir).c_str(), 0755) != 0 && errno != EEXIST) return false;
    const std::string text = std::string("lobby_url=") + s.lobby_url + "\npreferred_ip=" +
                             (s.preferred_ip[0] ? s.preferred_ip : s.host_ip) + "\npreferred_port=" + s.port + "\n";
    (void)m;
    return psx_file_write_atomic(settings_path(base_dir).c_str(), text.data(), text.size(), 0) == 0;
}

void np_load_network_settings(LauncherModel* m, const char* base_dir) {
    NetplayState& s = s_np;
    const std::string path = settings_path(base_dir);
    // If the file cannot be opened, the current values stay and the steps after the block still
    // run.
    if (FILE* f = psx_file_fopen_regular(path.c_str())) {
        PsxTextLines lines(f, path.c_str());
        while (char* line = lines.next()) {
            // Only the first '=' splits the line, so a URL with its own '=' stays whole:
            // "lobby_url=host?x=1" gives "host?x=1".
            char* eq = std::strchr(line, '=');
            if (!eq) continue;
            *eq = '\0';
            const char* value = eq + 1;
            // An empty value never overwrites: "preferred_port=" leaves the port at its current
            // text.
            if (!value[0]) continue;
            if (!std::strcmp(line, "lobby_url")) {
                put(s.lobby_url, value);
            } else if (!std::strcmp(line, "preferred_ip")) {
                put(s.host_ip, value);
                put(s.preferred_ip, value);
            } else if (!std::strcmp(line, "preferred_port")) {
                put(s.port, value);
            }
        }
        std::fclose(f);
    }
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    using SetTextFn = void (*)(void*, const char*);
    // The URL is handed over even when no file was read, as long as the state holds one.
    if (t && s.lobby_url[0])
        if (const SetTextFn set = slot<SetTextFn>(t, 2)) set(t->user, s.lobby_url);
    np_refresh_host_ip(m);
}

// ---- Room rules ----

int np_auto_input_delay(int t, bool rollback, bool forced_relay) {
    // Without rollback the delay is the latency in steps of 33 ms, rounded up, plus 3. 100 ms
    // gives 132 / 33 = 4, so 7; the cap of 17 steps limits the result to 20. Unmeasured or zero
    // latency gives 4.
    if (!rollback) return t <= 0 ? 4 : std::min((t + 32) / 33, 17) + 3;
    // A forced relay raises the latency used for the choice: anything below 81 counts as 120, and
    // higher values gain 40. So 60 becomes 120 and picks 7, while 170 becomes 210 and picks 9.
    const int L = forced_relay ? (t < 81 ? 120 : t + 40) : t;
    // Each bound belongs to the next step: 49 gives 3, 50 gives 4. The steps go from 4 to 6 at 80,
    // so 5 is not produced.
    const int delay = L < 50 ? 3 : L < 80 ? 4 : L < 120 ? 6 : L < 160 ? 7 : L < 200 ? 8 : L < 260 ? 9 : 10;
    return forced_relay ? std::max(delay, 6) : delay;
}

// A delay of 3 gives 7, the same pair as the state's defaults. Delays below 2 count as 2, giving
// 6, and from 12 upwards the result stays at 16.
int np_auto_prediction(int delay) { return std::min(std::max(delay, 2) + 4, 16); }

int np_clamp_delay(int frames) { return std::clamp(frames, 2, 20); }
int np_clamp_prediction(int frames) { return std::clamp(frames, 2, 16); }

// Sends the match options to the host, then asks it to start. The order matters: the delay depends
// on the members' latency, and the prediction depends on the delay.
void np_start_match(LauncherModel* m) {
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return;
    NetplayState& s = s_np;
    tell(t, 40, s.rollback);
    // Starting from 0 means negative, unmeasured latencies never count. If nobody was measured,
    // the automatic delay without a relay is 3 with rollback and 4 without.
    int highest = 0;
    using MemberFn = int (*)(void*, int, NetplayMemberInfo*);
    const MemberFn member = slot<MemberFn>(t, 19);
    if (slot<IntFn>(t, 18) && member) {
        const int n = ask(t, 18, 0);
        for (int i = 0; i < n; ++i) {
            NetplayMemberInfo info{};
            if (member(t->user, i, &info) && !info.is_self) highest = std::max(highest, info.latency_ms);
        }
    }
    // A manual delay keeps the value in the state and is not sent from here.
    if (!s.manual_delay && slot<SetIntFn>(t, 33)) {
        const bool relay = ask(t, 37, s.forced_relay) != 0;
        s.input_delay = np_auto_input_delay(highest, s.rollback != 0, relay);
        tell(t, 33, s.input_delay);
    }
    // This runs after the delay step because it reads input_delay, whether that was just computed
    // or set by hand. A delay of 9 gives a prediction of 13.
    if (s.rollback && !s.manual_prediction && slot<SetIntFn>(t, 42)) {
        s.input_prediction = np_auto_prediction(s.input_delay);
        tell(t, 42, s.input_prediction);
    }
    // Slot 23 gets 1 when slot 59 is absent or answers 0, and 0 when it answers anything else.
    if (slot<SetIntFn>(t, 23)) tell(t, 23, slot<IntFn>(t, 59) ? (ask(t, 59, 0) == 0 ? 1 : 0) : 1);
    using StartFn = int (*)(void*, const VeskarLauncherCSettings*);
    const StartFn start = slot<StartFn>(t, 24);
    if (!start || start(t->user, &m->settings) != 0) {
        put(s.status, "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    // Cleared before np_try_launch, which may write its own refusal message that must remain
    // visible.
    s.status[0] = '\0';
    if (ask(t, 25, 0))
        np_try_launch(m);
    else
        put(s.status, "Starting match…");
}

void np_drop_seat(LauncherModel* m, const NetplayMemberInfo seats[8], int from, int to) {
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    // Both indices are used on arrays of eight seats, so anything outside 0..7 is dropped along
    // with a drop onto the same row.
    if (!t || from == to || from < 0 || from > 7 || to < 0 || to > 7) return;
    using MoveFn = void (*)(void*, int, int);
    using SeatFn = int (*)(void*, int);
    const bool host = ask(t, 17, 0) != 0;
    const MoveFn move = slot<MoveFn>(t, 20);
    // The host moves other players directly. Its own record falls through to the same swap or move
    // request that a guest uses.
    if (host && move && !seats[from].is_self) {
        move(t->user, from, to);
        return;
    }
    if (!seats[from].is_self) return;
    // A name marks the target seat as taken, so its player is asked to swap; an unnamed seat is
    // requested directly below.
    if (seats[to].name[0]) {
        const SeatFn swap = slot<SeatFn>(t, 62);
        if (swap && swap(t->user, to) != 0)
            std::snprintf(s_np.status, sizeof s_np.status, "Could not ask %s to swap seats.", seats[to].name);
        return;
    }
    // An absent slot is reported like a refusal. The message counts seats from 1, so index 2
    // appears as P3.
    const SeatFn self = slot<SeatFn>(t, 61);
    if (!self || self(t->user, to) != 0)
        std::snprintf(s_np.status, sizeof s_np.status, "Could not move to P%d (seat refused by the host).", to + 1);
}

bool np_port_text_valid(const char* text) {
    if (!text || !text[0]) return false;
    // Checking digits first rejects the signs and leading spaces that strtol would accept.
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    // Five digits keep the value at 99999 or less, so strtol cannot overflow. Leading zeros count
    // towards the length: "00080" passes and "000080" does not.
    if (std::strlen(text) > 5) return false;
    const long v = std::strtol(text, nullptr, 10);
    return v >= 1 && v <= 65535;
}

std::string np_lobby_label(const NetplayLobbyInfo& l) {
    std::string s = l.name[0] ? l.name : "Unnamed lobby";
    if (l.kind == 1) s += l.locked ? "  [PSX-Link] [locked]" : "  [PSX-Link]";
    else if (l.locked) s += "  [locked]";
    return s;
}

std::string np_mods_line(const LauncherModel* m, bool* highlight) {
    *highlight = false;
    const VeskarLauncherCModProvider* p = m->mod_provider;
    int enabled = 0;
    std::string first;
    // With no provider or no count callback the total is 0, which ends in the vanilla text.
    const int n = p && p->feature_count ? p->feature_count(p->user) : 0;
    for (int i = 0; p && p->feature_get && i < n; ++i) {
        VeskarLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f) || !f.enabled) continue;
        // Only the first enabled name is kept, in the provider's order; later ones just raise the
        // count. Three enabled mods read as the first name and "+2 more".
        if (enabled++ == 0) first = f.name;
    }
    if (enabled == 0) return "Mods: vanilla match.";
    *highlight = true;
    if (enabled == 1) return "Mods: " + first;
    return "Mods: " + first + " +" + std::to_string(enabled - 1) + " more";
}

std::string np_bios_line(const NetplayMemberInfo seats[8], const bool occupied[8], int seat_count, bool* ok) {
    // At least two and at most eight seats are examined, whatever count the caller passes.
    const int last = std::min(std::max(seat_count, 2), 8);
    bool any = false, host = false, retail = true, host_openbios = true;
    for (int i = 0; i < last; ++i) {
        if (!occupied[i]) continue;
        any = true;
        if (seats[i].is_host) {
            host = true;
            // A host whose BIOS is not known yet is treated as using OpenBIOS.
            host_openbios = seats[i].bios_known ? seats[i].uses_openbios != 0 : true;
        }
        // One occupied seat with an unknown or missing retail BIOS is enough to end the agreement;
        // empty seats do not affect it.
        if (!seats[i].bios_known || !seats[i].has_retail_bios) retail = false;
    }
    *ok = true;
    // With no host among the seats there is nothing to state, and the empty line keeps *ok true.
    if (!any || !host) return "";
    const char* note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    // The host's choice is tested first, so the guests' BIOS files matter only when the host is
    // not on OpenBIOS.
    if (host_openbios) return std::string("Host has selected OpenBIOS for this session.") + note;
    if (retail) return std::string("All users agree on proprietary BIOS SCPH1001.bin for this session.") + note;
    *ok = false;
    return std::string("1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.") + note;
}

bool np_play_ready(const NetplayMemberInfo seats[8], const bool occupied[8], int shown_seats, std::string* waiting,
                   const char** tooltip) {
    int occupied_count = 0, waiting_count = 0;
    waiting->clear();
    const int n = std::clamp(shown_seats, 2, 8);
    for (int i = 0; i < 8; ++i) {
        if (!occupied[i]) continue;
        if (i < std::max(2, shown_seats)) ++occupied_count;
        // The host is never waited for. Unconfirmed guests are listed in seat order, separated by
        // commas, and the list is filled even when the function returns false for lack of players.
        if (i < n && !seats[i].is_host && !seats[i].mods_confirmed) {
            if (waiting_count++) *waiting += ", ";
            *waiting += seats[i].name;
        }
    }
    // The player count is checked before the mods, so a lone player is told to wait for another
    // one.
    if (occupied_count < 2) {
        *tooltip = "Waiting for another player to join";
        return false;
    }
    if (waiting_count > 0) {
        *tooltip = "Waiting for every player to install this lobby's mods";
        return false;
    }
    *tooltip = nullptr;
    return true;
}

void np_split_lan_address(const char* address, char* ip, size_t ip_size, char* port, size_t port_size) {
    const char* a = address ? address : "";
    // Searching from the end leaves earlier colons in the address part. "host:7000" splits into
    // "host" and "7000", while "host:" gives an empty port, not the default.
    const char* colon = std::strrchr(a, ':');
    if (!colon) {
        std::snprintf(ip, ip_size, "%s", a);
        std::snprintf(port, port_size, "7777");
        return;
    }
    std::snprintf(ip, ip_size, "%.*s", static_cast<int>(colon - a), a);
    std::snprintf(port, port_size, "%s", colon + 1);
}

}  // namespace lui
