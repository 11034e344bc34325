// The program under a virtual X server as a user meets it: the launcher
// opens first; PLAY (clicked by the launcher's automation script) starts the
// game in the same process and writes the settings beside the executable;
// closing the launcher, or one quit signal at it (a file dialog open or
// not), ends the program;
// --no-launcher and the skip setting go straight to the game.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "../support/proc_stat.h"
#include "../tools/program_runner.h"

namespace fs = std::filesystem;

namespace {

using progtest::read_file;

const char* kRunning = "quorvane runtime: executing from PC=";
// PLAY in the launcher's 1100 x 880 window.
const char* kClickPlay = "wait:10;click:970,818;wait:2";

struct Program : testing::Test {
    fs::path root;
    pid_t pid = -1;
    int status = -1;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        char tmpl[] = "/tmp/psx_program_launcher_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root / "app/bios");
        fs::create_directories(root / "work");
        fs::copy_file(OPENBIOS_ROM, root / "app/bios/openbios.bin");
        // The program as installed from an AppImage, outside any project tree:
        // the launcher offers no Generate & rebuild and goes to its dashboard.
        std::ofstream(root / "app/Orrinvale.AppImage").put('\n');
    }
    void TearDown() override {
        progtest::stop_program(pid);
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
    std::string out() const { return read_file(root / "stdout.txt"); }
    // Starts the program with its own directory (APPIMAGE) in the tree; env
    // entries are applied last, as ProgramRun's are.
    void start(std::vector<std::string> args, const char* script, const std::vector<std::string>& env = {}) {
        args.insert(args.begin(), PROGRAM);
        progtest::ProgramRun run{args, root / "work", root / "stdout.txt", root / "stderr.txt",
                                 (root / "app/Orrinvale.AppImage").string(),
                                 {"PSX_HEADLESS", "PSX_NO_LAUNCHER"}};
        if (script) run.env.push_back(std::string("LNG_SCRIPT=") + script);
        // The scripts picture the launcher's own file browser; a zenity or
        // kdialog installed on the machine would open in its place.
        run.env.push_back("TESSUI_BUILTIN_FILE_PICKER=1");
        run.env.insert(run.env.end(), env.begin(), env.end());
        pid = progtest::start_program(run);
    }
    // Waits up to 90 s for the text on standard output or the program's end.
    bool wait_for(const char* text) {
        for (int i = 0; i < 900; ++i) {
            if (out().find(text) != std::string::npos) return true;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return out().find(text) != std::string::npos;
            }
            usleep(100000);
        }
        return false;
    }
    // Waits up to the given seconds for the program to end by itself.
    bool wait_end(int seconds = 30) {
        for (int i = 0; i < seconds * 10 && pid > 0; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) pid = -1;
            else usleep(100000);
        }
        return pid <= 0;
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
        pid = -1;
    }
};

TEST_F(Program, PlayStartsTheGameInTheSameProcess) {
    start({"--game", GAME_TOML, "--disc", DEMO_CUE}, kClickPlay);
    ASSERT_TRUE(wait_for(kRunning)) << out();
    stop();
    EXPECT_EQ(out().find("launcher closed"), std::string::npos);
    EXPECT_NE(read_file(root / "stderr.txt").find("[dbg] script:"), std::string::npos) << "the launcher ran";
    // Play wrote the settings and the disc choice beside the executable.
    EXPECT_NE(read_file(root / "app/settings.toml").find("[video]"), std::string::npos);
    EXPECT_NE(read_file(root / "app/disc.cfg").find("demo"), std::string::npos);
    EXPECT_TRUE(fs::exists(root / "app/bios.cfg"));
    // The cards are stored as full paths in the writable-state directory
    // (beside the executable), never beside the working directory.
    const std::string settings = read_file(root / "app/settings.toml");
    EXPECT_NE(settings.find("card1   = \"" + (root / "app/card1.mcd").string() + "\""), std::string::npos) << settings;
    EXPECT_TRUE(fs::exists(root / "app/card1.mcd"));
    EXPECT_FALSE(fs::exists(root / "work/card1.mcd"));
    // A later run started from another directory uses the same cards.
    fs::create_directories(root / "work2");
    progtest::ProgramRun again{{PROGRAM, "--no-launcher", "--game", GAME_TOML, "--disc", DEMO_CUE}, root / "work2",
                               root / "stdout.txt", root / "stderr.txt", (root / "app/Orrinvale.AppImage").string(),
                               {"PSX_HEADLESS", "PSX_NO_LAUNCHER"}};
    pid = progtest::start_program(again);
    ASSERT_TRUE(wait_for(kRunning)) << out();
    stop();
    EXPECT_FALSE(fs::exists(root / "work2/card1.mcd"));
    EXPECT_FALSE(fs::exists(root / "work2/card2.mcd"));
}

