// The program as a user starts it, with mod packages installed beside it:
// the packages are made at test time for the demo disc, selected through the
// selection file, and the window's pixels show what they changed. The demo
// draws a line of text (a Shift-JIS message, "KONNICHIWA - GTE NO DEMO DESU",
// then "FRAME nnnnnn") and a lit cube whose face colours come from a table in
// its executable.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/program_runner.h"
#include "../tools/x_window.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using progtest::Capture;
using progtest::grab;
using progtest::read_file;
using progtest::window_of;

constexpr int kDemoW = 320, kDemoH = 240;
constexpr uint32_t kRaw = 2352, kUser = 2048, kUserAt = 24;
// "KONNICHIWA" in full-width Shift-JIS, the start of the message, and as
// many full-width blanks.
const std::string kTitle = "\x82\x6A\x82\x6E\x82\x6D\x82\x6D\x82\x68\x82\x62\x82\x67\x82\x68\x82\x76\x82\x60";
const std::string kBlanks = "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40";
constexpr int kTitleCells = 10;
// The demo's face colours (BGR words) as they lie in its executable.
const uint32_t kFaceColours[6] = {0x3040F0u, 0x30F060u, 0xF08030u, 0x30D0F0u, 0xF040C0u, 0xC0C0C0u};

void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string colour_table(uint32_t bgr) {
    std::string t;
    for (int i = 0; i < 6; ++i)
        for (int b = 0; b < 4; ++b) t += (char)((bgr >> (8 * b)) & 0xFF);
    return t;
}

std::string stock_colour_table() {
    std::string t;
    for (uint32_t c : kFaceColours)
        for (int b = 0; b < 4; ++b) t += (char)((c >> (8 * b)) & 0xFF);
    return t;
}

int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string sha256_of(const fs::path& p) {
    const fs::path out = p.string() + ".sha";
    const std::string cmd_out = out.string();
    pid_t pid = 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, cmd_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string file = p.string();
    char* argv[] = {const_cast<char*>("sha256sum"), const_cast<char*>(file.c_str()), nullptr};
    posix_spawnp(&pid, "sha256sum", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    waitpid(pid, nullptr, 0);
    const std::string text = read_file(out);
    fs::remove(out);
    return text.substr(0, 64);
}

// ---- Where things are in the demo ------------------------------------------------

struct DemoFacts {
    uint32_t title_address = 0;   // guest address of the title text
    uint64_t colours_offset = 0;  // disc_user offset of the face colour table
    std::string disc;             // the raw disc image
};

DemoFacts demo_facts() {
    DemoFacts f;
    const std::string exe = read_file(DEMO_EXE);
    uint32_t t_addr = 0;
    std::memcpy(&t_addr, exe.data() + 0x18, 4);
    const size_t title = exe.find(kTitle);
    const size_t colours = exe.find(stock_colour_table());
    if (title == std::string::npos || colours == std::string::npos) return f;
    f.title_address = t_addr + (uint32_t)(title - 0x800);
    f.disc = read_file(fs::path(DEMO_CUE).replace_extension(".bin"));
    // The boot executable is the one file whose first sector is the demo's
    // own: any other executable on the disc would put the table elsewhere.
    if (exe.size() < kUser) return f;
    int found = 0;
    for (uint32_t lba = 0; (lba + 1) * kRaw <= f.disc.size(); ++lba)
        if (f.disc.compare(lba * kRaw + kUserAt, kUser, exe, 0, kUser) == 0) {
            f.colours_offset = (uint64_t)lba * kUser + colours;
            ++found;
        }
    if (found != 1) f.colours_offset = 0;
    return f;
}

// The raw image with the bytes of a user-data range replaced.
std::string patched_disc(const std::string& disc, uint64_t user_offset, const std::string& bytes) {
    std::string out = disc;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint64_t u = user_offset + i;
        out[(u / kUser) * kRaw + kUserAt + u % kUser] = bytes[i];
    }
    return out;
}

// ---- The window -----------------------------------------------------------------

bool bright(uint32_t c) { return (c >> 16 & 0xFF) >= 0xC0 && (c >> 8 & 0xFF) >= 0xC0 && (c & 0xFF) >= 0xC0; }

