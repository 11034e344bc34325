// A netplay session as start-up runs it once a transport starts one: the
// local input player, the first admitted tick before the guest, the return
// to the lobby, and the save-state requests that go to the session. A fake
// transport stands in for the network and writes each call it gets to
// standard output, between the program's own lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/attach.h"
#include "app/netplay.h"
#include "app/netplay_glue.h"
#include "app/netplay_transport.h"
#include "app/startup_cpp.h"
#include "app_fixture.h"
#include "present/frame_pacing.h"
#include "present/frontend_state.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/sw_present.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/exec/scheduler.h"
#include "state/savestate.h"

namespace {

// ---- The fake transport --------------------------------------------------

bool s_started = false;
int s_start_result = 0;
int s_disconnect = 0;      // the peer is reported gone
int s_host = 1;
int s_take_requests = 1;
bool s_report_presentation = false;  // the start also reports the presentation flags

void note(const char* text) { std::printf("[transport] %s\n", text); }

int fake_active() { return s_started ? 1 : 0; }
int fake_is_host() { return s_host; }
int fake_start(const PsxNetConfig* cfg) {
    std::printf("[transport] start input_player=%d slots=%d watermark=%u\n", cfg->input_player, cfg->slots,
                s_netplay_present_sim_watermark);
    if (s_report_presentation)
        std::printf("[transport] presentation gl_present=%d sim_native=%d fbo=%d dual=%d\n", (int)s_netplay_gl_present,
                    (int)s_netplay_sim_native_scale, g_gl_fbo_present, gl_renderer_cpu_auth_dual());
    s_started = s_start_result == 0;
    return s_start_result;
}
void fake_shutdown() {
    std::printf("[transport] shutdown vsync_forced_off=%d\n", (int)g_netplay_vsync_forced_off);
    s_started = false;
}
int fake_local_slot() { return 0; }
u32 fake_sim_tick() { return 5; }
int fake_peer_disconnected(u32) { return s_disconnect; }
int fake_poll_admit() {
    note("admit");
    return 1;
}
int fake_request_save(u32 slot) {
    std::printf("[transport] request_save %u\n", slot);
    return s_take_requests;
}
int fake_request_load(u32 slot) {
    std::printf("[transport] request_load %u\n", slot);
    return s_take_requests;
}
int fake_set_ready(const char* state) {
    std::printf("[transport] set_ready %s armed=%d window=%d\n", state ? state : "(none)", (int)g_psx_netplay_armed,
                sdl_window != nullptr);
    return 0;
}
void fake_clear_launch_pending() {
    std::printf("[transport] clear_launch_pending return=%d\n", psx_return_to_lobby_requested());
}
void fake_disconnect() { std::printf("[transport] disconnect return=%d\n", psx_return_to_lobby_requested()); }

const PsxNetplayTransport k_fake = {
    .active = fake_active,
    .is_host = fake_is_host,
    .start = fake_start,
    .shutdown = fake_shutdown,
    .local_slot = fake_local_slot,
    .sim_tick = fake_sim_tick,
    .peer_disconnected = fake_peer_disconnected,
    .poll_admit = fake_poll_admit,
    .request_save = fake_request_save,
    .request_load = fake_request_load,
    .lobby_set_ready = fake_set_ready,
    .lobby_clear_launch_pending = fake_clear_launch_pending,
    .lobby_disconnect = fake_disconnect,
};

// ---- A netplay session in a forked child ---------------------------------

constexpr unsigned kSessionLimitSeconds = 20;

struct NetSession {
    std::string pad[2] = {"keyboard", "none"};
    i32 input_player = -1;
    i32 slot = 0;
    int start_result = 0;
    int disconnect = 0;
    bool from_lobby = false;
    PsxGeneratedFn reset = fixture_reset_end;
    void (*vblank)(void) = nullptr;
    // A windowed session (on SDL's dummy video driver, where OpenGL cannot
    // come up) with this renderer and supersampling setting.
    bool windowed = false;
    int renderer = 0, supersampling = 1;
};

// Runs the session in a child working in dir with the fake transport
// installed; its standard output goes to out.txt. A session that has not
// ended after 20 s is stopped (SIGALRM).
ChildOutcome run_net_session(const TempDir& dir, const NetSession& s) {
    const fs::path rom = dir / "bios/openbios.bin";
    write_file(rom, spinning_rom());
    std::fflush(stdout);
    std::fflush(stderr);
    ChildOutcome out;
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(kSessionLimitSeconds);
        if (chdir(dir.path.c_str()) != 0) _exit(98);
        if (!freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr)) _exit(96);
        psx_attach_all();
        psx_netplay_transport_install(&k_fake);
        s_start_result = s.start_result;
        s_disconnect = s.disconnect;
        g_netplay_from_lobby = s.from_lobby ? 1 : 0;
        s_netplay_present_sim_watermark = 77;  // a tick of an earlier session
        g_idle_skip_enabled = 1;
        static FixtureRegistry reg(spinning_rom(), "FIXTURE", true, s.reset);
        static BiosFacts facts{reg.list, 1, true};
        SessionPlan plan;
        plan.bios = rom;
        plan.headless = true;
        plan.disc = plan.mounted = DEMO_CUE;
        plan.memcard_dir = dir.path;
        plan.facts = &facts;
        plan.pad_device[0] = s.pad[0];
        plan.pad_device[1] = s.pad[1];
        plan.vblank_callback = s.vblank;
        if (s.windowed) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            plan.headless = false;
            plan.renderer = s.renderer;
            plan.supersampling = s.supersampling;
            s_report_presentation = true;
        }
        psx_netplay_config_defaults(&plan.net);
        plan.net.enabled = 1;
        plan.net.input_player = s.input_player;
        plan.net.slot = s.slot;
        std::exit(run_session(plan));
    }
    waitpid(pid, &out.status, 0);
    return out;
}

