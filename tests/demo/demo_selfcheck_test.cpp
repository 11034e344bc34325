// The determinism self-check on the demo, headless: a deterministic machine
// passes its window; an injected fault shows as one cold mismatch in RAM at
// the middle of the span and the window still passes; a write that no replay
// repeats fails the window; a save state asked for while a window records
// ends that window, and the next one opens an interval later.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the demo (with its game configuration) for frames vblanks with the
// given environment; its standard error.
std::string run(int frames, std::vector<std::string> env) {
    // The game's configuration and its entry address: the session sees the game start.
    env.push_back(std::string("DEMO_GAME_TOML=") + GAME_TOML);
    env.push_back("DEMO_ENTRY_FROM_CONFIG=1");
    char tmpl[] = "/tmp/demo_selfcheck_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string err = dir + "/stderr.txt";
    const std::string n = std::to_string(frames);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(err.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(3);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        execl(DEMO_BOOT_NATIVE, DEMO_BOOT_NATIVE, n.c_str(), (char*)nullptr);
        _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream f(err);
    std::stringstream ss;
    ss << f.rdbuf();
    std::system(("rm -rf " + dir).c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ss.str();
    return ss.str();
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

constexpr int kFrames = 1100;  // the first window opens at frame 900

TEST(DemoSelfcheck, ADeterministicMachinePasses) {
    const std::string err = run(kFrames, {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_PRIME=0"});
    EXPECT_NE(err.find("quorvane: selfcheck enabled interval=600 span=32 fault=0 prime=0"), std::string::npos) << err;
    EXPECT_NE(err.find("quorvane: selfcheck win#1 snap boundary="), std::string::npos) << err;
    EXPECT_NE(err.find("quorvane: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32"),
              std::string::npos)
        << err;
    EXPECT_EQ(count(err, "replay#"), 3) << "prime 0: three reloads";
    // Overlay loading is held still for the whole window (the demo has no
    // overlay libraries).
    EXPECT_EQ(count(err, " ovl=0 freeze=1\n"), 3) << err;
    EXPECT_EQ(err.find("DIVERGE"), std::string::npos) << err;
}

TEST(DemoSelfcheck, AnInjectedFaultIsOneColdMismatchAndStillPasses) {
    const std::string err = run(1600, {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_PRIME=0", "PSX_RB_SELFCHECK_FAULT=1",
                                       "PSX_RB_SELFCHECK_SPAN=500"});
    EXPECT_NE(err.find("span=120 fault=1"), std::string::npos) << "a span above 120 is 120\n" << err;
    EXPECT_NE(err.find("quorvane: selfcheck win#1 fault injected idx=60"), std::string::npos) << err;
    EXPECT_NE(err.find("quorvane: selfcheck win#1 COLD idx=60 parts=ram "), std::string::npos) << err;
    EXPECT_NE(err.find("quorvane: selfcheck win#1 PASS warm-resim(#2vs#3) 120/120; cold(#1vs#2) mismatched=1/120"),
              std::string::npos)
        << err;
}

TEST(DemoSelfcheck, AWriteNoReplayRepeatsFails) {
    const std::string err = run(kFrames, {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_PRIME=0",
                                          "DEMO_NONDETERMINISTIC_ADDR=0x80180000"});
    EXPECT_NE(err.find("quorvane: selfcheck win#1 DIVERGE idx="), std::string::npos) << err;
    EXPECT_NE(err.find("quorvane: selfcheck win#1 FAIL warm-resim(#2vs#3) mismatched="), std::string::npos) << err;
}

// The save is asked for at vblank 910, ten frames into the first window's
// recording: the window ends there, the save is taken, and the next window
// opens 120 frames later and runs to its verdict.
TEST(DemoSelfcheck, AUserSaveWhileRecordingAbortsTheWindowAndTheNextOneRuns) {
    const std::string err = run(1250, {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_PRIME=0",
                                       "PSX_RB_SELFCHECK_INTERVAL=120", "DEMO_SAVE_AT=910"});
    const size_t snap = err.find("quorvane: selfcheck win#1 snap boundary=900 ");
    const size_t aborted = err.find("quorvane: selfcheck win#1 aborted (user savestate during record)\n");
    const size_t next = err.find("quorvane: selfcheck win#2 snap boundary=1030 ");
    const size_t pass =
        err.find("quorvane: selfcheck win#2 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32");
    ASSERT_NE(snap, std::string::npos) << err;
    ASSERT_NE(aborted, std::string::npos) << err;
    ASSERT_NE(next, std::string::npos) << err;
    ASSERT_NE(pass, std::string::npos) << err;
    EXPECT_LT(snap, aborted);
    EXPECT_LT(aborted, next);
    EXPECT_LT(next, pass);
    EXPECT_EQ(err.find("win#1 replay#"), std::string::npos) << "the aborted window replays nothing\n" << err;
    EXPECT_EQ(err.find("win#1 PASS"), std::string::npos) << err;
}

}  // namespace