// What the picture shows, in the demo's own coordinates.
struct Reading {
    bool found = false;
    int title_white = 0;  // white pixels under the message's first ten letters
    int rest_white = 0;   // white pixels in the rest of the line
    int cube = 0;         // cube pixels (not background)
    int cube_blue = 0;    // of them, pure blue ones (red and green near zero)
};

Reading read_demo(const Capture& c) {
    Reading r;
    std::map<uint32_t, long> count;
    for (uint32_t p : c.px)
        if (p != 0) ++count[p];
    uint32_t background = 0;
    long most = 0;
    for (auto& [colour, n] : count)
        if (n > most) most = n, background = colour;
    if (most == 0) return r;
    int x0 = c.w, y0 = c.h, x1 = 0, y1 = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (c.at(x, y) == background) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
            }
    if (x1 - x0 < kDemoW || y1 - y0 < kDemoH) return r;
    r.found = true;
    auto wx = [&](int dx) { return x0 + dx * (x1 - x0) / kDemoW; };
    auto wy = [&](int dy) { return y0 + dy * (y1 - y0) / kDemoH; };
    for (int y = wy(222); y < wy(234); ++y) {
        for (int x = wx(14); x < wx(16 + kTitleCells * 6); ++x) r.title_white += bright(c.at(x, y));
        for (int x = wx(16 + kTitleCells * 6); x < wx(300); ++x) r.rest_white += bright(c.at(x, y));
    }
    for (int y = wy(70); y < wy(150); ++y)
        for (int x = wx(120); x < wx(200); ++x) {
            const uint32_t p = c.at(x, y);
            if (p == background) continue;
            ++r.cube;
            if ((p >> 16 & 0xFF) < 0x18 && (p >> 8 & 0xFF) < 0x18 && (p & 0xFF) >= 0x40) ++r.cube_blue;
        }
    return r;
}

