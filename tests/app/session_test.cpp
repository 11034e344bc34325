// Session set-up and guest entry, and the normal end a quit signal takes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "app/startup_cpp.h"
#include "app_fixture.h"
#include "app/attach.h"
#include "diag/debug_server.h"
#include "diag/freeze_dump.h"
#include "present/host_present.h"
#include "present/sw_present.h"
#include "runtime/core/memory.h"
#include "state/savestate.h"

namespace {

// Runs a headless session on the spinning ROM in a forked child working in
// dir; optionally sends SIGTERM after a moment. Returns the child's status.
ChildOutcome run_spinning_session(const TempDir& dir, bool send_term,
                                  PsxGeneratedFn reset = fixture_reset_spin, const char* env = nullptr,
                                  const fs::path& disc = {}, void (*before)() = nullptr,
                                  void (*shape)(SessionPlan&) = nullptr) {
    const fs::path rom = dir / "bios/openbios.bin";
    write_file(rom, spinning_rom());
    std::fflush(stdout);
    std::fflush(stderr);
    ChildOutcome out;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path.c_str()) != 0) _exit(98);
        if (!freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr)) _exit(96);
        if (env) putenv(const_cast<char*>(env));
        psx_attach_all();
        psx_crash_trace_install_handlers();
        freeze_heartbeat_start("before-session");  // start-up names the backend again
        static FixtureRegistry reg(spinning_rom(), "FIXTURE", true, reset);
        static BiosFacts facts{reg.list, 1, true};
        SessionPlan plan;
        plan.bios = rom;
        plan.headless = true;
        plan.disc = plan.mounted = disc;
        plan.memcard_dir = dir.path;
        plan.facts = &facts;
        if (shape) shape(plan);
        if (before) before();
        std::exit(run_session(plan));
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
    // Standard output was flushed on the way out.
    const std::string out = read_file(dir / "out.txt");
    EXPECT_NE(out.find("quorvane runtime: loading BIOS from"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvane: headless frontend enabled"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvane runtime: executing from PC=0xBFC00000"), std::string::npos) << out;
    // The guest was entered at the reset vector with a clean record.
    EXPECT_EQ(read_file(dir / "entry.txt"), "sr=00400000 zero=1 ld_which=32 slots=1 vblank=564480 ws=0\n");
    // The exit handlers ran and name the quit; the guest had run frames.
    const std::string report = read_file(dir / "psx_last_run_report.json");
    EXPECT_NE(report.find("\"exit_origin\": \"quit_signal\""), std::string::npos) << report.substr(0, 400);
    unsigned long long frames = 0;
    const size_t at = report.find("\"frame\": ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(std::sscanf(report.c_str() + at, "\"frame\": %llu", &frames), 1);
    EXPECT_GT(frames, 0u);
}