// A screenshot the launcher's script took, as 0xRRGGBB pixels.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h ? px[(size_t)y * w + x] : 0; }
};

Shot load_shot(const fs::path& path) {
    Shot s;
    int n = 0;
    unsigned char* rgb = stbi_load(path.c_str(), &s.w, &s.h, &n, 3);
    if (!rgb) return Shot{};
    s.px.resize((size_t)s.w * s.h);
    for (size_t i = 0; i < s.px.size(); ++i) s.px[i] = rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
    stbi_image_free(rgb);
    return s;
}

int channel_distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int sh = 0; sh <= 16; sh += 8) d += std::abs((int)(a >> sh & 0xFF) - (int)(b >> sh & 0xFF));
    return d;
}

// The extent of the ink (pixels unlike the background colour) in a box.
struct Ink {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    bool any() const { return right >= 0; }
};
Ink ink_in(const Shot& s, int x0, int y0, int x1, int y1, uint32_t background) {
    Ink k;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (channel_distance(s.at(x, y), background) > 90)
                k.left = std::min(k.left, x), k.right = std::max(k.right, x), k.top = std::min(k.top, y),
                k.bottom = std::max(k.bottom, y);
    return k;
}

// Checks that the label of the button around (cx, cy) is drawn whole inside
// it: the button's fill runs from its left to its right edge along a row of
// its top padding, and the label's ink stops short of both edges (a label
// too wide for its button is clipped right at the edge).
void expect_label_inside_button(const Shot& s, const char* label, int cx, int cy) {
    SCOPED_TRACE(label);
    const int row = cy - 12;  // in the top padding, above the text
    const uint32_t fill = s.at(cx, row);
    int left = cx, right = cx;
    while (left > 0 && channel_distance(s.at(left - 1, row), fill) <= 12) --left;
    while (right + 1 < s.w && channel_distance(s.at(right + 1, row), fill) <= 12) ++right;
    ASSERT_GT(right - left, 40) << "no button at " << cx << "," << cy;
    const Ink k = ink_in(s, left, cy - 9, right, cy + 9, fill);
    ASSERT_TRUE(k.any()) << "no label in the button " << left << ".." << right;
    EXPECT_GE(k.left, left + 4) << "the label starts at the button's left edge";
    EXPECT_LE(k.right, right - 4) << "the label runs to the button's right edge " << right;
}

