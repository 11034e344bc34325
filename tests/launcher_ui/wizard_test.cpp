// The first-run setup wizard's decisions, drawn in ImGui frames without a
// window: which dialog shows (wizard or progress), auto finish, the console
// family of its wording, left-elided paths and which links may open.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "../launcher/launcher_test_support.h"
#include "../launcher_panels/panel_driver.h"
#include "launcher/ui/launcher_ui_cpp.h"

namespace {

// Tests the wizard's dialogs and wording along two paths. The Frames fixture owns an ImGui context
// and a LauncherModel, draws frames that are never rendered, and reads which popups or windows are
// open. The BIOS note and track-image tests hand draw_setup_wizard to a PanelDriver and search the
// labels it collected. Both paths fake the disc check with fake_verify, which reports g_verdict,
// so a test that needs another verdict sets it before launcher_model_init. The table tests at the
// end call helper functions directly and need no context.
int g_verdict = 1;
// The path is ignored, so the files the tests write never decide the verdict. The record is
// cleared first, so nothing from an earlier check carries over.
int fake_verify(const char*, VeskarLauncherCDiscVerify* out) {
    *out = VeskarLauncherCDiscVerify{};
    out->verdict = g_verdict;
    out->netplay_ok = 1;
    return 1;
}

// One ImGui context for the test; frames are drawn and thrown away.
struct Frames : testing::Test {
    TempDir dir;
    LauncherTheme theme{};
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    std::string disc;
    Frames() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // With no ini file, ImGui neither loads nor saves window layout, and one run cannot
        // influence the next.
        io.IniFilename = nullptr;
        // There is no platform backend to report a window size, so it is given by hand.
        io.DisplaySize = ImVec2(1280, 800);
        unsigned char* px;
        int w, h;
        // Asking for the pixels builds the font atlas, which ImGui needs before a frame when no
        // renderer backend takes care of it. The pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        launcher_theme_for_system("psx", &theme);
        lui::g_th = &theme;
        cfg.codegen_host = 1;
        cfg.setup_required = 1;
        cfg.disc_verify = fake_verify;
        disc = dir / "game.cue";
        write_bytes(disc, "FILE \"game.bin\" BINARY\n");
    }
    // Both lui variables are globals that outlive the fixture. Resetting them here works even when
    // an assertion ends a test early: auto finish cannot leak into the next test, and g_th does
    // not keep pointing at a destroyed theme.
    ~Frames() override {
        lui::g_wizard_auto_finish = false;
        lui::g_th = nullptr;
        ImGui::DestroyContext();
    }
    // Written by frame(), so they describe the last frame drawn.
    bool wizard_shown = false, progress_shown = false;
    // May be called again within a test to build the model anew after cfg or g_verdict has
    // changed.
    void init(const char* media) { launcher_model_init(&m, &settings, &cfg, media); }
    // The popups are queried between Begin and End because ImGui hashes a popup's name with the
    // current window's ID stack. Asked outside "##launcher", the same names would give other IDs.
    void frame() {
        // ImGui requires a positive time step after the first frame, and no backend supplies one.
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::Begin("##launcher");
        lui::draw_setup_wizard(&m, &theme);
        wizard_shown = ImGui::IsPopupOpen("First-run setup");
        progress_shown = ImGui::IsPopupOpen("Setup progress");
        ImGui::End();
        ImGui::EndFrame();
    }
};

TEST_F(Frames, WizardShowsUntilSetupIsDoneAndGivesWayToTheProgressModal) {
    init(nullptr);
    ASSERT_EQ(m.wizard_open, 1);
    frame();
    EXPECT_TRUE(wizard_shown);
    EXPECT_FALSE(progress_shown);

    m.job_running = 1;  // a job started: only the progress modal shows
    frame();
    EXPECT_FALSE(wizard_shown);
    EXPECT_TRUE(progress_shown);

    m.job_running = 0;  // the job ended with the wizard still wanted: it comes back
    // The return is checked after two frames, while the change to the progress modal above is
    // checked after one.
    frame();
    frame();
    EXPECT_TRUE(wizard_shown);

    cfg.codegen_host = 0;  // without a setup host there is no wizard at all
    init(nullptr);
    // Forced open, so that the wizard's absence can only come from the missing setup host and not
    // from a cleared flag.
    m.wizard_open = 1;
    frame();
    EXPECT_FALSE(wizard_shown);
}

// The whole launcher drawn for one frame, as its loop draws it.
void ui_frame(LauncherModel* m, const LauncherTheme* t) {
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    lui::draw_ui(m, t, 1280);
    ImGui::EndFrame();
}

// ImGui keeps a window's record after it stops being drawn, so finding it is not enough. Active is
// cleared at each NewFrame and set again by Begin, and so tells whether the latest frame used it.
// Null means the window was never created.
bool window_active(const char* name) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active;
}

