// Session set-up and guest entry, and the normal end a quit signal takes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "app/startup.h"
#include "app_fixture.h"
#include "diag/debug_server.h"
#include "present/host_present.h"
#include "runtime/core/memory.h"

namespace {

// Runs a headless session on the spinning ROM in a forked child working in
// dir; optionally sends SIGTERM after a moment. Returns the child's status.
ChildOutcome run_spinning_session(const TempDir& dir, bool send_term) {
    const fs::path rom = dir / "bios/openbios.bin";
    write_file(rom, spinning_rom());
    std::fflush(stdout);
    std::fflush(stderr);
    ChildOutcome out;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path.c_str()) != 0) _exit(98);
        if (!freopen("out.txt", "w", stdout)) _exit(96);
        psx_crash_trace_install_handlers();
        static FixtureRegistry reg(spinning_rom(), "FIXTURE", true);
        static BiosFacts facts{reg.list, 1, true};
        SessionPlan plan;
        plan.bios = rom;
        plan.headless = true;
        plan.memcard_dir = dir.path;
        plan.facts = &facts;
        const int rc = run_session(plan);
        std::printf("fixture: entries=%u frames=%llu\n", g_fixture_reset_entries,
                    (unsigned long long)s_frame_count);
        std::fflush(stdout);
        std::exit(rc);
    }
    if (send_term) {
        // Wait for guest entry, then ask the process to quit.
        for (int i = 0; i < 500; ++i) {
            if (read_file(dir / "out.txt").find("executing from PC=0xBFC00000") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, SIGTERM);
    }
    waitpid(pid, &out.status, 0);
    return out;
}

TEST(Session, SigtermDuringHeadlessRunEndsNormallyWithStatusZero) {
    TempDir dir;
    ChildOutcome r = run_spinning_session(dir, true);
    EXPECT_TRUE(r.exited(0)) << "status " << r.status;
    const std::string out = read_file(dir / "out.txt");
    EXPECT_NE(out.find("quorvane runtime: loading BIOS from"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvane: headless frontend enabled"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvane runtime: executing from PC=0xBFC00000"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvane runtime: execution completed"), std::string::npos) << out;
    // The exit trace was written, whole, in the working directory.
    const std::string trace = read_file(dir / kExitTraceFile);
    ASSERT_FALSE(trace.empty());
    EXPECT_NE(trace.find("\"final_pc\": \"0x"), std::string::npos);
    EXPECT_EQ(trace.substr(trace.size() - 6), "  ]\n}\n");
    // The guest ran from the reset vector for several frames before the quit.
    unsigned entries = 0;
    unsigned long long frames = 0;
    const size_t at = out.find("fixture: entries=");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "fixture: entries=%u frames=%llu", &entries, &frames), 2);
    EXPECT_GT(entries, 0u);
    EXPECT_GT(frames, 0u);
}

}  // namespace
