/*
 * Checks what the freeze dump code leaves on disk when a process halts, aborts or asks for a dump,
 * and the policy that decides when a dump is due. Tests that need a dump run their body in a
 * forked child, because such a body may kill its process; the parent waits, then inspects the
 * files left in a scratch directory. The writer and policy tests run in the test process and check
 * return values, stream contents and counters directly.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "diag/debug_server.h"
#include "diag/freeze_dump.h"

namespace {

namespace fs = std::filesystem;

// Runs body in a child inside a fresh directory and returns the freeze dumps
// it left (name and text).
template <class Body>
std::vector<std::pair<std::string, std::string>> dumps_of(Body body, int* status = nullptr) {
    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/psx_freeze_test_XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    // fork copies unflushed stdio buffers, so pending text could be printed twice if the child
    // flushed its copy.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        // Dump names carry no directory, so the working directory decides where they land. Exit
        // code 98 means chdir failed and 97 that the body returned; _exit keeps the child from
        // running the test runner's own shutdown.
        if (chdir(dir.c_str()) != 0) _exit(98);
        body();
        _exit(97);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    if (status) *status = st;
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("psx_freeze_dump_", 0) != 0) continue;
        std::ifstream in(e.path());
        std::stringstream ss;
        ss << in.rdbuf();
        out.emplace_back(name, ss.str());
    }
    fs::remove_all(dir);
    return out;
}

TEST(FreezeDump, FatalHaltWritesOneParseableDump) {
    int status = 0;
    auto dumps = dumps_of(
        [] {
            psx_diag_attach();
            psx_crash_trace_install_handlers();
            static CPUState cpu{};
            cpu.pc = 0x80012340;
            cpu.gpr[31] = 0x80010010;
            // 0x401 sets bits 0 and 10, which must come back below as iec 1 and im2 1.
            cpu.cop0[PSX_COP0_SR] = 0x401;
            debug_server_set_cpu(&cpu);
            freeze_heartbeat_start("unit-backend");
            freeze_heartbeat_fatal_dump("first");  // a second fatal event writes nothing more
            psx_fatal_halt("second");
        },
        &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    ASSERT_EQ(dumps.size(), 1u);
    const std::string& name = dumps[0].first;
    EXPECT_EQ(name.rfind("psx_freeze_dump_unit-backend_", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 7), "_0.json") << name;  // sequence 0
    // ordered_json keeps the keys in file order, which the checks on the first key and the tail
    // rely on; plain json would sort them. With false as the last argument, bad input gives a
    // discarded value, not an exception.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(dumps[0].second, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << dumps[0].second;
    EXPECT_EQ(j.begin().key(), "backend");
    EXPECT_EQ(j["backend"], "unit-backend");
    EXPECT_EQ(j["wedge_kind"], 4);
    EXPECT_EQ(j["wedge_kind_name"], "fatal");
    EXPECT_EQ(j["caps"]["frames"], 3600);
    EXPECT_EQ(j["cpu"]["pc"], "0x80012340");
    EXPECT_EQ(j["cpu"]["iec"], 1);
    EXPECT_EQ(j["cpu"]["im2"], 1);
    EXPECT_EQ(j["scratchpad"].get<std::string>().size(), 2048u);
    // The window starts 0x20 below ra: 0x80010010 - 0x20 = 0x8000FFF0. Its 64 bytes end at
    // 0x8001002F, so ra sits in the middle.
    EXPECT_EQ(j["ram_peeks"]["ra"]["addr"], "0x8000FFF0");
    EXPECT_EQ(j["ram_peeks"]["ra"]["len"], 64);
    EXPECT_EQ(j["frame_history"], nlohmann::ordered_json::array());
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // Only the closing members are pinned, in order; keys may be added before them.
    const std::vector<std::string> tail = {"heartbeat_ring", "wtrace_all",    "wtrace",      "frame_history",
                                           "sio_pc_trace",   "thread_trace",  "restore_trace", "fn_entry",
                                           "dirty_block",    "main_stack",    "cpu",         "scratchpad",
                                           "ram_peeks"};
    // Without this check a short key list would put the iterator below before begin().
    ASSERT_GE(keys.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(keys.end() - (long)tail.size(), keys.end()), tail);
}

TEST(FreezeDump, CrashSignalWritesTheDumpToo) {
    int status = 0;
    auto dumps = dumps_of(
        [] {
            psx_diag_attach();
            psx_crash_trace_install_handlers();
            std::abort();
        },
        &status);
    // The child must still die of SIGABRT, so writing a dump may not swallow the signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_FALSE(nlohmann::json::parse(dumps[0].second, nullptr, false).is_discarded());
}

TEST(FreezeDump, NamesAndBackend) {
    char small[10];
    // A buffer too small for the whole name gives 0.
    EXPECT_EQ(freeze_dump_format_path(small, sizeof small, "psx-runtime", 1700000000, 0), 0);
    char buf[128];
    ASSERT_EQ(freeze_dump_format_path(buf, sizeof buf, "psx-runtime", 1700000000, 7), 1);
    EXPECT_STREQ(buf, "psx_freeze_dump_psx-runtime_1700000000_7.json");
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, nullptr, 1, 0), 0);

    auto dumps = dumps_of([] {
        // Of these 40 characters the file name keeps the first 31, as the underscore after them in
        // the last check shows.
        freeze_heartbeat_start("0123456789012345678901234567890123456789");
        freeze_heartbeat_start("");  // ignored
        freeze_heartbeat_fatal_dump(nullptr);
        // freeze_heartbeat_fatal_dump returns, so the child has to end itself.
        _exit(0);
    });
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].first.rfind("psx_freeze_dump_0123456789012345678901234567890_", 0), 0u) << dumps[0].first;
}

// The member writers say whether their array reached the file: a null file
// or a device that takes nothing is a failure, a writable file a success.
TEST(FreezeDump, MemberWritersReportAFailedWrite) {
    // The order matters: the first six write an empty array here, and the check on the text read
    // back counts them.
    int (*const writers[])(FILE*, u32) = {
        debug_server_freeze_dump_wtrace_all_json,    debug_server_freeze_dump_wtrace_json,
        debug_server_freeze_dump_sio_pc_json,        debug_server_freeze_dump_thread_trace_json,
        debug_server_freeze_dump_restore_trace_json, debug_server_freeze_dump_fn_entry_json,
        debug_server_freeze_dump_frame_history_json, debug_server_freeze_dump_dirty_block_json,
    };
    // On Linux, every write to /dev/full fails with "no space left".
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // In a buffered stream a short "[]" would stay in memory and the failure could go unseen.
    std::setvbuf(full, nullptr, _IONBF, 0);  // each write reaches the device
    FILE* mem = std::tmpfile();
    ASSERT_NE(mem, nullptr);
    for (auto* write : writers) {
        EXPECT_EQ(write(nullptr, 8), 0);
        EXPECT_EQ(write(full, 8), 0);
        EXPECT_EQ(write(mem, 8), 1);
    }
    std::fclose(full);
    // A stream must be repositioned between writing and reading; this also flushes what was
    // written.
    std::rewind(mem);
    char buf[64] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, mem), nullptr);
    EXPECT_EQ(std::string(buf).rfind("[][][][][][][", 0), 0u) << buf;  // the six traces not kept, then the next
    std::fclose(mem);
}

TEST(FreezeDumpPolicy, EpisodesAndLatches) {
    FreezeDumpPolicy p{};
    EXPECT_EQ(freeze_dump_policy_observe(nullptr, 2, 0), 0);
    // A busy observation opens no episode, as the same kind is granted on the next call.
    EXPECT_EQ(freeze_dump_policy_observe(&p, 2, 1), 0);  // busy
    EXPECT_EQ(freeze_dump_policy_observe(&p, 2, 0), 1);
    EXPECT_EQ(p.pending_kind, 2u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 2, 0), 0);  // same episode
    EXPECT_EQ(freeze_dump_policy_observe(&p, 7, 0), 0);  // not a kind
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(p.dumps_ok, 1u);
    EXPECT_EQ(p.pending_kind, 0u);
    // Nineteen quiet observations (kind 0) leave the episode open and the twentieth closes it.
    for (int i = 0; i < 19; ++i) freeze_dump_policy_observe(&p, 0, 0);
    EXPECT_EQ(p.in_episode, 1u);
    freeze_dump_policy_observe(&p, 0, 0);
    EXPECT_EQ(p.in_episode, 0u);
    // One successful dump latches its kind even across episodes; the refusal is counted in
    // suppressed.
    EXPECT_EQ(freeze_dump_policy_observe(&p, 2, 0), 0);  // latched after its dump
    EXPECT_EQ(p.suppressed, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 1);  // kind 1 in a kind-2 episode goes on
    EXPECT_EQ(p.episode_kind, 1u);
}

TEST(FreezeDumpPolicy, ThreeFailuresGiveAClassUp) {
    FreezeDumpPolicy p{};
    // Since a failure ends the episode, the same kind is granted again at once, with no quiet
    // observations between.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(freeze_dump_policy_observe(&p, 1, 0), 1) << i;
        freeze_dump_policy_record_result(&p, 0);  // a failure ends the episode
    }
    EXPECT_EQ(p.dumps_failed, 3u);
    // latched is indexed by kind; here it took three failures, where a single success is enough.
    EXPECT_EQ(p.latched[1], 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 0);
    // Twenty quiet observations close any episode the refused call opened, so kind 3 starts
    // afresh.
    for (int i = 0; i < 20; ++i) freeze_dump_policy_observe(&p, 0, 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 3, 0), 1);  // other kinds unaffected
    // A null policy must be accepted; the test passes if this call returns.
    freeze_dump_policy_record_result(nullptr, 1);
}

}  // namespace
