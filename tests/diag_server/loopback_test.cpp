// The debug server over loopback: a server started in this process on a
// free port, a thread standing in for the emulation thread that polls it,
// and clients that connect, send one line and read until the server closes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "../support/own_process.h"
#include "../tools/loopback_client.h"
#include "diag/debug_server.h"
#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu_events.h"
#include "runtime/input/sio_diag.h"
#include "runtime/input/sio_internal_cpp.h"

namespace {

using loopback::connect_to;
using loopback::free_port;

// Reads until the server closes; *end gets how the reading ended: 0 for a
// clean close, else the errno (EAGAIN when the receive timed out).
std::string read_all(int fd, int* end = nullptr) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (end) *end = n == 0 ? 0 : errno;
            break;
        }
        out.append(buf, (size_t)n);
    }
    return out;
}

// Sends the bytes as they are and returns everything the server answers
// within the receive timeout.
std::string request(int port, const std::string& bytes, int recv_timeout_s = 20) {
    int fd = connect_to(port, recv_timeout_s);
    if (fd < 0) return "<no connection>";
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string reply = read_all(fd);
    close(fd);
    return reply;
}

nlohmann::json parsed(const std::string& reply) { return nlohmann::json::parse(reply, nullptr, false); }

// Before any start, which only a process of the test's own shows.
TEST(DebugServerStatus, BeforeAnyStartAndOnBindFailure) {
    const auto body = [] {
        debug_server_get_status(nullptr, nullptr, nullptr);
        int listening = -1, port = -1, err = -1;
        debug_server_get_status(&listening, &port, &err);
        EXPECT_EQ(listening, 0);
        EXPECT_EQ(port, 4370);
        EXPECT_EQ(err, 0);
        debug_server_poll();  // inert before a start

        // A port someone else holds: no server, the error kept.
        int holder = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        listen(holder, 1);
        socklen_t len = sizeof a;
        getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
        debug_server_init(ntohs(a.sin_port));
        debug_server_get_status(&listening, &port, &err);
        EXPECT_EQ(listening, 0);
        EXPECT_EQ(port, ntohs(a.sin_port));
        EXPECT_EQ(err, EADDRINUSE);
        close(holder);
    };
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(exit_with_checks(body), ::testing::ExitedWithCode(0), "");
}

class LoopbackServer : public ::testing::Test {
protected:
    int port = 0;
    std::atomic<bool> polling{true};
    std::atomic<bool> stop{false};
    std::atomic<bool> emu_done{false};
    std::thread emu;

