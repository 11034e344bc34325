// The GPU and widescreen replies of a debug server started in this process,
// read by a client over loopback after guest code drew through the GPU:
// every member shows the engine's own record, and the packet ring the start
// armed holds the packets that ran.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../runtime/interp/interp_test_util.h"
#include "../tools/loopback_client.h"
#include "diag/debug_server.h"
#include "present/host_present.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/run_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_debug_gate.h"
#include "runtime/gpu/ws_diag.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/ws_state_cpp.h"

namespace {

using json = nlohmann::ordered_json;
using namespace itest;

constexpr u32 kCode = 0x800A0000u;      // dirty RAM: the interpreter runs it
constexpr u32 kPackets = 0x00100000u;   // the packets the guest sends by DMA
constexpr u32 kAnchor = 0x80110000u;    // the HUD anchor word the tags read
constexpr int kRects = 4;               // flat rectangles, 3 words each
constexpr u32 kTaggedRect = kPackets + 12;  // the second one carries a HUD tag

using loopback::free_port;
using loopback::request;

// Guest code: one store of value at addr, through t0 and t1.
void store(std::vector<u32>& code, u32 addr, u32 value) {
    code.insert(code.end(), {lui(t0, addr >> 16), ori(t0, t0, addr & 0xFFFF), lui(t1, value >> 16),
                             ori(t1, t1, value & 0xFFFF), sw(t1, t0, 0)});
}

// Programs the display (320 x 240, shown from VRAM 0,0) and a drawing area
// over it, then sends the rectangles from RAM through DMA channel 2.
std::vector<u32> drawing_program() {
    std::vector<u32> c;
    const u32 gp0 = 0x1F801810u, gp1 = 0x1F801814u;
    store(c, gp1, 0x08000001u);  // 320 x 240
    store(c, gp1, 0x03000000u);  // display on
    store(c, gp1, 0x05000000u);  // display start 0,0
    store(c, gp1, 0x04000002u);  // DMA: CPU to GP0
    store(c, gp0, 0xE3000000u);
    store(c, gp0, 0xE4000000u | 319u | (239u << 10));
    store(c, gp0, 0xE5000000u);
    store(c, 0x1F8010F0u, 0x07654B21u);  // channel 2 enabled
    store(c, 0x1F8010A0u, kPackets);
    store(c, 0x1F8010A4u, 3u * kRects);
    store(c, 0x1F8010A8u, 0x01000001u);  // start, from RAM, all at once
    c.insert(c.end(), {jr(zero), NOP});
    return c;
}

void place_rectangles() {
    for (int i = 0; i < kRects; ++i) {
        const u32 at = kPackets + 12u * (u32)i;
        poke(at, 0x600000F8u);                          // red flat rectangle
        poke(at + 4, (20u << 16) | (u32)(30 + 40 * i));  // y 20, x
        poke(at + 8, (10u << 16) | 16u);                // 16 x 10
    }
}

class GpuReplies : public ::testing::Test {
protected:
    CPUState cpu{};
    int port = 0;
    int stretch_on = 0, phase_mode = 0;  // the program's settings, put back at the end

    void SetUp() override {
        stretch_on = g_ws_bd_stretch_on;
        phase_mode = g_ws_bd_phase_mode;
        psx_machine_attach_devices();
        psx_diag_attach();
        psx_present_attach();  // the presenter's commands (backdrop stretch, debug gate)
        psx_diag_reset_for_test();
        gpu_diag_reset_for_test();
        gr_set_backend_ops(nullptr);
        gr_set_scale(1);
        gpu_init();
        psxws::reset_all();
        reset_cpu(&cpu);
        memory_bind_cpu_slots(&cpu);
        psx_cycles_reset_for_boot();
        g_psx_dispatch_depth = 0;
        cpu.gpr[sp] = 0x801FFF00u;
        std::memset(ram(), 0, PSX_RAM_SIZE);
        s_frame_count = 500;
        port = free_port();
    }
    void TearDown() override {
        debug_server_shutdown();
        debug_server_set_cpu(nullptr);
        g_dbg_mode = 0;
        g_ws_bd_stretch_on = stretch_on;
        g_ws_bd_phase_mode = phase_mode;
        gpu_ws_set_margin_override(-1);
        psxws::reset_all();
        gr_wide_configure(0, 0);
        psx_diag_reset_for_test();
        gpu_diag_reset_for_test();
    }

    // A request over loopback while this thread, the emulation thread,
    // polls the server.
    json ask(const std::string& line) {
        std::future<std::string> reply = std::async(std::launch::async, [&] { return request(port, line); });
        while (reply.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) debug_server_poll();
        return json::parse(reply.get(), nullptr, false);
    }

