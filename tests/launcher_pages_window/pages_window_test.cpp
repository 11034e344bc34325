// The Mods and Netplay views in the launcher's real window, and the in-game
// settings menu drawn by its Dear ImGui renderer in a window of its own;
// pictures read back and checked by probes.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../launcher/launcher_window_support.h"
#include "../mods/mod_session_fixture.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_theme.h"
#include "launcher/runtime_ui.h"
#include "launcher/ui/launcher_ui.h"
#include "launcher/ui/page_netplay.h"
#include "mods/mod_provider.h"

using namespace modtest;

namespace {

constexpr int kW = 1000, kH = 700;
const std::string kSize = "size:1000x700;wait:2;";
// Header navigation with Settings and Mods: Mods is the right one (110 wide
// at the 24-point padding); NETPLAY sits left of PLAY in the footer.
const std::string kClickMods = "click:921,47;wait:3;";
const std::string kClickNetplay = "click:669,638;wait:3;";

struct Window : SessionTest {
    VeskarLauncherCConfig cfg{};
    VeskarLauncherCSettings settings{};
    LauncherTheme theme{};
    char out[512] = "";
    void SetUp() override {
        SessionTest::SetUp();
        launcher_ui_attach();
        launcher_theme_for_system("psx", &theme);
        cfg.title = "Orrinvale";
        cfg.system_name = "PLAYSTATION";
        cfg.system_id = "psx";
        cfg.media_noun = "Disc";
        cfg.max_players = 2;
    }
    void TearDown() override {
        launcher_backend_hooks_install(nullptr);
        SessionTest::TearDown();
    }
    int run(const std::string& script) {
        EnvVar s("LNG_SCRIPT", script);
        EnvVar cwd_home("HOME", dir.path.string());
        return veskar_launcher_run_window("Pages test", &settings, &cfg, nullptr, nullptr, out, sizeof out);
    }
    const float* color(int i) const { return theme.colors[i]; }
};

}  // namespace

TEST_F(Window, ModsViewShowsTheFeatureListAndDetail) {
    add("demo.look", "1.0.0",
        feature_package("demo.look", "1.0.0",
                        feature("text", "group = \"Screen\"\n") + feature("cube", "maturity = 1\n") +
                            bool_option("text", "shout")));
    start();
    cfg.mod_provider = mod_runtime_launcher_provider();
    const std::string dash = (dir / "dash.png").string(), mods = (dir / "mods.png").string();
    ASSERT_EQ(run(kSize + "shot:" + dash + ";" + kClickMods + "shot:" + mods + ";quit"), VESKAR_LAUNCHER_CLOSED);
    Picture d(dash), p(mods);
    ASSERT_EQ(p.w, kW);
    ASSERT_EQ(d.w, kW);
    // The Features radio button (filled in the accent colour) left of the
    // tab switch, and the detail pane's heading (the selected feature's name
    // in the highlight colour); neither is on the dashboard.
    const float* accent = color(7);
    const float* highlight = color(10);
    EXPECT_GT(p.count(26, 126, 56, 156, accent, 30), 100) << "the selected Features radio button";
    EXPECT_EQ(d.count(26, 126, 56, 156, accent, 30), 0);
    EXPECT_GT(p.count(390, 245, 520, 268, highlight, 30), 40) << "the feature name heading";
    EXPECT_EQ(d.count(390, 245, 520, 268, highlight, 30), 0);
}

namespace {

int np_connected(void*) { return 1; }
int np_lobby_count(void*) { return 2; }
int np_lobby_get(void*, int i, lui::NetplayLobbyInfo* out) {
    std::snprintf(out->id, sizeof out->id, "lobby-%d", i);
    std::snprintf(out->name, sizeof out->name, i ? "Second" : "First");
    out->players = 1;
    out->max_players = 2;
    out->latency_ms = i ? -1 : 42;
    out->locked = i;
    return 1;
}

}  // namespace

