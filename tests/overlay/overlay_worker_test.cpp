// The overlay worker's capture location and autocompile command, and the
// capture file written for a tiny RAM fixture.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "overlay/autocompile.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_testing_cpp.h"
#include "overlay/overlay_worker_cpp.h"
#include "overlay_fixture.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/interp/dirty_ram_interp.h"

namespace fs = std::filesystem;

namespace {

struct Env {
    const char* name;
    Env(const char* n, const char* v) : name(n) {
        if (v) setenv(n, v, 1);
        else unsetenv(n);
    }
    ~Env() { unsetenv(name); }
};

class CaptureLocation : public ::testing::Test {
protected:
    TempDir t;
    OverlayWorkerArgs a;
    void SetUp() override {
        a.exe_dir = t.path + "/bin";
        a.project_root = t.path + "/proj";
        a.game_id = "ORRD-00001";
        fs::create_directories(a.exe_dir);
        fs::create_directories(a.project_root);
    }
};

TEST_F(CaptureLocation, Table) {
    struct Case {
        const char* what;
        const char* captures;  // environment
        const char* root;
        std::string project_env, exe_env;  // file contents
        std::string want;                  // relative to the temp dir
    } cases[] = {
        {"nothing set", nullptr, nullptr, "", "", "bin/overlay_captures.json"},
        {"relative variable against the project", "caps/c.json", nullptr, "", "", "proj/caps/c.json"},
        {"key in the program's env file against the program dir", nullptr, nullptr, "",
         "PSX_OVERLAY_CAPTURES=mine.json\n", "bin/mine.json"},
        {"root variable adds the game id", nullptr, "store", "", "", "proj/store/ORRD-00001/overlay_captures.json"},
        {"trimmed, quoted, comments", nullptr, nullptr, "# PSX_OVERLAY_CAPTURES=no\n  PSX_OVERLAY_CAPTURES = \"q.json\" \n",
         "", "proj/q.json"},
        {"empty value does not stop the scan", nullptr, nullptr, "PSX_OVERLAY_CAPTURES=\n",
         "PSX_OVERLAY_CAPTURES=e.json\n", "bin/e.json"},
        {"empty variables read the files", "", "", "PSX_OVERLAY_CAPTURES=f.json\n", "", "proj/f.json"},
        {"outside both roots is refused", "/tmp/elsewhere/c.json", nullptr, "", "", "bin/overlay_captures.json"},
        {"climbing out is refused", "../../c.json", nullptr, "", "", "bin/overlay_captures.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(a.project_root / ".quorvane.env");
        fs::remove(a.exe_dir / ".quorvane.env");
        if (!c.project_env.empty()) write_file((a.project_root / ".quorvane.env").string(), c.project_env);
        if (!c.exe_env.empty()) write_file((a.exe_dir / ".quorvane.env").string(), c.exe_env);
        Env e1("PSX_OVERLAY_CAPTURES", c.captures), e2("PSX_OVERLAY_CAPTURE_ROOT", c.root);
        EXPECT_EQ(resolve_overlay_capture_path(a).string(), t.path + "/" + c.want);
    }
}

// Environment files above the project root are never read.
TEST_F(CaptureLocation, NoUpwardSearch) {
    write_file(t.path + "/.quorvane.env", "PSX_OVERLAY_CAPTURES=up.json\n");
    write_file(t.path + "/.env", "PSX_OVERLAY_CAPTURES=up.json\n");
    EXPECT_EQ(resolve_overlay_capture_path(a).string(), t.path + "/bin/overlay_captures.json");
}

TEST_F(CaptureLocation, AutocompileCommand) {
    a.game_toml = "/g/game.toml";
    const std::string tc = a.exe_dir.string() + "/overlay_toolchain";
    const std::string head = "\"" + tc + "/python/python.exe\" \"" + tc + "/compile_overlays.py\"" +
                             " --captures \"/c/o.json\" --game-toml \"/g/game.toml\"" +
                             " --recompiler \"" + tc + "/quorvane-game.exe\"" +
                             " --runtime-include \"" + tc + "/include\" --out-dir \"" + a.exe_dir.string() + "/cache\"";
    const std::string gcc = build_autocompile_command(a, "/c/o.json", "gcc");
    const std::string tcc = build_autocompile_command(a, "/c/o.json", "tcc");
    EXPECT_EQ(gcc.rfind(head, 0), 0u) << gcc;
    EXPECT_TRUE(gcc.ends_with(" --compiler gcc")) << gcc;
    EXPECT_TRUE(tcc.ends_with(" --compiler tcc --tcc \"" + tc + "/tcc/tcc.exe\"")) << tcc;
    a.game_toml.clear();
    EXPECT_NE(build_autocompile_command(a, "/c/o.json", "gcc").find("--game-toml \"game.toml\""), std::string::npos);
}

// Python is the toolchain's python/python.exe: there the worker finds it and
// stores the command that runs it; a file named python in the toolchain
// directory itself is not an interpreter, and autocompile stays off.
TEST_F(CaptureLocation, AutocompileFindsTheToolchainsPython) {
    const std::string tc = a.exe_dir.string() + "/overlay_toolchain";
    const struct {
        const char* what;
        const char* python;  // relative to the toolchain
        bool found;
    } cases[] = {
        {"python/python.exe", "python/python.exe", true},
        {"python beside the tool", "python", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tc);
        write_file(tc + "/" + c.python, "#!/bin/sh\n");
        Env e1("PSX_OVERLAY_AUTOCOMPILE_CMD", nullptr), e2("PSX_OVERLAY_AUTOCOMPILE_OFF", nullptr);
        Env e3("PSX_OVERLAY_BACKEND", nullptr), e4("PSX_OVERLAY_CAPTURES", nullptr);
        Env e5("PSX_OVERLAY_CAPTURE_ROOT", nullptr), e6("PSX_OVERLAY_AUTOCOMPILE_CWD", nullptr);
        autocompile_configure(nullptr, nullptr);
        a.backend = "gcc";
        testing::internal::CaptureStdout();
        overlay_worker_main(a);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string command = autocompile_command();
        if (c.found) {
            EXPECT_EQ(command.rfind("\"" + tc + "/python/python.exe\" \"" + tc + "/compile_overlays.py\" ", 0), 0u)
                << command;
            EXPECT_NE(out.find("quorvane: overlay autocompile enabled"), std::string::npos) << out;
        } else {
            EXPECT_EQ(command, "");
            EXPECT_EQ(out.find("quorvane: overlay autocompile enabled"), std::string::npos) << out;
        }
    }
    overlay_autocapture_set_enabled(0);
    overlay_capture_set_enabled(0);
    autocompile_configure(nullptr, nullptr);
}

// A non-empty PSX_OVERLAY_AUTOCOMPILE_CMD replaces whatever command the tier
// found (game.toml's, or none without a toolchain), with its line; the
// command is only stored.
TEST_F(CaptureLocation, AutocompileCommandOverriddenByEnvironment) {
    const std::string capture = a.exe_dir.string() + "/overlay_captures.json";
    const std::string cache = a.exe_dir.string() + "/cache";
    const std::string tc = a.exe_dir.string() + "/overlay_toolchain";
    const std::string store = "quorvane: additive overlay capture store = " + capture + " (+ .d history)\n";
    const std::string overridden = "quorvane: overlay autocompile command overridden by environment\n";
    auto enabled = [&](const char* tier) {
        return "quorvane: overlay autocompile enabled (" + std::string(tier) + "); cache=" + cache +
               "; captures=" + capture + "\n";
    };
    const std::string no_tcc =
        "quorvane: tcc tier active but no bundled toolchain at " + tc + " (overlay gaps -> interpreter)\n";
    const struct {
        const char* what;
        const char* backend;
        const char* toml_gcc;  // game.toml's gcc command (empty: none)
        const char* env;       // PSX_OVERLAY_AUTOCOMPILE_CMD
        const char* off;       // PSX_OVERLAY_AUTOCOMPILE_OFF
        std::string out;
        const char* command;   // stored
    } cases[] = {
        {"replaces game.toml's command", "gcc", "make overlays", "my-compile --fast", nullptr,
         store + overridden + enabled("gcc"), "my-compile --fast"},
        {"gives the tcc tier a command it lacked", "", "", "my-compile", nullptr,
         store + no_tcc + overridden + enabled("tcc"), "my-compile"},
        {"empty is unset", "gcc", "make overlays", "", nullptr, store + enabled("gcc"), "make overlays"},
        {"unset", "", "", nullptr, nullptr, store + no_tcc, ""},
        {"still off when turned off", "gcc", "", "my-compile", "1",
         store + overridden + "quorvane: overlay autocompile disabled by environment\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Env e1("PSX_OVERLAY_AUTOCOMPILE_CMD", c.env), e2("PSX_OVERLAY_AUTOCOMPILE_OFF", c.off);
        Env e3("PSX_OVERLAY_BACKEND", nullptr), e4("PSX_OVERLAY_CAPTURES", nullptr);
        Env e5("PSX_OVERLAY_CAPTURE_ROOT", nullptr), e6("PSX_OVERLAY_AUTOCOMPILE_CWD", nullptr);
        autocompile_configure(nullptr, nullptr);
        a.backend = c.backend;
        a.gcc_command = c.toml_gcc;
        a.gcc_command_set = *c.toml_gcc != '\0';
        testing::internal::CaptureStdout();
        overlay_worker_main(a);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_STREQ(autocompile_command(), c.command);
        if (*c.command) EXPECT_STREQ(autocompile_working_dir(), a.project_root.c_str());
    }
    overlay_autocapture_set_enabled(0);
    overlay_capture_set_enabled(0);
    autocompile_configure(nullptr, nullptr);
}

// A page with two executed words, one of them a dispatch entry, written as
// its exact capture file.
TEST(CaptureFile, BytesForATinyFixture) {
    TempDir t;
    const std::string path = t.path + "/overlay_captures.json";
    ASSERT_EQ(overlay_capture_set_path(path.c_str()), 1);
    std::vector<u8> ram(0x200000, 0);
    std::vector<u32> exec(CAPTURE_MAP_WORDS, 0), disp(CAPTURE_MAP_WORDS, 0);
    const u32 page = 0x1FF000u;  // the last page: no extra word
    ram[page] = 0x41;
    ram[page + 1] = 0x42;
    ram[page + 2] = 0x43;
    auto set = [](std::vector<u32>& m, u32 a) { m[a >> 7] |= 1u << ((a >> 2) & 31); };
    set(exec, page);
    set(exec, page + 4);
    set(disp, page);
    u32 pages[CAPTURE_PAGE_WORDS];
    capture_executed_pages(pages, CAPTURE_PAGE_WORDS, exec.data(), page, 0x200000u, 0);
    const u64 digest = write_and_commit_snapshot(CAPTURE_PAGE_WORDS, pages, disp.data(), exec.data(), ram.data(),
                                                 "snapshot", overlay_capture_next_sequence());
    // "ABC", 1,364 groups of three zero bytes, then one zero byte.
    const std::string b64 = "QUJD" + std::string(1364 * 4, 'A') + "AA==";
    const std::string want = "[\n  {\n    \"schema\": \"quorvane overlay capture v2\",\n"
                             "    \"load_addr\": \"0x801FF000\",\n    \"size\": 4096,\n"
                             "    \"bytes_b64\": \"" + b64 + "\",\n"
                             "    \"executed_pcs\": [\"0x801FF000\", \"0x801FF004\"],\n"
                             "    \"dispatch_entry_pcs\": [\"0x801FF000\"],\n"
                             "    \"function_entry_pcs\": [],\n"
                             "    \"seeds\": [\"0x801FF000\"]\n  }\n]\n";
    EXPECT_EQ(read_file(path), want);
    u64 h = 0x14650FB0739D0383ull;
    for (unsigned char c : want) h = (h ^ c) * 0x100000001B3ull;
    EXPECT_EQ(digest, h);
    char content[64];
    snprintf(content, sizeof content, "/%016llX.json", (unsigned long long)h);
    EXPECT_EQ(read_file(path + ".d" + content), want);
    preserve_writer_stop();
}

}  // namespace

namespace {

// The content store keeps within PSX_OVERLAY_CAPTURE_MAX_MB: older captures
// are pruned, the newest stays.
TEST(CaptureFile, ContentStoreIsCapped) {
    TempDir t;
    const std::string path = t.path + "/overlay_captures.json";
    ASSERT_EQ(overlay_capture_set_path(path.c_str()), 1);
    setenv("PSX_OVERLAY_CAPTURE_MAX_MB", "1", 1);
    // Two old captures of about 700 KiB each already in the store.
    for (const char* name : {"/0000000000000001.json", "/0000000000000002.json"}) {
        write_file(path + ".d" + name, std::string(700 * 1024, 'x'));
        std::filesystem::last_write_time(path + ".d" + name,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    }
    std::vector<u8> ram(0x200000, 0);
    std::vector<u32> exec(CAPTURE_MAP_WORDS, 0), disp(CAPTURE_MAP_WORDS, 0);
    exec[0x100000 >> 7] = 1;
    u32 pages[CAPTURE_PAGE_WORDS];
    capture_executed_pages(pages, CAPTURE_PAGE_WORDS, exec.data(), 0, 0x200000u, 0);
    ASSERT_NE(write_and_commit_snapshot(CAPTURE_PAGE_WORDS, pages, disp.data(), exec.data(), ram.data(), nullptr,
                                        overlay_capture_next_sequence()),
              0u);
    unsetenv("PSX_OVERLAY_CAPTURE_MAX_MB");
    u64 total = 0;
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(path + ".d")) {
        total += std::filesystem::file_size(e.path());
        ++files;
    }
    EXPECT_LE(total, 1u << 20);
    EXPECT_EQ(files, 2);  // one old capture pruned, the new one kept
    EXPECT_FALSE(std::filesystem::exists(path + ".d/0000000000000001.json") &&
                 std::filesystem::exists(path + ".d/0000000000000002.json"));
    preserve_writer_stop();
}

}  // namespace

namespace {

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Once stop is set, a snapshot whose write keeps failing is tried five times
// in all and then dropped with a message (each attempt here fails to store
// its content: the store's directory is a plain file).
TEST(PreserveWriter, GivesUpAfterFiveAttemptsOnceStopped) {
    TempDir t;
    const std::string path = t.path + "/overlay_captures.json";
    ASSERT_EQ(overlay_capture_set_path(path.c_str()), 1);
    write_file(path + ".d", "not a directory");
    CaptureSnapshot* snap = capture_snapshot_create(0x100000u, 0x101000u);
    ASSERT_NE(snap, nullptr);
    testing::internal::CaptureStderr();
    ASSERT_EQ(preserve_writer_enqueue(snap), 1);
    preserve_writer_stop();  // returns once the writer gave up
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "quorvane: ERROR: additive capture history write failed"), 5) << err;
    EXPECT_EQ(count(err, "quorvane: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n"),
              1)
        << err;
}

}  // namespace

