// Background jobs driven by a fake slow host callback that reports progress
// and then waits until the test lets it finish: progress reaches the model,
// completion turns into texts and follow-ups (chaining into the rebuild,
// committing or reverting a BIOS switch, the relaunch exit code), and the
// job thread never outlives the launcher.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/proc_stat.h"
#include "codegen_test_support.h"
#include "diag/debug_server.h"
#include "launcher/launcher_job_children_cpp.h"
#include "launcher/quorvane_codegen_host.h"
#include "launcher_test_support.h"

namespace {

// What the fake callbacks do, shared with the job thread.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool hold = false;  // wait for release() before finishing
    bool released = false;
    int ok = 1;
    std::string result;
    std::string message;
    float fraction = 0.5f;
    std::string text = "compiling";
    std::vector<std::string> calls;  // "<name> <source or mode>"
    i32 mode = -1;
    std::string zip;

    void release() {
        std::lock_guard<std::mutex> lock(mu);
        released = true;
        cv.notify_all();
    }
    int run(const std::string& call, char* result_buf, size_t result_size, char* message_buf, size_t message_size,
            VeskarLauncherCProgressFn progress, void* ctx) {
        {
            std::lock_guard<std::mutex> lock(mu);
            calls.push_back(call);
        }
        if (progress) progress(ctx, text.c_str(), fraction);
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return !hold || released; });
        if (result_buf) std::snprintf(result_buf, result_size, "%s", result.c_str());
        std::snprintf(message_buf, message_size, "%s", message.c_str());
        return ok;
    }
};
Gate* g_gate;

int fake_generate(const char* source, char* r, size_t rs, char* msg, size_t ms, VeskarLauncherCProgressFn p, void* c) {
    return g_gate->run(std::string("generate ") + source, r, rs, msg, ms, p, c);
}
int fake_rebuild(const char* source, char* r, size_t rs, char* msg, size_t ms, VeskarLauncherCProgressFn p, void* c) {
    return g_gate->run(std::string("rebuild ") + source, r, rs, msg, ms, p, c);
}
int fake_pgo(const char* source, char* r, size_t rs, char* msg, size_t ms, VeskarLauncherCProgressFn p, void* c) {
    return g_gate->run(std::string("pgo ") + source, r, rs, msg, ms, p, c);
}
int fake_ensure(i32 mode, const char* zip, char* msg, size_t ms, VeskarLauncherCProgressFn p, void* c) {
    g_gate->mode = mode;
    g_gate->zip = zip ? zip : "(null)";
    return g_gate->run("toolchain", nullptr, 0, msg, ms, p, c);
}
int g_toolchain_ready = 1;
int fake_toolchain_ready() { return g_toolchain_ready; }
int g_update_offered = 0;
int fake_update(char* version, size_t vs, char* detail, size_t ds) {
    std::snprintf(version, vs, "v2");
    std::snprintf(detail, ds, "faster");
    return g_update_offered;
}
std::map<std::string, VeskarLauncherCBiosVerify> g_bios;
int fake_bios_verify(const char* path, VeskarLauncherCBiosVerify* out) {
    auto it = g_bios.find(path);
    if (it == g_bios.end()) return 0;
    *out = it->second;
    return 1;
}

int thread_count() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

// The thread count once it has settled at want (or after two seconds): a
// joined thread leaves /proc/self/task a moment after the join returns.
int settled_thread_count(int want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int n = thread_count();
    while (n != want && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = thread_count();
    }
    return n;
}