struct ModsWindow : testing::Test {
    fs::path root, app, mods;
    pid_t pid = -1;
    int exit_status = -1;  // of the last play, when the program ended by itself
    DemoFacts demo;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
        char tmpl[] = "/tmp/psx_mods_window_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        app = root / "app";
        mods = app / "mods";
        fs::create_directories(app / "bios");
        fs::create_directories(root / "work");
        fs::copy_file(OPENBIOS_ROM, app / "bios/openbios.bin");
        demo = demo_facts();
        ASSERT_NE(demo.title_address, 0u) << "the message is not in " << DEMO_EXE;
        ASSERT_NE(demo.colours_offset, 0u) << "the demo's executable is not once on the disc";
    }
    void TearDown() override {
        stop();
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
    void stop() { progtest::stop_program(pid); }
    // Selects exactly the given packages' features, or the legacy packages.
    void select(const std::vector<std::pair<std::string, std::string>>& features,
                const std::vector<std::string>& legacy = {}) {
        std::string text = "format_version = 2\n";
        for (const std::string& id : legacy) text += "\n[[package]]\nid = \"" + id + "\"\nenabled = true\n";
        for (const auto& [id, f] : features)
            text += "\n[[feature]]\npackage_id = \"" + id + "\"\nid = \"" + f + "\"\nenabled = true\n";
        write_file(mods / "state.toml", text);
    }
    void package(const std::string& id, const std::string& body,
                 const std::vector<std::pair<std::string, std::string>>& files = {}) {
        const fs::path dir = mods / "packages" / id / "1.0.0";
        write_file(dir / "manifest.toml", "format_version = 5\nid = \"" + id +
                                              "\"\nversion = \"1.0.0\"\nname = \"Demo look\"\n" + body);
        for (const auto& [name, bytes] : files) write_file(dir / name, bytes);
    }
    // How a play starts and when it ends: extra arguments and environment
    // entries (a non-empty path replaces PATH), a text to wait for on
    // standard error, and what to do with the window once the demo is on
    // screen (its last capture is kept in shot).
    struct PlayOptions {
        std::string path;
        std::vector<std::string> args, env;
        std::string wait_err;
        // Called with every reading of the window; true when done.
        std::function<bool(Display*, Window, const Reading&)> on_screen;
    };
    Capture shot;
    // Starts the program for the demo's game configuration and reads the picture once the demo is on screen
    // (its frame counter running); stdout and stderr go into out and err.
    Reading play(std::string& out, std::string& err, const std::string& path = "") {
        PlayOptions o;
        o.path = path;
        return play_with(out, err, o);
    }
    Reading play_with(std::string& out, std::string& err, const PlayOptions& o) {
        const fs::path so = root / "stdout.txt", se = root / "stderr.txt";
        // The game's window is under test: no launcher.
        progtest::ProgramRun run{{PROGRAM, "--game", GAME_TOML, "--disc", DEMO_CUE},
                                 root / "work",
                                 so,
                                 se,
                                 (app / "Orrinvale.AppImage").string(),
                                 {"PSX_HEADLESS", "PSX_NO_LAUNCHER=1", "QUORVANE_XDELTA3"}};
        run.argv.insert(run.argv.end(), o.args.begin(), o.args.end());
        if (!o.path.empty()) run.env.push_back("PATH=" + o.path);
        run.env.insert(run.env.end(), o.env.begin(), o.env.end());
        pid = progtest::start_program(run);
        Reading r;
        exit_status = -1;
        Display* dpy = XOpenDisplay(nullptr);
        EXPECT_NE(dpy, nullptr);
        // A window may go away between finding it and reading it (a window
        // made during start-up and replaced): that is no error here.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        Window win = 0;
        int seen = 0;
        bool done = false;
        for (int i = 0; dpy && i < 900 && !done; ++i) {
            usleep(100000);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                pid = -1;
                break;
            }
            if (!win) win = window_of(dpy, pid);
            bool hook_done = !o.on_screen;
            if (win && grab(dpy, win, shot)) {
                r = read_demo(shot);
                seen = r.found && r.rest_white > 0 && r.cube > 0 ? seen + 1 : 0;
                if (o.on_screen) hook_done = o.on_screen(dpy, win, r);
            } else {
                win = 0;
            }
            done = seen >= 3 && hook_done &&
                   (o.wait_err.empty() || read_file(se).find(o.wait_err) != std::string::npos);
        }
        if (dpy) XCloseDisplay(dpy);
        stop();
        out = read_file(so);
        err = read_file(se);
        return r;
    }
};

const std::string kTarget = "\n[[target]]\ngame_id = \"SLUS-90001\"\n";

}  // namespace

TEST_F(ModsWindow, PackagesChangeWhatTheDemoShows) {
    std::string out, err;
    const Reading stock = play(out, err);
    ASSERT_TRUE(stock.found) << out << err;
    ASSERT_GT(stock.title_white, 100) << "the stock title is drawn";
    ASSERT_LT(stock.cube_blue, stock.cube / 10) << "the stock cube is not pure blue";

    // One feature: the message's first word blanked through an executable write, the face
    // colours made pure blue through a disc-sector patch.
    const std::string disc_sha = sha256_of(fs::path(DEMO_CUE).replace_extension(".bin"));
    package("demo.look",
            "\n[[target]]\ngame_id = \"SLUS-90001\"\ndisc_sha256 = \"" + disc_sha + "\"\n"
            "\n[[feature]]\nid = \"look\"\nname = \"Look\"\n"
            "\n[[patch]]\nfeature = \"look\"\ntarget = \"main_exe\"\naddress = " + std::to_string(demo.title_address) +
                "\nexpected = \"" + hex(kTitle) + "\"\nreplace = \"" + hex(kBlanks) + "\"\n"
            "\n[[patch]]\nfeature = \"look\"\ntarget = \"disc_user\"\noffset = " + std::to_string(demo.colours_offset) +
                "\nexpected = \"" + hex(stock_colour_table()) + "\"\nreplace = \"" + hex(colour_table(0xFF0000u)) +
                "\"\n");
    select({{"demo.look", "look"}});
    const Reading modded = play(out, err);
    ASSERT_TRUE(modded.found) << out << err;
    EXPECT_NE(out.find("quorvane: applied mod plan "), std::string::npos) << out << err;
    EXPECT_LT(modded.title_white, stock.title_white / 10) << "the title is blanked";
    EXPECT_GT(modded.rest_white, stock.rest_white / 2) << "the frame counter is still drawn";
    EXPECT_EQ(err.find("disc mod plan"), std::string::npos) << err;
    EXPECT_GT(modded.cube_blue, modded.cube * 8 / 10) << "the cube's faces are blue\n" << out << err;

    // Switched off: the stock picture again.
    select({});
    const Reading off = play(out, err);
    ASSERT_TRUE(off.found) << out << err;
    EXPECT_GT(off.title_white, stock.title_white * 9 / 10);
    EXPECT_LT(off.cube_blue, off.cube / 10);
    EXPECT_EQ(out.find("applied mod plan"), std::string::npos) << out;

    // A guard that does not hold: the plan is refused at the entry with its
    // message and the stock game runs.
    fs::remove_all(mods / "packages");
    package("demo.wrong", kTarget + "\n[[feature]]\nid = \"look\"\nname = \"Look\"\n"
            "\n[[patch]]\nfeature = \"look\"\ntarget = \"main_exe\"\naddress = " + std::to_string(demo.title_address) +
                "\nexpected = \"" + hex("NOT THE TITLE TEXT!!") + "\"\nreplace = \"" + hex(kBlanks) + "\"\n");
    select({{"demo.wrong", "look"}});
    const Reading refused = play(out, err);
    ASSERT_TRUE(refused.found) << out << err;
    EXPECT_NE(err.find("(expected-byte guard failed; booting unmodified)"), std::string::npos) << err;
    EXPECT_GT(refused.title_white, stock.title_white * 9 / 10);
}