// Rewind asked for in a run without a window says that it needs one.
TEST(Session, HeadlessRewindSaysItNeedsTheWindow) {
    TempDir dir;
    ChildOutcome r = run_spinning_session(dir, true, fixture_reset_spin, "PSX_REWIND=1");
    EXPECT_TRUE(r.exited(0)) << r.status;
    const std::string err = read_file(dir / "err.txt");
    EXPECT_NE(err.find("quorvane: rewind needs the window; this headless run captures nothing\n"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("F8"), std::string::npos) << err;
}

// The guest's normal end: the exit trace, the closing lines, status 0; with
// PSX_EXIT_HALT on, the fatal halt instead.
TEST(Session, GuestEndWritesTheExitTraceAndEndsWithStatusZero) {
    struct Case {
        const char* env;
        int status;
    } cases[] = {{nullptr, 0}, {"PSX_EXIT_HALT=0", 0}, {"PSX_EXIT_HALT=1", 1}};
    for (const Case& c : cases) {
        TempDir dir;
        ChildOutcome r = run_spinning_session(dir, false, fixture_reset_end, c.env);
        EXPECT_TRUE(r.exited(c.status)) << (c.env ? c.env : "(none)") << " status " << r.status;
        const std::string trace = read_file(dir / kExitTraceFile);
        EXPECT_NE(trace.find("\"final_ra\": \"0x80012345\""), std::string::npos) << trace.substr(0, 200);
        const std::string out = read_file(dir / "out.txt");
        const bool completed = out.find("quorvane runtime: execution completed, PC=0x00000000\n") != std::string::npos;
        EXPECT_EQ(completed, c.status == 0) << out;
        if (c.status == 0)
            EXPECT_NE(out.find("quorvane runtime: [slice diag] slice_fired="), std::string::npos) << out;
        // The fatal halt's freeze dump carries the backend start-up named.
        bool dump = false;
        for (const auto& e : fs::directory_iterator(dir.path))
            dump |= e.path().filename().string().rfind("psx_freeze_dump_psx-runtime_", 0) == 0;
        EXPECT_EQ(dump, c.status == 1) << (c.env ? c.env : "(none)");
    }
}

// A PAL disc runs the session at 50 Hz.
TEST(Session, PalDiscSwitchesToPalTiming) {
    TempDir dir;
    write_file(dir / "root/SYSTEM.CNF", "BOOT = cdrom:\\SLES_012.34;1\r\n");
    write_file(dir / "root/SLES_012.34", std::string(4096, '\0'));
    const std::string cmd = std::string("python3 ") + PSX_SOURCE_DIR + "/tools/discbuild/discbuild.py --root " +
                            (dir / "root").string() + " --out " + (dir / "pal.cue").string() + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ChildOutcome r = run_spinning_session(dir, true, fixture_reset_spin, nullptr, dir / "pal.cue");
    EXPECT_TRUE(r.exited(0)) << r.status;
    const std::string out = read_file(dir / "out.txt");
    EXPECT_NE(out.find("quorvane: disc region PAL (serial SLES-01234)\n"), std::string::npos) << out;
    EXPECT_NE(read_file(dir / "entry.txt").find(" vblank=677376 "), std::string::npos);
}

// A display aspect wider than 4:3 (a mod's) engages widescreen before the
// guest starts, and says how it will be drawn.
TEST(Session, WideAspectIsEngagedAtGuestEntry) {
    TempDir dir;
    ChildOutcome r = run_spinning_session(dir, true, fixture_reset_spin, nullptr, {}, [] {
        g_video_aspect_num = 16, g_video_aspect_den = 9;
        g_ws_hud_sprt = 1;
        g_ws_native_wide = 0, g_ws_anchor_addr = 0;  // the GTE squash, whatever an earlier test chose
    });
    EXPECT_TRUE(r.exited(0)) << r.status;
    const std::string out = read_file(dir / "out.txt");
    EXPECT_NE(out.find("quorvane: widescreen 16:9 (GTE X-squash + stretched present + HUD squash; engages at game "
                       "entry)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(read_file(dir / "entry.txt").find(" ws=1\n"), std::string::npos);
}

// The session names the save states by the disc in the drive: slot 1 saved
// on disc 2 and slot 1 saved on disc 1 are two files, and each session reads
// back only its own disc's. (Each child writes or reads its slot on the way
// out, once the session has configured the save states.)
int g_disc_for_child = 0;
void on_disc(SessionPlan& plan) {
    plan.entry_pc = 0x80010000u;
    plan.disc_number = g_disc_for_child;
}
void write_slot_at_exit() {
    std::atexit([] {
        const std::string text = "taken on disc " + std::to_string(g_disc_for_child);
        savestate_write_slot(1, text.data(), text.size());
    });
}
void read_slot_at_exit() {
    std::atexit([] {
        u8* data = nullptr;
        u64 len = 0;
        savestate_read_slot(1, &data, &len);
        write_file(fs::current_path() / "slot1.txt", data ? std::string((const char*)data, (size_t)len) : "(none)");
        std::free(data);
    });
}

TEST(Session, EachDiscOfAGameKeepsItsOwnSaveStates) {
    TempDir dir;
    for (int disc : {2, 1}) {
        g_disc_for_child = disc;
        ChildOutcome r = run_spinning_session(dir, false, fixture_reset_end, nullptr, {}, write_slot_at_exit, on_disc);
        EXPECT_TRUE(r.exited(0)) << disc << " status " << r.status << read_file(dir / "err.txt");
    }
    const fs::path states = fs::exists(dir / "openbios") ? dir / "openbios" : dir / "scph1001";
    EXPECT_EQ(read_file(states / "state_80010000_disc1_slot01.pst"), "taken on disc 1");
    EXPECT_EQ(read_file(states / "state_80010000_disc2_slot01.pst"), "taken on disc 2");
    for (int disc : {1, 2}) {
        g_disc_for_child = disc;
        ChildOutcome r = run_spinning_session(dir, false, fixture_reset_end, nullptr, {}, read_slot_at_exit, on_disc);
        EXPECT_TRUE(r.exited(0)) << disc << " status " << r.status << read_file(dir / "err.txt");
        EXPECT_EQ(read_file(dir / "slot1.txt"), "taken on disc " + std::to_string(disc));
    }
}

TEST(Session, ExitTraceLayout) {
    TempDir dir;
    CPUState cpu{};
    cpu.pc = 0x80010000u;
    cpu.gpr[31] = 0x80020000u;
    cpu.gpr[29] = 0x801FFF02u;  // rounded down to a word
    cpu.read_word = [](u32 addr) { return addr ^ 0xFFFFFFFFu; };
    const fs::path file = dir / "trace.json";
    ASSERT_TRUE(write_exit_trace(cpu, file.c_str()));
    const std::string t = read_file(file);
    EXPECT_EQ(t.rfind("{\n  \"final_pc\": \"0x80010000\",\n  \"final_ra\": \"0x80020000\",\n  \"final_sp\": "
                      "\"0x801FFF02\",\n",
                      0),
              0u)
        << t;
    EXPECT_NE(t.find("  \"tail\": [\n  ],\n  \"stack\": [\n    {\"addr\":\"0x801FFEC0\",\"val\":\"0x7FE0013F\"},\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("    {\"addr\":\"0x801FFF5C\",\"val\":\"0x7FE000A3\"}\n  ]\n}\n"), std::string::npos) << t;
    size_t entries = 0;
    for (size_t p = t.find("{\"addr\""); p != std::string::npos; p = t.find("{\"addr\"", p + 1)) ++entries;
    EXPECT_EQ(entries, 40u);
    // A file that cannot be created is skipped.
    EXPECT_FALSE(write_exit_trace(cpu, (dir / "no/such/dir/trace.json").c_str()));
}

}  // namespace