// Polls as the screens do, once per "frame", until pred holds (false after
// a generous wait, so that a broken job fails the test instead of hanging).
template <typename Pred>
bool poll_until(LauncherModel* m, Pred pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        launcher_model_poll_prepare_disc(m);
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

struct JobFixture : testing::Test {
    TempDir dir;
    Gate gate;
    std::string disc;
    VeskarLauncherCConfig cfg = psx_setup();
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    int threads_before = thread_count();

    JobFixture() {
        g_gate = &gate;
        disc = dir / "game.cue";
        write_bytes(disc, "FILE");
        gate.result = dir / "build/Orrinvale_Recompiled";
        fs::create_directories(dir / "build");
        cfg.codegen_host = 1;
        cfg.prepare_generate = fake_generate;
        cfg.rebuild = fake_rebuild;
        cfg.pgo_optimize = fake_pgo;
    }
    ~JobFixture() override {
        launcher_jobs_shutdown();
        EXPECT_EQ(settled_thread_count(threads_before), threads_before) << "a job thread outlived the launcher";
    }
    void init(const VeskarLauncherCSettings* s = nullptr) { launcher_model_init(m.get(), s, &cfg, disc.c_str()); }
    bool finished() {
        return poll_until(m.get(), [&] { return !m->job_running; });
    }
};

TEST_F(JobFixture, ProgressThenCompletion) {
    gate.hold = true;
    cfg.building_text = "Building Orrinvale\u2026";
    init();
    launcher_model_start_rebuild(m.get());
    ASSERT_EQ(m->job_running, 1);
    EXPECT_STREQ(m->status_text, "Building Orrinvale\u2026");
    EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
    ASSERT_TRUE(poll_until(m.get(), [&] { return m->job_progress >= 0.0f; }));
    EXPECT_FLOAT_EQ(m->job_progress, 0.5f);
    EXPECT_STREQ(m->status_text, "compiling");
    EXPECT_EQ(thread_count(), threads_before + 1);
    // While the job runs, no second job starts and the gates stay shut.
    launcher_model_start_rebuild(m.get());
    launcher_model_request_pgo_optimize(m.get());
    EXPECT_EQ(m->pgo_confirm_open, 0);
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
    const float pulse = m->job_pulse;
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_NE(m->job_pulse, pulse);

    gate.release();
    ASSERT_TRUE(finished());
    EXPECT_EQ(settled_thread_count(threads_before), threads_before);  // joined when its outcome was taken
    EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
    EXPECT_STREQ(m->status_text, "Build complete.");
    EXPECT_STREQ(m->error_text, "");
    EXPECT_EQ(m->prepared_dir, gate.result);
    EXPECT_EQ(read_bytes(dir / "build/disc.cfg"), disc + "\n");  // beside the build's result too
    EXPECT_EQ(m->generated_ok, 1);
    EXPECT_EQ(m->exit_code, LAUNCHER_EXIT_NONE);
    EXPECT_EQ(gate.calls, std::vector<std::string>{"rebuild " + disc});
    EXPECT_EQ(read_bytes(dir / "disc.cfg"), disc + "\n");  // the choice is persisted
}

TEST_F(JobFixture, NegativeFractionUpdatesOnlyTheText) {
    gate.hold = true;
    gate.fraction = -1.0f;
    gate.text = "linking";
    init();
    launcher_model_start_rebuild(m.get());
    ASSERT_TRUE(poll_until(m.get(), [&] { return std::strcmp(m->status_text, "linking") == 0; }));
    EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
    gate.release();
    ASSERT_TRUE(finished());
}

TEST_F(JobFixture, RelaunchAfterBuild) {
    cfg.relaunch_after_build = 1;
    init();
    launcher_model_start_rebuild(m.get());
    ASSERT_TRUE(finished());
    EXPECT_EQ(m->exit_code, LAUNCHER_EXIT_RELAUNCH);
    EXPECT_STREQ(m->status_text, "Build complete \u2014 restarting\u2026");
}

// One action runs generate and then the rebuild; between them the status
// shows that the sources are ready.
TEST_F(JobFixture, GenerateChainsIntoRebuild) {
    gate.hold = true;
    gate.result = dir / "prepared.cue";
    write_bytes(gate.result, "FILE");
    cfg.chain_rebuild = 1;
    cfg.sources_ready_text = "Sources ready \u2014 starting build\u2026";
    init();
    launcher_model_start_prepare_disc(m.get(), disc.c_str());
    EXPECT_STREQ(m->status_text, "Preparing disc image\u2026");
    gate.release();
    // The prepare job ends and the rebuild starts in the same poll.
    ASSERT_TRUE(poll_until(m.get(), [&] { return std::strstr(m->status_text, "Sources ready") != nullptr; }));
    EXPECT_EQ(m->job_running, 1);
    EXPECT_STREQ(launcher_model_rom_path(m.get()), gate.result.c_str());  // the prepared image is selected
    ASSERT_TRUE(finished());
    EXPECT_EQ(gate.calls, (std::vector<std::string>{"generate " + disc, "rebuild " + gate.result}));
    EXPECT_STREQ(m->status_text, "Build complete.");
    EXPECT_EQ(m->generated_ok, 1);
}

TEST_F(JobFixture, PrepareFailures) {
    const struct {
        const char* what;
        int ok;
        const char* result;
        const char* message;
        const char* error;
    } cases[] = {
        {"success without a result path", 1, "", "", "Disc prepare failed."},
        {"failure with the host's message", 0, "", "chdman missing", "chdman missing"},
        {"failure without a message", 0, "/x", "", "Disc prepare failed."},
    };
    init();
    for (const auto& c : cases) {
        gate.ok = c.ok;
        gate.result = c.result;
        gate.message = c.message;
        launcher_model_start_prepare_disc(m.get(), disc.c_str());
        ASSERT_TRUE(finished()) << c.what;
        EXPECT_STREQ(m->error_text, c.error) << c.what;
        EXPECT_STREQ(m->status_text, "") << c.what;
        EXPECT_EQ(m->generated_ok, 0) << c.what;
    }
    // A generation the game requires reopens the wizard when it fails.
    cfg.generation_required = 1;
    init();
    launcher_model_finish_setup(m.get());
    m->wizard_open = 0;
    launcher_model_start_prepare_disc(m.get(), disc.c_str());
    ASSERT_TRUE(finished());
    EXPECT_EQ(m->wizard_open, 1);
    EXPECT_EQ(m->toolchain_done, 1);
}

TEST_F(JobFixture, PgoConfirmation) {
    init();
    launcher_model_set_rom(m.get(), "");
    launcher_model_request_pgo_optimize(m.get());
    EXPECT_EQ(m->pgo_confirm_open, 1);
    launcher_model_pgo_confirm_accept(m.get());  // no medium: no thread
    EXPECT_EQ(m->pgo_confirm_open, 0);
    EXPECT_EQ(m->job_running, 0);
    EXPECT_STREQ(m->error_text, "Select a disc image before optimizing FMV.");
    EXPECT_EQ(thread_count(), threads_before);

    launcher_model_set_rom(m.get(), disc.c_str());
    launcher_model_request_pgo_optimize(m.get());
    launcher_model_pgo_confirm_accept(m.get());
    EXPECT_STREQ(m->job_title, "Optimize FMV Playback");
    ASSERT_TRUE(finished());
    EXPECT_STREQ(m->status_text, "FMV optimize complete.");
    gate.ok = 0;
    launcher_model_request_pgo_optimize(m.get());
    launcher_model_pgo_confirm_accept(m.get());
    ASSERT_TRUE(finished());
    EXPECT_STREQ(m->error_text, "FMV optimize failed.");
    // Without the callback nothing opens.
    cfg.pgo_optimize = nullptr;
    init();
    launcher_model_request_pgo_optimize(m.get());
    EXPECT_EQ(m->pgo_confirm_open, 0);
    launcher_model_start_rebuild(m.get());
    ASSERT_TRUE(finished());
    launcher_model_set_rom(m.get(), "");
    launcher_model_start_rebuild(m.get());
    EXPECT_STREQ(m->error_text, "Select a ROM before rebuilding.");
}

// A BIOS switch waits for the build: success makes it final, failure puts
// the old BIOS back.
TEST_F(JobFixture, BiosSwitchCommittedOrReverted) {
    const std::string old_bios = dir / "SCPH1001.BIN", new_bios = dir / "SCPH7502.BIN";
    write_bytes(old_bios, "old");
    write_bytes(new_bios, "new");
    g_bios.clear();
    g_bios[""].ok = 1;
    g_bios[old_bios].ok = 1;
    g_bios[new_bios].ok = 1;
    g_bios[new_bios].needs_rebuild = 1;
    cfg.bios_selectable = 1;
    cfg.bios_verify = fake_bios_verify;
    VeskarLauncherCSettings s{};
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", old_bios.c_str());
    for (int ok : {0, 1}) {
        gate.ok = ok;
        init(&s);
        launcher_model_request_bios_path(m.get(), new_bios.c_str());
        ASSERT_EQ(m->bios_confirm_open, 1);
        launcher_model_bios_confirm_accept(m.get());  // starts the generation job
        ASSERT_EQ(m->job_running, 1);
        EXPECT_STREQ(m->settings.bios_path, new_bios.c_str());
        ASSERT_TRUE(finished());
        if (ok) {
            EXPECT_STREQ(m->settings.bios_path, new_bios.c_str());
            EXPECT_EQ(m->bios_revert_armed, 0);
            EXPECT_EQ(read_bytes(dir / "bios.cfg"), new_bios + "\n");
        } else {
            EXPECT_STREQ(m->settings.bios_path, old_bios.c_str());
            EXPECT_STREQ(m->error_text, "Disc prepare failed.");
            EXPECT_EQ(read_bytes(dir / "bios.cfg"), old_bios + "\n");
        }
        EXPECT_STREQ(m->bios_pending_path, "");
    }
}

TEST_F(JobFixture, ToolchainStep) {
    cfg.offer_toolchain_step = 1;
    cfg.toolchain_ready = fake_toolchain_ready;
    cfg.ensure_toolchain = fake_ensure;
    cfg.toolchain_update_available = fake_update;
    cfg.setup_required = 1;

    // Ready and an update offered: skipping keeps the current tools.
    g_toolchain_ready = 1;
    g_update_offered = 1;
    init();
    EXPECT_EQ(m->wizard_open, 1);
    EXPECT_EQ(m->toolchain_done, 0);
    EXPECT_STREQ(m->toolchain_version, "v2");
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);  // the download is chosen
    launcher_model_skip_toolchain_update(m.get());
    EXPECT_EQ(m->toolchain_done, 1);
    EXPECT_STREQ(m->status_text, "Keeping current toolchain \u2014 continue with BIOS and disc.");
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_EQ(m->job_running, 0);
    EXPECT_STREQ(m->status_text, "Using existing portable toolchain.");

    // Taking the update downloads it (mode 2).
    init();
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->job_title, "Updating build tools\u2026");
    EXPECT_STREQ(m->status_text, "Downloading toolchain update\u2026");
    ASSERT_TRUE(finished());
    EXPECT_EQ(gate.mode, 2);
    EXPECT_EQ(gate.zip, "(null)");
    EXPECT_EQ(m->toolchain_ready, 1);
    EXPECT_EQ(m->toolchain_update_available, 0);
    EXPECT_STREQ(m->job_title, "");
    EXPECT_STREQ(m->status_text, "Build tools ready \u2014 continue with BIOS and disc.");

    // Not installed: from a zip (mode 0), or refused without zip or download.
    g_toolchain_ready = 0;
    g_update_offered = 0;
    init();
    EXPECT_EQ(m->toolchain_done, 0);
    m->toolchain_use_download = 0;
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 0);
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "/dl/cmake-clang-v1.zip");
    gate.ok = 0;
    gate.message = "";
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->status_text, "Installing toolchain from zip\u2026");
    ASSERT_TRUE(finished());
    EXPECT_EQ(gate.mode, 0);
    EXPECT_EQ(gate.zip, "/dl/cmake-clang-v1.zip");
    EXPECT_STREQ(m->error_text, "Toolchain install failed.");
    m->toolchain_use_download = 1;
    gate.ok = 1;
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->status_text, "Downloading portable cmake/clang\u2026");
    ASSERT_TRUE(finished());
    EXPECT_EQ(gate.mode, 1);

    cfg.ensure_toolchain = nullptr;
    init();
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->error_text, "Toolchain install is not available in this build.");
}