TEST_F(ModsWindow, DerivedDiscBoots) {
    // A legacy package whose VCDIFF patch turns the stock disc into one with
    // blue cube faces.
    const fs::path stock = fs::path(DEMO_CUE).replace_extension(".bin");
    write_file(root / "derived.bin", patched_disc(demo.disc, demo.colours_offset, colour_table(0xFF0000u)));
    const fs::path patch = root / "demo.vcdiff";
    ASSERT_EQ(run({"xdelta3", "-e", "-f", "-s", stock.string(), (root / "derived.bin").string(), patch.string()}), 0);
    package("demo.derived",
            kTarget + "\n[[derived_disc]]\npatch = \"demo.vcdiff\"\npatch_sha256 = \"" + sha256_of(patch) +
                "\"\noutput_size = " + std::to_string(demo.disc.size()) + "\noutput_sha256 = \"" +
                sha256_of(root / "derived.bin") + "\"\n",
            {{"demo.vcdiff", read_file(patch)}});
    // A legacy package: no [[feature]], enabled as a whole.
    std::string manifest = read_file(mods / "packages/demo.derived/1.0.0/manifest.toml");
    manifest.replace(0, std::string("format_version = 5").size(), "format_version = 1");
    write_file(mods / "packages/demo.derived/1.0.0/manifest.toml", manifest);
    select({}, {"demo.derived"});
    std::string out, err;
    const Reading r = play(out, err);
    ASSERT_TRUE(r.found) << out << err;
    EXPECT_NE(out.find("quorvane: cached derived disc "), std::string::npos) << out << err;
    EXPECT_NE(out.find("mounting private mod cache"), std::string::npos) << out;
    EXPECT_GT(r.cube_blue, r.cube * 8 / 10) << "the derived disc's cube is blue\n" << out << err;

    // Without xdelta3 (none beside the program, none on PATH) the plan is
    // refused, naming what is missing, and start-up ends.
    fs::remove_all(mods / "cache");
    fs::create_directories(root / "no-decoder");
    const Reading missing = play(out, err, (root / "no-decoder").string());
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(exit_status, 1) << err;
    EXPECT_NE(err.find("quorvane: cannot launch with selected mods: this mod needs the trusted xdelta3 decoder, but it "
                       "is missing: " + (app / "xdelta3").string() + " (and there is no xdelta3 on PATH)"),
              std::string::npos)
        << err;
    EXPECT_TRUE(!fs::exists(mods / "cache") || fs::is_empty(mods / "cache"));

    // A corrupt patch is refused with its message and nothing published.
    fs::remove_all(mods / "cache");
    std::string bad = read_file(patch);
    bad[bad.size() / 2] ^= 0x55;
    write_file(mods / "packages/demo.derived/1.0.0/demo.vcdiff", bad);
    const Reading refused = play(out, err);
    EXPECT_FALSE(refused.found);
    EXPECT_NE(err.find("quorvane: cannot launch with selected mods: demo.derived: derived-disc patch checksum failed"),
              std::string::npos)
        << err;
    EXPECT_TRUE(!fs::exists(mods / "cache") || fs::is_empty(mods / "cache"));
}

