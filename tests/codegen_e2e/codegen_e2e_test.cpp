// "Generate & rebuild" end to end on the program itself, through the setup
// host's operations: a toolchain pack (wrapper scripts over the machine's
// cmake, clang, ld.lld and python3) installed from a zip, the recompiler
// generating the colour-bands disc into a project root of the test's own, and
// a rebuild of this build tree's program target pointed at that project. The
// rebuilt program must run the disc natively and show its bands; removing
// generated/ and rebuilding must bring the demo's layer back. The build
// tree's program is put back as it was found at the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The setup host's headers before Xlib's, whose None is a macro.
#include "launcher/codegen_host_cpp.h"
#include "launcher/quorvane_codegen_host.h"
// clang-format off
#include "../tools/program_runner.h"
#include "../tools/x_window.h"
#include "e2e_project.h"
// clang-format on

namespace fs = std::filesystem;

namespace {

using e2e::write_file;
using progtest::read_file;

std::string on_path(const char* name) { return qvh::find_program(name); }

// Runs a shell command with its output in log; its exit status.
int run(const std::string& command, const fs::path& log) {
    const std::string line = command + " >> '" + log.string() + "' 2>&1";
    return std::system(line.c_str());
}

// The value of a CMake cache entry of the build tree.
std::string cache_value(const std::string& name) {
    std::ifstream in(PSX_BINARY_DIR "/CMakeCache.txt");
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':'), eq = line.find('=');
        if (colon != std::string::npos && eq != std::string::npos && line.compare(0, colon, name) == 0)
            return line.substr(eq + 1);
    }
    return "";
}

struct Progress {
    std::vector<std::string> texts;
    static void record(void* user, const char* text, float) {
        if (text) static_cast<Progress*>(user)->texts.push_back(text);
    }
};

// The last-modified times of the build's libraries and BIOS layer objects:
// a rebuild of the game layer alone leaves them all as they are.
std::map<std::string, fs::file_time_type> untouched_outputs() {
    std::map<std::string, fs::file_time_type> times;
    for (const auto& e : fs::directory_iterator(PSX_BINARY_DIR))
        if (e.path().filename().string().rfind("libpsx_", 0) == 0) times[e.path()] = fs::last_write_time(e.path());
    for (const auto& e : fs::recursive_directory_iterator(PSX_BINARY_DIR "/bios/CMakeFiles/psx_openbios_layer.dir"))
        if (e.path().extension() == ".o") times[e.path()] = fs::last_write_time(e.path());
    return times;
}

struct E2E : ::testing::Test {
    fs::path tmp, old_cwd, root;
    std::string saved_project_root;
    pid_t pid = -1;
    std::map<std::string, std::optional<std::string>> saved_env;
    // The setup host records the disc it prepares in sidecars beside the
    // program, which is the build tree's: they are put back as they were.
    std::map<std::string, std::optional<std::string>> saved_sidecars;