// The launcher's pictures at its default size, with the fonts the build
// ships: the labels of the setup wizard, the built-in file browser, the
// dashboard and the settings page fit their buttons, the em dash of empty
// values is drawn, and the demo disc shows a good region.
TEST_F(Program, LabelsFitTheirButtonsAndDashesAreDrawn) {
    // The wizard opens for a game whose disc is not known yet.
    const std::string build = fs::path(GAME_TOML).parent_path().string();
    std::ofstream(root / "app/game.toml") << "[game]\nname = \"Orrinvale Demo\"\nid = \"SLUS-90001\"\nexe = \""
                                          << build << "/guest/demo/disc_root/SLUS_900.01\"\n[recompiler]\nseeds = \"s\"\n";
    const std::string wizard = (root / "wizard.png").string(), picker = (root / "picker.png").string();
    start({"--launcher", "--game", (root / "app/game.toml").string()},
          ("wait:20;shot:" + wizard + ";click:502,543;wait:10;shot:" + picker + ";quit").c_str());
    ASSERT_TRUE(wait_end(120)) << out();
    Shot s = load_shot(wizard);
    ASSERT_EQ(s.w, 1100) << read_file(root / "stderr.txt");
    expect_label_inside_button(s, "Browse BIOS", 438, 325);
    expect_label_inside_button(s, "Use OpenBIOS", 580, 325);
    expect_label_inside_button(s, "Browse Disc", 502, 543);
    // The em dashes of "Optional — OpenBIOS ..." and of the empty serial are
    // long thin lines, not question marks or hyphens.
    const int dash_boxes[2][4] = {{312, 284, 330, 300}, {336, 598, 380, 620}};
    for (const auto& box : dash_boxes) {
        const Ink dash = ink_in(s, box[0], box[1], box[2], box[3], s.at(box[2], box[1]));
        ASSERT_TRUE(dash.any()) << "nothing at " << box[0] << "," << box[1];
        EXPECT_GE(dash.right - dash.left, 8) << "at " << box[0] << "," << box[1];
        EXPECT_LE(dash.bottom - dash.top, 1) << "at " << box[0] << "," << box[1];
    }
    s = load_shot(picker);
    ASSERT_EQ(s.w, 1100);
    expect_label_inside_button(s, "Use selected file", 303, 725);

    // The dashboard and the settings page with the demo disc.
    const std::string dash_png = (root / "dash.png").string(), settings = (root / "settings.png").string();
    start({"--launcher", "--game", GAME_TOML, "--disc", DEMO_CUE},
          ("wait:20;shot:" + dash_png + ";view:settings;wait:10;shot:" + settings + ";quit").c_str());
    ASSERT_TRUE(wait_end(120)) << out();
    s = load_shot(dash_png);
    ASSERT_EQ(s.w, 1100);
    expect_label_inside_button(s, "Browse For Disc", 223, 550);
    // "ISO header" ends inside its column, before the values' column.
    const Ink key = ink_in(s, 44, 476, 131, 494, s.at(131, 476));
    EXPECT_LE(key.right, 124) << "the key is clipped at its column";
    // The region row: a value and the green tick of a good check.
    const Ink region = ink_in(s, 132, 454, 300, 472, s.at(300, 454));
    EXPECT_TRUE(region.any()) << "no region shown";
    int green = 0;
    for (int y = 452; y <= 474; ++y)
        for (int x = 366; x <= 392; ++x) green += (s.at(x, y) >> 8 & 0xFF) > 160 && (s.at(x, y) >> 16 & 0xFF) < 140;
    EXPECT_GT(green, 8) << "no tick beside the region";
    // Card 1's strip of fifteen blocks lies whole inside its tile: across
    // the strip, the tile's two edges and both sides of every block.
    int edges = 0;
    for (int x = 436, was = 0; x <= 745; ++x) {
        const int on = channel_distance(s.at(x, 607), s.at(450, 600)) > 40;
        edges += on && !was;
        was = on;
    }
    EXPECT_EQ(edges, 2 + 2 * 15);
    s = load_shot(settings);
    ASSERT_EQ(s.w, 1100);
    expect_label_inside_button(s, "Use OpenBIOS", 714, 508);
    expect_label_inside_button(s, "Browse", 965, 466);
}

// A picture the build drew, laid over the background colour and shown at
// half its size, as the controller panel shows it: each pixel the mean of
// a 2 x 2 block.
Shot halved_over(const char* name, uint32_t background) {
    int w = 0, h = 0, n = 0;
    unsigned char* rgba = stbi_load((fs::path(LAUNCHER_ART) / name).c_str(), &w, &h, &n, 4);
    if (!rgba) return Shot{};
    Shot s;
    s.w = w / 2, s.h = h / 2;
    s.px.resize((size_t)s.w * s.h);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            for (int sh = 16, c = 0; c < 3; sh -= 8, ++c) {
                const int under = background >> sh & 0xFF;
                int sum = 0;
                for (int k = 0; k < 4; ++k) {
                    const unsigned char* p = rgba + ((size_t)(2 * y + k / 2) * w + 2 * x + k % 2) * 4;
                    sum += (p[c] * p[3] + under * (255 - p[3])) / 255;
                }
                s.px[(size_t)y * s.w + x] |= (uint32_t)(sum / 4) << sh;
            }
    stbi_image_free(rgba);
    return s;
}