namespace {

// A 24-bit BMP of one colour (0xRRGGBB).
std::string solid_bmp(int w, int h, uint32_t rgb) {
    const int row = (w * 3 + 3) & ~3;
    const uint32_t pixels = (uint32_t)(row * h), size = 54 + pixels;
    std::string b(54, '\0');
    auto le = [&b](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = (char)(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    le(2, size, 4);
    le(10, 54, 4);
    le(14, 40, 4);
    le(18, (uint32_t)w, 4);
    le(22, (uint32_t)h, 4);
    le(26, 1, 2);
    le(28, 24, 2);
    le(34, pixels, 4);
    for (int y = 0; y < h; ++y) {
        std::string r((size_t)row, '\0');
        for (int x = 0; x < w; ++x) {
            r[(size_t)x * 3] = (char)(rgb & 0xFF);
            r[(size_t)x * 3 + 1] = (char)(rgb >> 8 & 0xFF);
            r[(size_t)x * 3 + 2] = (char)(rgb >> 16);
        }
        b += r;
    }
    return b;
}

// The save-state menu covers the window: its unselected cards are the
// largest area of its panel.
bool menu_shown(Display* dpy, Window win) {
    Capture c;
    if (!grab(dpy, win, c)) return false;
    std::map<uint32_t, long> count;
    for (uint32_t p : c.px) ++count[p];
    uint32_t best = 0;
    long most = 0;
    for (auto& [colour, n] : count)
        if (n > most) most = n, best = colour;
    return best == 0x191D27u;
}

// Pixels of exactly this colour in the columns [x0, x1) of a capture.
int count_colour(const Capture& c, int x0, int x1, uint32_t rgb) {
    int n = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, c.w); ++x) n += c.at(x, y) == rgb;
    return n;
}

const std::string kBezelPackage = kTarget +
                                  "\n[[feature]]\nid = \"frame\"\nname = \"Frame\"\n"
                                  "\n[[plugin]]\nfeature = \"frame\"\nid = \"psx.bezel\"\n"
                                  "\n[[resource]]\nfeature = \"frame\"\nid = \"artwork\"\nlabel = \"Artwork\"\n";

}  // namespace

