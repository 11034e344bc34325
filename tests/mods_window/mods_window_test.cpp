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

#include <cstdint>
#include <cstring>
#include <filesystem>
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
    // Starts the program for the demo's game configuration and reads the picture once the demo is on screen
    // (its frame counter running); stdout and stderr go into out and err. A
    // non-empty path replaces PATH for the program.
    Reading play(std::string& out, std::string& err, const std::string& path = "") {
        const fs::path so = root / "stdout.txt", se = root / "stderr.txt";
        // The game's window is under test: no launcher.
        progtest::ProgramRun run{{PROGRAM, "--game", GAME_TOML, "--disc", DEMO_CUE},
                                 root / "work",
                                 so,
                                 se,
                                 (app / "Orrinvale.AppImage").string(),
                                 {"PSX_HEADLESS", "PSX_NO_LAUNCHER=1", "QUORVANE_XDELTA3"}};
        if (!path.empty()) run.env.push_back("PATH=" + path);
        pid = progtest::start_program(run);
        Reading r;
        exit_status = -1;
        Display* dpy = XOpenDisplay(nullptr);
        EXPECT_NE(dpy, nullptr);
        // A window may go away between finding it and reading it (a window
        // made during start-up and replaced): that is no error here.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        Window win = 0;
        Capture cap;
        int seen = 0;
        for (int i = 0; dpy && i < 900 && seen < 3; ++i) {
            usleep(100000);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                pid = -1;
                break;
            }
            if (!win) win = window_of(dpy, pid);
            if (win && grab(dpy, win, cap)) {
                r = read_demo(cap);
                seen = r.found && r.rest_white > 0 && r.cube > 0 ? seen + 1 : 0;
            } else {
                win = 0;
            }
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