    // The guest draws its frame; the HUD tag is what the game's hook sets on
    // the second rectangle; the frame ends with the gate's snapshot, as the
    // OpenGL presenter takes it once per presented frame.
    void run_frame() {
        place_rectangles();
        load_program(kCode, drawing_program());
        poke(kAnchor, 0x00000028u);
        cpu.gpr[a0] = kTaggedRect;
        psx_ws_sprite_tag(&cpu);
        ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
        psx_ws_dbg_gate_frame_snapshot();
    }
};

// Each member of gpu_state's "ws" against the engine's record.
void expect_ws_is_the_record(const json& ws) {
    GpuWsDebugInfo d;
    gpu_ws_get_debug(&d);
    const json want = json::parse(R"({"configured":)" + std::to_string(d.configured) +
                                  R"(,"active":)" + std::to_string(d.active) +
                                  R"(,"game_mode":)" + std::to_string(d.game_mode) +
                                  R"(,"present_native_43":)" + std::to_string(d.present_native_43) +
                                  R"(,"x_margin":)" + std::to_string(d.x_margin) +
                                  R"(,"activation_margin":)" + std::to_string(d.activation_margin) +
                                  R"(,"squash":[)" + std::to_string(d.xnum) + "," + std::to_string(d.xden) +
                                  R"(],"mode":)" + std::to_string(d.mode) +
                                  R"(,"nw_extra":)" + std::to_string(d.nw_extra) +
                                  R"(,"cur_frame":)" + std::to_string(d.cur_frame) +
                                  R"(,"last_tag_frame":)" + std::to_string((u32)d.last_tag_frame) +
                                  R"(,"last_3d_frame":)" + std::to_string((u32)d.last_3d_frame) +
                                  R"(,"gte_verts":)" + std::to_string((u32)d.gte_verts) +
                                  R"(,"last_world3d_frame":)" + std::to_string((u32)d.sustained_world3d_frame) +
                                  R"(,"ovh_prims":)" + std::to_string((u32)d.ovh_prims) +
                                  R"(,"last_ovh_frame":)" + std::to_string((u32)d.sustained_ovh_frame) +
                                  R"(,"auto_ui":{"configured":)" + std::to_string(d.auto_ui) +
                                  R"(,"dense":)" + std::to_string(d.auto_ui_dense) +
                                  R"(,"ot_rank":)" + std::to_string((u32)d.auto_ui_rank) +
                                  R"(,"candidates":)" + std::to_string(d.auto_ui_candidates) +
                                  R"(,"transforms":)" + std::to_string(d.auto_ui_transforms) +
                                  R"(},"aspect_cone":{"calls":)" + std::to_string(d.cone[0]) +
                                  R"(,"identity_43":)" + std::to_string(d.cone[1]) +
                                  R"(,"vanilla_keep":)" + std::to_string(d.cone[2]) +
                                  R"(,"visible_keep":)" + std::to_string(d.cone[3]) +
                                  R"(,"guard_keep":)" + std::to_string(d.cone[4]) +
                                  R"(,"hysteresis_keep":)" + std::to_string(d.cone[5]) +
                                  R"(,"outside_reject":)" + std::to_string(d.cone[6]) +
                                  R"(,"queue_reject":)" + std::to_string(d.cone[7]) +
                                  R"(,"queue_highwater":[)" + std::to_string(d.cone_queue_hwm[0]) + "," +
                                  std::to_string(d.cone_queue_hwm[1]) + "," + std::to_string(d.cone_queue_hwm[2]) +
                                  R"(]},"terrain_angle":{"calls":)" + std::to_string(d.angle_calls) +
                                  R"(,"identity_43":)" + std::to_string(d.angle_identity) +
                                  R"(,"max_vanilla":)" + std::to_string(d.angle_max) +
                                  R"(,"max_widened":)" + std::to_string(d.angle_max_widened) + "}}");
    EXPECT_EQ(ws, want);
}

std::string hex8(u32 v) {
    char t[12];
    std::snprintf(t, sizeof t, "%08x", v);
    return t;
}

TEST_F(GpuReplies, TheRegisterTracesNeedTheServersStart) {
    const char* const cases[][2] = {
        {R"({"id":1,"cmd":"mmio_dump"})", R"({"id":1,"ok":false,"error":"mmio trace not initialized"})"},
        {R"({"id":2,"cmd":"rtrace_dump","count":5})", R"({"id":2,"ok":false,"error":"rtrace not initialized"})"},
        {R"({"id":3,"cmd":"gp1_dump"})", R"({"id":3,"ok":false,"error":"gp1 trace not initialized"})"},
    };
    for (const auto& c : cases) {
        size_t len = 0;
        const char* r = debug_server_execute(c[0], &len);
        EXPECT_EQ(json::parse(std::string(r, len), nullptr, false), json::parse(c[1])) << c[0];
    }
    debug_server_init(port);
    const json started = ask(R"({"id":4,"cmd":"gp1_dump","count":0})");
    EXPECT_EQ(started, json::parse(R"({"id":4,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"));
}

TEST_F(GpuReplies, WidescreenRepliesShowTheEnginesRecord) {
    // Without the server the packets go unrecorded.
    EXPECT_EQ(gpu_gp0_ring_armed(), 0);
    gpu_write_gp0(0xE1000000u);
    EXPECT_EQ(gpu_gp0_ring_total(), 0u);

    debug_server_init(port);
    int listening = 0;
    debug_server_get_status(&listening, nullptr, nullptr);
    ASSERT_EQ(listening, 1);
    EXPECT_EQ(gpu_gp0_ring_armed(), 1);
    debug_server_set_cpu(&cpu);

    gpu_ws_set_full_2d(1);  // gameplay: not shown as plain 4:3
    // Native wide: the gate on every primitive (which turns backdrop
    // stretching on) sees the rectangles drawn into the wide target.
    gpu_ws_configure(16, 9, kAnchor, 0, 2);
    ASSERT_EQ(ask(R"({"cmd":"ws_dbg_stretch","mode":7})")["mode"], 7);
    run_frame();

    const json wide = ask(R"({"id":1,"cmd":"gpu_state"})");
    ASSERT_EQ(wide["ok"], true) << wide.dump();
    expect_ws_is_the_record(wide["ws"]);
    EXPECT_EQ(wide["ws"]["mode"], 2);
    EXPECT_GT(wide["ws"]["nw_extra"], 0);
    EXPECT_EQ(wide["ws"]["last_tag_frame"], 500);

    const json stretch = ask(R"({"id":3,"cmd":"ws_backdrop_stretch"})");
    ASSERT_EQ(stretch["ok"], true) << stretch.dump();
    EXPECT_EQ(stretch["dbg"]["src_lo"], hex8(g_bdg_src_lo));
    EXPECT_EQ(stretch["dbg"]["src_hi"], hex8(g_bdg_src_hi));
    EXPECT_EQ(stretch["dbg"]["src_lo"], hex8(kPackets));
    EXPECT_EQ(stretch["dbg"]["src_hi"], hex8(kPackets + 12u * (kRects - 1)));

    const json gate = ask(R"({"id":4,"cmd":"ws_dbg_stretch"})");
    EXPECT_EQ(gate["matched"], g_dbg_match_n);
    EXPECT_EQ(gate["matched_tagged"], g_dbg_match_tagged);
    EXPECT_EQ(gate["matched"], kRects);
    EXPECT_EQ(gate["matched_tagged"], 1);

    const json ring = ask(R"({"id":5,"cmd":"gpu_ring_stats"})");
    EXPECT_EQ(ring["total"], gpu_gp0_ring_total());
    EXPECT_EQ(ring["total"], 3 + kRects);  // the draw settings and the rectangles
    EXPECT_EQ(ring["newest_frame"], 500);
    const json dump = ask(R"({"id":6,"cmd":"gpu_frame_dump","frame":500})");
    ASSERT_EQ(dump["count"], ring["total"]);
    EXPECT_EQ(dump["entries"].back()["src"], "0x00100024");  // the last rectangle's address

    // Anamorphic: the squash is configured and active.
    gpu_ws_configure(16, 9, kAnchor, 0, 1);
    s_frame_count = 501;
    run_frame();
    const json squashed = ask(R"({"id":7,"cmd":"gpu_state"})");
    expect_ws_is_the_record(squashed["ws"]);
    EXPECT_EQ(squashed["ws"]["configured"], 1);
    EXPECT_EQ(squashed["ws"]["active"], 1);
    EXPECT_EQ(squashed["ws"]["squash"], json::parse("[3,4]"));
    const json margin = ask(R"({"id":8,"cmd":"ws_margin","value":12})");
    GpuWsDebugInfo d;
    gpu_ws_get_debug(&d);
    EXPECT_EQ(margin, json::parse(R"({"id":8,"ok":true,"override":12,"x_margin":)" + std::to_string(d.x_margin) +
                                  R"(,"activation_margin":)" + std::to_string(d.activation_margin) +
                                  R"(,"active":)" + std::to_string(d.active) + "}"));
    EXPECT_EQ(margin["active"], 1);

    // Widescreen off: the record changes, and the replies with it.
    gpu_ws_configure(4, 3, 0, 0, 0);
    s_frame_count = 502;
    run_frame();
    const json plain = ask(R"({"id":9,"cmd":"gpu_state"})");
    expect_ws_is_the_record(plain["ws"]);
    EXPECT_EQ(plain["ws"]["configured"], 0);
    EXPECT_EQ(plain["ws"]["squash"], json::parse("[1,1]"));
    EXPECT_EQ(plain["ws"]["mode"], 0);
    const json off_margin = ask(R"({"id":10,"cmd":"ws_margin","value":12})");
    EXPECT_EQ(off_margin["x_margin"], 12);  // forced, yet nothing is widened
    EXPECT_EQ(off_margin["active"], 0);
    const json off_gate = ask(R"({"id":11,"cmd":"ws_dbg_stretch"})");
    EXPECT_EQ(off_gate["matched"], g_dbg_match_n);
    EXPECT_EQ(off_gate["matched"], 0);  // no wide target: nothing classified
}

}  // namespace