// The bezel plugin with OpenGL: the artwork fills the sides of a window
// wider than the picture; artwork that does not decode is named and the game
// runs without it.
TEST_F(ModsWindow, BezelArtworkIsDrawnAroundThePicture) {
    package("demo.bezel", kBezelPackage);
    const fs::path art = root / "frame.bmp", bad = root / "frame.png";
    write_file(art, solid_bmp(8, 8, 0x0000FFu));
    write_file(bad, "not a picture");
    auto choose = [&](const fs::path& file) {
        write_file(mods / "state.toml", "format_version = 2\n\n[[feature]]\npackage_id = \"demo.bezel\"\nid = "
                                        "\"frame\"\nenabled = true\n[feature.resources]\nartwork = \"" +
                                            file.string() + "\"\n");
    };
    // The window made wider than 4:3 once the demo shows, until its sides are drawn.
    PlayOptions wide;
    wide.on_screen = [](Display* dpy, Window win, const Reading& r) {
        XWindowAttributes a;
        if (!r.found) return false;
        if (!XGetWindowAttributes(dpy, win, &a)) return false;
        if (a.width != 1200 || a.height != 600) {
            XResizeWindow(dpy, win, 1200, 600);
            XFlush(dpy);
            return false;
        }
        Capture c;
        return grab(dpy, win, c) && count_colour(c, 0, 100, 0x0000FFu) > 100 * 500;
    };

    choose(art);
    std::string out, err;
    const Reading framed = play_with(out, err, wide);
    ASSERT_TRUE(framed.found) << out << err;
    EXPECT_NE(out.find("quorvane: bezel artwork 8x8 from " + art.string() + "\n"), std::string::npos) << out << err;
    ASSERT_EQ(shot.w, 1200) << out;
    EXPECT_GT(count_colour(shot, 0, 100, 0x0000FFu), 100 * 500) << "the left side shows the artwork";
    EXPECT_GT(count_colour(shot, shot.w - 100, shot.w, 0x0000FFu), 100 * 500) << "and the right side";

    choose(bad);
    PlayOptions plain;
    const Reading unframed = play_with(out, err, plain);
    ASSERT_TRUE(unframed.found) << out << err;
    EXPECT_NE(out.find("quorvane: bezel artwork not loaded: " + bad.string() + "\n" + "quorvane: " + bad.string() +
                       " is not a picture this program decodes\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(count_colour(shot, 0, shot.w, 0x0000FFu), 0);
}

// A state saved without a mod and loaded with it selected: the mod's code
// patch is put back into the restored RAM (the title is blanked again) and
// says so; with PSX_POST_LOAD_PROBE=1 the load is traced for 300 frames.
TEST_F(ModsWindow, AStateLoadKeepsTheModsCodePatch) {
    if (!std::strlen(XDOTOOL)) GTEST_SKIP() << "xdotool is not installed";
    const std::vector<std::string> args = {"--memcard-dir", (root / "cards").string(), "--renderer", "software"};
    const fs::path states = root / "cards/openbios";
    auto slot0 = [&] {
        if (!fs::is_directory(states)) return false;
        for (const auto& e : fs::directory_iterator(states)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("state_", 0) == 0 && n.find("_slot00.pst") != std::string::npos) return true;
        }
        return false;
    };

    // Saved through the save-state menu (F7, then S) while the stock demo runs.
    select({});
    PlayOptions save;
    save.args = args;
    int step = 0;
    save.on_screen = [&](Display* dpy, Window win, const Reading& r) {
        if (step == 0 && r.found && r.rest_white > 0 &&
            progtest::run_xdotool(XDOTOOL, {"windowfocus", "--sync", std::to_string(win)}) == 0 &&
            progtest::run_xdotool(XDOTOOL, {"key", "F7"}) == 0)
            step = 1;
        else if (step == 1 && menu_shown(dpy, win) && progtest::run_xdotool(XDOTOOL, {"key", "s"}) == 0)
            step = 2;
        return step == 2 && slot0();
    };
    std::string out, err;
    const Reading stock = play_with(out, err, save);
    ASSERT_TRUE(slot0()) << out << err;
    ASSERT_GT(stock.title_white, 100) << "the stock title is drawn";

    package("demo.title",
            kTarget + "\n[[feature]]\nid = \"title\"\nname = \"Title\"\n"
            "\n[[patch]]\nfeature = \"title\"\ntarget = \"main_exe\"\naddress = " + std::to_string(demo.title_address) +
                "\nexpected = \"" + hex(kTitle) + "\"\nreplace = \"" + hex(kBlanks) + "\"\n");
    select({{"demo.title", "title"}});
    PlayOptions load;
    load.args = args;
    load.env = {"PSX_LOAD_SLOT=0", "PSX_POST_LOAD_PROBE=1"};
    load.wait_err = "post_load_probe DONE: n=300 ";
    const Reading loaded = play_with(out, err, load);
    ASSERT_TRUE(loaded.found) << out << err;
    EXPECT_NE(out.find("savestate: LOADED slot 0 -> resuming pc=0x"), std::string::npos) << out << err;
    EXPECT_NE(out.find("quorvane: reapplied mod plan "), std::string::npos) << out << err;
    EXPECT_LT(loaded.title_white, stock.title_white / 10) << "the title is blanked after the load";
    EXPECT_NE(err.find("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag "
                       "on)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("post_load_probe #1: live=0x"), std::string::npos) << err;
    EXPECT_NE(err.find("post_load_probe DONE: n=300 "), std::string::npos) << err;
}
