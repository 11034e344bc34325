// The netplay screens' operations and room rules against a fake host table:
// addresses, error texts, joining and its failures, the settings file, the
// automatic delay and prediction, the start sequence, seat drops and the
// Play gate. The only sockets are the launcher's loopback port probes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/ui/page_netplay.h"
#include "mods/mod_provider.h"

namespace fs = std::filesystem;
using lui::NetplayHostAddress;
using lui::NetplayLobbyInfo;
using lui::NetplayMemberInfo;

namespace {

// The fake host: what each slot answers, and a log of the calls made.
struct Fake {
    // One value of this struct describes the host a test talks to. Tests set the answers, run a
    // screen operation, then read the log to see which calls arrived and in what order.
    std::vector<NetplayHostAddress> addresses;
    std::string local;
    std::vector<NetplayLobbyInfo> lobbies;
    std::vector<NetplayMemberInfo> members;
    // join_result is returned by the create slot as well as the join slot, so a test picks the
    // outcome of either through this one field. Zero is success for joining, creating and
    // starting.
    int join_result = 0, start_result = 0, ready = 0, is_host = 1, unavailable = 0;
    int relay = -1;  // -1: slot 37 missing
    std::string error;
    int launch_enabled = 1;
    std::vector<std::string> log;
};
// The slots are plain function pointers that ignore their context argument, so their answers have
// to live in a global. The Netplay fixture replaces it before each of its tests.
Fake g;

// The tests compare these entries word for word, so a changed wording here has to be changed in
// the expectations too.
void note(const std::string& s) { g.log.push_back(s); }
// The table fills no slot for an address count, so the 0 returned past the last entry is what
// marks the end of the list.
int addr_get(void*, int i, NetplayHostAddress* out) {
    if (i >= (int)g.addresses.size()) return 0;
    *out = g.addresses[i];
    return 1;
}
// An empty g.local still writes an empty string into the buffer, but reports 0, meaning there is
// no address to use.
int local_addr(void*, char* buf, int size) {
    std::snprintf(buf, size, "%s", g.local.c_str());
    return !g.local.empty();
}
int lobby_get(void*, int i, NetplayLobbyInfo* out) {
    if (i < 0 || i >= (int)g.lobbies.size()) return 0;
    *out = g.lobbies[i];
    return 1;
}
int join(void*, const NetplayLobbyInfo* l, const char* pw, const char* bind) {
    note(std::string("join ") + l->id + " pw=" + pw + " bind=" + (std::strncmp(bind, "0.0.0.0:", 8) ? "?" : "ok"));
    return g.join_result;
}
// The pointer leads into g.error itself, which clear_error empties. A caller that clears first and
// reads afterwards would find no code, so the order of the two calls matters.
const char* last_error(void*) { return g.error.c_str(); }
void clear_error(void*) {
    note("clear");
    g.error.clear();
}
// Writes 4 bytes at the start of the record and leaves the rest as the caller prepared it. This
// relies on the enabled flag being the first 32-bit field of the record.
int launch_record(void*, void* rec) {
    std::memcpy(rec, &g.launch_enabled, 4);
    return 1;
}
void launched(void*) { note("launched"); }
int host(void*) { return g.is_host; }
int member_count(void*) { return (int)g.members.size(); }
int member_get(void*, int i, NetplayMemberInfo* out) {
    if (i >= (int)g.members.size()) return 0;
    *out = g.members[i];
    return 1;
}
void move(void*, int a, int b) { note("move " + std::to_string(a) + "->" + std::to_string(b)); }
int self_move(void*, int s) {
    note("self " + std::to_string(s));
    return 1;  // refused
}
// Zero means the request went through, so unlike self_move this call leaves no refusal text
// behind.
int swap(void*, int s) {
    note("swap " + std::to_string(s));
    return 0;
}
void set_flag(void*, int v) { note("match " + std::to_string(v)); }
int start(void*, const VeskarLauncherCSettings*) {
    note("start");
    return g.start_result;
}
int ready(void*) { return g.ready; }
// Not part of table(); a test that wants a relay answer installs it in slot 37 itself.
int relay(void*) { return g.relay; }
int unavailable(void*) { return g.unavailable; }
void set_delay(void*, int v) { note("delay " + std::to_string(v)); }
void set_rollback(void*, int v) { note("rollback " + std::to_string(v)); }
void set_prediction(void*, int v) { note("prediction " + std::to_string(v)); }
void set_url(void*, const char* u) { note(std::string("url ") + u); }

// Slots are numbered from 1 while the array starts at 0, so slot 2 lands in fn[1]. The cast drops
// the signature, so the compiler cannot notice a function put into the wrong slot; it would be
// called with the wrong arguments.
template <typename F>
void put(VeskarLauncherCNetplayCallbacks& t, int n, F f) {
    t.fn[n - 1] = reinterpret_cast<VeskarLauncherCNetplayFn>(f);
}

// Slots not named here stay null, which stands for a host without that feature. Tests add slots 13
// and 37 where they need them, on the fixture's own copy, so an addition does not reach the next
// test.
VeskarLauncherCNetplayCallbacks table() {
    VeskarLauncherCNetplayCallbacks t{};
    put(t, 2, set_url);
    put(t, 10, lobby_get);
    put(t, 11, local_addr);
    put(t, 14, join);
    put(t, 17, host);
    put(t, 18, member_count);
    put(t, 19, member_get);
    put(t, 20, move);
    put(t, 23, set_flag);
    put(t, 24, start);
    put(t, 25, ready);
    put(t, 26, launched);
    put(t, 27, launch_record);
    put(t, 28, addr_get);
    put(t, 30, last_error);
    put(t, 31, clear_error);
    put(t, 33, set_delay);
    put(t, 40, set_rollback);
    put(t, 42, set_prediction);
    put(t, 59, unavailable);
    put(t, 61, self_move);
    put(t, 62, swap);
    return t;
}

NetplayHostAddress address(const char* a, const char* label = "") {
    NetplayHostAddress h{};
    std::snprintf(h.address, sizeof h.address, "%s", a);
    std::snprintf(h.label, sizeof h.label, "%s", label);
    return h;
}
// The trailing arguments default to an open, unnamed lobby of kind 0. Kind 1 is the one labelled
// [PSX-Link] in TextsAndClamps.
NetplayLobbyInfo lobby(const char* id, int max_players, int locked = 0, const char* name = "", int kind = 0) {
    NetplayLobbyInfo l{};
    std::snprintf(l.id, sizeof l.id, "%s", id);
    std::snprintf(l.name, sizeof l.name, "%s", name);
    l.max_players = max_players;
    l.locked = locked;
    l.kind = kind;
    return l;
}
// The trailing numbers are latency, self, host, mods in that order: member(1, "Bo", 40, 0, 0, 0)
// is a guest at 40 ms whose mods are not confirmed. Mods default to confirmed so that they hold
// nothing up unless a test asks for it.
NetplayMemberInfo member(int seat, const char* name, int latency = 0, int self = 0, int is_host = 0, int mods = 1) {
    NetplayMemberInfo m{};
    m.seat = seat;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    m.latency_ms = latency;
    m.is_self = self;
    m.is_host = is_host;
    m.mods_confirmed = mods;
    return m;
}

// The page state behind s is shared by the whole process, while the table and the model are new
// for each test. The constructor therefore resets the shared parts before it connects the model to
// the table.
struct Netplay : testing::Test {
    VeskarLauncherCNetplayCallbacks t = table();
    LauncherModel m{};
    lui::NetplayState& s = lui::np_state();
    fs::path dir;
    Netplay() {
        g = Fake{};
        lui::np_reset_state();
        m.netplay_available = 1;
        // The model keeps a pointer to the fixture's table, so a slot added later in the test body
        // takes effect at once.
        m.host.netplay = &t;
        // This limit shows up in later expectations: a lobby of size 0 gets 4 seats, and a request
        // for 9 players is cut to 4.
        m.max_players = 4;
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/psx_netplay_test_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Netplay() override {
        // With an error code remove_all reports failure instead of throwing, and an exception
        // leaving a destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

}  // namespace

TEST_F(Netplay, HostAddresses) {
    g.addresses = {address("10.0.0.2", "eth0"), address(""), address("10.0.0.2", "again"), address("192.168.1.4")};
    std::snprintf(s.preferred_ip, sizeof s.preferred_ip, "192.168.1.4");
    lui::np_refresh_host_ip(&m);
    ASSERT_EQ(s.address_count, 2) << "empty and repeated entries are dropped";
    EXPECT_STREQ(s.host_ip, "192.168.1.4") << "the preferred address is kept while listed";

    std::snprintf(s.preferred_ip, sizeof s.preferred_ip, "172.16.0.9");
    lui::np_refresh_host_ip(&m);
    EXPECT_STREQ(s.host_ip, "10.0.0.2") << "an unlisted preference falls back to the first";
    EXPECT_STREQ(s.preferred_ip, "10.0.0.2");

    // With no listed address the single answer of slot 11 is used, under a label supplied by the
    // launcher.
    g.addresses.clear();
    g.local = "10.1.1.1";
    lui::np_refresh_host_ip(&m);
    ASSERT_EQ(s.address_count, 1);
    EXPECT_STREQ(s.addresses[0].label, "Local network");
    EXPECT_STREQ(s.preferred_ip, "10.1.1.1");

    g.local.clear();
    lui::np_refresh_host_ip(&m);
    EXPECT_STREQ(s.host_ip, "Unavailable");
    EXPECT_STREQ(s.preferred_ip, "10.1.1.1") << "the preference survives an empty list";
}

TEST_F(Netplay, ErrorsBecomeStatusTexts) {
    const struct {
        const char* code;
        const char* text;
    } cases[] = {{"need_players", "Need two players before starting."},
                 {"game_mismatch", "This lobby is for a different game."},
                 {"Need_Players", "Lobby error: Need_Players"},
                 {"weird", "Lobby error: weird"}};
    // Codes are matched with their case: "Need_Players" is not "need_players" and gets the general
    // text with the code appended.
    for (const auto& c : cases) EXPECT_EQ(lui::np_error_message(c.code), c.text) << c.code;
    // The code is turned into a status and then cleared at the host, so the same error is not
    // reported twice. The second call below finds an empty code and leaves the status alone.
    g.error = "not_host";
    lui::np_ingest_last_error(&m);
    EXPECT_STREQ(s.status, "Only the host can start the match.");
    EXPECT_EQ(g.log, (std::vector<std::string>{"clear"}));
    s.status[0] = '\0';
    lui::np_ingest_last_error(&m);
    EXPECT_STREQ(s.status, "") << "no code, no message";

    // Without a table nothing is called at all.
    m.host.netplay = nullptr;
    g.error = "weird";
    lui::np_ingest_last_error(&m);
    EXPECT_STREQ(s.status, "");
}

TEST_F(Netplay, JoiningTheSelectedLobby) {
    // After a reset nothing is selected, which gives a different text from a selection that has
    // gone stale.
    lui::np_join_selected(&m);
    EXPECT_STREQ(s.status, "Select a lobby from the server list.");
    g.lobbies = {lobby("lan:192.168.1.5:7777", 3), lobby("room-7", 1, 1), lobby("room-8", 0)};
    // Index 5 lies beyond the three lobbies, so lobby_get answers 0, as it would when the list
    // shrank after the selection was made.
    s.selected_lobby = 5;
    lui::np_join_selected(&m);
    EXPECT_STREQ(s.status, "Selected lobby is no longer available.");

    s.selected_lobby = 1;
    // A password left from an earlier lobby must not carry over to this one: opening the prompt
    // empties it, and no join is sent yet.
    std::snprintf(s.password, sizeof s.password, "old");
    lui::np_join_selected(&m);
    EXPECT_EQ(s.password_prompt, 1) << "a locked lobby asks for its password";
    EXPECT_STREQ(s.password, "");
    EXPECT_TRUE(g.log.empty());

    s.selected_lobby = 0;
    // The "lan:" prefix marks a direct lobby; what follows it becomes the address to show. The
    // seat count comes from the lobby's own size, 3.
    lui::np_join_selected(&m);
    EXPECT_EQ(s.lan_lobby, 1);
    EXPECT_STREQ(s.lan_address, "192.168.1.5:7777");
    EXPECT_EQ(s.seat_count, 3);
    // Exactly one entry proves that the three earlier attempts never reached the join slot.
    ASSERT_EQ(g.log.size(), 1u);
    EXPECT_EQ(g.log[0], "join lan:192.168.1.5:7777 pw= bind=ok");

    // Joining an online room has to clear the LAN fields that the previous join filled in.
    s.selected_lobby = 2;
    lui::np_join_selected(&m);
    EXPECT_EQ(s.lan_lobby, 0);
    EXPECT_STREQ(s.lan_address, "");
    EXPECT_EQ(s.seat_count, 4) << "no usable size: the game's player limit";

    const struct {
        int rc;
        const char* text;
    } failures[] = {{-3, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list."},
                    {-2, "Could not join lobby."},
                    {7, "Could not join lobby."}};
    // Only -3 has a text of its own here; other nonzero results, negative or positive, share the
    // general one. The selection stays, so the user can try again.
    for (const auto& f : failures) {
        g.join_result = f.rc;
        lui::np_join_selected(&m);
        EXPECT_STREQ(s.status, f.text) << f.rc;
        EXPECT_EQ(s.selected_lobby, 2);
    }
}

TEST_F(Netplay, JoinStopsWhenEveryGuestPortIsBusy) {
    std::vector<int> held;
    // These 32 ports are the range the launcher searches for a guest port, starting at the 7778
    // named in the status text. One port left free would let the join go ahead.
    for (int port = 7778; port <= 7809; ++port) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // blocks the probes' wildcard bind too
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            continue;  // already busy for another reason: just as good
        }
        held.push_back(fd);
    }
    g.lobbies = {lobby("room", 2)};
    s.selected_lobby = 0;
    lui::np_join_selected(&m);
    // The ports are released before the checks, so later tests find them free whatever the
    // outcome.
    for (int fd : held) close(fd);
    EXPECT_STREQ(s.status, "No free UDP port near 7778. Try again.");
    EXPECT_TRUE(g.log.empty()) << "the host is never asked";
}

TEST_F(Netplay, NetworkSettingsFile) {
    std::snprintf(s.lobby_url, sizeof s.lobby_url, "https://lobby.example");
    std::snprintf(s.host_ip, sizeof s.host_ip, "10.0.0.2");
    std::snprintf(s.port, sizeof s.port, "7788");
    // The file goes below the given directory, and its folders are created on the way. The saved
    // preferred_ip is taken from host_ip, the address in use, as preferred_ip is not set here.
    ASSERT_TRUE(lui::np_save_network_settings(&m, dir.c_str()));
    const fs::path file = dir / "saves/netplay/network settings";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "lobby_url=https://lobby.example\npreferred_ip=10.0.0.2\npreferred_port=7788\n");

    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is loaded. It mixes Windows line ends, an empty value, a line without "=" and a second
    // lobby_url, which must win.
    std::ofstream(file) << "Lobby_URL=https://other\r\npreferred_ip=\nnoequals\npreferred_port=9000\r\n"
                           "lobby_url=https://lobby2.example\n";
    lui::np_reset_state();
    std::snprintf(s.host_ip, sizeof s.host_ip, "10.0.0.2");
    std::snprintf(s.preferred_ip, sizeof s.preferred_ip, "10.0.0.2");
    g.addresses = {address("10.0.0.1"), address("10.0.0.2")};
    lui::np_load_network_settings(&m, dir.c_str());
    EXPECT_STREQ(s.lobby_url, "https://lobby2.example");
    EXPECT_STREQ(s.port, "9000");
    EXPECT_STREQ(s.preferred_ip, "10.0.0.2") << "an empty value leaves the address";
    // The host gets the URL once, with the final value, and not once for each lobby_url line.
    EXPECT_EQ(g.log, (std::vector<std::string>{"url https://lobby2.example"}));