// The smallest mean difference per pixel (over the three channels) between
// the picture and the shot, the picture's top left anywhere in the box.
double best_match(const Shot& s, const Shot& pic, int x0, int y0, int x1, int y1) {
    double best = 1e9;
    for (int oy = y0; oy <= y1; ++oy)
        for (int ox = x0; ox <= x1; ++ox) {
            long total = 0;
            for (int y = 0; y < pic.h; ++y)
                for (int x = 0; x < pic.w; ++x) total += channel_distance(s.at(ox + x, oy + y), pic.at(x, y));
            best = std::min(best, (double)total / std::max(1, pic.w * pic.h));
        }
    return best;
}

int pixels_near(const Shot& s, int x0, int y0, int x1, int y1, uint32_t colour) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += channel_distance(s.at(x, y), colour) <= 60;
    return n;
}

// The pictures the build draws beside the program, on the dashboard: the
// controller in PLAYER 1's panel (the digital pad, as the keyboard drives
// one), each memory card's picture beside its Enabled box, the verdict's
// icon and the brand mark before the title.
TEST_F(Program, TheDashboardShowsThePicturesTheBuildDraws) {
    const std::string dash_png = (root / "dash.png").string();
    start({"--launcher", "--game", GAME_TOML, "--disc", DEMO_CUE}, ("wait:20;shot:" + dash_png + ";quit").c_str());
    ASSERT_TRUE(wait_end(120)) << out();
    const Shot s = load_shot(dash_png);
    ASSERT_EQ(s.w, 1100) << read_file(root / "stderr.txt");
    const uint32_t panel = s.at(470, 175);
    const Ink pad = ink_in(s, 450, 168, 1065, 255, panel);
    ASSERT_TRUE(pad.any()) << "PLAYER 1 shows no controller";
    EXPECT_GE(pad.bottom - pad.top, 60) << "the controller picture is not its 120 x 78 size";
    const Shot digital = halved_over("pad_digital.tga", panel), analog = halved_over("pad_analog.tga", panel);
    ASSERT_EQ(digital.w, 120) << LAUNCHER_ART;
    ASSERT_EQ(digital.h, 78);
    // The picture's transparent margin lies above and left of its ink.
    const double shown = best_match(s, digital, pad.left - 12, pad.top - 8, pad.left, pad.top);
    EXPECT_LT(shown, 6.0) << "the panel does not show the digital pad's picture";
    EXPECT_GT(best_match(s, analog, pad.left - 12, pad.top - 8, pad.left, pad.top), shown + 8)
        << "the analog pad's picture is the digital one's";
    // Each card's picture fills the place left of its Enabled box.
    for (const int x0 : {462, 770}) {
        const Ink card = ink_in(s, x0, 470, x0 + 108, 595, panel);
        EXPECT_GE(card.right - card.left, 70) << "no card picture at " << x0;
        EXPECT_GE(card.bottom - card.top, 90) << "no card picture at " << x0;
    }
    // A verified disc's icon is a filled green disc, more than the tick
    // drawn when there is no icon.
    EXPECT_GT(pixels_near(s, 160, 398, 196, 428, 0x46E39B), 200) << "no verdict icon";
    EXPECT_GT(pixels_near(s, 18, 24, 64, 70, 0x2E7DFF), 100) << "no brand mark";
}

TEST_F(Program, ClosingTheLauncherEndsTheProgram) {
    start({"--game", GAME_TOML, "--disc", DEMO_CUE}, "wait:5;quit");
    EXPECT_TRUE(wait_for("quorvane: launcher closed; exiting.\n")) << out();
    ASSERT_TRUE(wait_end());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(out().find(kRunning), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "app/settings.toml"));
}