    void set_env(const char* name, const char* value) {
        if (!saved_env.count(name)) {
            const char* v = getenv(name);
            saved_env[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    void SetUp() override {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        char tmpl[] = "/tmp/psx_codegen_e2e_XXXXXX";
        tmp = mkdtemp(tmpl);
        old_cwd = fs::current_path();
        fs::current_path(tmp);
        for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"}) {
            const fs::path p = fs::path(PSX_BINARY_DIR) / name;
            saved_sidecars[name] = fs::exists(p) ? std::optional<std::string>(read_file(p)) : std::nullopt;
        }
        saved_project_root = cache_value("PSX_PROJECT_ROOT");
        if (saved_project_root.empty()) saved_project_root = PSX_SOURCE_DIR;
        // The build tree as a configure would leave it now: the revision the
        // program reports is read at configure time, so a commit since the
        // last configure would otherwise be rebuilt by the test's rebuild.
        const fs::path log = tmp / "prepare.log";
        ASSERT_EQ(run("cmake '" PSX_BINARY_DIR "'", log), 0) << read_file(log);
        ASSERT_EQ(run("cmake --build '" PSX_BINARY_DIR "' --target psx-runtime", log), 0) << read_file(log);
    }
    // The build tree's program back as it was: pointed at its own project
    // root again and rebuilt.
    void TearDown() override {
        progtest::stop_program(pid);
        for (const auto& [k, v] : saved_env) v ? setenv(k.c_str(), v->c_str(), 1) : unsetenv(k.c_str());
        for (const auto& [name, v] : saved_sidecars) {
            const fs::path p = fs::path(PSX_BINARY_DIR) / name;
            std::error_code ec;
            v ? write_file(p, *v) : (void)fs::remove(p, ec);
        }
        if (!tmp.empty()) {
            const fs::path log = tmp / "restore.log";
            EXPECT_EQ(run("cmake -DPSX_PROJECT_ROOT='" + saved_project_root + "' '" PSX_BINARY_DIR "'", log), 0)
                << read_file(log);
            EXPECT_EQ(run("cmake --build '" PSX_BINARY_DIR "' --target psx-runtime", log), 0) << read_file(log);
            fs::current_path(old_cwd);
            std::error_code ec;
            fs::remove_all(tmp, ec);
        }
    }

    // The project: no CMakeLists.txt, the build tree is this one.
    void make_project() {
        root = tmp / "proj";
        e2e::make_project(root);
    }

    // A pack one directory deep in a zip for a mode-0 install.
    fs::path make_pack_zip() {
        const fs::path pack = tmp / "src/cmake-clang-v1";
        write_file(pack / "bin/cmake", "#!/bin/sh\nexec \"" + on_path("cmake") + "\" \"$@\"\n", true);
        write_file(pack / "bin/clang", "#!/bin/sh\nexec \"" + on_path("clang") + "\" \"$@\"\n", true);
        write_file(pack / "bin/ld.lld", "#!/bin/sh\nexec \"" + on_path("ld.lld") + "\" \"$@\"\n", true);
        write_file(pack / "python/bin/python3", "#!/bin/sh\nexec \"" + on_path("python3") + "\" \"$@\"\n", true);
        write_file(pack / "brinmoor-toolchain.json", "{\"version\": \"1.0.14\"}\n");
        const fs::path zip = tmp / "cmake-clang-v1-linux-x64.zip";
        const std::string cmd = "cd '" + (tmp / "src").string() + "' && python3 -c \"import os, zipfile\n"
                                "with zipfile.ZipFile('" + zip.string() + "', 'w') as z:\n"
                                "    for b, _, fs in os.walk('cmake-clang-v1'):\n"
                                "        for f in fs:\n"
                                "            p = os.path.join(b, f)\n"
                                "            i = zipfile.ZipInfo(p)\n"
                                "            i.external_attr = (os.stat(p).st_mode & 0xFFFF) << 16\n"
                                "            z.writestr(i, open(p, 'rb').read())\n\"";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return zip;
    }

    // Starts the program as a user would, its own directory (with the BIOS
    // image beside it) in the test's tree; one more NAME=VALUE in env.
    void start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        fs::create_directories(tmp / "app/bios");
        fs::create_directories(tmp / "work");
        if (!fs::exists(tmp / "app/bios/openbios.bin"))
            fs::copy_file(OPENBIOS_DIR "/openbios.bin", tmp / "app/bios/openbios.bin");
        std::vector<std::string> argv{PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        progtest::ProgramRun r{argv, tmp / "work", tmp / "stdout.txt", tmp / "stderr.txt",
                               (tmp / "app/Orrinvale.AppImage").string(), {"PSX_HEADLESS", "PSX_NO_LAUNCHER=1"}};
        r.env.insert(r.env.end(), env.begin(), env.end());
        pid = progtest::start_program(r);
    }
    std::string out() const { return read_file(tmp / "stdout.txt"); }
    // Waits up to 120 s for pred on the program's output; false when it ended
    // or the time ran out.
    template <typename Pred>
    bool wait_for(Pred pred) {
        for (int i = 0; i < 1200; ++i) {
            if (pred(out())) return true;
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return pred(out());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

const char* kRunning = "quorvane runtime: executing from PC=0xBFC00000";
const char* kInterpreted = "running it interpreted";

// The interpreted instructions a second of each cadence line reports.
std::vector<long> dirty_rates(const std::string& out) {
    static const std::regex kDirty("runtime cadence: .* dirty=([0-9]+) insn/s");
    std::vector<long> rates;
    for (std::sregex_iterator it(out.begin(), out.end(), kDirty), end; it != end; ++it)
        rates.push_back(std::stol((*it)[1]));
    return rates;
}

// Colours covering at least 400 pixels of the window, black (the letterbox)
// left out.
std::map<uint32_t, long> large_colours(const progtest::Capture& c) {
    std::map<uint32_t, long> count, large;
    for (uint32_t p : c.px)
        if (p) ++count[p];
    for (const auto& [colour, n] : count)
        if (n >= 400) large[colour] = n;
    return large;
}

TEST_F(E2E, AnotherDiscGeneratedIntoTheProgramRunsNativelyAndTheDemoComesBack) {
    make_project();
    const fs::path zip = make_pack_zip();
    for (const char* v : {"ORRINVALEVESKAR_FORCE_SETUP", "APPIMAGE", "XDG_DATA_HOME", "BRINMOOR_DATA_HOME",
                          "BRINMOOR_TOOLCHAIN_DIR", "QUORVANE_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "ZEV_TOOLCHAIN_DIR",
                          "BRINMOOR_PYTHON", "PYTHON", "CMAKE", "BRINMOOR_TOOLCHAIN_MIN_VERSION"})
        set_env(v, nullptr);
    set_env("ORRINVALEVESKAR_PROJECT_ROOT", root.c_str());
    set_env("ORRINVALEVESKAR_BUILD_DIR", PSX_BINARY_DIR);
    set_env("BRINMOOR_TOOLCHAIN_CACHE", (tmp / "cache/brinmoor").c_str());
    set_env("HOME", (tmp / "home").c_str());
    set_env("PYTHONDONTWRITEBYTECODE", "1");

    VeskarLauncherCConfig r{};
    psx_game_codegen_setup_apply(&r);
    ASSERT_NE(r.prepare_generate, nullptr);
    ASSERT_NE(r.rebuild, nullptr);
    EXPECT_EQ(r.setup_required, 1);  // no generated sources yet

    char out_path[512] = "", err[512] = "";
    Progress progress;
    ASSERT_EQ(r.ensure_toolchain(0, zip.c_str(), err, sizeof err, Progress::record, &progress), 1) << err;

    // Generate: the layer in the project's generated/, the disc in its game.toml.
    ASSERT_EQ(r.prepare_generate(BANDS_CUE, out_path, sizeof out_path, err, sizeof err, Progress::record, &progress),
              1)
        << err;
    EXPECT_STREQ(out_path, BANDS_CUE);
    EXPECT_TRUE(fs::is_regular_file(root / "generated/QRVX_517.29_dispatch.c"));
    EXPECT_TRUE(fs::is_regular_file(root / "quorvane/generated/OpenBIOS_dispatch.c"));
    EXPECT_NE(read_file(root / "game.toml").find("disc = \"" BANDS_CUE "\"\n"), std::string::npos);
    EXPECT_EQ(quorvane_codegen_host_sources_missing(g_psx_game_codegen_setup), 0);

    // Rebuild: only the game layer compiles, the program relinks.
    const auto before = untouched_outputs();
    const auto program_time = fs::last_write_time(PROGRAM);
    progress.texts.clear();
    ASSERT_EQ(r.rebuild(BANDS_CUE, out_path, sizeof out_path, err, sizeof err, Progress::record, &progress), 1)
        << err;
    EXPECT_EQ(fs::canonical(out_path), fs::canonical(PROGRAM));
    EXPECT_EQ(progress.texts.back(), "Build complete");
    int compiled = 0, linked = 0;
    for (const std::string& t : progress.texts) {  // ninja's "[n/m] ..." steps
        if (t.empty() || t[0] != '[') continue;
        if (t.find("Building") != std::string::npos) {
            ++compiled;
            EXPECT_NE(t.find("psx_generated_game"), std::string::npos) << "only the game layer compiles: " << t;
        }
        linked += t.find("Linking") != std::string::npos && t.find("Orrinvale_Recompiled") != std::string::npos;
    }
    EXPECT_GT(compiled, 0);
    EXPECT_EQ(linked, 1);
    EXPECT_EQ(untouched_outputs(), before);
    EXPECT_NE(fs::last_write_time(PROGRAM), program_time);

    // The rebuilt program opens the disc its game.toml names now and runs it
    // natively: no interpreted game code once it has booted, and its bands
    // on the screen.
    start({"--no-launcher", "--game", (root / "game.toml").string()},
          {"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=500"});
    ASSERT_TRUE(wait_for([](const std::string& o) { return dirty_rates(o).size() >= 4; }))
        << out() << read_file(tmp / "stderr.txt");
    const std::string o = out();
    EXPECT_NE(o.find(kRunning), std::string::npos);
    EXPECT_EQ(o.find(kInterpreted), std::string::npos) << o;
    EXPECT_NE(o.find("quorvane: text image guard armed ("), std::string::npos) << o;
    const std::vector<long> rates = dirty_rates(o);
    for (size_t i = 1; i < rates.size(); ++i) EXPECT_EQ(rates[i], 0) << "cadence line " << i << "\n" << o;
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    progtest::Capture cap;
    Window win = 0;
    for (int i = 0; i < 300 && !(win && progtest::grab(dpy, win, cap) && large_colours(cap).size() >= 9); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!win) win = progtest::window_of(dpy, pid);
    }
    XCloseDisplay(dpy);
    EXPECT_GE(large_colours(cap).size(), 9u) << "grey and eight bands";
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Without generated/ the build links the demo's layer again: the demo
    // disc's code is the translated code once more.
    fs::remove_all(root / "generated");
    ASSERT_EQ(r.rebuild(BANDS_CUE, out_path, sizeof out_path, err, sizeof err, nullptr, nullptr), 1) << err;
    start({"--headless", "--game", (root / "game.toml").string(), "--disc", DEMO_CUE}, {});
    ASSERT_TRUE(wait_for([](const std::string& o) { return o.find(kRunning) != std::string::npos; })) << out();
    EXPECT_NE(out().find("quorvane: text image guard armed ("), std::string::npos) << out();
    EXPECT_EQ(out().find(kInterpreted), std::string::npos) << out();

    EXPECT_EQ(r.prepare_generate(WRONG_DISC, out_path, sizeof out_path, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Disc verification failed (wrong dump).");
}

}  // namespace
