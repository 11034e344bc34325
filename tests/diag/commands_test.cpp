// The debug command families through the handler harness, on a real machine
// (CPU record, bus, GPU, CD-ROM, SPU, serial port) with the diagnostics
// attached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../support/debug_exec.h"
#include "../support/fake_netplay_session.h"
#include "diag/debug_server.h"
#include "diag/frame_recorder.h"
#include "diag/telemetry.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/call_memo.h"
#include "runtime/exec/machine.h"
#include "runtime/exec/vsync_query_hle.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_native_wide.h"
#include "runtime/gpu/ws_sites.h"
#include "state/savestate.h"
#include "state/state_netplay_hooks.h"

namespace {

namespace fs = std::filesystem;
using ordered = nlohmann::ordered_json;


// The reply parsed (its lines joined); discarded when it is not JSON.
ordered J(const std::string& line) { return ordered::parse(debug_reply(line), nullptr, false); }

// Names the members of a reply in the order they stand in its text. That order survives because
// the replies are parsed as ordered_json; plain json would sort them. Comparing the result with a
// list therefore pins the names, their number and their order at once.
std::vector<std::string> keys(const ordered& j) {
    std::vector<std::string> k;
    for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
    return k;
}

// Gives each test a CPU record with known registers, cleared RAM and a fresh temporary directory
// as the working directory. The commands see the record through a pointer to a member of the
// fixture, so TearDown has to take that pointer back before the object goes.
struct Commands : ::testing::Test {
    CPUState cpu{};
    fs::path dir, cwd;
    void SetUp() override {
        psx_machine_attach_devices();
        psx_diag_attach();
        gr_set_backend_ops(nullptr);  // the software renderer
        gpu_init();
        // Tests write a few bytes and read them back through commands, so nothing from an earlier
        // test may be left in RAM.
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        // Each register holds 0x1000 plus its own number, so a value in a reply tells which
        // register it came from: gpr[31] must read 0x0000101F.
        for (int i = 0; i < 32; ++i) cpu.gpr[i] = 0x1000u + (u32)i;
        cpu.pc = 0x80010000;
        debug_server_set_cpu(&cpu);
        char tmpl[] = "/tmp/psx_cmd_test_XXXXXX";
        dir = mkdtemp(tmpl);
        // Read before the switch below, because TearDown needs the directory the process came
        // from.
        cwd = fs::current_path();
        // Commands given a bare file name write relative to this directory, which is why later
        // tests look for dir / "ring.json" and dir / "census.csv".
        fs::current_path(dir);
    }
    void TearDown() override {
        // The record is a member of this fixture and dies with it; the debug server must not keep
        // its address.
        debug_server_set_cpu(nullptr);
        // Leave the temporary directory before deleting it, otherwise the process would stand in a
        // directory that no longer exists and the next current_path() would fail.
        fs::current_path(cwd);
        fs::remove_all(dir);
    }
};

// Commands whose data source this build does not have answer fixed content.
TEST_F(Commands, InertAnswers) {
    // Pairs of a request and its full expected reply. The literals use the delimiter J because
    // some texts contain a closing parenthesis followed by a quote, as in "nothing to resume)",
    // which would end a plain raw string early.
    const char* const cases[][2] = {
        {R"J({"id":1,"cmd":"starv_ring","count":5})J", R"J({"id":1,"ok":true,"total":0,"returned":0,"entries":[]})J"},
        {R"J({"id":1,"cmd":"ce_profile"})J",
         R"J({"id":1,"ok":true,"ce":{"cur_frame":4294967295,"cur_entries":0,"cur_max_kb":0,"trip":{"frame":0,"kb":0,"base":"0x0","dealloc":"0x0","sp":"0x0"},"frames":[]}})J"},
        {R"J({"id":2,"cmd":"chain_trace","count":9})J", R"J({"id":2,"ok":true,"total":0,"available":0,"entries":[]})J"},
        {R"J({"id":2,"cmd":"sio_pc_window","byte_seq":4})J",
         R"J({"id":2,"ok":true,"total":0,"available":0,"byte_seq":4,"entries":[],"emitted":0})J"},
        {R"J({"id":2,"cmd":"sio_ctrl_reg_window"})J", R"J({"id":2,"ok":false,"error":"missing byte_seq"})J"},
        {R"J({"id":2,"cmd":"sio_pc_trace","count":3,"addr_lo":"80000000"})J",
         R"J({"id":2,"ok":true,"total":0,"available":0,"entries":[]})J"},
        {R"J({"id":2,"cmd":"sio_ctrl_reg_trace","count":3})J", R"J({"id":2,"ok":true,"total":0,"available":0,"entries":[]})J"},
        {R"J({"id":2,"cmd":"sio_ctrl_reg_clear"})J", R"J({"id":2,"ok":true})J"},
        {R"J({"id":2,"cmd":"card_trace_dump","addr_hi":"0"})J",
         R"J({"id":2,"ok":true,"total":0,"count":200,"filtered":1,"entries":[]})J"},
        {R"J({"id":2,"cmd":"card_trace_dump","count":-5})J",
         R"J({"id":2,"ok":true,"total":0,"count":-5,"filtered":0,"entries":[]})J"},
        // No server start: the register traces' stores do not exist.
        {R"J({"id":3,"cmd":"mmio_dump"})J", R"J({"id":3,"ok":false,"error":"mmio trace not initialized"})J"},
        {R"J({"id":3,"cmd":"gp1_dump","count":0})J", R"J({"id":3,"ok":false,"error":"gp1 trace not initialized"})J"},
        {R"J({"id":3,"cmd":"rtrace_dump","count":2})J", R"J({"id":3,"ok":false,"error":"rtrace not initialized"})J"},
        {R"J({"id":3,"cmd":"mmio_clear"})J", R"J({"id":3,"ok":true})J"},
        {R"J({"id":3,"cmd":"rtrace_clear"})J", R"J({"id":3,"ok":true})J"},
        {R"J({"id":3,"cmd":"mdec_trace_clear"})J", R"J({"id":3,"ok":true})J"},
        {R"J({"id":3,"cmd":"cd_overwrite"})J",
         R"J({"id":3,"ok":true,"overwrites":0,"first":{"prev_int":0,"new_int":0,"frame":0},"last":{"prev_int":0,"new_int":0,"frame":0}})J"},
        {R"J({"id":3,"cmd":"rtrace_stats"})J",
         R"J({"id":3,"ok":true,"total":0,"capacity":262144,"oldest_seq":0,"newest_seq":0,"ranges":2})J"},
        {R"J({"id":3,"cmd":"mdec_trace","seq_lo":100})J",
         R"J({"id":3,"ok":true,"total":0,"oldest":0,"seq_lo":100,"seq_hi":0,"entries":[],"emitted":0})J"},
        {R"J({"id":4,"cmd":"pause"})J",
         R"J({"id":4,"ok":false,"error":"pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of synthesizing a snapshot"})J"},
        {R"J({"id":4,"cmd":"continue"})J",
         R"J({"id":4,"ok":false,"error":"continue is removed (pause is removed; nothing to resume)"})J"},
        {R"J({"id":4,"cmd":"step"})J",
         R"J({"id":4,"ok":false,"error":"step is removed; query a ring buffer over the window of interest instead of advancing N frames synchronously"})J"},
        {R"J({"id":4,"cmd":"run_to_frame"})J",
         R"J({"id":4,"ok":false,"error":"run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead"})J"},
    };
    // Both sides are compared as parsed ordered_json, so spacing does not matter but the order of
    // the members does. The raw reply is fetched again only when the comparison fails, for the
    // message.
    for (const auto& c : cases) EXPECT_EQ(J(c[0]), ordered::parse(c[1])) << c[0] << "\n" << debug_reply(c[0]);
    // Parsing skips trailing white space, so the newline that ends a reply has to be checked on
    // the raw text.
    EXPECT_EQ(debug_reply(R"J({"id":3,"cmd":"cd_overwrite"})J").back(), '\n');
}

// Pins how numbers are read: a quoted number is hexadecimal and a bare one decimal, for addresses
// and for values alike.
TEST_F(Commands, MemoryReadsAndWrites) {
    u8* ram = memory_get_ram_ptr();
    // Offset 0x10000 of RAM is what the guest sees at 0x80010000, so the reads below must find A0,
    // A1, A2 and so on.
    for (int i = 0; i < 8; ++i) ram[0x10000 + i] = (u8)(0xA0 + i);
    const ordered quoted = J(R"({"cmd":"read_ram","addr":"80010000","len":4})");
    // 2147549184 is 0x80010000 in decimal, so the bare form must give the very same reply as the
    // quoted one.
    EXPECT_EQ(quoted, J(R"({"cmd":"read_ram","addr":2147549184,"len":4})"));
    EXPECT_EQ(quoted["hex"], "a0a1a2a3");
    EXPECT_EQ(keys(quoted), (std::vector<std::string>{"id", "ok", "addr", "len", "hex"}));
    // A length of 0 is raised to 1 instead of being refused.
    EXPECT_EQ(J(R"({"cmd":"dump_ram","addr":"80010000","len":0})")["len"], 1);
    // A length beyond RAM is cut to its size, 2 MiB or 2097152 bytes. The hex text has two digits
    // a byte, hence 4194304 characters.
    const ordered big = J(R"({"cmd":"read_ram","addr":"80000000","len":5000000})");
    EXPECT_EQ(big["len"], 2097152);
    EXPECT_EQ(big["hex"].get<std::string>().size(), 2u * 2097152u);

    // Quoted "1FF" is 0x1FF, and a byte write keeps its low eight bits, 0xFF.
    EXPECT_EQ(J(R"({"id":8,"cmd":"write_ram","addr":"80010000","val":"1FF"})"), ordered::parse(R"({"id":8,"ok":true})"));
    EXPECT_EQ(ram[0x10000], 0xFF);
    J(R"({"cmd":"write_ram","addr":"80010001","val":255})");
    EXPECT_EQ(ram[0x10001], 0xFF);
    // Each of the three requests leaves out one required argument, and the error names that
    // argument.
    EXPECT_EQ(J(R"({"cmd":"write_ram","val":1})")["error"], "missing addr");
    EXPECT_EQ(J(R"({"cmd":"write_ram","addr":1})")["error"], "missing val");
    EXPECT_EQ(J(R"({"cmd":"mem_words"})")["error"], "missing addr");

    // Words are put together little-endian. After the two writes above the bytes are FF FF A2 A3
    // A4 A5 A6 A7, which gives 0xA3A2FFFF and 0xA7A6A5A4; without those writes the first word
    // would differ.
    const ordered words = J(R"({"cmd":"mem_words","addr":"80010000","count":2})");
    EXPECT_EQ(words["words"], ordered::parse(R"(["0xA3A2FFFF","0xA7A6A5A4"])"));
}

// Follows the register reply with and without a CPU record, then one recorded frame through its
// fingerprint and its dump.
TEST_F(Commands, RegistersFrameAndRecorder) {
    const ordered regs = J(R"({"id":3,"cmd":"get_registers"})");
    EXPECT_EQ(keys(regs), (std::vector<std::string>{"id", "ok", "frame", "gpr", "hi", "lo", "cop0_sr", "cop0_cause",
                                                    "cop0_epc", "i_stat", "i_mask", "pc"}));
    EXPECT_EQ(regs["gpr"][31], "0x0000101F");
    EXPECT_EQ(regs["pc"], "0x80010000");
    // Takes the record away to reach the "no cpu" answer. It is given back further down, before a
    // frame is recorded.
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(J(R"({"cmd":"get_registers"})")["error"], "no cpu");

    // A negative frame such as -7 is reported as -1, not echoed.
    EXPECT_EQ(J(R"({"cmd":"record_frame","frame":-7})")["armed_frame"], -1);
    // A range whose end lies before its start is no error; it just matches no entry.
    const ordered fp = J(R"({"cmd":"frame_fingerprint","frame_lo":100,"frame_hi":50})");
    EXPECT_TRUE(fp["entries"].empty());
    // The stores are allocated and the CPU record is back in place before the one frame is
    // recorded, so the fingerprint has exactly one entry to show.
    frame_recorder_allocate_stores();
    debug_server_set_cpu(&cpu);
    debug_server_record_frame();
    const ordered one = J(R"({"cmd":"frame_fingerprint","count":1})");
    ASSERT_EQ(one["entries"].size(), 1u);
    // The running hashes are "0x" and 16 lower-case digits.
    for (const char* hash : {"wr", "pc", "mmio", "sp"}) EXPECT_EQ(one["entries"][0][hash], "0x14650fb0739d0383") << hash;
    const ordered dump = J(R"({"cmd":"record_frame_dump","offset":99})");
    EXPECT_EQ(keys(dump), (std::vector<std::string>{"id", "ok", "frame", "total", "overflow", "offset", "entries"}));
    // This reply ends with an empty line, that is with two newlines. A parsed reply would not show
    // it, so the last two characters of the raw text are compared.
    EXPECT_EQ(debug_reply(R"({"cmd":"record_frame_dump"})").substr(debug_reply(R"({"cmd":"record_frame_dump"})").size() - 2), "\n\n");
}

// Reads VRAM across its right edge and pins the shape of the GPU state reply.
TEST_F(Commands, VramPeekAndGpuState) {
    u16* vram = gpu_get_vram();
    // Each of the last eight pixels of row 0 holds 0x1000 plus its x, so x = 1020 (0x3FC) holds
    // 0x13FC.
    for (int x = 1016; x < 1024; ++x) vram[x] = (u16)(0x1000 + x);
    const ordered p = J(R"({"cmd":"vram_peek","x":1020,"y":0,"w":8})");
    // The window is eight pixels wide and starts at 1020, four short of the 1024 edge. The first
    // four pixels are 13fc to 13ff and the four past the edge come out as 0000.
    EXPECT_EQ(p["hex"], "13fc13fd13fe13ff0000000000000000");
    const ordered g = J(R"({"id":5,"cmd":"gpu_state"})");
    const std::vector<std::string> k = keys(g);
    // An ASSERT, because the next check takes the first ten names by iterator and must not run on
    // a shorter list.
    ASSERT_EQ(k.size(), 25u);
    EXPECT_EQ(std::vector<std::string>(k.begin(), k.begin() + 10),
              (std::vector<std::string>{"id", "ok", "display_x", "display_y", "width", "height", "screen_offset_y",
                                        "depth", "depth24", "disabled"}));
    EXPECT_EQ(k.back(), "ws");
    EXPECT_TRUE(g["ws"]["aspect_cone"].contains("queue_highwater"));
    // The split-screen tracker's ages: no half drawn since the reset.
    ws_split_reset();
    EXPECT_EQ(J(R"({"cmd":"gpu_state"})")["vertical_split"], ordered::parse(R"({"active":0,"left_age":255,"right_age":255})"));
}

// Walks the pad override first, then the recorded route: its argument errors, its limits and its
// refusal to change while it plays.
TEST_F(Commands, InputOverridesAndRoute) {
    // A negative button word counts as not given, so the error says it is missing.
    EXPECT_EQ(J(R"({"cmd":"press","buttons":-1})")["error"], "missing buttons");
    EXPECT_EQ(J(R"({"cmd":"press","buttons":0})")["ok"], true);  // every button, active-low
    // Sent without frames or axes: the override then reports 0 frames, centred sticks (128) and
    // axes marked as not valid.
    J(R"({"cmd":"set_input","buttons":"FFBF"})");
    ordered s = J(R"({"cmd":"pad_status"})");
    EXPECT_EQ(s["override"], 0xFFBF);
    EXPECT_EQ(s["override_frames"], 0);
    EXPECT_EQ(s["override_axes"], ordered::parse("[128,128,128,128]"));
    EXPECT_EQ(s["override_axes_valid"], false);
    // lx = 300 is cut to 255. ly = -4 is not cut to 0 but treated as not given, so it stays at 128
    // like the two axes left out. One axis given is enough to mark them valid.
    J(R"({"cmd":"press","buttons":5,"frames":3,"lx":300,"ly":-4})");
    s = J(R"({"cmd":"pad_status"})");
    EXPECT_EQ(s["override_axes"], ordered::parse("[255,128,128,128]"));
    EXPECT_EQ(s["override_axes_valid"], true);

    EXPECT_EQ(J(R"({"cmd":"input_route_start"})")["error"], "input route is empty");
    // Frames are judged before buttons: this request has good buttons and bad frames, the next one
    // good frames and no buttons.
    EXPECT_EQ(J(R"({"cmd":"input_route_append","frames":0,"buttons":1})")["error"], "frames must be positive");
    EXPECT_EQ(J(R"({"cmd":"input_route_append","frames":1})")["error"], "buttons must be a 16-bit pad word");
    EXPECT_EQ(J(R"({"cmd":"input_route_append","frames":3,"buttons":1})")["steps"], 1);
    // Set to a value that stands out, so the reply shows that the route starts at the current
    // frame.
    s_frame_count = 77;
    const ordered start = J(R"({"cmd":"input_route_start"})");
    EXPECT_EQ(start["start_frame"], 77);
    EXPECT_EQ(J(R"({"cmd":"pad_status"})")["override"], -1);  // the route alone drives the pad
    EXPECT_EQ(J(R"({"cmd":"input_route_append","frames":1,"buttons":2})")["error"], "input route is active");
    // Appending is refused while the route plays, so it must stop before the filling loop.
    // Stopping keeps the step already stored.
    J(R"({"cmd":"input_route_stop"})");
    // The route already has one step, so i = 1 gives 2 steps and i = 4095 gives 4096, the most it
    // holds. ASSERT ends the loop at the first wrong count instead of reporting thousands.
    for (int i = 1; i < 4096; ++i) ASSERT_EQ(J(R"({"cmd":"input_route_append","frames":1,"buttons":2})")["steps"], i + 1);
    EXPECT_EQ(J(R"({"cmd":"input_route_append","frames":1,"buttons":2})")["error"], "input route is full");
    // The refused step has not changed the count.
    EXPECT_EQ(J(R"({"cmd":"input_route_status"})")["steps"], 4096);
    J(R"({"cmd":"input_route_clear"})");
    EXPECT_EQ(J(R"({"cmd":"input_route_status"})")["steps"], 0);
}

// Covers argument errors of savestate, the two names of the turbo switch and the life of a
// dirty-break range.
TEST_F(Commands, SaveStateTurboAndDirtyBreak) {
    EXPECT_EQ(J(R"({"cmd":"savestate","op":"save"})")["error"], "missing slot");
    EXPECT_EQ(J(R"({"cmd":"savestate","slot":1})")["error"], "missing op");
    // The operation is compared with case: "Save" is not "save".
    EXPECT_EQ(J(R"({"cmd":"savestate","slot":1,"op":"Save"})")["error"], "op must be save|load");
    // The slots are 0 to 11, so 12 is the first one past the end.
    EXPECT_EQ(J(R"({"cmd":"savestate","slot":12,"op":"save"})")["error"],
              "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
    const ordered st = J(R"({"id":6,"cmd":"savestate_status"})");
    EXPECT_EQ(keys(st), (std::vector<std::string>{"id", "ok", "generation", "pending", "last_ok", "last_op", "last_slot"}));

    // A negative "enabled" counts as absent, so the other name, "on", decides and turbo is
    // switched on.
    EXPECT_EQ(J(R"({"cmd":"turbo","enabled":-1,"on":1})")["enabled"], 1);
    EXPECT_EQ(debug_server_turbo_enabled(), 1);
    EXPECT_EQ(J(R"({"cmd":"turbo"})")["error"], "missing enabled");
    // The request without an argument failed and left turbo as it was.
    EXPECT_EQ(J(R"({"cmd":"turbo_state"})")["enabled"], 1);

    J(R"({"cmd":"dirty_break_range","lo":"80010000","hi":"80020000"})");
    // The end must lie above the start; equal bounds are refused. The range set just before stays
    // in force, as the state below shows with 0x80010000.
    EXPECT_EQ(J(R"({"cmd":"dirty_break_range","lo":"80030000","hi":"80030000"})")["error"], "invalid range");
    const ordered b = J(R"({"cmd":"dirty_break_state"})");
    EXPECT_EQ(b["lo"], "0x80010000");
    EXPECT_EQ(b["active"], true);
    EXPECT_EQ(b["paused"], false);
    J(R"({"cmd":"dirty_break_clear"})");
    EXPECT_EQ(J(R"({"cmd":"dirty_break_state"})")["active"], false);
}

// A slot is judged as sent, before any cut to 32 bits: 4294967296 is no
// slot 0 and 4294967307 no slot 11. Refused requests queue nothing, so a
// check point afterwards leaves every slot file as it was.
TEST_F(Commands, SaveStateSlotsOutsideTheTwelveAreRefusedWhateverTheirLowBits) {
    // Puts the slot files under the temporary directory, where the listing below can find them.
    savestate_configure(dir.c_str(), 0x1234u, 0x80010000u, "openbios", 0x1234u);
    // The lowest and highest slots get real files, since they are the ones a cut to 32 bits would
    // hit: 4294967296 becomes 0 and 4294967307 becomes 11.
    for (int slot : {0, 11}) ASSERT_EQ(savestate_write_slot(slot, "kept", 4), 1);
    // Lists every file below the directory as path=content, so a changed byte shows as well as a
    // new or missing file. Sorting is needed because directory iteration has no fixed order.
    auto slot_files = [&] {
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) {
                std::ifstream in(e.path(), std::ios::binary);
                files.push_back(e.path().string() + "=" + std::string(std::istreambuf_iterator<char>(in), {}));
            }
        std::sort(files.begin(), files.end());
        return files;
    };
    const std::vector<std::string> before = slot_files();
    const std::string refused =
        R"J({"id":3,"ok":false,"error":"savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)"})J";
    const std::string missing = R"J({"id":3,"ok":false,"error":"missing slot"})J";
    // The slot is kept as raw text because it is pasted into the request unchanged. That allows
    // quoted numbers, an exponent and a number too large for 64 bits. Negative ones are answered
    // as missing, even -4294967295, whose low 32 bits would be slot 1.
    const struct {
        const char* slot;
        const std::string& reply;
    } cases[] = {
        {"12", refused},          {"4294967296", refused},   {"4294967307", refused}, {"\"4294967296\"", refused},
        {"\"0x10000000B\"", refused}, {"4294967295", refused},  {"1e10", refused},
        {"99999999999999999999", refused}, {"-4294967295", missing}, {"-1", missing},
    };
    for (const auto& c : cases)
        for (const char* op : {"save", "load"}) {
            const std::string request =
                std::string(R"({"id":3,"cmd":"savestate","slot":)") + c.slot + R"(,"op":")" + op + "\"}";
            EXPECT_EQ(debug_reply(request), c.reply + "\n") << request;
            // Checked before the poll, which would carry out a queued request and hide that it had
            // been queued.
            EXPECT_EQ(savestate_pending(), 0) << request;
            savestate_poll(&cpu, cpu.pc);
        }
    // Compared once after all the polls: neither a refused save nor a refused load has touched a
    // file.
    EXPECT_EQ(slot_files(), before);
    // The slots themselves take their requests.
    EXPECT_EQ(debug_reply(R"({"id":3,"cmd":"savestate","slot":11,"op":"save"})"),
              R"J({"id":3,"ok":true,"op":"save","slot":11})J"
              "\n");
    // Proves that the zeros in the loop mean something: an accepted request does show up as
    // pending.
    EXPECT_EQ(savestate_pending(), 1);
    // The accepted save has not been carried out, so it is dropped here and not left waiting.
    savestate_reset_for_tests();
}

