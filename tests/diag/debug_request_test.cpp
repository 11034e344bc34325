// Request fields and the command harness of the debug server.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "diag/debug_request_cpp.h"
#include "../support/debug_exec.h"
#include "diag/debug_server.h"
#include "diag/debug_server_cpp.h"

namespace {

using ordered = nlohmann::ordered_json;

std::string str_field(const char* req, const char* name, size_t size = 64) {
    std::vector<char> out(size, 'x');
    const char* r = json_get_str(req, name, out.data(), size);
    return r ? std::string(r) : std::string("<absent>");
}

std::string run(const std::string& line) { return debug_reply(line); }

std::vector<std::string> keys_of(const std::string& reply) {
    ordered j = ordered::parse(reply);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(DebugRequest, TextFields) {
    struct Case {
        const char* req;
        const char* name;
        std::string want;
    };
    const Case cases[] = {
        {R"({"cmd":"read_ram","addr":2147483648})", "addr", "0x80000000"},  // bare decimal read as hex text
        {R"({"cmd":"read_ram","addr":"2147483648"})", "addr", "2147483648"},  // a quoted value stays
        {R"({"addr":"80010000"})", "addr", "80010000"},
        {R"({"addr":0x80010000})", "addr", "0x80010000"},  // a bare token JSON lacks is its text
        {R"({"addr":00255})", "addr", "0xFF"},             // digits with leading zeros are a number
        {R"({"cmd":ping})", "cmd", "ping"},
        {R"({"v":-5})", "v", "-5"},
        {R"({"v":true})", "v", "true"},
        {R"({"note":"addr","x":1})", "addr", "<absent>"},  // a name inside a value is no key
        {R"({"outer":{"addr":1}})", "addr", "<absent>"},   // nor is a nested key
        {"addr", "addr", "<absent>"},                      // a bare line has no fields
        {R"({"cmd":"x","addr":5)", "addr", "<absent>"},    // nor has a broken object
    };
    for (const Case& c : cases) EXPECT_EQ(str_field(c.req, c.name), c.want) << c.req;
    // Cut to the buffer, always terminated.
    EXPECT_EQ(str_field(R"({"op":"savegame"})", "op", 5), "save");
}

TEST(DebugRequest, IntegerFields) {
    struct Case {
        const char* req;
        int want;
    };
    const Case cases[] = {
        {R"({"n":42})", 42},         {R"({"n":"0x10"})", 16},       {R"({"n":"010"})", 8},
        {R"({"n":-7})", -7},         {R"({"n":"+3"})", 99},         {R"({"n":"abc"})", 99},
        {R"({"n":true})", 99},       {R"({"m":1})", 99},            {R"({"n":4294967295})", -1},
        {R"({"n":1.9})", 1},         {R"({"x":"\"n\":5"})", 99},    {"n", 99},
    };
    for (const Case& c : cases) EXPECT_EQ(json_get_int(c.req, "n", 99), c.want) << c.req;
}

TEST(DebugRequest, PingOnlyAsTheCommand) {
    EXPECT_TRUE(psx_diag::request_is_ping(R"({"cmd":"ping"})"));
    EXPECT_TRUE(psx_diag::request_is_ping(R"({"id":4,"cmd":"ping"})"));
    EXPECT_FALSE(psx_diag::request_is_ping(R"({"cmd":"xlate","sub":"ping"})"));
    EXPECT_FALSE(psx_diag::request_is_ping(R"({"cmd":"frame","note":"\"ping\""})"));
    EXPECT_FALSE(psx_diag::request_is_ping("ping"));  // goes through the table
    EXPECT_FALSE(psx_diag::request_is_ping(R"({"cmd":ping})"));
    EXPECT_TRUE(psx_diag::request_is_malformed(R"({"cmd":"x",)"));
    EXPECT_FALSE(psx_diag::request_is_malformed("get_registers"));
}

TEST(DebugCommands, TableHoldsEveryNameOnce) {
    ASSERT_EQ(psx_diag::debug_command_count(), 298);
    const DebugCommand* t = psx_diag::debug_commands();
    EXPECT_STREQ(t[0].name, "phase_profile");
    EXPECT_STREQ(t[297].name, "overlay_rescan");
    EXPECT_EQ(t[298].name, nullptr);
    std::set<std::string> names;
    std::set<DebugCommandHandler> handlers;
    for (int i = 0; i < 298; ++i) {
        EXPECT_TRUE(names.insert(t[i].name).second) << t[i].name;
        ASSERT_NE(t[i].handler, nullptr) << t[i].name;
    }
    using psx_diag::debug_command_find;
    EXPECT_EQ(debug_command_find("dump_ram"), debug_command_find("read_ram"));
    EXPECT_EQ(debug_command_find("wtrace_add"), debug_command_find("wtrace_arm"));
    EXPECT_EQ(debug_command_find("wtrace_del"), debug_command_find("wtrace_disarm"));
    EXPECT_EQ(debug_command_find("wtrace_clear"), debug_command_find("wtrace_reset"));
    EXPECT_EQ(debug_command_find("Ping"), nullptr);  // case matters
}

TEST(DebugCommands, EnvelopeOfTheServersOwnReplies) {
    struct Case {
        std::string line;
        std::string reply;
    };
    const Case cases[] = {
        {R"({"id":"0x1F","cmd":"x"})", R"({"id":31,"ok":false,"error":"unknown command"})"},
        {R"({"id":5,"cmd":"no_such"})", R"({"id":5,"ok":false,"error":"unknown command"})"},
        {"no_such   \r", R"({"id":0,"ok":false,"error":"unknown command"})"},
        {R"({"id":6,"cmd":"x",)", R"({"id":0,"ok":false,"error":"request is not a valid JSON object"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.line), c.reply + "\n") << c.line;
    EXPECT_EQ(run(""), "");  // an empty line gets no reply
}

TEST(DebugCommands, PingThroughTheTable) {
    for (const std::string line : {std::string("ping"), std::string(R"({"id":9,"cmd":ping})")}) {
        const std::string reply = run(line);
        EXPECT_EQ(keys_of(reply),
                  (std::vector<std::string>{"id", "ok", "frame", "dispatch_miss_total", "dispatch_miss_unique"}))
            << reply;
    }
    EXPECT_EQ(ordered::parse(run(R"({"id":9,"cmd":ping})"))["id"], 9);
}

TEST(DebugCommands, EveryCommandRepliesWithJsonInTheEnvelope) {
    // No command may crash, stay silent or break the envelope, whatever the
    // state of the machine. Commands that write files write them here.
    char tmpl[] = "/tmp/psx_cmd_test_XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const DebugCommand* t = psx_diag::debug_commands();
    for (int i = 0; i < psx_diag::debug_command_count(); ++i) {
        const std::string name = t[i].name;
        if (name == "quit") continue;  // ends the process
        const std::string reply = run(R"({"id":77,"cmd":")" + name + R"("})");
        ASSERT_FALSE(reply.empty()) << name;
        std::string joined;
        for (char c : reply)
            if (c != '\n') joined += c;
        ordered j = ordered::parse(joined, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << name << ": " << reply;
        const std::vector<std::string> keys = keys_of(joined);
        ASSERT_GE(keys.size(), 2u) << name;
        EXPECT_EQ(keys[0], "id") << name;
        EXPECT_EQ(keys[1], "ok") << name;
        EXPECT_EQ(j["id"], 77) << name;
        if (j["ok"] == false) {
            EXPECT_TRUE(j.contains("error") || j.contains("err")) << name;
        }
    }
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
}

// The first piece that does not fit is answered by the too-large error in
// its place, which ends the reply: the pieces before it stay, none after it
// is added, even one that would fit.
TEST(DebugCommands, ReplyPastItsLimitEndsWithTheTooLargeError) {
    static size_t s_kept = 0;
    DebugCommandHandler big = [](int, const char*) {
        const std::string piece(1u << 20, 'a');
        for (int i = 0; i < 70; ++i) debug_server_send_line(piece.c_str());
        s_kept = psx_diag::reply_length() / piece.size();
        debug_server_send_line("tail");
        psx_diag::send_ok(1);
    };
    size_t len = 0;
    const char* text = psx_diag::run_handler(big, 41, "", &len);
    EXPECT_EQ(s_kept, 63u);  // 64 MiB holds 63 pieces of 1 MiB and their newlines
    const std::string error = "{\"id\":41,\"ok\":false,\"error\":\"reply too large\"}\n";
    ASSERT_EQ(len, 63u * ((1u << 20) + 1) + error.size());
    EXPECT_EQ(std::string(text + len - error.size(), error.size()), error);
    EXPECT_EQ(text[len - error.size() - 1], '\n');
    EXPECT_EQ(text[len - error.size() - 2], 'a');

    // A reply line that cannot be built whole gives way to the error too,
    // after the lines before it; the next command's reply is whole again.
    DebugCommandHandler wide = [](int id, const char*) {
        psx_diag::send_ok(id);
        const std::string piece(1u << 20, 'b');
        psx_diag::Reply r(id);
        for (int i = 0; i < 70; ++i) r.w().key("k").string(piece.c_str());
        r.send();
    };
    text = psx_diag::run_handler(wide, 42, "", &len);
    EXPECT_EQ(std::string(text, len), "{\"id\":42,\"ok\":true}\n{\"id\":42,\"ok\":false,\"error\":\"reply too large\"}\n");
    text = psx_diag::run_handler([](int id, const char*) { psx_diag::send_ok(id); }, 43, "", &len);
    EXPECT_EQ(std::string(text, len), "{\"id\":43,\"ok\":true}\n");
}

}  // namespace
