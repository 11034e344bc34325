// The demo disc running with the debug server in its own process: the
// commands that look at how guest code runs answer with the demo's state
// (registers and threads, dispatch and interpreter statistics, the GPU and
// GTE, a picture of the displayed frame), and the ones whose records this
// build never fills answer their fixed forms.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "demo_debug_client.h"

namespace {

using json = nlohmann::ordered_json;

json ask(int port, const std::string& line) { return json::parse(request(port, line), nullptr, false); }

std::vector<std::string> keys(const json& j) {
    std::vector<std::string> k;
    for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
    return k;
}

std::vector<unsigned char> decode_png(const std::string& path, unsigned* w, unsigned* h) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    img.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    *w = img.width;
    *h = img.height;
    return px;
}

TEST(DemoDebugExec, RunningDemoAnswersTheExecutionCommands) {
    Runner run(DEMO_DEBUG_RUNNER);
    json frame;
    for (int i = 0; i < 600; ++i) {
        frame = ask(run.port, R"({"id":1,"cmd":"frame"})");
        if (frame.is_object() && frame["frame"].get<unsigned long long>() > 30) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(frame.is_object()) << "no reply from the server";

    // Threads: the kernel's context ring as recorded so far.
    const json ctx = ask(run.port, R"({"id":2,"cmd":"thread_ctx_ring","count":8})");
    ASSERT_EQ(keys(ctx), (std::vector<std::string>{"id", "ok", "total", "available", "entries"}));
    EXPECT_EQ(ctx["entries"].size(), std::min<unsigned long long>(8, ctx["total"].get<unsigned long long>()));

    // Dispatch and interpreter statistics: the demo's code has run.
    const json disp = ask(run.port, R"({"id":3,"cmd":"dispatch_stats"})");
    EXPECT_GT(disp["static_hits"].get<unsigned long long>(), 0u) << disp.dump();
    const json dirty = ask(run.port, R"({"id":3,"cmd":"dirty_ram_stats"})");
    EXPECT_EQ(dirty["ok"], true);
    EXPECT_EQ(dirty["dirty_bitmap_words"].size(), 16u);
    const json tail = ask(run.port, R"({"id":3,"cmd":"disp_ring","count":4})");
    EXPECT_EQ(tail["entries"].size(), 4u) << tail.dump();
    const json check = ask(run.port, R"({"id":3,"cmd":"freeze_check"})");
    EXPECT_EQ(check.size(), 2u + 63u + 1u);
    EXPECT_GT(check["frame_count"].get<unsigned long long>(), 30u);
    const json bios = ask(run.port, R"({"id":3,"cmd":"bios_info"})");
    EXPECT_EQ(bios["match"], 1) << bios.dump();

    // GPU and GTE: the demo fills its background and sets up the GTE.
    const json ops = ask(run.port, R"({"id":4,"cmd":"gpu_opcodes"})");
    ASSERT_TRUE(ops["opcodes"].contains("0x02")) << ops.dump();
    EXPECT_GT(ops["opcodes"]["0x02"].get<unsigned>(), 0u);
    const json gte = ask(run.port, R"({"id":4,"cmd":"gte_state"})");
    ASSERT_EQ(gte["gte_ctrl"].size(), 32u);
    bool any_ctrl = false;
    for (const auto& v : gte["gte_ctrl"]) any_ctrl |= v != "0x00000000";
    EXPECT_TRUE(any_ctrl) << gte.dump();

    // A picture of the displayed frame: the demo's 320 x 240 screen, mostly
    // its background colour, with its white text.
    const json shot = ask(run.port, R"({"id":5,"cmd":"screenshot_file","path":"shot.png"})");
    ASSERT_EQ(shot, json::parse(R"({"id":5,"ok":true,"path":"shot.png","width":320,"height":240})"));
    unsigned w = 0, h = 0;
    const std::vector<unsigned char> px = decode_png(run.workdir() + "/shot.png", &w, &h);
    ASSERT_EQ(px.size(), 320u * 240u * 3u);
    std::map<std::tuple<int, int, int>, int> colours;
    for (size_t i = 0; i < px.size(); i += 3) ++colours[{px[i], px[i + 1], px[i + 2]}];
    auto most = colours.begin();
    for (auto it = colours.begin(); it != colours.end(); ++it)
        if (it->second > most->second) most = it;
    EXPECT_GT(most->second, 320 * 240 / 2);
    EXPECT_NEAR(std::get<0>(most->first), 0x08, 8);
    EXPECT_NEAR(std::get<1>(most->first), 0x10, 8);
    EXPECT_NEAR(std::get<2>(most->first), 0x20, 8);
    bool white = false;
    for (const auto& c : colours) white |= std::get<0>(c.first) > 240 && std::get<1>(c.first) > 240 && std::get<2>(c.first) > 240;
    EXPECT_TRUE(white);
    EXPECT_EQ(ask(run.port, R"({"cmd":"screenshot_file","path":"../out.png"})")["ok"], false);

    // The demo runs without an overlay cache: the loader answers inactive and
    // empty; the code provider is the built-in one, which starts nothing.
    const json ovl = ask(run.port, R"({"id":9,"cmd":"overlay_loader_status"})");
    EXPECT_EQ(ovl["active"], 0) << ovl.dump();
    EXPECT_EQ(ovl["registered"], 0);
    EXPECT_FALSE(ovl.contains("checked"));
    EXPECT_EQ(ask(run.port, R"({"id":9,"cmd":"autocompile_run"})"),
              json::parse(R"({"id":9,"ok":true,"started":0,"backend":"gcc"})"));

    // Records this build never fills answer their fixed forms: watchpoints
    // are kept but never evaluated, the frame history is never recorded, and
    // the function entry and exit rings stay empty.
    EXPECT_EQ(ask(run.port, R"({"id":6,"cmd":"watch","addr":"80010000"})"),
              json::parse(R"({"id":6,"ok":true,"slot":0,"addr":"0x80010000"})"));
    const unsigned long long before = ask(run.port, R"({"cmd":"frame"})")["frame"];
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(ask(run.port, R"({"cmd":"frame"})")["frame"].get<unsigned long long>(), before);
    EXPECT_EQ(ask(run.port, R"({"id":6,"cmd":"wtrace_stats"})"),
              json::parse(R"({"id":6,"ok":true,"total":0,"capacity":262144,"oldest_seq":0,"newest_seq":0,"ranges":22})"));
    EXPECT_EQ(ask(run.port, R"({"id":7,"cmd":"history"})"), json::parse(R"({"id":7,"ok":true,"count":0,"oldest":0,"newest":0})"));
    EXPECT_EQ(ask(run.port, R"({"id":7,"cmd":"get_frame","frame":0})")["error"], "frame not in buffer");
    const json fn = ask(run.port, R"({"id":8,"cmd":"fn_stats"})");
    EXPECT_EQ(fn["entry_total"], 0);
    EXPECT_EQ(fn["exit_total"], 0);
    EXPECT_EQ(ask(run.port, R"({"id":8,"cmd":"fn_entry_tail"})"), json::parse(R"({"id":8,"ok":true,"total":0,"entries":[],"emitted":0})"));
}

}  // namespace
