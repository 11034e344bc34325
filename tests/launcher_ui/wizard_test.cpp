// The first-run setup wizard's decisions, drawn in ImGui frames without a
// window: which dialog shows (wizard or progress), auto finish, the console
// family of its wording, left-elided paths and which links may open.
#include <gtest/gtest.h>

#include <string>

#include "../launcher/launcher_test_support.h"
#include "launcher/ui/launcher_ui_cpp.h"

namespace {

int g_verdict = 1;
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
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        launcher_theme_for_system("psx", &theme);
        lui::g_th = &theme;
        cfg.codegen_host = 1;
        cfg.setup_required = 1;
        cfg.disc_verify = fake_verify;
        disc = dir / "game.cue";
        write_bytes(disc, "FILE \"game.bin\" BINARY\n");
    }
    ~Frames() override {
        lui::g_wizard_auto_finish = false;
        lui::g_th = nullptr;
        ImGui::DestroyContext();
    }
    bool wizard_shown = false, progress_shown = false;
    void init(const char* media) { launcher_model_init(&m, &settings, &cfg, media); }
    void frame() {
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
    frame();
    frame();
    EXPECT_TRUE(wizard_shown);

    cfg.codegen_host = 0;  // without a setup host there is no wizard at all
    init(nullptr);
    m.wizard_open = 1;
    frame();
    EXPECT_FALSE(wizard_shown);
}

TEST_F(Frames, AutoFinishClosesOnceSetupCanFinishButNotBeforeARelaunch) {
    lui::g_wizard_auto_finish = true;
    g_verdict = 3;  // a rejected disc: setup cannot finish
    init(disc.c_str());
    frame();
    EXPECT_EQ(m.wizard_open, 1);

    g_verdict = 1;
    init(disc.c_str());
    m.wizard_open = 1;
    m.exit_code = LAUNCHER_EXIT_RELAUNCH;
    frame();
    EXPECT_EQ(m.wizard_open, 1) << "a relaunch is pending";

    m.exit_code = LAUNCHER_EXIT_NONE;
    frame();
    EXPECT_EQ(m.wizard_open, 0);
}

TEST_F(Frames, PathsAreCutFromTheLeft) {
    ImGui::NewFrame();
    const std::string path = "/home/user/games/a very long folder name/Orrinvale (Disc 1).cue";
    EXPECT_EQ(lui::elide_left(path.c_str(), 10000), path);
    const float w = ImGui::CalcTextSize("Orrinvale (Disc 1).cue").x + ImGui::CalcTextSize("...").x;
    const std::string cut = lui::elide_left(path.c_str(), w);
    EXPECT_EQ(cut, "...Orrinvale (Disc 1).cue");
    EXPECT_EQ(lui::elide_left(path.c_str(), 1), "...");
    ImGui::EndFrame();
}

TEST(WizardFamily, FromTheSystemNameInAnyCase) {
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