// Leaving the launcher while a job runs: the shutdown waits for the job
// thread and joins it; the finished job's outcome is dropped.
TEST_F(JobFixture, ShutdownJoinsARunningJob) {
    gate.hold = true;
    init();
    launcher_model_start_rebuild(m.get());
    ASSERT_EQ(thread_count(), threads_before + 1);
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        released = true;
        gate.release();
    });
    launcher_jobs_shutdown();
    EXPECT_TRUE(released) << "the shutdown returned before the job ended";
    releaser.join();
    EXPECT_EQ(settled_thread_count(threads_before), threads_before);
    launcher_model_poll_prepare_disc(m.get());  // the outcome is no longer this model's
    EXPECT_STREQ(m->prepared_dir, "");
}

// A build that would run for a minute, started as the setup host starts the
// recompiler: a shell (the group's leader) waiting for a child of its own.
std::string g_pid_file;
int minute_long_build(const char*, char*, size_t, char* msg, size_t ms, VeskarLauncherCProgressFn p, void* c) {
    return qvh::run_cli_posix({"/bin/sh", "-c", "echo $$ > '" + g_pid_file + "'; sleep 60 & wait"}, p, c, msg, ms,
                              "stand-in build");
}

// Closing the launcher while a build runs stops the build's whole process
// group and returns at once, instead of waiting for the build to end.
TEST_F(JobFixture, ClosingDuringABuildStopsItsProcessGroupAtOnce) {
    g_pid_file = dir / "leader.pid";
    cfg.rebuild = minute_long_build;
    init();
    launcher_model_start_rebuild(m.get());
    ASSERT_EQ(m->job_running, 1);
    pid_t group = 0;
    for (int i = 0; i < 2000 && group <= 0; ++i) {
        group = (pid_t)std::atoi(read_bytes(g_pid_file).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(group, 0) << "the build never started";
    for (int i = 0; i < 2000 && live_group_members(group).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(live_group_members(group).size(), 2u) << "the shell and its sleep";

    const auto start = std::chrono::steady_clock::now();
    launcher_jobs_shutdown();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(settled_thread_count(threads_before), threads_before) << "the job thread ended with its build";
    EXPECT_EQ(launcher_job_children_count(), 0);
    std::vector<pid_t> left = live_group_members(group);
    for (int i = 0; i < 400 && !left.empty(); ++i) {  // a signal is delivered asynchronously
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        left = live_group_members(group);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the build still run";
    launcher_job_children_reset();
}

// A quit signal (Ctrl+C, SIGTERM) ends the waits for a job's child: the
// child is stopped and reaped, and the wait returns, whether bounded or not.
// Each case runs in a child process of the test, as the quit flag never
// clears; it ends with 0 when the wait came back with the child killed by
// SIGTERM, and an alarm ends a wait that never comes back.
TEST(JobChildren, QuitSignalEndsTheWaitAndStopsTheChild) {
    for (const bool bounded : {false, true}) {
        SCOPED_TRACE(bounded ? "bounded wait" : "wait");
        TempDir dir;  // the last-run report of the child lands here
        std::fflush(nullptr);
        const pid_t tester = fork();
        ASSERT_GE(tester, 0);
        if (tester == 0) {
            alarm(10);
            psx_diag_attach();
            psx_crash_trace_install_handlers();
            char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
            pid_t child = -1;
            if (launcher_job_spawn(&child, "sleep", nullptr, argv, environ, true) != 0) _exit(10);
            kill(getpid(), SIGTERM);
            int status = 0;
            bool timed_out = false;
            const pid_t rc = bounded ? launcher_job_wait_bounded(child, &status, 60, &timed_out)
                                     : launcher_job_wait(child, &status);
            if (rc != child) _exit(11);
            if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM) _exit(12);
            if (timed_out || launcher_job_children_count() != 0) _exit(13);
            _exit(0);
        }
        int status = -1;
        ASSERT_EQ(waitpid(tester, &status, 0), tester);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "the wait never came back" : "exit ") << WEXITSTATUS(status);
    }
}

// "Optimize FMV Playback" with the project's own recompiler, which cannot do
// profile-guided optimisation: the job fails with the tool's reason in the
// host's failure text; nothing is reported done and nothing relaunches.
TEST(HostJob, FmvOptimiseWithTheStandInToolFails) {
    const std::string pack = PSX_BINARY_DIR "/toolchain/cmake-clang-v1";
    if (!exists(pack + "/bin/cmake")) GTEST_SKIP() << "this build made no toolchain pack (no clang or ld.lld)";
    TempDir dir;
    EnvGuard env;
    isolate_host_env(env, dir);
    const std::string root = dir / "proj";
    write_bytes(root + "/game.toml", "[game]\nname = \"T\"\nexe = \"ORRD_000.01\"\n");
    fs::create_directories(root + "/quorvane/qv");
    fs::copy_file(PSX_SOURCE_DIR "/quorvane/quorvane_cli.py", root + "/quorvane/quorvane_cli.py");
    for (const auto& e : fs::directory_iterator(PSX_SOURCE_DIR "/quorvane/qv"))
        if (e.path().extension() == ".py") fs::copy_file(e.path(), root + "/quorvane/qv/" + e.path().filename().string());
    make_generated(root, true, true);
    // A build that would succeed at once, were it started.
    write_bytes(root + "/CMakeLists.txt",
                "cmake_minimum_required(VERSION 3.16)\nproject(p NONE)\n"
                "add_custom_target(psx-runtime ALL COMMAND ${CMAKE_COMMAND} -E touch "
                "${CMAKE_BINARY_DIR}/Orrinvale_Recompiled)\n");
    fs::create_directories(root + "/build-release");
    write_bytes(dir / "game.cue", "FILE \"game.bin\" BINARY\n");
    env.set("ORRINVALEVESKAR_PROJECT_ROOT", root);
    env.set("BRINMOOR_TOOLCHAIN_DIR", pack);
    env.set("BRINMOOR_TOOLCHAIN_SKIP_UPDATE", "1");
    env.set("PYTHONDONTWRITEBYTECODE", "1");

    VeskarLauncherCConfig cfg = psx_setup();
    psx_game_codegen_setup_apply(&cfg);
    ASSERT_NE(cfg.pgo_optimize, nullptr);
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &cfg, (dir / "game.cue").c_str());
    launcher_model_request_pgo_optimize(m.get());
    launcher_model_pgo_confirm_accept(m.get());
    ASSERT_EQ(m->job_running, 1);
    ASSERT_TRUE(poll_until(m.get(), [&] { return !m->job_running; }, std::chrono::seconds(180)));
    EXPECT_STREQ(m->error_text,
                 "quorvane PGO optimize failed (exit 1): profile-guided optimisation (--force-pgo, --pgo-video) is "
                 "not available in this build; nothing was built");
    EXPECT_STREQ(m->status_text, "");
    EXPECT_EQ(m->exit_code, 0);
    EXPECT_FALSE(exists(root + "/build-release/Orrinvale_Recompiled"));
    launcher_jobs_shutdown();
}

}  // namespace