// During netplay a guest's savestate is refused and the host's goes to the
// session's synchronised requests with its slot; while no session runs (not
// armed, or armed with none running) the save-state slots answer as ever.
TEST_F(Commands, SaveStateDuringNetplay) {
    FakeNetplaySession session;
    const std::string refused =
        R"J({"id":3,"ok":false,"error":"savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)"})J";
    // armed, active and host describe the session, takes says whether it accepts a request, and
    // call is what it must have been asked. When a live host's session does not take the request,
    // the client gets the ordinary refusal.
    const struct {
        int armed, active, host, takes;
        const char* request;
        std::string reply;
        const char* call;  // null: the session is not asked
    } cases[] = {
        {1, 1, 0, 1, R"J({"id":3,"cmd":"savestate","slot":2,"op":"save"})J",
         R"J({"id":3,"ok":false,"error":"savestate refused (netplay guest; host-only)"})J", nullptr},
        {1, 1, 0, 1, R"J({"id":3,"cmd":"savestate","slot":2,"op":"load"})J",
         R"J({"id":3,"ok":false,"error":"savestate refused (netplay guest; host-only)"})J", nullptr},
        {1, 1, 1, 1, R"J({"id":3,"cmd":"savestate","slot":4,"op":"save"})J", R"J({"id":3,"ok":true,"op":"save","slot":4})J",
         "save 4"},
        {1, 1, 1, 1, R"J({"id":3,"cmd":"savestate","slot":5,"op":"load"})J", R"J({"id":3,"ok":true,"op":"load","slot":5})J",
         "load 5"},
        {1, 1, 1, 0, R"J({"id":3,"cmd":"savestate","slot":4,"op":"save"})J", refused, "save 4"},
        {0, 1, 1, 1, R"J({"id":3,"cmd":"savestate","slot":12,"op":"save"})J", refused, nullptr},
        {1, 0, 0, 1, R"J({"id":3,"cmd":"savestate","slot":12,"op":"load"})J", refused, nullptr},
    };
    // The last two cases have no running session and use slot 12, so the save-state slots refuse
    // them by number. That is why the check for an empty queue holds in every case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request + std::string(c.armed ? " armed" : "") + (c.active ? " active" : "") +
                     (c.host ? " host" : " guest") + (c.takes ? "" : " not taken"));
        g_psx_netplay_armed = c.armed;
        session.active = c.active;
        session.host = c.host;
        session.takes = c.takes;
        // Calls from the previous case must not count for this one.
        session.calls.clear();
        EXPECT_EQ(debug_reply(c.request), c.reply + "\n");
        // A null call stands for an empty list: the session must not have been asked at all.
        EXPECT_EQ(session.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        EXPECT_EQ(savestate_pending(), 0) << "the save-state slots queue nothing";
    }
}

