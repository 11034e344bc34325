/*
 * Runs the crash reporter through real process deaths and checks both how the process ended and
 * what report it left. Scenarios that end a process run inside run_in_child, and the parent then
 * reads the exit status and the report text from the ChildResult. Those that need handlers attach
 * the diagnostics, install the handlers, optionally register a CPU, and only then trigger the
 * ending. The address, jump and timestamp helpers have no such side effects to contain, so they
 * are called directly in the test process.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "child_process.h"
#include "diag/crash_trace_cpp.h"
#include "diag/debug_server.h"
#include "runtime/core/file_write.h"

namespace {

// Static storage, because debug_server_set_cpu receives its address and the report is written
// after register_cpu has returned.
CPUState g_cpu;

void register_cpu() {
    std::memset(&g_cpu, 0, sizeof g_cpu);
    // Each register gets its own value, so a report with shifted or swapped registers fails: r1 is
    // 0x1000 and r31 is 0x1F000.
    for (int i = 0; i < 32; ++i) g_cpu.gpr[i] = 0x1000u * (u32)i;
    g_cpu.pc = 0x80012340;
    // 0x401 sets bit 0 and bit 10, which the report shows as "iec": 1 and "im2": 1.
    g_cpu.cop0[PSX_COP0_SR] = 0x00000401;
    g_cpu.cop0[PSX_COP0_EPC] = 0x80010008;
    debug_server_set_cpu(&g_cpu);
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(FatalHalt, WritesReportOnceAndExitsWithStatusOne) {
    ChildResult r = run_in_child([] {
        psx_diag_attach();
        psx_crash_trace_install_handlers();
        register_cpu();
        psx_fatal_halt(nullptr);
    });
    EXPECT_TRUE(r.exited(1)) << r.status;
    // The exit handler must not overwrite the report with "atexit".
    EXPECT_TRUE(has(r.report, "\"reason\": \"(fatal)\"")) << r.report;
    EXPECT_TRUE(has(r.report, "\"pc\": \"0x80012340\""));
    EXPECT_TRUE(has(r.report, "\"iec\": 1, \"im2\": 1"));
    EXPECT_TRUE(has(r.report, "\"0x0001F000\"]"));  // r31 closes the register array
    // Stops here on a short report, since size() - 5 would wrap around and substr would throw.
    ASSERT_GE(r.report.size(), 5u);
    EXPECT_EQ(r.report.substr(r.report.size() - 5), "]}\n}\n");
}

TEST(FatalHalt, ReasonIsEscapedAndControlCharactersDropped) {
    ChildResult r = run_in_child([] {
        psx_diag_attach();
        psx_crash_trace_install_handlers();
        // No CPU is registered in this child, hence the "cpu": null expected below. The newline
        // vanishes rather than becoming an escape, so "x" and "next" join as "xnext".
        psx_fatal_halt("bad \"op\" at C:\\x\nnext");
    });
    EXPECT_TRUE(r.exited(1));
    EXPECT_TRUE(has(r.report, "\"reason\": \"bad \\\"op\\\" at C:\\\\xnext\"")) << r.report;
    EXPECT_TRUE(has(r.report, "\"cpu\": null"));
}

TEST(CrashHandler, SegfaultWritesReportAndDiesBySignal) {
    ChildResult r = run_in_child([] {
        psx_diag_attach();
        psx_crash_trace_install_handlers();
        register_cpu();
        // volatile keeps the compiler from dropping the store through the null pointer.
        volatile int* p = nullptr;
        *p = 1;
    });
    EXPECT_TRUE(r.signalled(SIGSEGV)) << r.status;
    EXPECT_TRUE(has(r.report, "\"reason\": \"signal_11\"")) << r.report;
    EXPECT_TRUE(has(r.report, "\"gpr\": [\"0x00000000\",\"0x00001000\""));
    EXPECT_TRUE(has(r.report, "\"dirty_block_tail\""));
}

TEST(CrashHandler, AbortWritesReport) {
    ChildResult r = run_in_child([] {
        psx_diag_attach();
        psx_crash_trace_install_handlers();
        std::abort();
    });
    EXPECT_TRUE(r.signalled(SIGABRT));
    EXPECT_TRUE(has(r.report, "\"reason\": \"signal_6\""));
}

TEST(QuitSignal, FirstSignalRequestsNormalShutdown) {
    ChildResult r = run_in_child([] {
        psx_diag_attach();
        psx_crash_trace_install_handlers();
        psx_crash_trace_set_exit_origin("sdl_window_close");
        kill(getpid(), SIGTERM);
        // Waits up to about a second for the flag; exit status 3 means the signal never turned
        // into a quit request.
        for (int i = 0; i < 1000 && !psx_crash_trace_quit_requested(); ++i) usleep(1000);
        if (!psx_crash_trace_quit_requested()) _exit(3);
        // std::exit runs the exit handlers, which is where the "atexit" report comes from; _exit
        // would skip them.
        std::exit(0);
    });
    EXPECT_TRUE(r.exited(0)) << r.status;
    EXPECT_TRUE(has(r.report, "\"reason\": \"atexit\""));
    EXPECT_TRUE(has(r.report, "\"exit_origin\": \"sdl_window_close\""));
}

TEST(QuitSignal, SecondSignalStopsAtOnceWithReport) {
    ChildResult r = run_in_child([] {
        psx_diag_attach();
        psx_crash_trace_install_handlers();
        kill(getpid(), SIGINT);
        kill(getpid(), SIGINT);
        // The child never ends by itself, so exit status 0 can only come from the handling of the
        // signals.
        for (;;) pause();
    });
    EXPECT_TRUE(r.exited(0)) << r.status;
    EXPECT_TRUE(has(r.report, "\"reason\": \"signal_2\""));
}

// A write to a closed pipe (standard output piped into a program that has
// exited) fails with EPIPE and the program goes on; a program it starts
// still has SIGPIPE at its default and dies of it.
TEST(BrokenPipe, WriteFailsAndTheProgramGoesOn) {
    ChildResult r = run_in_child([] {
        psx_diag_attach();
        psx_crash_trace_install_handlers();
        int fds[2];
        if (pipe(fds) != 0) _exit(3);
        // With the only read end closed, a write raises SIGPIPE and, if the process survives that,
        // fails with EPIPE.
        close(fds[0]);
        errno = 0;
        if (write(fds[1], "x", 1) != -1 || errno != EPIPE) _exit(4);
        if (dup2(fds[1], STDOUT_FILENO) < 0) _exit(5);
        std::printf("a line nobody reads\n");
        // The printed line may still sit in the stdio buffer, so the flush forces the write and
        // brings out its error.
        if (std::fflush(stdout) != EOF) _exit(6);
        // The shell sends itself signal 13, SIGPIPE, and reaches exit 7 only if it survives. An
        // ignored signal stays ignored across exec while a caught one returns to its default, so
        // this detects an ignore leaking into started programs.
        const char* argv[] = {"sh", "-c", "kill -13 $$; exit 7", nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) _exit(8);
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) _exit(9);
        _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE ? 0 : 10);
    });
    EXPECT_TRUE(r.exited(0)) << "status " << r.status;
}

TEST(CrashReport, ReportWithoutCpuShowsEmptyWindows) {
    ChildResult r = run_in_child([] {
        psx_crash_trace_dump("");
        _exit(0);
    });
    EXPECT_TRUE(has(r.report, "\"reason\": \"(unknown)\""));
    EXPECT_TRUE(has(r.report, "\"jal_target\": {\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}"));
    EXPECT_TRUE(has(r.report, "\"ce_profile\": {\"cur_frame\":4294967295"));
    EXPECT_TRUE(has(r.report, "\"dispatch_tail\": {\"total\": 0, \"count\": 0, \"addrs\": []}"));
}

TEST(CrashReport, PeekWindowsClipToTheirMemory) {
    static u8 ram[0x200000];
    static u8 scratch[0x400];
    const u8* src = nullptr;
    // expect is the number of bytes left after clipping: 0x1F8003E8 is offset 1000 of 1024, so 24
    // of the 48 requested remain. 0xA0600010 wraps modulo 2 MiB to offset 0x10.
    struct Case {
        u32 addr, len, expect;
        const u8* base;
    } cases[] = {
        {0x1F8003E8, 48, 24, scratch + 0x3E8},  // s0 8 bytes before the scratchpad end, -16
        {0x80000000, 64, 64, ram},
        {0x801FFFF0, 64, 16, ram + 0x1FFFF0},
        {0xA0600010, 64, 64, ram + 0x10},      // mirrors below 8 MiB
        {0x1FC00000, 64, 0, nullptr},          // ROM is not shown
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_diag::crash_peek_source(c.addr, c.len, ram, scratch, &src), c.expect)
            << std::hex << c.addr;
        if (c.expect) {
            EXPECT_EQ(src, c.base);
        }
    }
    EXPECT_EQ(psx_diag::crash_peek_source(0x80000000, 64, nullptr, scratch, &src), 0u);
}

TEST(CrashReport, JalTargetFollowsTheCallBeforeRa) {
    static u8 ram[0x200000];
    // The field holds the word address without its top four bits: 0x80034560 >> 2, masked, is
    // 0xD158. Shifted back it gives 0x34560, and the upper bits 0x8 come from the address of the
    // call.
    const u32 jal = (3u << 26) | (0x80034560u >> 2 & 0x03FFFFFF);
    std::memcpy(ram + 0x1000, &jal, 4);  // the word at ra - 8
    bool found = false;
    EXPECT_EQ(psx_diag::crash_jal_target(0x80001008, ram, nullptr, &found), 0x80034560u);
    EXPECT_TRUE(found);
    // Here ra - 8 would fall below zero, so there is no call to read.
    psx_diag::crash_jal_target(4, ram, nullptr, &found);
    EXPECT_FALSE(found);
    // The top six bits are 9, not the 3 of jal, so the word before ra is no call.
    const u32 addiu = 0x27BDFFE8;
    std::memcpy(ram + 0x1000, &addiu, 4);
    psx_diag::crash_jal_target(0x80001008, ram, nullptr, &found);
    EXPECT_FALSE(found);
}

constexpr int kNoSmallFileSystem = 77;
// The failure message in FullFileSystemKeepsTheEarlierReport spells this value out as 3; keep the
// two in step.
constexpr int kTemporaryFileLeft = 3;

// Makes the working directory a 1 MiB file system of this child's own: a
// tmpfs in a private mount namespace, which goes away with the child.
bool enter_small_file_system() {
    // The steps depend on their order: the mounts must be made private before tmpfs is mounted, or
    // the new mount could propagate out of this namespace. The first failure stops the chain.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mkdir("small", 0755) == 0 && ::mount("tmpfs", "small", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0 &&
           ::chdir("small") == 0;
}

void fill_file_system() {
    static char block[65536];
    const int fd = ::open("filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // Writes until the file system refuses; a short write still counts as progress, and the next
    // one then fails.
    while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
    }
    ::close(fd);
}

// Copies the report to the test's directory (below the mount, where
// run_in_child reads it) and answers 0, or kTemporaryFileLeft.
int hand_report_out() {
    {
        // The inner scope closes both streams before the directory is scanned. Without a report
        // the copy is created empty, which the parent's checks reject.
        std::ifstream in("psx_last_run_report.json", std::ios::binary);
        std::ofstream out("../psx_last_run_report.json", std::ios::binary);
        if (in) out << in.rdbuf();
    }
    int status = 0;
    if (DIR* d = ::opendir(".")) {
        while (const dirent* e = ::readdir(d))
            if (psx_file_is_temp_name(e->d_name)) status = kTemporaryFileLeft;
        ::closedir(d);
    }
    return status;
}

// A report that finds the file system full leaves the earlier one whole,
// and no temporary file, whether a dump or a crash signal writes it.
TEST(CrashReport, FullFileSystemKeepsTheEarlierReport) {
    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "crash signal" : "dump");
        ChildResult r = run_in_child([by_signal] {
            if (!enter_small_file_system()) _exit(kNoSmallFileSystem);
            psx_diag_attach();
            psx_crash_trace_install_handlers();
            psx_crash_trace_dump("earlier");
            fill_file_system();
            if (!by_signal) {
                psx_crash_trace_dump("later");
            } else if (const pid_t crashing = fork(); crashing == 0) {
                // A grandchild does the crashing, so this child survives to copy the report out of
                // the mount that vanishes with it.
                std::abort();
            } else {
                int status = 0;
                waitpid(crashing, &status, 0);
                if (!WIFSIGNALED(status)) _exit(4);
            }
            _exit(hand_report_out());
        });
        if (r.exited(kNoSmallFileSystem)) GTEST_SKIP() << "cannot mount a small file system here (needs CAP_SYS_ADMIN)";
        EXPECT_TRUE(r.exited(0)) << r.status << " (3: a temporary file was left, 4: no crash)";
        EXPECT_TRUE(has(r.report, "\"reason\": \"earlier\"")) << r.report;
        ASSERT_GE(r.report.size(), 5u);
        EXPECT_EQ(r.report.substr(r.report.size() - 5), "]}\n}\n") << "the whole report";
    }
}

TEST(CrashReport, UtcTimestamp) {
    // Twenty characters and the terminator.
    char out[21];
    psx_diag::crash_format_utc(0, out);
    EXPECT_STREQ(out, "1970-01-01T00:00:00Z");
    // 3723 seconds are 1 h, 2 min and 3 s, added to midnight of a leap day in a century year.
    psx_diag::crash_format_utc(951782400 + 3723, out);  // 2000-02-29 01:02:03
    EXPECT_STREQ(out, "2000-02-29T01:02:03Z");
    psx_diag::crash_format_utc(1798761599, out);
    EXPECT_STREQ(out, "2026-12-31T23:59:59Z");
}

}  // namespace