    // A missing file is no error: the addresses are still refreshed.
    lui::np_reset_state();
    lui::np_load_network_settings(&m, (dir / "none").c_str());
    EXPECT_STREQ(s.host_ip, "10.0.0.1");

    // A long line is one line: its end does not set another key.
    std::ofstream(file) << "lobby_url=https://" + std::string(301, 'x') + "preferred_port=1234\n";
    lui::np_reset_state();
    lui::np_load_network_settings(&m, dir.c_str());
    EXPECT_STRNE(s.port, "1234");
    EXPECT_EQ(std::string(s.lobby_url).rfind("https://xxx", 0), 0u) << s.lobby_url;
}

TEST(NetplayRules, AutomaticDelayAndPrediction) {
    // With rollback and no relay, the times sit on the edges of the steps: 49 ms gives 3 and 50
    // gives 4, 259 gives 9 and 260 gives 10. A relay with rollback gives 7 even at 10 ms. Without
    // rollback, 1000 ms stops at 20.
    const struct {
        int t;
        bool rollback, relay;
        int want;
    } delays[] = {{0, false, false, 4},  {100, false, false, 7}, {1000, false, false, 20}, {30, true, true, 7},
                  {0, true, false, 3},   {49, true, false, 3},   {50, true, false, 4},     {119, true, false, 6},
                  {159, true, false, 7}, {199, true, false, 8},  {259, true, false, 9},    {260, true, false, 10},
                  {100, true, true, 7},  {10, true, true, 7}};
    for (const auto& d : delays)
        EXPECT_EQ(lui::np_auto_input_delay(d.t, d.rollback, d.relay), d.want)
            << d.t << " ms rollback " << d.rollback << " relay " << d.relay;
    // The results fit the delay plus 4, held between 6 and 16: 2 gives 6, 14 would give 18 and is
    // cut to 16, 0 would give 4 and is raised to 6.
    EXPECT_EQ(lui::np_auto_prediction(2), 6);
    EXPECT_EQ(lui::np_auto_prediction(14), 16);
    EXPECT_EQ(lui::np_auto_prediction(0), 6);
    EXPECT_EQ(lui::np_clamp_delay(25), 20);
    EXPECT_EQ(lui::np_clamp_prediction(1), 2);
}

TEST(NetplayRules, TextsAndClamps) {
    // The whole text must be a number from 1 to 65535. Trailing letters and leading blanks, which
    // atoi would let through, are refused; a leading zero is fine, but "077777" is 77777 and too
    // large.
    for (const char* bad : {"7777x", "0", "70000", "", "-1", "077777", " 80"})
        EXPECT_FALSE(lui::np_port_text_valid(bad)) << bad;
    for (const char* good : {"1", "7777", "65535", "07777"}) EXPECT_TRUE(lui::np_port_text_valid(good)) << good;

    EXPECT_EQ(lui::np_lobby_label(lobby("a", 2, 1, "", 1)), "Unnamed lobby  [PSX-Link] [locked]");
    EXPECT_EQ(lui::np_lobby_label(lobby("a", 2, 0, "Fun", 1)), "Fun  [PSX-Link]");
    EXPECT_EQ(lui::np_lobby_label(lobby("a", 2, 1, "Fun")), "Fun  [locked]");
    EXPECT_EQ(lui::np_lobby_label(lobby("a", 2, 0, "Fun")), "Fun");

    char ip[64], port[16];
    // Without a port the default 7777 is filled in.
    lui::np_split_lan_address("192.168.1.5", ip, sizeof ip, port, sizeof port);
    EXPECT_STREQ(ip, "192.168.1.5");
    EXPECT_STREQ(port, "7777");
    // The split is at the last colon, so the colons inside an IPv6 address stay with the address.
    lui::np_split_lan_address("fe80::1:9000", ip, sizeof ip, port, sizeof port);
    EXPECT_STREQ(ip, "fe80::1");
    EXPECT_STREQ(port, "9000");
}

TEST(NetplayRules, PlayGateAndBiosLine) {
    NetplayMemberInfo seats[8] = {};
    bool occupied[8] = {};
    // Ann is both this player and the host. The gate reads the seats together with the occupied
    // flags, so both arrays have to be changed in step.
    seats[0] = member(0, "Ann", 0, 1, 1);
    occupied[0] = true;
    std::string waiting;
    const char* tip = nullptr;
    EXPECT_FALSE(lui::np_play_ready(seats, occupied, 2, &waiting, &tip));
    EXPECT_STREQ(tip, "Waiting for another player to join");
    // The last argument leaves Bo's mods unconfirmed: there are enough players now, so the gate
    // moves on to its next reason and names who is being waited for.
    seats[1] = member(1, "Bo", 40, 0, 0, 0);
    occupied[1] = true;
    EXPECT_FALSE(lui::np_play_ready(seats, occupied, 2, &waiting, &tip));
    EXPECT_STREQ(tip, "Waiting for every player to install this lobby's mods");
    EXPECT_EQ(waiting, "Bo");
    seats[1].mods_confirmed = 1;
    EXPECT_TRUE(lui::np_play_ready(seats, occupied, 2, &waiting, &tip));

    bool ok = false;
    EXPECT_NE(lui::np_bios_line(seats, occupied, 2, &ok).find("Host has selected OpenBIOS"), std::string::npos)
        << "unknown host BIOS counts as OpenBIOS";
    // A BIOS counts once it is both known and retail, so both flags are set for the two seats.
    for (int i = 0; i < 2; ++i) seats[i].bios_known = seats[i].has_retail_bios = 1;
    EXPECT_EQ(lui::np_bios_line(seats, occupied, 2, &ok).rfind("All users agree", 0), 0u);
    EXPECT_TRUE(ok);
    seats[1].has_retail_bios = 0;
    EXPECT_EQ(lui::np_bios_line(seats, occupied, 2, &ok).rfind("1 or more users lacks", 0), 0u);
    EXPECT_FALSE(ok);
    // Seat 0 still holds Ann's record, but the occupied flag decides whether she counts as
    // present.
    occupied[0] = false;  // no host present: no line
    EXPECT_EQ(lui::np_bios_line(seats, occupied, 2, &ok), "");
}

TEST_F(Netplay, StartSequence) {
    // Cy is flagged as self, so the 9999 ms must be left out of the highest latency. Counted in,
    // it would push the delay past the expected 7.
    g.members = {member(0, "Ann", 0, 1, 1), member(1, "Bo", 30), member(2, "Cy", 9999, 1)};
    g.relay = 1;
    put(t, 37, relay);
    lui::np_start_match(&m);
    // Highest latency of the others is 30 ms; forced relay with rollback: 7; prediction 11.
    EXPECT_EQ(g.log, (std::vector<std::string>{"rollback 1", "delay 7", "prediction 11", "match 1", "start"}));
    EXPECT_EQ(s.input_delay, 7);
    EXPECT_STREQ(s.status, "Starting match…");

    g.log.clear();
    // With ready set the launch follows in the same call, so "launched" comes after "start"; in
    // the first run the match was only requested. Under a manual delay with rollback off, neither
    // a delay nor a prediction is sent.
    g.ready = 1;
    s.rollback = 0;
    s.manual_delay = 1;
    g.unavailable = 2;
    lui::np_start_match(&m);
    EXPECT_EQ(g.log, (std::vector<std::string>{"rollback 0", "match 0", "start", "launched"}));
    EXPECT_EQ(m.exit_code, LAUNCHER_EXIT_PLAY);
    EXPECT_EQ(m.settings.netplay.requested, 1);

    g.log.clear();
    // A nonzero start result is a failure and gives its own status text, even though ready is
    // still set.
    g.start_result = 3;
    lui::np_start_match(&m);
    EXPECT_STREQ(s.status, "Could not start lobby (need at least two players, or server rejected start).");
}

namespace {
// Zero means the provider refused the mods; the reason is then fetched from its error function.
int commit_refused(void*, const char*) { return 0; }
const char* commit_error(void*) { return "mod x/y is missing"; }
}  // namespace

TEST_F(Netplay, LaunchStopsOnARefusedModCommit) {
    VeskarLauncherCModProvider p{};
    p.commit_netplay = commit_refused;
    p.error = commit_error;
    m.mod_provider = &p;
    // The commit comes before the host is told of the launch, so a refusal leaves the log empty
    // and the exit code at 0. The mod status gets the bare reason, the page status the same reason
    // with a prefix.
    lui::np_try_launch(&m);
    EXPECT_EQ(m.exit_code, 0);
    EXPECT_STREQ(m.mod_status, "mod x/y is missing");
    EXPECT_STREQ(s.status, "Cannot start: mod x/y is missing");
    EXPECT_TRUE(g.log.empty());

    // Without a provider there are no mods to commit, so this run gets as far as the launch record
    // and stops on its enabled flag.
    m.mod_provider = nullptr;
    g.launch_enabled = 0;
    lui::np_try_launch(&m);
    EXPECT_EQ(m.exit_code, 0) << "a record that is not enabled starts nothing";
}

TEST_F(Netplay, SeatDrops) {
    // No occupied array is passed to the drop, so a seat left all zero, such as seat 2 below,
    // counts as empty.
    NetplayMemberInfo seats[8] = {};
    seats[0] = member(0, "Ann", 0, 1, 1);
    seats[1] = member(1, "Bo");
    lui::np_drop_seat(&m, seats, 1, 1);
    EXPECT_TRUE(g.log.empty()) << "onto itself: nothing";
    lui::np_drop_seat(&m, seats, 1, 3);
    EXPECT_EQ(g.log, (std::vector<std::string>{"move 1->3"})) << "the host moves another member";

    // A guest moves only itself: onto an occupied seat it asks to swap, onto an empty one it moves.
    g.log.clear();
    g.is_host = 0;
    seats[0] = member(0, "Ann", 0, 0, 1);
    seats[1] = member(1, "Bo", 0, 1);
    lui::np_drop_seat(&m, seats, 0, 2);
    EXPECT_TRUE(g.log.empty()) << "a guest cannot move someone else";
    // Ann sits in seat 0, so that drop becomes a swap request, while seat 2 is a plain move, which
    // the fake refuses. The text counts seats from 1, so seat 2 is P3.
    lui::np_drop_seat(&m, seats, 1, 0);
    lui::np_drop_seat(&m, seats, 1, 2);
    EXPECT_EQ(g.log, (std::vector<std::string>{"swap 0", "self 2"}));
    EXPECT_STREQ(s.status, "Could not move to P3 (seat refused by the host).");
}

TEST(NetplayRules, ModsLine) {
    LauncherModel m{};
    // Starts as true so that the check below proves the function writes the flag.
    bool lit = true;
    EXPECT_EQ(lui::np_mods_line(&m, &lit), "Mods: vanilla match.");
    EXPECT_FALSE(lit);
}

namespace {
// Fills slot 13 in the tests that create a lobby. A join_result of -4 plays a host that finds the
// port taken.
int create_lobby(void*, const char* name, const char* endpoint, const char*, const VeskarLauncherCSettings*, int lan,
                 int players) {
    note(std::string("create ") + name + " " + endpoint + " lan=" + std::to_string(lan) + " players=" +
         std::to_string(players));
    return g.join_result;
}

// Holds a UDP port on the loopback address (which also blocks the
// launcher's wildcard probe of it); -1 when it was busy already.
struct HeldPort {
    int fd = -1;
    explicit HeldPort(int port) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~HeldPort() {
        if (fd >= 0) close(fd);
    }
};
}  // namespace

TEST_F(Netplay, HostDialogChecksAndLanLobbyOnABusyPort) {
    put(t, 13, create_lobby);
    std::snprintf(s.host_ip, sizeof s.host_ip, "10.0.0.2");
    for (const char* bad : {"7777x", "0", "70000"}) {
        std::snprintf(s.port, sizeof s.port, "%s", bad);
        EXPECT_FALSE(lui::np_create_lobby_ready(&m)) << bad;
    }
    std::snprintf(s.port, sizeof s.port, "7777");
    EXPECT_TRUE(lui::np_create_lobby_ready(&m));
    // The host address field can hold a progress text instead of an address, and no lobby may be
    // created from that.
    std::snprintf(s.host_ip, sizeof s.host_ip, "Detecting...");
    EXPECT_FALSE(lui::np_create_lobby_ready(&m));
    std::snprintf(s.host_ip, sizeof s.host_ip, "10.0.0.2");

    // A port that was already taken by something else serves this test equally well, so the result
    // of the hold is not checked.
    HeldPort busy(7777);
    s.lan_only = 1;
    s.host_open = 1;
    lui::np_create_lobby(&m);
    EXPECT_STREQ(s.create_status, "Port 7777 is already in use. Choose a different port for this LAN lobby.");
    EXPECT_TRUE(g.log.empty()) << "the create slot is not called";
    // The dialog stays open after the failure, so the port can be changed there.
    EXPECT_EQ(s.host_open, 1);
}

TEST_F(Netplay, CreatingALanLobby) {
    put(t, 13, create_lobby);
    // The old directory is restored before the first ASSERT. A failed ASSERT leaves the test at
    // once and would strand later tests in a directory that the fixture deletes.
    const fs::path old = fs::current_path();
    fs::current_path(dir);  // the settings file is written relative to the working directory
    std::snprintf(s.host_ip, sizeof s.host_ip, "10.0.0.2");
    std::snprintf(s.port, sizeof s.port, "47913");
    std::snprintf(m.np_lobby_title, sizeof m.np_lobby_title, "Ann's Lobby");
    s.lan_only = 1;
    s.host_open = 1;
    s.max_players = 9;
    lui::np_create_lobby(&m);
    fs::current_path(old);
    // The size is asserted first because the next line reads entry 3.
    ASSERT_EQ(g.log.size(), 4u) << "rollback, prediction, delay, create";
    EXPECT_EQ(g.log[3], "create Ann's Lobby 10.0.0.2:47913 lan=1 players=4");
    EXPECT_STREQ(s.room_endpoint, "10.0.0.2:47913");
    EXPECT_EQ(s.lan_lobby, 1);
    EXPECT_EQ(s.host_open, 0);
    EXPECT_EQ(s.room_players, 4);
    EXPECT_TRUE(fs::exists(dir / "saves/netplay/network settings"));

    // Here the launcher's own probe finds the port free and the host reports it taken; the user
    // sees the same text in both cases.
    g.join_result = -4;
    s.host_open = 1;
    fs::current_path(dir);
    lui::np_create_lobby(&m);
    fs::current_path(old);
    EXPECT_STREQ(s.create_status, "Port 47913 is already in use. Choose a different port for this LAN lobby.");
}

TEST_F(Netplay, RenamingThePlayerRenamesTheDefaultLobbyName) {
    std::snprintf(m.settings.netplay_name, sizeof m.settings.netplay_name, "Ann");
    // A lobby name counts as the default when it is the old player name plus "'s Lobby", so it has
    // to be compared before the new name is stored.
    std::snprintf(m.np_lobby_title, sizeof m.np_lobby_title, "Ann's Lobby");
    std::snprintf(s.name_edit, sizeof s.name_edit, "Bob");
    lui::np_save_player_name(&m);
    EXPECT_STREQ(m.np_lobby_title, "Bob's Lobby");
    EXPECT_STREQ(m.settings.netplay_name, "Bob");

    std::snprintf(m.np_lobby_title, sizeof m.np_lobby_title, "Friday games");
    std::snprintf(s.name_edit, sizeof s.name_edit, "Cy");
    lui::np_save_player_name(&m);
    EXPECT_STREQ(m.np_lobby_title, "Friday games") << "a typed lobby name stays";
}