// Pins the limits of the profiling window and the arming and filtering of the traces.
TEST_F(Commands, ProfilingAndTraces) {
    // The window is held between 1 and 62 seconds: 100 becomes 62, and -3 below becomes 1.
    const ordered full = J(R"({"cmd":"phase_profile","window":100})");
    EXPECT_EQ(full["window_s"], 62);
    EXPECT_EQ(keys(full), (std::vector<std::string>{"id", "ok", "window_s", "samples", "interp_samples", "interp_share",
                                                    "native_samples", "native_share", "static_samples", "static_share",
                                                    "gpu_samples", "gpu_share", "other_samples", "other_share",
                                                    "exc_samples", "exc_share", "samples_total", "interp_total"}));
    const ordered p = J(R"({"cmd":"phase_profile","window":-3})");
    EXPECT_EQ(p["window_s"], 1);
    if (p["samples"] == 0) {  // the sampler does not run here: every share is 0.0000
        // The four decimals exist only in the raw text; once parsed, 0.0000 is just zero.
        EXPECT_NE(debug_reply(R"({"cmd":"phase_profile"})").find("\"interp_share\":0.0000,"), std::string::npos);
    }
    // "s" picks the static set; an unknown letter falls back to native and is no error.
    EXPECT_EQ(J(R"({"cmd":"phase_hot","set":"s"})")["set"], "static");
    EXPECT_EQ(J(R"({"cmd":"phase_hot","set":"x"})")["set"], "native");

    device_trace_arm(1);
    // One event from source 2 goes in, so the filter on 2 finds it and the filter on 3 finds
    // nothing.
    device_trace_note(2, 0);
    // "0x100" in quotes and a bare 256 are the same lower bound, so the two replies must be equal.
    const ordered a = J(R"({"cmd":"devtrace_dump","cyc_lo":"0x100"})");
    EXPECT_EQ(a, J(R"({"cmd":"devtrace_dump","cyc_lo":256})"));
    EXPECT_EQ(J(R"({"cmd":"devtrace_dump","src":2})")["emitted"], 1);
    EXPECT_EQ(J(R"({"cmd":"devtrace_dump","src":3})")["emitted"], 0);
    const ordered ctl = J(R"({"cmd":"parity_ctl","reset":1,"arm":1})");
    EXPECT_EQ(ctl["armed"], 1);
    EXPECT_EQ(ctl["total"], 0);
    EXPECT_EQ(J(R"({"cmd":"parity_ctl","arm":2})")["armed"], 1);  // only 0 or 1 act
    // Disarmed again, since the request with 2 left it armed.
    J(R"({"cmd":"parity_ctl","arm":0})");

    // rfind with position 0 tests the start of the text only, so the rest of the note may change
    // without breaking the test.
    EXPECT_EQ(J(R"({"cmd":"xprobe_watch"})")["note"].get<std::string>().rfind("no targets watched", 0), 0u);
    const ordered arm = J(R"({"cmd":"xprobe_arm"})");
    EXPECT_EQ(arm["frame_trip"], 0);
    const ordered lat = J(R"({"cmd":"latency","raw":1})");
    EXPECT_EQ(keys(lat), (std::vector<std::string>{"id", "ok", "summary", "frames"}));
}