// A rebuild that runs until the test lets it end.
std::atomic<bool> g_release{false};
// Read by held_rebuild while the job runs, so it must be set before the job is started.
std::string g_rebuilt;
int held_rebuild(const char*, char* result, size_t result_size, char*, size_t, VeskarLauncherCProgressFn, void*) {
    while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::snprintf(result, result_size, "%s", g_rebuilt.c_str());
    return 1;
}

// The job is polled once a frame, the wizard showing or not: the progress
// pulse moves 0.02 a frame.
TEST_F(Frames, TheJobIsPolledOnceAFrame) {
    cfg.rebuild = held_rebuild;
    // Cleared before the start, or the job could end before the ten frames are drawn.
    g_release = false;
    g_rebuilt = dir / "build/Orrinvale_Recompiled";
    init(disc.c_str());
    launcher_model_start_rebuild(&m);
    ASSERT_EQ(m.job_running, 1);
    // Ten frames at 0.02 each give 0.2; a second poll per frame would give 0.4 and fail the check
    // below.
    for (int i = 0; i < 10; ++i) ui_frame(&m, &theme);
    EXPECT_TRUE(window_active("Setup progress"));
    EXPECT_NEAR(m.job_pulse, 0.2f, 1e-4f);
    g_release = true;
    // No more frames are drawn, so the test polls by hand. The count bounds the wait at 20000
    // sleeps of 1 ms, roughly 20 seconds, instead of hanging if the job never ends.
    for (int i = 0; i < 20000 && m.job_running; ++i) {
        launcher_model_poll_prepare_disc(&m);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(m.job_running, 0);
    // Done while the model and the config still exist, before the fixture destroys them.
    launcher_jobs_shutdown();
}

// "Switch BIOS?" opens over the wizard, which stays visible under it, and
// closing the prompt leaves the wizard.
TEST_F(Frames, TheWizardStaysUnderTheSwitchBiosPrompt) {
    init(disc.c_str());
    ASSERT_EQ(m.wizard_open, 1);
    // The prompt is raised through the model's flag and pending path alone; no BIOS file is
    // created.
    m.bios_confirm_open = 1;
    std::snprintf(m.bios_pending_path, sizeof m.bios_pending_path, "%s", (dir / "SCPH1001.BIN").c_str());
    ui_frame(&m, &theme);
    ui_frame(&m, &theme);
    EXPECT_TRUE(window_active("First-run setup"));
    EXPECT_TRUE(window_active("Switch BIOS?"));
    launcher_model_bios_confirm_cancel(&m);
    ui_frame(&m, &theme);
    ui_frame(&m, &theme);
    EXPECT_TRUE(window_active("First-run setup"));
    EXPECT_FALSE(window_active("Switch BIOS?"));
}

TEST_F(Frames, AutoFinishClosesOnceSetupCanFinishButNotBeforeARelaunch) {
    lui::g_wizard_auto_finish = true;
    g_verdict = 3;  // a rejected disc: setup cannot finish
    init(disc.c_str());
    frame();
    EXPECT_EQ(m.wizard_open, 1);

    // Also puts back the default that the other tests expect.
    g_verdict = 1;
    init(disc.c_str());
    // Set by hand, so both checks below start from an open wizard whatever init decided.
    m.wizard_open = 1;
    m.exit_code = LAUNCHER_EXIT_RELAUNCH;
    frame();
    EXPECT_EQ(m.wizard_open, 1) << "a relaunch is pending";

    // Only the exit code changes between the two frames, so it alone explains why the wizard now
    // closes.
    m.exit_code = LAUNCHER_EXIT_NONE;
    frame();
    EXPECT_EQ(m.wizard_open, 0);
}

TEST_F(Frames, PathsAreCutFromTheLeft) {
    // Text can be measured only once NewFrame has set the current font.
    ImGui::NewFrame();
    const std::string path = "/home/user/games/a very long folder name/Orrinvale (Disc 1).cue";
    EXPECT_EQ(lui::elide_left(path.c_str(), 10000), path);
    // The three bytes are the UTF-8 ellipsis. The limit is the exact width of the expected result,
    // so this also checks that a text just as wide as the limit still fits.
    const float w = ImGui::CalcTextSize("\xE2\x80\xA6Orrinvale (Disc 1).cue").x;
    const std::string cut = lui::elide_left(path.c_str(), w);
    EXPECT_EQ(cut, "\xE2\x80\xA6Orrinvale (Disc 1).cue");
    // Even when the ellipsis is wider than the limit, it is returned alone rather than an empty
    // string.
    EXPECT_EQ(lui::elide_left(path.c_str(), 1), "\xE2\x80\xA6");
    ImGui::EndFrame();
}

// The BIOS section's note by the console's family; the Game Boy Advance's
// names the start of the expected dump's SHA-1.
TEST(WizardBios, NoteByFamily) {
    const struct {
        const char* system;
        const char* note;
    } cases[] = {
        {"Game Boy Advance",
         "Select your own 16 KB gba_bios.bin dump taken from a Game Boy Advance (its SHA-1 begins 300c20df). Setup "
         "packages do not ship a redistributable GBA BIOS."},
        {"PLAYSTATION", "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB)."},
        {"Genesis", "Browse for a BIOS image required by this console."},
    };
    TempDir dir;
    const std::string disc = dir / "game.cue";
    write_bytes(disc, "FILE \"game.bin\" BINARY\n");
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.codegen_host = cfg.setup_required = cfg.bios_selectable = 1;
    cfg.disc_verify = fake_verify;
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        cfg.system_name = c.system;
        launcher_model_init(&m, &settings, &cfg, disc.c_str());
        // The lambda uses the theme of the driver being declared. It has to capture by reference,
        // since a copy would be taken before the driver is constructed.
        PanelDriver ui([&] { lui::draw_setup_wizard(&m, &ui.theme); });
        EXPECT_NE(ui.find(c.note), nullptr);
    }
}