// The lines of text that contain one of the needles, in order.
std::vector<std::string> lines_with(const std::string& text, std::initializer_list<const char*> needles) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        for (const char* n : needles)
            if (line.find(n) != std::string::npos) {
                out.push_back(line);
                break;
            }
        at = end + 1;
    }
    return out;
}

// The input player goes to the session chosen by the devices the players
// have (a configured one kept), with two slots and the presentation
// watermark of an earlier session forgotten.
TEST(NetplaySession, StartChoosesTheInputPlayerAndForgetsTheWatermark) {
    const struct {
        const char* p1;
        const char* p2;
        i32 configured, slot, want;
    } cases[] = {
        {"keyboard", "none", -1, 1, 0},  // player 1 has a device
        {"none", "keyboard", -1, 1, 1},  // the configured slot's player has one
        {"none", "keyboard", -1, 0, 1},  // player 2 has one
        {"none", "none", -1, 1, 0},      // nobody has one
        {"keyboard", "keyboard", 1, 0, 1},   // configured
        {"none", "keyboard", 2, 0, 1},       // out of range: chosen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.p1) + "/" + c.p2 + " configured " + std::to_string(c.configured));
        TempDir dir;
        NetSession s;
        s.pad[0] = c.p1;
        s.pad[1] = c.p2;
        s.input_player = c.configured;
        s.slot = c.slot;
        s.start_result = -1;  // ends start-up right after the start
        const ChildOutcome r = run_net_session(dir, s);
        EXPECT_TRUE(r.exited(1)) << r.status;
        const std::string out = read_file(dir / "out.txt");
        EXPECT_NE(out.find("[transport] start input_player=" + std::to_string(c.want) + " slots=2 watermark=0\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(read_file(dir / "err.txt").find("quorvane: netplay start failed (-1)"), std::string::npos);
    }
}

// A started session holds the guest until the first tick is admitted, then
// turns vsync and idle skipping off; the guest's end shuts the session down.
TEST(NetplaySession, TheGuestWaitsForTheFirstAdmittedTick) {
    TempDir dir;
    const ChildOutcome r = run_net_session(dir, NetSession{});
    EXPECT_TRUE(r.exited(0)) << r.status;
    const std::string out = read_file(dir / "out.txt");
    const std::vector<std::string> want = {
        "[transport] start input_player=0 slots=2 watermark=0",
        "quorvane: netplay transport=none slot=0 input_player=0 delay=2 force_turn=0 bind=0.0.0.0:7777 peer= "
        "session=1",
        "quorvane runtime: executing from PC=0xBFC00000",
        "quorvane: netplay waiting for peer START + tick-0 admit\xE2\x80\xA6",
        "[transport] admit",
        "quorvane: netplay \xE2\x80\x94 idle_skip forced off",
        "quorvane: netplay lockstep armed (sim_tick=5, vsync off)",
        "quorvane runtime: execution completed, PC=0x00000000",
        "[transport] shutdown vsync_forced_off=1",
    };
    EXPECT_EQ(lines_with(out, {"[transport]", "quorvane: netplay", "executing from", "execution completed"}), want)
        << out;
}

// Under netplay the software rasteriser renders at 1x; an OpenGL request
// makes OpenGL a second raster at the supersampling setting (dual raster),
// any other keeps the setting for offline play. A Vulkan request runs on
// OpenGL.
TEST(NetplaySession, ThePresentationFollowsTheRenderer) {
    const std::string dual_lines[] = {
        "quorvane: netplay \xE2\x80\x94 dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO readback)",
        "quorvane: renderer backend requested: opengl (netplay dual-raster)",
    };
    const std::string dual_flags = "[transport] presentation gl_present=1 sim_native=1 fbo=0 dual=1";
    const struct {
        const char* what;
        int renderer, supersampling;
        std::vector<std::string> want;
    } cases[] = {
        {"opengl at 2x", 1, 2,
         {dual_lines[0], dual_lines[1], "quorvane: netplay GL present supersampling 2x (SW authority stays 1x)",
          dual_flags}},
        {"opengl at 1x", 1, 1, {dual_lines[0], dual_lines[1], dual_flags}},
        {"vulkan",
         2,
         1,
         {"quorvane: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL instead.",
          dual_lines[0], dual_lines[1], dual_flags}},
        {"software at 3x", 0, 3,
         {"quorvane: renderer backend requested: software (netplay sim)",
          "quorvane: netplay sim supersampling clamped to 1x (settings 3x kept for offline)",
          "[transport] presentation gl_present=0 sim_native=1 fbo=0 dual=0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        NetSession s;
        s.windowed = true;
        s.renderer = c.renderer;
        s.supersampling = c.supersampling;
        s.start_result = -1;  // ends start-up right after the start
        const ChildOutcome r = run_net_session(dir, s);
        EXPECT_TRUE(r.exited(1)) << r.status;
        const std::string out = read_file(dir / "out.txt");
        EXPECT_EQ(lines_with(out, {"renderer backend requested", "dual-raster", "netplay GL present supersampling",
                                   "netplay sim supersampling", "Vulkan", "[transport] presentation"}),
                  c.want)
            << out;
    }
}

void request_lobby_at_vblank() { psx_request_return_to_lobby(); }

// A session from the lobby that ends goes back to it: netplay is shut down
// before anything else is released (vsync given back first), and the lobby
// is told last, the return request cleared before the disconnect. Whether
// the session ends in the barrier before the guest or while the guest runs.
TEST(NetplaySession, ASessionFromTheLobbyReturnsToIt) {
    const std::vector<std::string> lobby_return = {
        "[transport] set_ready (none) armed=0 window=0",
        "[transport] clear_launch_pending return=1",
        "[transport] disconnect return=0",
    };
    struct Case {
        const char* name;
        NetSession session;
        std::vector<std::string> want;
        bool guest_ran;
    };
    NetSession in_barrier;
    in_barrier.from_lobby = true;
    in_barrier.disconnect = 1;
    in_barrier.reset = fixture_reset_spin;
    NetSession in_guest;
    in_guest.from_lobby = true;
    in_guest.reset = fixture_reset_spin;
    in_guest.vblank = request_lobby_at_vblank;
    const Case cases[] = {
        {"peer gone in the barrier",
         in_barrier,
         {"[transport] shutdown vsync_forced_off=0",
          "quorvane: netplay ended (netplay_peer_disconnect) \xE2\x80\x94 returning to lobby",
          "[transport] shutdown vsync_forced_off=0"},
         false},
        {"return asked while the guest runs",
         in_guest,
         {"[transport] admit", "quorvane: netplay lockstep armed (sim_tick=5, vsync off)",
          "[transport] shutdown vsync_forced_off=0"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const ChildOutcome r = run_net_session(dir, c.session);
        EXPECT_TRUE(r.exited(0)) << r.status;
        const std::string out = read_file(dir / "out.txt");
        std::vector<std::string> want = c.want;
        want.insert(want.end(), lobby_return.begin(), lobby_return.end());
        EXPECT_EQ(lines_with(out, {"[transport] admit", "[transport] shutdown", "[transport] set_ready",
                                   "[transport] clear", "[transport] disconnect", "returning to lobby",
                                   "lockstep armed"}),
                  want)
            << out;
        EXPECT_EQ(fs::exists(dir / "entry.txt"), c.guest_ran);
        EXPECT_EQ(out.find("execution completed"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(dir / kExitTraceFile)) << "the lobby return writes no exit trace";
    }
}

// ---- Save states during a session ----------------------------------------

// The transport as save states reach it through the netplay front: a
// session runs, the host's menu asks the session for the state, and a
// request of the state module itself is refused with the host's pointer.
struct NetplayStates : testing::Test {
    TempDir dir;
    void SetUp() override {
        s_started = true;
        s_host = 1;
        s_take_requests = 1;
        psx_netplay_transport_install(&k_fake);
        psx_netplay_attach();
        g_psx_netplay_armed = 1;
        savestate_reset_for_tests();
        testing::internal::CaptureStdout();
        savestate_configure(dir.path.c_str(), 0x1234u, 0x80010000u, "openbios", 0x1234u);
        (void)testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        g_psx_netplay_armed = 0;
        psx_netplay_transport_install(nullptr);
        s_started = false;
        savestate_reset_for_tests();
        savestate_menu_reset();
    }
};

TEST_F(NetplayStates, TheHostsMenuAsksTheSessionAndTheStateModuleRefers) {
    testing::internal::CaptureStdout();
    savestate_menu_toggle_from_key(0);
    savestate_menu_slot = 6;
    EXPECT_TRUE(savestate_menu_submit(true));
    EXPECT_EQ(savestate_menu_open, 0) << "a request the session took closes the menu";
    EXPECT_EQ(savestate_request_save(6), 0);
    EXPECT_EQ(savestate_request_load(6), 0);
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[transport] request_save 6\n"
              "savestate: during netplay use host Shift+F / F (synced path)\n"
              "savestate: during netplay use host Shift+F / F (synced path)\n");
}

}  // namespace