// Reads the interrupt, timer, CD-ROM and DMA reports from a machine on which no guest code has
// run.
TEST_F(Commands, InterruptsTimersCdromDma) {
    // Sets bits 0, 10 and 22 of the status register, which the reply must split into IEc, IM2 and
    // BEV.
    cpu.cop0[PSX_COP0_SR] = 1u | (1u << 10) | (1u << 22);
    ordered s = J(R"({"cmd":"irq_state"})");
    EXPECT_EQ(keys(s), (std::vector<std::string>{"id", "ok", "i_stat", "i_mask", "pending", "cop0_sr", "IEc", "IM2",
                                                 "BEV", "dpcr", "dicr"}));
    EXPECT_EQ(keys(J(R"({"cmd":"vblank_rate"})")),
              (std::vector<std::string>{"id", "ok", "cycle_paced_raise", "delivered", "pollhack_raise", "doff_min",
                                        "doff_max", "doff_cnt"}));
    EXPECT_EQ(s["IEc"], 1);
    EXPECT_EQ(s["IM2"], 1);
    EXPECT_EQ(s["BEV"], 1);
    debug_server_set_cpu(nullptr);
    // Without a CPU record this command still answers, with a status register of 0, where
    // get_registers gives an error.
    s = J(R"({"cmd":"irq_state"})");
    EXPECT_EQ(s["cop0_sr"], "0x00000000");
    EXPECT_EQ(s["BEV"], 0);

    // With every interrupt masked no source has an event to wait for, and each one reports
    // 4294967295, the largest 32-bit value.
    i_mask = 0;
    const ordered c = J(R"({"cmd":"cycles_to_next_event"})");
    for (const char* k : {"timers", "cdrom", "dma", "sio"}) EXPECT_EQ(c[k], 4294967295u) << k;

    const ordered t = J(R"({"cmd":"timers_state"})");
    ASSERT_EQ(t["timers"].size(), 3u);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(t["timers"][ch]["ch"], ch);

    EXPECT_EQ(J(R"({"cmd":"cdrom_sector_history","count":1})"),
              ordered::parse(R"({"id":0,"ok":true,"total":0,"oldest":0,"entries":[],"emitted":0})"));
    // The sequence number is read only after the clear, so 0 holds whatever was traced before.
    J(R"({"cmd":"cdrom_trace_clear"})");
    EXPECT_EQ(J(R"({"cmd":"cdrom_state"})")["seq"], 0);
    // A reversed frame range gives an empty result here too.
    EXPECT_EQ(J(R"({"cmd":"cdrom_command_history","frame_lo":10,"frame_hi":5})")["emitted"], 0);
    EXPECT_EQ(J(R"({"cmd":"dma_state"})")["channels"].size(), 7u);
    EXPECT_EQ(J(R"({"cmd":"cdrom_sector_dump"})")["len"], 0);  // no sector delivered yet
}