// The track-image warning: not for the .bin start-up records for a cue
// sheet beside it (the disc layer mounts that sheet again), but for a track
// image that no sheet beside it names.
TEST(WizardTrackImage, WarnsOnlyWhenNoCueSheetOwnsTheImage) {
    TempDir dir;
    // Each case has its own folder because the check looks at the sheets beside the image; in a
    // shared folder, Game.cue would also cover the images meant to be without a sheet.
    fs::create_directories(dir.path / "owned");
    fs::create_directories(dir.path / "lone");
    fs::create_directories(dir.path / "other");
    write_bytes(dir / "owned/Game.cue", "FILE \"Game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // 2352 bytes are one raw sector, the size the sheet's MODE2/2352 track declares.
    write_bytes(dir / "owned/Game.bin", std::string(2352, '\0'));
    write_bytes(dir / "lone/Game.bin", std::string(2352, '\0'));
    write_bytes(dir / "other/Other.cue", "FILE \"Other.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write_bytes(dir / "other/Game.IMG", std::string(2352, '\0'));
    const struct {
        const char* image;
        const char* ext;  // null: no warning
    } cases[] = {{"owned/Game.bin", nullptr}, {"lone/Game.bin", ".bin"}, {"other/Game.IMG", ".IMG"}};
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.codegen_host = cfg.setup_required = 1;
    cfg.disc_verify = fake_verify;
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string image = dir / c.image;
        launcher_model_init(&m, &settings, &cfg, image.c_str());
        // Without an open wizard the case that expects no warning would pass for the wrong reason.
        ASSERT_EQ(m.wizard_open, 1);
        PanelDriver ui([&] { lui::draw_setup_wizard(&m, &ui.theme); });
        std::string warning;
        // Matching by prefix finds the warning whatever extension it names, so an empty result
        // really means that none was shown.
        for (const auto& [label, item] : ui.items)
            if (label.rfind("You picked a track image (", 0) == 0) warning = label;
        EXPECT_EQ(warning.empty(), c.ext == nullptr) << warning;
        if (c.ext)
            EXPECT_EQ(warning, std::string("You picked a track image (") + c.ext +
                                   "). Prefer the matching .cue in the same folder so multitrack discs are handled "
                                   "correctly.");
    }
}

TEST(WizardFamily, FromTheSystemNameInAnyCase) {
    // "PS1 and GBA" fixes the precedence: a name that fits both families counts as PlayStation. An
    // empty or null name is generic.
    const struct {
        const char* name;
        lui::WizardFamily want;
    } cases[] = {
        {"PlayStation", lui::kFamilyPlayStation}, {"PLAYSTATION", lui::kFamilyPlayStation},
        {"sony psx", lui::kFamilyPlayStation},    {"Ps1", lui::kFamilyPlayStation},
        {"Game Boy Advance", lui::kFamilyGba},    {"gba", lui::kFamilyGba},
        {"SNES", lui::kFamilySnes},               {"Super Nintendo", lui::kFamilySnes},
        {"Genesis", lui::kFamilyGeneric},         {"", lui::kFamilyGeneric},
        {nullptr, lui::kFamilyGeneric},           {"PS1 and GBA", lui::kFamilyPlayStation},
    };
    for (const auto& c : cases) EXPECT_EQ(lui::wizard_family(c.name), c.want) << (c.name ? c.name : "(null)");
}

TEST(SetupProgress, WarningStatuses) {
    // Matching depends on case, and "Do not" counts in the middle of a status too, as in "Writing
    // files. Do not close the launcher."
    const struct {
        const char* status;
        bool warn;
    } cases[] = {
        {"WARNING: low disk space", true}, {"Writing files. Do not close the launcher.", true},
        {"DO NOT unplug", true},           {"Building (3/10)", false},
        {"warning in lower case", false},  {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lui::setup_status_is_warning(c.status), c.warn) << (c.status ? c.status : "(null)");
}

TEST(WizardLinks, OnlyPlainWebAddressesOpen) {
    const struct {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://example.org/releases", true},
        {"http://example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n--x", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(lui::url_openable(c.url), c.ok) << (c.url ? c.url : "(null)");
}

}  // namespace