    void SetUp() override {
        port = free_port();
        debug_server_init(port);
        int listening = 0, got_port = 0, err = -1;
        debug_server_get_status(&listening, &got_port, &err);
        ASSERT_EQ(listening, 1);
        ASSERT_EQ(got_port, port);
        ASSERT_EQ(err, 0);
        emu = std::thread([this] {
            while (!stop) {
                if (polling) debug_server_poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            emu_done = true;
        });
    }
    void TearDown() override {
        stop = true;
        // A command that never ends keeps the emulation thread: report it
        // instead of hanging here.
        for (int i = 0; i < 1000 && !emu_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (emu_done) {
            emu.join();
        } else {
            ADD_FAILURE() << "the emulation thread is stuck in a command";
            emu.detach();
        }
        debug_server_shutdown();
        debug_server_set_reply_wait_ms(30000);
        debug_server_set_request_deadline_ms(10000);
    }
};

TEST_F(LoopbackServer, QuotedPingIsAnsweredByTheIoThread) {
    polling = false;  // the emulation thread is stopped
    EXPECT_EQ(request(port, "{\"cmd\":\"ping\"}\n"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    EXPECT_EQ(request(port, "{\"id\":12,\"cmd\":\"ping\"}\r\n"),
              "{\"id\":12,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
}

TEST_F(LoopbackServer, BareLinesRunThroughTheTable) {
    nlohmann::json j = parsed(request(port, "ping\n"));
    EXPECT_EQ(j["id"], 0);
    EXPECT_TRUE(j.contains("dispatch_miss_total")) << j.dump();
    // "ping" inside a value is no ping: the line goes to its command.
    j = parsed(request(port, "{\"id\":3,\"cmd\":\"no_such\",\"note\":\"ping\"}\n"));
    EXPECT_EQ(j["error"], "unknown command");
    EXPECT_EQ(j["id"], 3);
    j = parsed(request(port, "{\"id\":\"0x1F\",\"cmd\":\"x\"}\n"));
    EXPECT_EQ(j["id"], 31);
}

TEST_F(LoopbackServer, EmptyLineGetsNoReply) { EXPECT_EQ(request(port, "\n"), ""); }

TEST_F(LoopbackServer, LongLineIsCutAt8191Characters) {
    // The object closes exactly at character 8,191; what follows is never
    // run. The line never ends, so the reply comes once its time is up.
    debug_server_set_request_deadline_ms(1000);
    std::string head = "{\"id\":9,\"cmd\":\"no_such\",\"pad\":\"";
    std::string line = head + std::string(8191 - head.size() - 2, 'a') + "\"}";
    ASSERT_EQ(line.size(), 8191u);
    std::string bytes = line + std::string(10000 - line.size(), 'z');
    EXPECT_EQ(request(port, bytes), "{\"id\":9,\"ok\":false,\"error\":\"unknown command\"}\n");
}

TEST_F(LoopbackServer, BusyReplyCarriesTheIdAndALateReplyReachesNobody) {
    debug_server_set_reply_wait_ms(300);
    polling = false;
    EXPECT_EQ(request(port, "{\"id\":3,\"cmd\":\"ping_late\"}\n"),
              "{\"id\":3,\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    // The next client gets the answer to its own request, not the one the
    // first client gave up on.
    std::future<std::string> next =
        std::async(std::launch::async, [this] { return request(port, "{\"id\":4,\"cmd\":ping}\n"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    polling = true;
    nlohmann::json j = parsed(next.get());
    EXPECT_EQ(j["id"], 4);
    EXPECT_EQ(j["ok"], true);
}

TEST_F(LoopbackServer, SecondClientWaitsItsTurn) {
    polling = false;
    std::future<std::string> a =
        std::async(std::launch::async, [this] { return request(port, "{\"id\":1,\"cmd\":ping}\n"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::future<std::string> b =
        std::async(std::launch::async, [this] { return request(port, "{\"id\":2,\"cmd\":ping}\n"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(b.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    polling = true;
    EXPECT_EQ(parsed(a.get())["id"], 1);
    EXPECT_EQ(parsed(b.get())["id"], 2);
}

// The 8,191 characters of a request that is cut there: an unknown command
// whose object closes exactly at the cut.
std::string line_of_the_limit(int id) {
    const std::string head = "{\"id\":" + std::to_string(id) + ",\"cmd\":\"no_such\",\"pad\":\"";
    return head + std::string(8191 - head.size() - 2, 'a') + "\"}";
}

TEST_F(LoopbackServer, ALongLineIsAnsweredOnceItsRestIsRead) {
    const int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    const std::string first = line_of_the_limit(9) + std::string(800, 'z');
    ASSERT_EQ(send(fd, first.data(), first.size(), MSG_NOSIGNAL), (ssize_t)first.size());
    // The line has not ended: no reply yet, and the connection stays open.
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 300), 0) << "the server answered or closed before the line ended";
    const std::string rest = std::string(20000, 'z') + "\n";
    EXPECT_EQ(send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), (ssize_t)rest.size()) << std::strerror(errno);
    int end = -1;
    EXPECT_EQ(read_all(fd, &end), "{\"id\":9,\"ok\":false,\"error\":\"unknown command\"}\n");
    EXPECT_EQ(end, 0) << "the connection ended with " << std::strerror(end);
    close(fd);
}

TEST_F(LoopbackServer, RangeQueriesEndingAtTheLargestIntAnswer) {
    debug_server_set_reply_wait_ms(20000);
    const std::string range = ",\"start\":2147483600,\"end\":2147483647}\n";
    nlohmann::json j = parsed(request(port, "{\"id\":7,\"cmd\":\"frame_range\"" + range));
    ASSERT_EQ(j["ok"], true) << j.dump();
    ASSERT_EQ(j["frames"].size(), 48u);
    EXPECT_EQ(j["frames"][47], nlohmann::json::parse(R"({"frame":2147483647,"available":false})"));
    j = parsed(request(port, "{\"id\":8,\"cmd\":\"frame_timeseries\"" + range));
    ASSERT_EQ(j["ok"], true) << j.dump();
    ASSERT_EQ(j["ts"].size(), 48u);
    EXPECT_TRUE(j["ts"][47].is_null());
    // The emulation thread is free for the next command.
    EXPECT_EQ(parsed(request(port, "{\"id\":9,\"cmd\":ping}\n"))["id"], 9);
}

TEST_F(LoopbackServer, AnIdleClientHoldsUpNobody) {
    const int idle = connect_to(port);  // sends nothing
    const int trickle = connect_to(port);
    ASSERT_GE(idle, 0);
    ASSERT_GE(trickle, 0);
    ASSERT_EQ(send(trickle, "{", 1, MSG_NOSIGNAL), 1);  // and no more
    // A ping the IO side answers, within a second.
    EXPECT_EQ(request(port, "{\"id\":5,\"cmd\":\"ping\"}\n", 1),
              "{\"id\":5,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    // A command the emulation thread runs.
    nlohmann::json j = parsed(request(port, "{\"id\":6,\"cmd\":ping}\n", 5));
    EXPECT_EQ(j["id"], 6) << j.dump();
    EXPECT_TRUE(j.contains("dispatch_miss_total")) << j.dump();
    close(idle);
    close(trickle);
}

TEST_F(LoopbackServer, SlowRequestsAreClosedAtTheirDeadline) {
    debug_server_set_request_deadline_ms(300);
    // Nothing at all: closed without a reply.
    const int silent = connect_to(port, 5);
    ASSERT_GE(silent, 0);
    int end = -1;
    EXPECT_EQ(read_all(silent, &end), "");
    EXPECT_EQ(end, 0) << "not closed: " << std::strerror(end);
    close(silent);

    // A byte every 50 ms: the deadline runs from the first byte, not from the
    // last one, so the connection is closed long before the 100 bytes are sent.
    const int slow = connect_to(port, 5);
    ASSERT_GE(slow, 0);
    std::atomic<int> sent{0};
    std::thread writer([&] {
        for (int i = 0; i < 100; ++i) {
            if (send(slow, "x", 1, MSG_NOSIGNAL) != 1) return;
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    end = -1;
    const std::string got = read_all(slow, &end);
    const int sent_when_closed = sent.load();
    writer.join();
    close(slow);
    EXPECT_EQ(got, "");
    // Closed by the server (a byte it had not read yet turns the close into a reset).
    EXPECT_TRUE(end == 0 || end == ECONNRESET) << "not closed: " << std::strerror(end);
    EXPECT_LT(sent_when_closed, 100);

    // The server still serves.
    EXPECT_EQ(parsed(request(port, "{\"id\":2,\"cmd\":\"ping\"}\n"))["id"], 2);
}

// The SPU's event ring and the audio rings are read only through the
// server: its start arms them, and an event recorded then is listed.
TEST_F(LoopbackServer, TheStartArmsTheSoundRecorders) {
    EXPECT_EQ(audio_trace_armed(), 1);
    ASSERT_EQ(spu_event_armed(), 1);
    spu_event_record(SPU_EV_KEYON, 5, 0x1000, 0x2000, 0, 0);  // before the request is sent
    const nlohmann::json j = parsed(request(port, "{\"cmd\":\"spu_events\",\"count\":1}\n"));
    ASSERT_EQ(j["count"], 1) << j.dump();
    EXPECT_EQ(j["events"][0]["kind"], "KEYON");
    EXPECT_EQ(j["events"][0]["v"], 5);
}

// A dump that stops at its text cap: the entries end with the first one
// that took the text past `cap`, and "emitted" counts the entries sent.
void expect_stopped_at_cap(const std::string& reply, const char* array, size_t cap) {
    const nlohmann::json j = parsed(reply);
    ASSERT_EQ(j["ok"], true) << reply.substr(0, 200);
    const size_t entries = j[array].size();
    EXPECT_EQ(j["emitted"], entries);
    EXPECT_LT(entries, j["count"].get<size_t>()) << "the records did not reach the cap";
    const size_t end = reply.find("],\"emitted\":");  // text length after the last entry
    const size_t last = reply.rfind("{\"seq\":", end);  // the last entry, after its comma
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(last - 1, cap) << "an entry was added past the cap";
    EXPECT_GT(end, cap) << "entries stopped before the cap";
}

// A word the parity trace reads: the watched word is *ctx, everything else
// (the current-thread pointer among them) 0.
constexpr u32 kParityWatched = 0x80001000u;
u32 parity_word(void* ctx, u32 address) { return address == kParityWatched ? *static_cast<u32*>(ctx) : 0; }

// Over a full parity ring (records of about 550 bytes: some 72 MB of text) a
// dump stops at its cap, plain and with runs of three folded into one entry.
TEST_F(LoopbackServer, ParityDumpStopsAtItsTextCap) {
    parity_trace_reset();
    parity_trace_config(0, 0, 136, 0, &kParityWatched, 1);
    parity_trace_arm(1);
    for (u32 i = 0; i < PARITY_TRACE_RING; ++i) {
        u32 value = i / 3;
        parity_trace_record(0, 0x80010000u + i, 0, 0, 0, parity_word, &value);
    }
    parity_trace_arm(0);

    const std::string plain = request(port, "{\"id\":5,\"cmd\":\"parity_dump\"}\n");
    expect_stopped_at_cap(plain, "entries", 12580864);
    const nlohmann::json p = parsed(plain);
    EXPECT_EQ(p["count"], PARITY_TRACE_RING);
    EXPECT_EQ(p["entries"][1]["reps"], 1);
    EXPECT_EQ(p["entries"][1]["seq"], 1);

    const std::string folded = request(port, "{\"id\":6,\"cmd\":\"parity_dump\",\"transitions\":1}\n");
    expect_stopped_at_cap(folded, "entries", 12580864);
    const nlohmann::json t = parsed(folded);
    EXPECT_EQ(t["entries"][1]["reps"], 3);
    EXPECT_EQ(t["entries"][1]["seq"], 5);  // a run is sent as its last record
    EXPECT_EQ(t["entries"][1]["w"][0], "0x00000001");
    parity_trace_reset();
}

TEST_F(LoopbackServer, DevtraceDumpStopsAtItsTextCap) {
    device_trace_reset();
    device_trace_arm(1);
    for (u32 i = 0; i < DEVICE_TRACE_RING; ++i) device_trace_note((i32)(i % 11), (i32)i);
    device_trace_arm(0);
    const std::string reply = request(port, "{\"id\":7,\"cmd\":\"devtrace_dump\",\"count\":1048576}\n");
    expect_stopped_at_cap(reply, "events", 12582656);
    device_trace_reset();
}

// A reply that would pass 64 MiB (a full serial-port byte trace is some
// 250 MB of text) is answered by the error, not by a closed connection; the
// server answers the next request as usual.
TEST_F(LoopbackServer, AReplyPast64MiBIsAnsweredByAnError) {
    for (u32 i = 0; i < SIO_BYTE_TRACE_ENTRIES; ++i) sio::trace_byte((u8)i, 0, 0, false);
    EXPECT_EQ(request(port, "{\"id\":8,\"cmd\":\"sio_trace\",\"count\":1048576}\n"),
              "{\"id\":8,\"ok\":false,\"error\":\"reply too large\"}\n");
    const nlohmann::json j = parsed(request(port, "{\"id\":9,\"cmd\":\"sio_trace\",\"count\":2}\n"));
    EXPECT_EQ(j["id"], 9);
    EXPECT_EQ(j["entries"].size(), 2u);
}

TEST(DebugServerFatalHalt, KeepsAnsweringAfterTheHalt) {
    char tmpl[] = "/tmp/psx_dbg_halt_XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const int port = free_port();
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(98);
        psx_diag_attach();
        debug_server_init(port);
        psx_fatal_halt("halted for the test");
    }
    std::string reply;
    for (int i = 0; i < 200 && (reply.empty() || reply == "<no connection>"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reply = request(port, "ping\n");
    }
    nlohmann::json j = parsed(reply);
    EXPECT_EQ(j["ok"], true) << reply;
    EXPECT_TRUE(j.contains("frame")) << reply;  // served by the halted emulation thread
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);  // still alive
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