// Tries the edges of sound RAM and of the memory card image, and the errors of the audio dump.
TEST_F(Commands, PortsCardsAndSound) {
    // Sound RAM has 524288 bytes, so 524287 is the last one and a read of 16 is cut to 1. From
    // 524272 exactly 16 are left and the read stays whole.
    EXPECT_EQ(J(R"({"cmd":"spu_ram","addr":524287,"len":16})")["len"], 1);
    EXPECT_EQ(J(R"({"cmd":"spu_ram","addr":524272,"len":16})")["len"], 16);
    J(R"({"cmd":"spu_events_reset"})");
    EXPECT_EQ(J(R"({"cmd":"spu_events"})"), ordered::parse(R"({"id":0,"ok":true,"total":0,"count":0,"events":[]})"));
    EXPECT_EQ(J(R"({"cmd":"spu_voices"})")["voices"].size(), 24u);
    EXPECT_EQ(J(R"({"cmd":"card_buffer_dump","slot":2})")["error"], "bad slot");
    // A card image has 131072 bytes. 131073 is refused as an offset, while 131072 itself passes
    // that check and fails later because the slot is empty.
    EXPECT_EQ(J(R"({"cmd":"card_buffer_dump","offset":131073})")["error"], "bad offset");
    EXPECT_EQ(J(R"({"cmd":"card_buffer_dump","offset":131072})")["error"], "slot empty or read failed");
    EXPECT_EQ(J(R"({"cmd":"card_buffer_dump","len":0})")["error"], "bad len");
    EXPECT_EQ(J(R"({"cmd":"mc_status"})")["slot1"]["present"], false);
    // The audio dump reports its failures under "err", unlike the other commands here, which use
    // "error".
    EXPECT_EQ(J(R"({"cmd":"audio_wav","path":"a.wav","tap":4})")["err"], "dump failed (bad tap/path or empty ring)");
    EXPECT_EQ(J(R"({"cmd":"audio_wav"})")["err"], "missing path");
    EXPECT_EQ(J(R"({"cmd":"audio_stats"})")["taps"].size(), 3u);
    EXPECT_EQ(keys(J(R"({"cmd":"sio_state"})")).size(), 19u);
}

