// Background jobs driven by a fake slow host callback that reports progress
// and then waits until the test lets it finish: progress reaches the model,
// completion turns into texts and follow-ups (chaining into the rebuild,
// committing or reverting a BIOS switch, the relaunch exit code), and the
// job thread never outlives the launcher.
#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// Polls as the screens do, once per "frame", until pred holds (false after
// a generous wait, so that a broken job fails the test instead of hanging).
template <typename Pred>
bool poll_until(LauncherModel* m, Pred pred) {
    for (int i = 0; i < 20000; ++i) {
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
        EXPECT_EQ(thread_count(), threads_before) << "a job thread outlived the launcher";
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
    EXPECT_EQ(thread_count(), threads_before);  // joined when its outcome was taken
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
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.release();
    });
    launcher_jobs_shutdown();
    releaser.join();
    EXPECT_EQ(thread_count(), threads_before);
    launcher_model_poll_prepare_disc(m.get());  // the outcome is no longer this model's
    EXPECT_STREQ(m->prepared_dir, "");
}

}  // namespace