namespace {

struct ThreadSeen {
    pid_t tid = 0;
    int nice = 0, policy = -1;
};

// The thread of this process with the given name, with its nice value and
// scheduling policy; tid 0 when there is none.
ThreadSeen find_thread(const std::string& name) {
    ThreadSeen seen;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/self/task", ec)) {
        std::string comm = read_file(e.path().string() + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm != name) continue;
        seen.tid = (pid_t)std::stol(e.path().filename().string());
        errno = 0;
        seen.nice = getpriority(PRIO_PROCESS, (id_t)seen.tid);
        seen.policy = sched_getscheduler(seen.tid);
        return seen;
    }
    return seen;
}

// Waits up to five seconds for a thread of that name to run at nice `nice`.
ThreadSeen wait_for_thread(const std::string& name, int nice) {
    ThreadSeen seen;
    for (int i = 0; i < 5000; ++i) {
        seen = find_thread(name);
        if (seen.tid && seen.nice == nice) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return seen;
}

}  // namespace

// Both capture writers name themselves within the 15 characters Linux keeps
// for a thread name, and run at nice 10 (or this process's own, when that is
// lower still) under the normal policy, never the idle class. The automatic
// capture's writer is held at its commit so that it can be looked at.
TEST(CaptureWriters, RunNamedAtLowPriority) {
    TempDir t;
    const std::string path = t.path + "/overlay_captures.json";
    const int nice = std::max(10, getpriority(PRIO_PROCESS, 0));
    ASSERT_EQ(overlay_capture_set_path(path.c_str()), 1);  // starts the preserve writer
    ThreadSeen seen = wait_for_thread("ovl-preserve-wr", nice);
    EXPECT_NE(seen.tid, 0) << "no preserve writer thread named ovl-preserve-wr";
    EXPECT_EQ(seen.nice, nice);
    EXPECT_EQ(seen.policy, SCHED_OTHER);
    preserve_writer_stop();

    // Capture active (a CD-ROM DMA after the game started), autocapture on,
    // and the interpreter busy since the last sample: the next tick starts a
    // write of the whole RAM.
    overlay_capture_reset_for_test();
    overlay_capture_set_enabled(1);
    fntrace_mark_game_started(nullptr);
    const u8 bytes[4] = {1, 2, 3, 4};
    overlay_capture_on_dma(0x100000u, sizeof bytes, bytes);
    ASSERT_EQ(overlay_capture_active(), 1);
    overlay_autocapture_set_enabled(1);
    g_dirty_ram_insns_run += 200000;
    s_frame_count += 1000;
    {
        std::unique_lock<std::mutex> hold = overlay_capture_hold_commits_for_test();
        overlay_autocapture_tick();
        u32 write_state = 0;
        overlay_autocapture_get_gates(nullptr, &write_state, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(write_state, 1u) << overlay_autocapture_gate_name();
        seen = wait_for_thread("ovl-capture-wr", nice);
        EXPECT_NE(seen.tid, 0) << "no autocapture writer thread named ovl-capture-wr";
        EXPECT_EQ(seen.nice, nice);
        EXPECT_EQ(seen.policy, SCHED_OTHER);
    }
    overlay_autocapture_shutdown();  // joins the writer, now let through
    overlay_capture_reset_for_test();
    overlay_capture_set_enabled(0);
    fntrace_set_game_range(0, 0);
}