// Checks the serial port and card rings, mostly empty, and one card read recorded by hand.
TEST_F(Commands, SioAndCardDiagnostics) {
    EXPECT_EQ(J(R"({"cmd":"sio_trace","count":0})")["count"], 0);  // an empty ring shows nothing
    ordered m = J(R"({"cmd":"imask_trace"})");
    // One entry with mask 0x000 is there before the test itself has written the mask; the only_b7c
    // filter below leaves it out.
    EXPECT_EQ(m["count"], 1);
    ASSERT_EQ(m["entries"].size(), 1u);
    EXPECT_EQ(m["entries"][0]["new"], "0x000");
    EXPECT_TRUE(J(R"({"cmd":"imask_trace","only_b7c":1})")["entries"].empty());
    EXPECT_EQ(J(R"({"cmd":"card_handoff","count":0})")["count"], 0);
    // A negative sequence number is taken as not given.
    EXPECT_EQ(J(R"({"cmd":"sio_trace_window","seq":-1})")["error"], "missing seq");
    EXPECT_EQ(J(R"({"cmd":"pace_state"})")["sio_model"], "cycle_paced");
    EXPECT_EQ(J(R"({"cmd":"sio_burst_stats"})")["last_break_reason"], "n/a");
    // Emptied first, so that entries[0] below is the read recorded here.
    card_read_summary_reset();
    const u8 data[16] = {0xDE, 0xAD};
    card_read_summary_record(0, 0x52, 5, 0x7F, 3, data);
    const ordered r = J(R"({"cmd":"card_read_summary"})");
    EXPECT_EQ(r["cap"], 32);
    // Upper-case hex, two digits a byte: DE and AD, then the fourteen bytes the initialiser left
    // at zero.
    EXPECT_EQ(r["entries"][0]["data_peek"], "DEAD0000000000000000000000000000");
    const ordered t = J(R"({"cmd":"card_txn_dump"})");
    EXPECT_EQ(keys(t), (std::vector<std::string>{"id", "ok", "total_closed", "open", "slot_filter", "count", "entries",
                                                 "emitted"}));
}