TEST_F(Window, NetplayViewListsTheFakeHostsLobbies) {
    VeskarLauncherCNetplayCallbacks table{};
    table.fn[4 - 1] = reinterpret_cast<VeskarLauncherCNetplayFn>(np_connected);
    table.fn[9 - 1] = reinterpret_cast<VeskarLauncherCNetplayFn>(np_lobby_count);
    table.fn[10 - 1] = reinterpret_cast<VeskarLauncherCNetplayFn>(np_lobby_get);
    cfg.netplay_enabled = 1;
    cfg.netplay = &table;
    std::snprintf(settings.netplay_name, sizeof settings.netplay_name, "Ann");
    lui::np_reset_state();
    const std::string dash = (dir / "dash.png").string(), np = (dir / "np.png").string();
    ASSERT_EQ(run(kSize + "shot:" + dash + ";" + kClickNetplay + "shot:" + np + ";quit"), VESKAR_LAUNCHER_CLOSED);
    Picture d(dash), p(np);
    ASSERT_EQ(p.w, kW);
    // "LOBBIES" in the highlight colour at the top of the body; the two rows
    // of the table below the header row; the footer's four buttons.
    const float* highlight = color(10);
    EXPECT_GT(p.count(24, 100, 200, 140, highlight, 30), 20) << "LOBBIES heading";
    EXPECT_EQ(d.count(24, 100, 200, 140, highlight, 6), 0);
    const float* text = color(11);
    EXPECT_GT(p.count(24, 140, 400, 260, text, 40), 60) << "lobby names";
}

TEST(InGameMenuImGui, DrawsThePadLayoutUnderX) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* win = SDL_CreateWindow("menu", 0, 0, 900, 720, SDL_WINDOW_OPENGL);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    SDL_GLContext gl = SDL_GL_CreateContext(win);
    ASSERT_NE(gl, nullptr) << SDL_GetError();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(win, gl);
    ImGui_ImplOpenGL3_Init("#version 330");

    static i32 values[3] = {1, 40, 0};
    VeskarRuntimeUiStandardConfig sc{};
    sc.config.title = "Settings";
    sc.config.subtitle = "Orrinvale";
    sc.config.user = values;
    sc.config.get_value = [](void* u, const VeskarRuntimeUiItem* it, i32* out) {
        *out = static_cast<i32*>(u)[std::strcmp(it->key, "audio.volume") == 0 ? 1 : 0];
        return 1;
    };
    sc.item_mask = 0x400 | 0x800 | 0x1000;
    VeskarRuntimeUi* ui = veskar_runtime_ui_create_standard(&sc);
    ASSERT_NE(ui, nullptr);
    veskar_runtime_ui_open(ui);
    veskar_runtime_ui_enter_section(ui, 0);
    ui->toast_frames = 5;
    std::snprintf(ui->toast_text, sizeof ui->toast_text, "Saved");

    std::vector<unsigned char> px(900 * 720 * 4);
    for (int frame = 0; frame < 3; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        veskar_runtime_ui_render_imgui(ui);
        ImGui::Render();
        glViewport(0, 0, 900, 720);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (frame == 2) glReadPixels(0, 0, 900, 720, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        SDL_GL_SwapWindow(win);
    }
    EXPECT_EQ(ui->toast_frames, 2) << "each drawn frame lowers the toast";

    LauncherTheme t;
    launcher_theme_for_system(nullptr, &t);
    auto count = [&](int x0, int y0, int x1, int y1, const float* rgb, int tol) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const unsigned char* p = &px[4 * ((719 - y) * 900 + x)];  // GL rows start at the bottom
                bool near = true;
                for (int c = 0; c < 3; ++c) near &= std::abs(p[c] - (int)std::lround(rgb[c] * 255)) <= tol;
                n += near;
            }
        return n;
    };
    // The 780 x 672 window is centred on the 900 x 720 display (margin 24):
    // the white clear colour is dimmed around it.
    const float dimmed[3] = {105 / 255.0f, 105 / 255.0f, 105 / 255.0f};
    EXPECT_GT(count(0, 0, 50, 720, dimmed, 6), 50 * 700) << "the backdrop dims the frame";
    EXPECT_LT(count(70, 30, 830, 690, dimmed, 6), 1000) << "the window covers the middle";
    // Two panes (780 >= 640): the highlighted heading and the current item's row.
    EXPECT_GT(count(60, 40, 400, 90, t.colors[10], 30), 20) << "title in the highlight colour";
    EXPECT_GT(count(60, 90, 840, 640, t.colors[5], 8), 500) << "the highlighted row";

    veskar_runtime_ui_destroy(ui);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(win);
    SDL_Quit();
}