// One quit signal at the launcher (Ctrl+C sends SIGINT, a service manager
// SIGTERM) closes it as closing its window does: the program ends with
// status 0 and no game starts.
TEST_F(Program, OneQuitSignalAtTheLauncherEndsTheProgram) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        const fs::path shown = root / "shown.png";
        fs::remove(shown);
        // The picture says the launcher is up; the long wait keeps the
        // script from ending it (a script's end quits).
        start({"--game", GAME_TOML, "--disc", DEMO_CUE}, ("wait:5;shot:" + shown.string() + ";wait:100000").c_str());
        for (int i = 0; i < 900 && !fs::exists(shown) && pid > 0; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) pid = -1;
            usleep(100000);
        }
        ASSERT_TRUE(fs::exists(shown)) << "the launcher did not come up\n" << read_file(root / "stderr.txt");
        ASSERT_GT(pid, 0);
        kill(pid, sig);
        ASSERT_TRUE(wait_end(10)) << "one signal left the launcher running\n" << read_file(root / "stderr.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(out().find("quorvane: launcher closed; exiting.\n"), std::string::npos) << out();
        EXPECT_EQ(out().find(kRunning), std::string::npos);
    }
}

// One quit signal while a file dialog is open closes the dialog and then the
// launcher, with status 0, and nothing the dialog started outlives the
// program. The stand-in dialog first on PATH starts a sleep and waits for it.
TEST_F(Program, OneQuitSignalWithAFileDialogOpenEndsTheDialogAndTheProgram) {
    const fs::path bin = root / "bin", pids = root / "dialog.pids";
    fs::create_directories(bin);
    std::ofstream(bin / "zenity") << "#!/bin/sh\nsleep 60 &\necho $$ $! > '" << pids.string() << "'\nwait\n";
    fs::permissions(bin / "zenity", fs::perms::owner_all, fs::perm_options::add);
    const char* path = std::getenv("PATH");  // the host's search path, after the stand-in
    // Browse For Disc on the dashboard opens the dialog.
    start({"--launcher", "--game", GAME_TOML, "--disc", DEMO_CUE}, "wait:20;click:223,550;wait:100000",
          {"TESSUI_BUILTIN_FILE_PICKER", "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")});
    pid_t dialog = 0, sleeper = 0;
    for (int i = 0; i < 900 && pid > 0; ++i) {
        std::istringstream in(read_file(pids));
        if (in >> dialog >> sleeper) break;
        if (waitpid(pid, &status, WNOHANG) == pid) pid = -1;
        usleep(100000);
    }
    ASSERT_GT(sleeper, 0) << "the dialog did not open\n" << read_file(root / "stderr.txt");
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    const bool ended = wait_end(10);
    for (int i = 0; i < 200 && (process_running(dialog) || process_running(sleeper)); ++i) usleep(10000);
    const bool dialog_left = process_running(dialog), sleep_left = process_running(sleeper);
    for (const pid_t left : {dialog, sleeper})
        if (process_running(left)) kill(left, SIGKILL);
    ASSERT_TRUE(ended) << "one signal left the launcher running\n" << read_file(root / "stderr.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(out().find("quorvane: launcher closed; exiting.\n"), std::string::npos) << out();
    EXPECT_FALSE(dialog_left) << "the dialog outlived the program";
    EXPECT_FALSE(sleep_left) << "the dialog's sleep outlived the program";
}

TEST_F(Program, NoLauncherAndTheSkipSettingGoStraightToTheGame) {
    for (const bool by_setting : {false, true}) {
        SCOPED_TRACE(by_setting ? "skip_launcher" : "--no-launcher");
        const std::string settings = "[launcher]\nskip_launcher = true\n";
        if (by_setting) {
            std::ofstream(root / "app/settings.toml") << settings;
            start({"--game", GAME_TOML, "--disc", DEMO_CUE}, "quit");
        } else {
            start({"--no-launcher", "--game", GAME_TOML, "--disc", DEMO_CUE}, "quit");
        }
        ASSERT_TRUE(wait_for(kRunning)) << out();
        stop();
        EXPECT_EQ(read_file(root / "stderr.txt").find("[dbg] script:"), std::string::npos);
        EXPECT_FALSE(fs::exists(root / "app/disc.cfg"));
    }
}

}  // namespace