// Covers the limits of the probe and trace tables, freezing, and where event ring files may be
// written.
TEST_F(Commands, ProbesEventRingAndFiles) {
    EXPECT_EQ(J(R"({"cmd":"pc_probe_arm","n":5})")["error"], "pc_probe_arm needs pcs=... and/or tolv_intro=1..5");
    EXPECT_EQ(J(R"({"cmd":"pc_probe_dump"})")["n_pcs"], 0);
    // 0x80044580 and 0x44580 are the same physical address, so they take one place, not two.
    // Spaces separate addresses here, commas in the next list.
    EXPECT_EQ(J(R"({"cmd":"pc_probe_arm","pcs":"0x80044580 0x44580"})")["n_pcs"], 1);
    std::string many;
    // Builds twenty different addresses, 4 to 80 in steps of 4. The table holds sixteen and the
    // rest are dropped without an error.
    for (int i = 1; i <= 20; ++i) many += std::to_string(i * 4) + ",";
    EXPECT_EQ(J(R"({"cmd":"pc_probe_arm","pcs":")" + many + R"("})")["n_pcs"], 16);
    // Replaces the sixteen addresses armed before: the table now counts nine.
    const ordered seven = J(R"({"cmd":"pc_probe_arm","tolv_intro":7})");
    EXPECT_EQ(seven["tolv_intro"], 7);
    EXPECT_EQ(seven["n_pcs"], 9);
    EXPECT_EQ(J(R"({"cmd":"rtrace_ranges"})")["ranges"][1]["lo"], "0x1F801070");
    // Slots 0 and 1 belong to the built-in ranges, so six more take slots 2 to 7 and fill the
    // table. Equal ranges are not merged, which lets the loop use the same one each time.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(J(R"({"cmd":"rtrace_arm","lo":"10","hi":"20"})")["slot"], 2 + i);
    EXPECT_EQ(J(R"({"cmd":"rtrace_arm","lo":"10","hi":"20"})")["error"], "max ranges reached");
    // Gives the freeze requests a present to be measured against: frame 40 is already past and
    // freezes at once, while frame 0 does not freeze.
    s_frame_count = 50;
    EXPECT_EQ(J(R"({"cmd":"capture_freeze","frame":0})")["frozen"], 0);
    EXPECT_EQ(J(R"({"cmd":"capture_freeze","frame":40})")["frozen"], 1);

    // Cleared first, so the totals below count just the one event recorded next.
    event_ring_clear();
    event_ring_record(EVR_DMA_KICK, 2);
    EXPECT_EQ(J(R"({"cmd":"event_ring_tail","n":1})")["ring"]["total"], 1);
    // Files stay inside the diagnostics directory and appear whole.
    for (const char* bad : {"../escape.json", "/tmp/escape.json", "a/../../b.json", ""}) {
        // The four paths are a parent directory, an absolute path, a climb out through a
        // subdirectory and an empty name.
        const ordered j = J(std::string(R"({"cmd":"event_ring_dump","path":")") + bad + R"("})");
        EXPECT_EQ(j["ok"], false) << bad;
    }
    const ordered ok = J(R"({"cmd":"event_ring_dump","path":"ring.json"})");
    EXPECT_EQ(ok["entries"], 1);
    std::ifstream in(dir / "ring.json");
    // The file is one JSON array with an element for each event.
    EXPECT_EQ(ordered::parse(in).size(), 1u);
    // Lists the whole directory, so a file left there by a refused path would show up as well.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"ring.json"});  // no temporary file left
    EXPECT_EQ(J(R"({"cmd":"event_ring_clear"})")["cleared"], true);
}

// Goes through the tuning switches: which values set them, which clear them and which are refused.
TEST_F(Commands, GeometryAndWidescreenTuning) {
    // -1 has a meaning of its own, clearing the override, so the first value refused is -2.
    EXPECT_EQ(J(R"({"cmd":"ws_margin","value":-2})")["error"], "missing value (>=0 to force, -1 to clear)");
    EXPECT_EQ(J(R"({"cmd":"ws_margin","value":-1})")["override"], -1);
    // The aspect needs both numbers; a numerator alone is an error.
    EXPECT_EQ(J(R"({"cmd":"ws_aspect","num":16})")["error"], "need num>0 den>0 (4 3 = squash off)");
    EXPECT_EQ(J(R"({"cmd":"ws_aspect","num":4,"den":3})")["num"], 4);
    // Asked without arguments, the command reports its settings: on, at 16:9.
    EXPECT_EQ(J(R"({"id":2,"cmd":"ws_dome"})"), ordered::parse(R"({"id":2,"ok":true,"on":1,"num":16,"den":9})"));
    EXPECT_EQ(J(R"({"cmd":"ws_hud_mode"})")["error"], "missing tag_rects (0|1)");
    // Compared as text because parsing would lose the three decimals. A negative tolerance is
    // kept, not raised to 0.
    const std::string pg = debug_reply(R"({"cmd":"pgxp","tolerance":-1})");
    EXPECT_NE(pg.find("\"tolerance\":-1.000"), std::string::npos) << pg;
    const ordered g = J(R"({"cmd":"pgxp","geometry":1})");
    EXPECT_EQ(keys(g), (std::vector<std::string>{"id", "ok", "enabled", "cpu_mode", "tolerance", "suppress", "active"}));
    // A negative margin selects the whole-row mode, and the request after it shows that the value
    // is stored as sent.
    EXPECT_EQ(J(R"({"cmd":"ws_backdrop_margin","m":-4})")["mode"], "whole-row");
    EXPECT_EQ(J(R"({"cmd":"ws_backdrop_margin"})")["margin"], -4);  // no "m": unchanged
    J(R"({"cmd":"ws_far_threshold"})");
    // The second of two requests with no drawing between them: there are no samples, and the
    // minimum is then reported as 0.
    const ordered f = J(R"({"cmd":"ws_far_threshold"})");
    EXPECT_EQ(f["sz_n"], 0);
    EXPECT_EQ(f["sz_min"], 0);
    EXPECT_EQ(keys(J(R"({"cmd":"kernel_bless"})")).size(), 8u);
    EXPECT_EQ(J(R"({"cmd":"geom_correction"})")["pgxp"].size(), 13u);
}

// The data-shard and VSync-query switches act only on 0 or 1 and the
// reply is their subsystem's counters as they stand.
TEST_F(Commands, DataShardAndVsyncQuerySwitches) {
    // Both subsystems start from their reset state, so that each switch seen below was set by a
    // request of this test.
    ds_reset();
    psx_vsync_query_hle_reset();
    const ordered d = J(R"({"id":7,"cmd":"data_shards","enable":1})");
    const std::vector<std::string> dk = keys(d);
    // Guards the iterators in the next check, which take the first five names.
    ASSERT_EQ(dk.size(), 20u);
    EXPECT_EQ(std::vector<std::string>(dk.begin(), dk.begin() + 5),
              (std::vector<std::string>{"id", "ok", "enabled", "enters", "replays"}));
    EXPECT_EQ(dk.back(), "poison_stale");
    EXPECT_EQ(d["enabled"], 1);
    EXPECT_EQ(J(R"({"cmd":"data_shards","enable":2})")["enabled"], 1);  // 2 changes nothing
    EXPECT_EQ(J(R"({"cmd":"data_shards","enable":0})")["enabled"], 0);

    // Switched off first, so that the horizon of 2 in the next request can be seen to leave it at
    // 0.
    J(R"({"cmd":"vsync_query_hle","horizon":0})");
    const ordered v = J(R"({"cmd":"vsync_query_hle","enable":1,"horizon":2,"extra":1})");  // 2: unchanged
    const std::vector<std::string> vk = keys(v);
    EXPECT_EQ(std::vector<std::string>(vk.begin(), vk.begin() + 6),
              (std::vector<std::string>{"id", "ok", "enabled", "horizon_enabled", "extra_horizon_enabled",
                                        "horizon_any"}));
    EXPECT_EQ(v["enabled"], 1);
    EXPECT_EQ(v["horizon_enabled"], 0);
    EXPECT_EQ(v["extra_horizon_enabled"], 1);
    const ordered off = J(R"({"cmd":"vsync_query_hle","horizon":1,"extra":0})");
    EXPECT_EQ(off["enabled"], 1);  // not given: unchanged
    EXPECT_EQ(off["horizon_enabled"], 1);
    EXPECT_EQ(off["extra_horizon_enabled"], 0);
    // Puts both subsystems back, so the switches set here do not stay on after the test.
    ds_reset();
    psx_vsync_query_hle_reset();
}

// The widescreen engine's reports through the commands: one aspect-cone
// site's counters, the backdrop ring, the HUD grouping, the background
// refill, and the primitive census written into the diagnostics directory.
TEST_F(Commands, WidescreenSitesReportsAndCensus) {
    EXPECT_EQ(J(R"({"cmd":"ws_aspect_cone_site"})")["error"], "missing address");
    const u32 site = 0x80012340u, word = 0x12345678u;
    // Registers a single site, given by its address and instruction word, so there is one address
    // that answers and others that do not.
    gpu_ws_set_aspect_cone(&site, &word, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, 0, 0, 0, nullptr,
                           nullptr, nullptr);
    // One result reported for the site: it must appear as one call, counted under identity_43.
    psx_ws_aspect_cone_result(site, 1, 0, 0, 0, 0);
    // The next instruction, four bytes on, is not the site: the address must match exactly.
    EXPECT_EQ(J(R"({"cmd":"ws_aspect_cone_site","address":"80012344"})")["error"], "aspect-cone site not configured");
    // 0xA0012340 is the uncached view of the same memory as 0x80012340; it finds the site, and the
    // reply gives the 0x8 form.
    const ordered c = J(R"({"id":3,"cmd":"ws_aspect_cone_site","address":"A0012340"})");
    EXPECT_EQ(keys(c), (std::vector<std::string>{"id", "ok", "address", "calls", "identity_43", "vanilla_keep",
                                                 "visible_keep", "guard_keep", "hysteresis_keep", "outside_reject",
                                                 "queue_reject"}));
    EXPECT_EQ(c["address"], "0x80012340");
    EXPECT_EQ(c["calls"], 1);
    EXPECT_EQ(c["identity_43"], 1);
    // Equality with the first reply also shows that asking does not itself raise the call count.
    EXPECT_EQ(J(R"({"id":3,"cmd":"ws_aspect_cone_site","address":2684429120})"), c);  // bare 0xA0012340
    // Takes the site away again by configuring none.
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                           nullptr, nullptr, nullptr);

    EXPECT_EQ(keys(J(R"({"cmd":"ws_backdrop_ring"})")), (std::vector<std::string>{"id", "ok", "seq", "n", "ents"}));
    EXPECT_EQ(J(R"({"cmd":"ws_ui_groups"})")["ok"], true);
    const ordered q = J(R"({"cmd":"qelt_freshfix","on":0})");
    EXPECT_EQ(keys(q), (std::vector<std::string>{"id", "ok", "freshfix", "last_refill_cols", "validate_total",
                                                 "validate_bad"}));
    EXPECT_EQ(q["freshfix"], 0);
    EXPECT_EQ(q["validate_total"], 0);
    EXPECT_EQ(q["validate_bad"], -1);
    EXPECT_EQ(J(R"({"cmd":"qelt_freshfix","on":1,"validate":1})")["freshfix"], 1);

    // The action must match as a whole word: "onward" does not pass for "on".
    EXPECT_EQ(J(R"({"cmd":"ws_census","action":"onward"})")["error"], "missing start/end (or action on|off)");
    // With an action given, the bad start of -5 is not looked at.
    EXPECT_EQ(keys(J(R"({"cmd":"ws_census","action":"on","start":-5})")),
              (std::vector<std::string>{"id", "ok", "on", "seq"}));
    // The primitive is recorded under this frame number, and the dump below asks for frames 3 to
    // 3.
    s_frame_count = 3;
    // The first two words open the drawing area to all of VRAM, from (0,0) to (1023,511). The
    // other four are one flat triangle with corners (1,1), (5,1) and (1,5), so the census gets one
    // row.
    for (u32 w : {0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0x20FFFFFFu, 0x00010001u, 0x00010005u, 0x00050001u})
        gpu_write_gp0(w);
    const ordered off = J(R"({"cmd":"ws_census","action":"off"})");
    EXPECT_EQ(off["on"], 0);
    // The same triangle with the census off; the sequence number must stay where the "off" reply
    // left it.
    for (u32 w : {0x20FFFFFFu, 0x00010001u, 0x00010005u, 0x00050001u}) gpu_write_gp0(w);  // not recorded
    EXPECT_EQ(gpu_ws_census_seq(), off["seq"].get<u64>());
    // Switching on again keeps what was recorded, as the single row in the dump shows.
    J(R"({"cmd":"ws_census","action":"on"})");

    const ordered dump = J(R"({"cmd":"ws_census","start":3,"end":3,"out":"census.csv"})");
    EXPECT_EQ(keys(dump), (std::vector<std::string>{"id", "ok", "rows", "path", "seq"}));
    EXPECT_EQ(dump["rows"], 1);
    // Only the file name is compared, so the directory part of the reported path is left open.
    EXPECT_EQ(fs::path(dump["path"].get<std::string>()).filename().string(), "census.csv");
    std::ifstream in(dir / "census.csv");
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
    // The census obeys the same rule as the event ring: no path may lead out of the diagnostics
    // directory.
    for (const char* bad : {"../census.csv", "/tmp/census.csv"}) {
        const ordered j = J(std::string(R"({"cmd":"ws_census","start":0,"end":9,"out":")") + bad + R"("})");
        EXPECT_EQ(j["ok"], false) << bad;
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    // One file in all: the refused dumps left nothing here, and neither did the writing of the
    // good one.
    EXPECT_EQ(names, std::vector<std::string>{"census.csv"});
}

}  // namespace
