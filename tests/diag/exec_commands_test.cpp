// The command families that look at how guest code runs, through the
// handler harness on a real machine: threads and function traces, watches
// and write traces, GPU and GTE histories, dispatch and interpreter
// controls, frame history and pictures.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../support/debug_exec.h"
#include "diag/debug_server.h"
#include "diag/frame_recorder.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_testing_cpp.h"
#include "runtime/core/bios_image.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/diag_files.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/machine.h"
#include "runtime/exec/traps.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

namespace fs = std::filesystem;
using ordered = nlohmann::ordered_json;


// Each case sends one-line JSON requests to the command handlers through debug_reply and checks
// the reply, the globals behind it or the files written. J parses a reply into ordered_json and
// gives a discarded value instead of throwing when the text is not JSON; cases that care about
// exact spacing compare the raw text. The ExecCommands fixture supplies the machine, the registers
// and a temporary working directory, and OverlayCommands adds a loader reset. Rings, watch tables
// and switches are process globals, so many cases save and restore them or undo their requests.
ordered J(const std::string& line) { return ordered::parse(debug_reply(line), nullptr, false); }

// Returns the keys in the order they appear in the reply. This works because ordered_json keeps
// insertion order, so comparing the list pins the key order as well as the set of keys. Keys of
// nested objects are not included.
std::vector<std::string> keys(const ordered& j) {
    std::vector<std::string> k;
    for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
    return k;
}

// Each case: request, then the exact reply.
void expect_replies(const std::vector<std::pair<const char*, const char*>>& cases) {
    // Equality of ordered_json objects also depends on key order, while white space in the
    // expected text does not matter. The message after the comparison is evaluated on failure
    // alone, and it runs the request a second time, so for a command that changes state the
    // printed text can differ from the reply that was compared.
    for (const auto& c : cases) EXPECT_EQ(J(c.first), ordered::parse(c.second)) << c.first << "\n" << debug_reply(c.first);
}

// Reads a whole PNG through libpng's simplified API and returns tightly packed RGB bytes, top row
// first: pixel (x, y) starts at (y * width + x) * 3. An unreadable file gives an empty vector and
// leaves *w and *h untouched, so callers assert a size before indexing.
std::vector<u8> decode_png(const fs::path& p, u32* w, u32* h) {
    std::ifstream in(p, std::ios::binary);
    std::vector<u8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    png_image img;
    // The simplified API requires a zeroed structure with its version set before the read begins;
    // leftover stack bytes would be taken as an existing decoder state.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) return {};
    // The format has to be chosen before PNG_IMAGE_SIZE is evaluated, since the macro works out
    // the byte count from it: three bytes a pixel here, whatever the file itself stores.
    img.format = PNG_FORMAT_RGB;
    std::vector<u8> px(PNG_IMAGE_SIZE(img));
    // A row stride of 0 asks for rows with no padding, which the index formula used by the callers
    // depends on. Finishing the read also releases libpng's state, so no separate free is needed.
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    *w = img.width;
    *h = img.height;
    return px;
}

// Gives each case a set-up machine, zeroed guest RAM, known register values and an empty directory
// as the working directory. Derived fixtures must call this SetUp first and this TearDown last,
// since their own steps may need the directory and the attached machine.
struct ExecCommands : ::testing::Test {
    // The server is given the address of this member, so a case can change a register after SetUp
    // and see the new value in the next reply.
    CPUState cpu{};
    // dir is the case's own temporary directory, deleted with its contents at the end; cwd is the
    // working directory to go back to.
    fs::path dir, cwd;
    void SetUp() override {
        psx_machine_attach_devices();
        psx_diag_attach();
        gr_set_backend_ops(nullptr);
        gpu_init();
        // Guest RAM belongs to the process, not to the fixture, so bytes written by an earlier
        // case would otherwise still be there.
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        // Each register gets a value that names its own index, so a reply that mixes registers up
        // shows: register 4 must read 0x00001004, which the recorded frame's gpr list is checked
        // for.
        for (int i = 0; i < 32; ++i) cpu.gpr[i] = 0x1000u + (u32)i;
        debug_server_set_cpu(&cpu);
        frame_recorder_allocate_stores();  // what the server's start sets up
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/psx_exec_cmd_test_XXXXXX";
        dir = mkdtemp(tmpl);
        cwd = fs::current_path();
        // Requests name files by relative paths, and the cases then look for those files under
        // dir. Without this change of directory the dumps would land wherever the test binary was
        // started.
        fs::current_path(dir);
    }
    void TearDown() override {
        // The CPU state dies with the fixture, so the server must drop its pointer first. Cases
        // that already passed null themselves are not disturbed by the second call.
        debug_server_set_cpu(nullptr);
        // The old working directory is restored before the deletion; otherwise the process would
        // stand in a removed directory and the next SetUp's current_path call would fail.
        fs::current_path(cwd);
        fs::remove_all(dir);
    }
};

// ---- Threads and function traces ------------------------------------------

TEST_F(ExecCommands, ThreadContextRingListsTheNewestOldestFirst) {
    // Just the sequence counter is saved and put back. The ring's slots keep the test records, but
    // the counter decides how many of them count as recorded.
    const u64 saved_seq = g_thread_ctx_ring_seq;
    // 300 records go into 256 slots, so records 256 to 299 overwrite slots 0 to 43. The oldest
    // survivor is therefore 300 - 256 = 44, the first entry expected below.
    for (u32 s = 0; s < 300; ++s) {
        u32* e = g_thread_ctx_ring[s % PSX_THREAD_CTX_ENTRIES];
        // The nine words are the record's raw layout: sequence, frame, operation, tcb, resume pc,
        // sp, ra, sr and epc. The operation alternates, with 0 reported as "save" and 1 as
        // "restore". Record 44 is even and its tcb is 0x80010000 + 0x2C.
        const u32 rec[9] = {s, 7, s & 1, 0x80010000u + s, 0x80020000u, 0x801FFF00u, 0x80030000u, 0x401, 0x80040000u};
        std::memcpy(e, rec, sizeof rec);
    }
    // The counter holds the next sequence number, so the newest record is 299 and the total is 300
    // even though 256 can be listed.
    g_thread_ctx_ring_seq = 300;
    const ordered all = J(R"({"id":5,"cmd":"thread_ctx_ring","count":256})");
    EXPECT_EQ(keys(all), (std::vector<std::string>{"id", "ok", "total", "available", "entries"}));
    EXPECT_EQ(all["total"], 300);
    EXPECT_EQ(all["available"], 256);
    ASSERT_EQ(all["entries"].size(), 256u);
    EXPECT_EQ(all["entries"].front()["seq"], 44);
    EXPECT_EQ(all["entries"].back()["seq"], 299);
    EXPECT_EQ(all["entries"].front(),
              ordered::parse(R"({"seq":44,"frame":7,"op":"save","tcb":"0x8001002C","resume_pc":"0x80020000",
                "sp":"0x801FFF00","ra":"0x80030000","sr":"0x00000401","epc":"0x80040000"})"));
    EXPECT_EQ(all["entries"][1]["op"], "restore");
    // An explicit count of 0 is taken literally and lists nothing, while leaving count out, as in
    // the request further down, falls back to 64 entries.
    const ordered none = J(R"({"cmd":"thread_ctx_ring","count":0})");
    EXPECT_TRUE(none["entries"].empty());
    EXPECT_EQ(none["total"], 300);
    EXPECT_EQ(J(R"({"cmd":"thread_ctx_ring"})")["entries"].size(), 64u);
    g_thread_ctx_ring_seq = saved_seq;
}

// Checks the table of traced call targets: it holds 32 addresses, a repeat does not take another
// place, and an arm request on a full table still answers ok with the count unchanged. The case
// ends by emptying the table, which is process-wide.
TEST_F(ExecCommands, FunctionTraceTargets) {
    // A target of zero gets a bare acknowledgement without the target and armed keys that other
    // targets receive, whereas leaving the target out is an error.
    EXPECT_EQ(J(R"({"id":1,"cmd":"fntrace_arm","target":"0"})"), ordered::parse(R"({"id":1,"ok":true})"));
    EXPECT_EQ(J(R"({"cmd":"fntrace_arm"})")["error"], "missing target");
    // One request more than the table holds: the count climbs to 32 at i = 32 and must still be 32
    // at i = 33, with no error in the reply.
    for (u32 i = 1; i <= 33; ++i) {
        char req[96];
        std::snprintf(req, sizeof req, R"({"cmd":"fntrace_arm","target":"%X"})", 0x80010000u + 4 * i);
        const ordered r = J(req);
        EXPECT_EQ(r["armed"], i < 32 ? i : 32) << i;
    }
    EXPECT_EQ(J(R"({"cmd":"fntrace_arm","target":"80010004"})")["armed"], 32);  // already present
    // The reply echoes the requested address even though the full table has no room for it, so a
    // caller has to read the armed count or list the table to know what is held.
    const ordered all = J(R"({"id":2,"cmd":"fntrace_arm","target":"FFFFFFFF"})");
    EXPECT_EQ(all, ordered::parse(R"({"id":2,"ok":true,"target":"0xFFFFFFFF","armed":32})"));
    const ordered listed = J(R"({"cmd":"fntrace_armed"})");
    EXPECT_EQ(listed["count"], 32);
    EXPECT_EQ(listed["targets"][0], "0x80010004");
    // The last kept address is 0x80010000 + 4 * 32 = 0x80010080. The 33rd request, for 0x80010084,
    // left no entry.
    EXPECT_EQ(listed["targets"][31], "0x80010080");
    J(R"({"cmd":"fntrace_arm_clear"})");
    EXPECT_EQ(J(R"({"cmd":"fntrace_armed"})")["count"], 0);
}

// Checks how a dump chooses and orders its entries: with no lower sequence bound in the request it
// lists the newest first, with one it lists ascending, and the target window leaves out its upper
// end.
TEST_F(ExecCommands, FunctionTraceDumpRanges) {
    // A small ring of the case's own stands in for the real one through the global pointer. Ten of
    // its entries are filled, and the sequence counter is set to 10 to match, so slots past them
    // hold nothing the counter vouches for.
    static PsxFntraceEntry ring[16];
    PsxFntraceEntry* const saved_ring = g_fntrace_ring;
    const u64 saved_seq = g_fntrace_seq;
    // Targets go up by 0x100 per record, so the target of record n is 0x80010000 + 0x100 * n, and
    // a target window can be read directly as a range of sequence numbers.
    for (u32 s = 0; s < 10; ++s) ring[s] = PsxFntraceEntry{{s, 0x80010000u + 0x100 * s, 0x80000000u, 1, 2, 3, 4, 5, 0x801FFF00u}};
    g_fntrace_ring = ring;
    g_fntrace_seq = 10;
    // Reduces a reply to its sequence numbers in listed order, so a single comparison covers which
    // entries were chosen and how they were sorted.
    auto seqs = [](const ordered& r) {
        std::vector<int> v;
        for (const auto& e : r["entries"]) v.push_back(e["seq"]);
        return v;
    };
    const ordered newest = J(R"({"cmd":"fntrace_dump","count":3})");
    EXPECT_EQ(keys(newest), (std::vector<std::string>{"id", "ok", "total", "available", "seq_lo", "seq_hi", "target_lo",
                                                      "target_hi", "armed", "entries", "emitted"}));
    EXPECT_EQ(seqs(newest), (std::vector<int>{9, 8, 7}));
    // With no range in the request, seq_hi stays 0 in the reply. Compare the whole-range request
    // below, where an upper bound of 0 is replaced by the total, 10.
    EXPECT_EQ(newest["seq_hi"], 0);
    EXPECT_EQ(newest["entries"][0], ordered::parse(R"({"seq":9,"target":"0x80010900","ra":"0x80000000","a0":"0x00000001",
        "a1":"0x00000002","a2":"0x00000003","a3":"0x00000004","s3":"0x00000005","sp":"0x801FFF00","frame":9})"));
    // A lower bound above the upper one is answered with an empty list rather than an error.
    EXPECT_TRUE(seqs(J(R"({"cmd":"fntrace_dump","seq_lo":"10","seq_hi":"5"})")).empty());
    const ordered whole = J(R"({"cmd":"fntrace_dump","seq_lo":"0","seq_hi":"0"})");
    EXPECT_EQ(seqs(whole), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(whole["seq_hi"], 10);
    // Record 2 has exactly this target, yet nothing is emitted: the upper end of the window is not
    // part of it, so equal bounds select nothing.
    EXPECT_EQ(J(R"({"cmd":"fntrace_dump","target_lo":"80010200","target_hi":"80010200"})")["emitted"], 0);
    // Both filters apply together. Records 2 to 9 pass the sequence bound; of their targets,
    // 0x80010200 lies below the window and 0x80010500 is its excluded end, which leaves records 3
    // and 4.
    EXPECT_EQ(seqs(J(R"({"cmd":"fntrace_dump","seq_lo":"2","target_lo":"80010300","target_hi":"80010500"})")),
              (std::vector<int>{3, 4}));
    // The pointer must go back along with the counter. Otherwise later trace commands would go on
    // reading this case's ring.
    g_fntrace_ring = saved_ring;
    g_fntrace_seq = saved_seq;
}

// Pins the replies of trace commands that have nothing to list. Clients still get the complete set
// of keys, with zero totals and empty lists. A byte_seq of -1 is treated like a missing one, and a
// count far above the contents is accepted.
TEST_F(ExecCommands, ThreadFamilyInertAnswers) {
    expect_replies({
        {R"({"id":1,"cmd":"restore_trace","count":5})", R"({"id":1,"ok":true,"total":0,"available":0,"entries":[]})"},
        {R"({"id":1,"cmd":"restore_trace_window","byte_seq":7})",
         R"({"id":1,"ok":true,"total":0,"available":0,"byte_seq":7,"entries":[],"emitted":0})"},
        {R"({"id":1,"cmd":"restore_trace_window","byte_seq":-1})", R"({"id":1,"ok":false,"error":"missing byte_seq"})"},
        {R"({"id":1,"cmd":"restore_trace_window"})", R"({"id":1,"ok":false,"error":"missing byte_seq"})"},
        {R"({"id":1,"cmd":"restore_trace_clear"})", R"({"id":1,"ok":true})"},
        {R"({"id":2,"cmd":"thread_trace","tcb":"0x10"})",
         R"({"id":2,"ok":true,"total":0,"available":0,"entries":[],"emitted":0,"oldest_seq":0})"},
        {R"({"id":2,"cmd":"thread_trace_clear"})", R"({"id":2,"ok":true})"},
        {R"({"id":3,"cmd":"sreg_trace_dump","count":9999})",
         R"({"id":3,"ok":true,"total":0,"available":0,"oldest_seq":0,"entries":[],"emitted":0})"},
        {R"({"id":3,"cmd":"sreg_trace_find"})", R"({"id":3,"ok":true,"found":false,"total":0,"entries":[]})"},
        {R"({"id":3,"cmd":"sreg_trace_stats"})", R"({"id":3,"ok":true,"total":0,"available":0,"capacity":262144})"},
        {R"({"id":3,"cmd":"sreg_trace_clear"})", R"({"id":3,"ok":true})"},
        {R"({"id":4,"cmd":"probe_trace","count":3})", R"({"id":4,"ok":true,"total":0,"available":0,"entries":[]})"},
        {R"({"id":4,"cmd":"probe_clear"})", R"({"id":4,"ok":true})"},
    });
    // Compared as raw text because the parsed comparison cannot see white space: this reply has a
    // line break inside the empty list and a single newline at its end.
    EXPECT_EQ(debug_reply(R"({"id":4,"cmd":"probe_trace"})"), "{\"id\":4,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n");
}

// ---- Watchpoints and write traces -------------------------------------------

TEST_F(ExecCommands, WatchpointSlots) {
    // Eight requests fill the eight slots. The first two use the same address, which shows that a
    // repeated address takes a second slot instead of sharing the first; the others run from
    // 0x80010008 to 0x8001001C in steps of four.
    for (int i = 0; i < 8; ++i) {
        char req[96];
        std::snprintf(req, sizeof req, R"({"cmd":"watch","addr":"%X"})", 0x80010000u + (i < 2 ? 0 : 4 * i));
        EXPECT_EQ(J(req)["slot"], i);
    }
    EXPECT_EQ(J(R"({"cmd":"watch","addr":"80020000"})")["error"], "all watchpoint slots full (max 8)");
    // Removing an address frees one slot, the lowest that holds it. That is slot 0 here, which is
    // why the next watch request is given slot 0 again.
    EXPECT_EQ(J(R"({"id":3,"cmd":"unwatch","addr":"80010000"})"), ordered::parse(R"({"id":3,"ok":true})"));
    EXPECT_EQ(J(R"({"id":3,"cmd":"watch","addr":"0x80020000"})"), ordered::parse(R"({"id":3,"ok":true,"slot":0,"addr":"0x80020000"})"));
    // The address set twice had slots 0 and 1; slot 1 still holds it.
    EXPECT_EQ(J(R"({"cmd":"unwatch","addr":"80010000"})")["ok"], true);
    // The address was set twice, so two removals succeed and a third finds nothing.
    EXPECT_EQ(J(R"({"cmd":"unwatch","addr":"80010000"})")["error"], "watchpoint not found");
    EXPECT_EQ(J(R"({"cmd":"watch"})")["error"], "missing addr");
    EXPECT_EQ(J(R"({"cmd":"unwatch"})")["error"], "missing addr");
    // Removes the seven watches that are still set, since the table outlives the case. They are
    // the address that took over slot 0 and the six distinct ones from slots 2 to 7.
    for (u32 a : {0x80020000u, 0x80010008u, 0x8001000Cu, 0x80010010u, 0x80010014u, 0x80010018u, 0x8001001Cu}) {
        char req[96];
        std::snprintf(req, sizeof req, R"({"cmd":"unwatch","addr":"%X"})", a);
        EXPECT_EQ(J(req)["ok"], true) << std::hex << a;
    }
}

// Follows the range table from its starting contents through adding, filling up, deleting and
// replacing. The table is a compact array: slots are numbered from 0 without gaps, so a slot
// number is good only until the next deletion.
TEST_F(ExecCommands, WriteTraceRangeTable) {
    const ordered start = J(R"({"cmd":"wtrace_ranges"})");
    ASSERT_EQ(start["count"], 22);
    EXPECT_EQ(start["ranges"][0], ordered::parse(R"({"slot":0,"lo":"0x00079EB0","hi":"0x00079EC0"})"));
    EXPECT_EQ(start["ranges"][21], ordered::parse(R"({"slot":21,"lo":"0x00007260","hi":"0x00007270"})"));
    EXPECT_EQ(J(R"({"cmd":"wtrace_stats"})")["ranges"], 22);
    // Addresses are stored without their segment bits, so 0x80010000 is kept and echoed as
    // 0x00010000. The new range takes the first free slot, 22.
    EXPECT_EQ(J(R"({"id":2,"cmd":"wtrace_add","lo":"80010000","hi":"80010010"})"),
              ordered::parse(R"({"id":2,"ok":true,"slot":22,"lo":"0x00010000","hi":"0x00010010"})"));
    EXPECT_EQ(J(R"({"cmd":"wtrace_arm","lo":"10"})")["error"], "missing hi");
    // 22 ranges from the start, one added above and these 41 make 64, the table's limit.
    // wtrace_arm and wtrace_add fill the same table, so either spelling counts towards it.
    for (int i = 0; i < 41; ++i) J(R"({"cmd":"wtrace_arm","lo":"1","hi":"2"})");
    EXPECT_EQ(J(R"({"cmd":"wtrace_ranges"})")["count"], 64);
    const ordered full = J(R"({"cmd":"wtrace_add"})");
    EXPECT_EQ(full["ok"], false);  // full is tested before the arguments
    EXPECT_NE(full["error"], "missing lo");

    J(R"({"cmd":"wtrace_disarm_all"})");
    EXPECT_EQ(J(R"({"cmd":"wtrace_stats"})")["ranges"], 0);
    // Three ranges that differ in their lower end, so that the ones left after a deletion can be
    // told apart by it.
    for (const char* lo : {"100", "200", "300"}) J(std::string(R"({"cmd":"wtrace_add","hi":"FFF","lo":")") + lo + "\"}");
    EXPECT_EQ(J(R"({"cmd":"wtrace_del","slot":3})")["error"], "invalid slot");
    EXPECT_EQ(J(R"({"cmd":"wtrace_disarm","slot":-1})")["error"], "invalid slot");
    // A missing slot number is refused like one out of range, so a request without it cannot
    // delete slot 0 by accident.
    EXPECT_EQ(J(R"({"cmd":"wtrace_del"})")["error"], "invalid slot");
    EXPECT_EQ(J(R"({"cmd":"wtrace_del","slot":0})")["ok"], true);
    const ordered left = J(R"({"cmd":"wtrace_ranges"})");
    EXPECT_EQ(left["count"], 2);
    // Deleting slot 0 moved the later ranges down: 0x200 went from slot 1 to slot 0 and 0x300 from
    // slot 2 to slot 1.
    EXPECT_EQ(left["ranges"][0]["lo"], "0x00000200");
    EXPECT_EQ(left["ranges"][1], ordered::parse(R"({"slot":1,"lo":"0x00000300","hi":"0x00000FFF"})"));

    // Unlike the add command, wtrace_range replaces the whole table: the two ranges left above
    // give way to this single one.
    EXPECT_EQ(J(R"({"cmd":"wtrace_range","lo":"80001000","hi":"80002000"})")["lo"], "0x00001000");
    EXPECT_EQ(J(R"({"cmd":"wtrace_ranges"})")["count"], 1);
    // Both ends name the same physical address, 0x5000, once the segment bits are gone. The range
    // is empty, so the table is emptied and nothing is added.
    J(R"({"cmd":"wtrace_range","lo":"5000","hi":"80005000"})");
    EXPECT_EQ(J(R"({"cmd":"wtrace_ranges"})")["count"], 0);
    EXPECT_EQ(J(R"({"cmd":"wtrace_range","lo":"1"})")["error"], "missing hi");
}

// Pins the replies of the write, call and register traces with no records in them. The capacities
// are still reported, and so is the single range that the boot and transition traces list. The
// reset commands must answer a plain ok on an empty store too.
TEST_F(ExecCommands, WriteTraceStoresAnswerEmpty) {
    expect_replies({
        {R"({"id":1,"cmd":"wtrace_dump","count":9999,"addr_lo":"0"})", R"({"id":1,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"},
        {R"({"id":1,"cmd":"wtrace_boot_dump"})", R"({"id":1,"ok":true,"total":0,"stored":0,"entries":[],"emitted":0})"},
        {R"({"id":1,"cmd":"wtrace_boot_summary","max_addrs":4})",
         R"({"id":1,"ok":true,"total":0,"stored":0,"distinct":0,"overflow":false,"entries":[]})"},
        {R"({"id":1,"cmd":"wtrace_boot_stats"})",
         R"({"id":1,"ok":true,"total":0,"stored":0,"capacity":262144,"newest_seq":0,"ranges":1,"full":false})"},
        {R"({"id":1,"cmd":"wtrace_all_dump"})", R"({"id":1,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"},
        {R"({"id":1,"cmd":"wtrace_all_stats"})", R"({"id":1,"ok":true,"total":0,"capacity":4194304,"oldest_seq":0,"newest_seq":0})"},
        {R"({"id":1,"cmd":"wtrace_trans_dump","seq_lo":"5"})", R"({"id":1,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"},
        {R"({"id":1,"cmd":"wtrace_trans_stats"})",
         R"({"id":1,"ok":true,"total":0,"capacity":1048576,"oldest_seq":0,"newest_seq":0,"ranges":1})"},
        {R"({"id":1,"cmd":"call_focus_dump","func":"80010000"})",
         R"({"id":1,"ok":true,"total":0,"available":0,"oldest":0,"seq_lo":0,"seq_hi":0,"entries":[],"emitted":0})"},
        {R"({"id":1,"cmd":"call_focus_stats"})", R"({"id":1,"ok":true,"total":0,"capacity":1048576,"oldest_seq":0,"newest_seq":0})"},
        // The register traces, kept by the same start, hold nothing either.
        {R"({"id":3,"cmd":"mmio_dump"})", R"({"id":3,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"},
        {R"({"id":3,"cmd":"gp1_dump","count":0})", R"({"id":3,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"},
        {R"({"id":3,"cmd":"rtrace_dump","count":2})", R"({"id":3,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"},
    });
    for (const char* c : {"wtrace_clear", "wtrace_reset", "wtrace_boot_reset", "wtrace_all_reset", "wtrace_trans_reset", "call_focus_reset"})
        EXPECT_EQ(J(std::string(R"({"id":9,"cmd":")") + c + "\"}"), ordered::parse(R"({"id":9,"ok":true})")) << c;
}

// ---- GPU and GTE ------------------------------------------------------------

TEST_F(ExecCommands, GpuOpcodeCountsAndQuads) {
    EXPECT_EQ(J(R"({"id":1,"cmd":"gpu_opcodes"})"), ordered::parse(R"({"id":1,"ok":true,"opcodes":{}})"));
    EXPECT_EQ(J(R"({"id":1,"cmd":"gpu_ring_stats"})"),
              ordered::parse(R"({"id":1,"ok":true,"total":0,"capacity":1048576,"max_words":12,"oldest_frame":0,"newest_frame":0})"));
    for (int i = 0; i < 2; ++i) {
        // A fill command takes three words: command with colour, position, and size. The histogram
        // counts commands by their top byte and not words, so two passes of three words must add 2
        // under 0x02 and nothing for the operand words.
        gpu_write_gp0(0x02FF0000);  // fill rectangle
        gpu_write_gp0(0);
        gpu_write_gp0(0x00100010);
    }
    // The draw-mode setting is a complete command in one word, so it is counted at once.
    gpu_write_gp0(0xE1000000);
    EXPECT_EQ(J(R"({"cmd":"gpu_opcodes"})")["opcodes"], ordered::parse(R"({"0x02":2,"0xE1":1})"));
    EXPECT_EQ(J(R"({"id":2,"cmd":"gpu_frame_dump","frame":123})"),
              ordered::parse(R"({"id":2,"ok":true,"frame":123,"count":0,"max_words":12,"entries":[]})"));
    EXPECT_EQ(J(R"({"cmd":"gpu_frame_dump"})")["error"], "missing frame");

    EXPECT_EQ(J(R"({"id":3,"cmd":"capture_quads"})"), ordered::parse(R"({"id":3,"ok":true})"));
    // The capture is armed but no quad has been drawn since, so the list is empty. It is armed
    // again below before a quad is sent.
    EXPECT_EQ(J(R"({"id":3,"cmd":"get_quads"})"), ordered::parse(R"({"id":3,"ok":true,"count":0,"quads":[]})"));
    J(R"({"cmd":"capture_quads"})");
    // A shaded four-point polygon: colour and vertex words alternate, and the first colour shares
    // its word with the command byte 0x38. A vertex packs y above x, so 0x00200000 is x = 0, y =
    // 32, which the reply lists as the pair 0,32.
    const u32 quad[] = {0x38FF0000, 0x00000000, 0x0000FF00, 0x00000020, 0x000000FF, 0x00200000, 0x00FFFFFF, 0x00200020};
    for (u32 w : quad) gpu_write_gp0(w);
    const ordered q = J(R"({"cmd":"get_quads"})");
    ASSERT_EQ(q["count"], 1);
    EXPECT_EQ(q["quads"][0], ordered::parse(R"({"v":[0,0,32,0,0,32,32,32],"c":["0xFF0000","0x00FF00","0x0000FF","0xFFFFFF"]})"));
    EXPECT_EQ(J(R"({"cmd":"get_quads"})")["quads"], q["quads"]);  // not re-armed: the same quads
}

TEST_F(ExecCommands, GteStateAndRings) {
    // The two register banks get different prefixes, so a reply that swapped them or was off by
    // one would show: control register 31 must read 0xC01F and data register 0 must read 0xD000.
    for (int i = 0; i < 32; ++i) cpu.gte_data[i] = 0xD000u + (u32)i, cpu.gte_ctrl[i] = 0xC000u + (u32)i;
    const ordered s = J(R"({"cmd":"gte_state"})");
    EXPECT_EQ(keys(s), (std::vector<std::string>{"id", "ok", "gte_exec", "gte_ctrl", "gte_data"}));
    EXPECT_EQ(s["gte_exec"], 0);
    ASSERT_EQ(s["gte_ctrl"].size(), 32u);
    EXPECT_EQ(s["gte_ctrl"][31], "0x0000C01F");
    EXPECT_EQ(s["gte_data"][0], "0x0000D000");
    // Out-of-range arguments are adjusted, not refused: an offset of -5 comes back as 0, while 7
    // is echoed although there are no entries to skip. A count of 0 or a huge frame count still
    // gives an ordinary empty reply.
    expect_replies({
        {R"({"id":1,"cmd":"gte_ring_dump","count":0,"newest":0})", R"({"id":1,"ok":true,"total":0,"emitted":0,"entries":[]})"},
        {R"({"id":1,"cmd":"gte_intpl_dump","offset":-5})", R"({"id":1,"ok":true,"total":0,"emitted":0,"offset":0,"entries":[]})"},
        {R"({"id":1,"cmd":"gte_intpl_dump","offset":7})", R"({"id":1,"ok":true,"total":0,"emitted":0,"offset":7,"entries":[]})"},
        {R"({"id":1,"cmd":"gte_frame_stats","frames":9999})", R"({"id":1,"ok":true,"emitted":0,"frames":[]})"},
        {R"({"id":1,"cmd":"gte_latch_dump"})", R"({"id":1,"ok":true,"latch_total":0,"emitted":0,"entries":[]})"},
    });
    // Without a CPU the command has to report an error instead of reading registers. TearDown
    // clears the pointer again, which changes nothing.
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(J(R"({"cmd":"gte_state"})")["error"], "no cpu");
}

// ---- Dispatch, function traces and interpreter controls --------------------

TEST_F(ExecCommands, DispatchAndFunctionTraceAnswers) {
    const ordered stats = J(R"({"cmd":"dispatch_stats"})");
    EXPECT_EQ(keys(stats), (std::vector<std::string>{"id", "ok", "static_hits", "miss_total", "miss_unique"}));
    // Compared with the live counter and not with a fixed number, as guest code run earlier in the
    // process may have raised it.
    EXPECT_EQ(stats["static_hits"], g_dispatch_static_hits);
    // The raw text pins the two newlines that end this reply, which parsing would hide. Address 0
    // counts as found even though the total is 0, and the next request shows that a missing
    // address is read as 0.
    EXPECT_EQ(debug_reply(R"({"id":1,"cmd":"dispatch_check","addr":"0"})"),
              "{\"id\":1,\"ok\":true,\"addr\":\"0x00000000\",\"found\":true,\"total\":0}\n\n");
    EXPECT_EQ(J(R"({"cmd":"dispatch_check"})")["found"], true);
    EXPECT_EQ(J(R"({"cmd":"dispatch_check","addr":"0x80010000"})")["found"], false);
    // The count is sent as a string here and still gets a normal reply. The raw comparison also
    // fixes the line break inside the empty list.
    EXPECT_EQ(debug_reply(R"({"id":1,"cmd":"dispatch_tail","count":"5"})"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[\n]}\n\n");

    J(R"({"cmd":"fn_filter","lo":"80010000","hi":"80020000"})");
    // A filter request changes only the bounds it names: the lower bound is kept from the request
    // before, and the filter stays active.
    EXPECT_EQ(J(R"({"id":4,"cmd":"fn_filter","hi":"80030000"})"),
              ordered::parse(R"({"id":4,"ok":true,"lo":"0x80010000","hi":"0x80030000","active":1})"));
    // Switching the filter off keeps its bounds, and fn_stats below must still report 0x80010000
    // and 0x80030000 with active at 0.
    EXPECT_EQ(J(R"({"id":4,"cmd":"fn_disable"})"), ordered::parse(R"({"id":4,"ok":true,"active":0})"));
    // With nothing recorded, an upper sequence bound of 12 is cut to the total, 0, whereas a lower
    // bound of 12 is echoed as given.
    expect_replies({
        {R"({"id":5,"cmd":"fn_stats"})",
         R"({"id":5,"ok":true,"entry_total":0,"exit_total":0,"stack_top":0,"unmatched_returns":0,"stack_overflows":0,
             "tail_calls":0,"entry_capacity":262144,"exit_capacity":262144,"filter_lo":"0x80010000","filter_hi":"0x80030000",
             "active":0,"direct_seen":0,"direct_no_cpu":0,"direct_filtered":0})"},
        {R"({"id":5,"cmd":"fn_entry_dump","seq_lo":"12"})",
         R"({"id":5,"ok":true,"total":0,"oldest":0,"seq_lo":12,"seq_hi":0,"entries":[],"emitted":0})"},
        {R"({"id":5,"cmd":"fn_exit_dump","seq_hi":"12"})",
         R"({"id":5,"ok":true,"total":0,"oldest":0,"seq_lo":0,"seq_hi":0,"entries":[],"emitted":0})"},
        {R"({"id":5,"cmd":"fn_entry_tail","count":999})", R"({"id":5,"ok":true,"total":0,"entries":[],"emitted":0})"},
        {R"({"id":5,"cmd":"fn_clear"})", R"({"id":5,"ok":true})"},
        {R"({"id":6,"cmd":"card_mgr_trace","count":3})", R"({"id":6,"ok":true,"total":0,"oldest":0,"entries":[]})"},
        {R"({"id":6,"cmd":"card_mgr_clear"})", R"({"id":6,"ok":true})"},
    });
}

// Covers the controls that stop the interpreter's instruction log and the watches that catch a
// single event. Settings stay in force between requests and a request can name just one of them,
// so the order of the requests in this case matters.
TEST_F(ExecCommands, InterpreterFreezeAndWatches) {
    J(R"({"cmd":"insn_freeze","addr":"80012345","nth":3})");
    // Sets a half-finished count and a frozen log by hand, so that the next request can be seen to
    // clear both. With the variables at zero the checks on count and frozen would prove nothing.
    g_insn_freeze_count = 2;
    g_insn_log_frozen = 1;
    // With no address in the request the earlier one stays, reduced to its physical form
    // 0x00012345; nth alone changes.
    EXPECT_EQ(J(R"({"id":1,"cmd":"insn_freeze","nth":0})"), ordered::parse(R"({"id":1,"ok":true,"freeze_addr":"0x00012345","nth":0})"));
    const ordered st = J(R"({"id":2,"cmd":"insn_freeze_status"})");
    EXPECT_EQ(keys(st), (std::vector<std::string>{"id", "ok", "freeze_addr", "nth", "count", "frozen", "insn_log_seq"}));
    EXPECT_EQ(st["count"], 0);
    EXPECT_EQ(st["frozen"], 0);
    EXPECT_EQ(J(R"({"cmd":"dirty_insn_gate","hi":"80001000"})")["gate_hi"], "0x80001000");
    // This address is echoed with its segment bits, unlike the one given to insn_freeze above.
    EXPECT_EQ(J(R"({"cmd":"insn_freeze_target","target":"80040000"})")["freeze_on_target"], "0x80040000");
    const ordered snap = J(R"({"cmd":"insn_freeze_snapshot"})");
    EXPECT_EQ(snap["target"], "0x80040000");
    EXPECT_EQ(snap["valid"], 0);
    ASSERT_EQ(snap["regs"].size(), 32u);
    // Registers are listed by name in number order, from register 0 (zero) to register 31 (ra).
    EXPECT_EQ(keys(snap["regs"]).front(), "zero");
    EXPECT_EQ(keys(snap["regs"]).back(), "ra");

    // A lower bound without an upper one leaves hi at 0, which is no usable window, so the watch
    // stores the bound but reports itself as not armed.
    const ordered smear = J(R"({"id":3,"cmd":"s3_smear_watch","lo":"80010000"})");
    EXPECT_EQ(smear, ordered::parse(R"({"id":3,"ok":true,"armed":false,"lo":"0x80010000","hi":"0x00000000","excl":"0x00000000",
        "valid":0,"pc":"0x00000000","insn":"0x00000000","s3_old":"0x00000000","s3_new":"0x00000000",
        "call_target":"0x00000000","frame":0})"));
    EXPECT_EQ(J(R"({"cmd":"s3_smear_watch","lo":"1","hi":"2"})")["armed"], true);
    EXPECT_EQ(J(R"({"cmd":"s3_smear_watch"})")["armed"], true);  // without lo nothing changes
    const ordered ra = J(R"({"cmd":"ra_load_watch","value":"801FFF00"})");
    EXPECT_EQ(ra["watch"], "0x801FFF00");
    EXPECT_EQ(keys(ra).back(), "regs");
}

// Takes the call and return watch through its states: an empty window, a valid one, a refused
// half-given one, a dump, and the two ways to disarm. A refused request must leave the running
// window as it was, and disarming also resets the record counter.
TEST_F(ExecCommands, CallReturnWatch) {
    // Equal bounds are accepted with ok but do not arm, and the note says so. The raw comparison
    // fixes the wording and the empty line at the end.
    EXPECT_EQ(debug_reply(R"({"id":1,"cmd":"callret_watch","lo":"80010000","hi":"80010000"})"),
              "{\"id\":1,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010000\",\"armed\":false,"
              "\"note\":\"empty window (hi <= lo) - NOT recording\"}\n\n");
    EXPECT_EQ(J(R"({"cmd":"callret_watch","lo":"80010000","hi":"80020000"})")["armed"], true);
    const ordered half = J(R"({"id":2,"cmd":"callret_watch","lo":"80030000"})");
    EXPECT_EQ(half, ordered::parse(R"({"id":2,"ok":false,"error":"lo without hi","armed":true,"lo":"0x80010000",
        "hi":"0x80020000","note":"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged"})"));
    // 100 recorded calls: the dump lists the newest 64, from call 37.
    for (u32 i = 1; i <= 100; ++i) g_callret_ring[(i - 1) % PSX_CALLRET_RING_SIZE].jalr_pc = i;
    // Call i was stored in slot i - 1, so the newest 64 of 100 start at slot 36, whose pc is 37 or
    // 0x25.
    g_callret_seq = 100;
    // A disarm value of 0 changes nothing, so together with no window the request just reads out
    // the state and the records.
    const ordered dump = J(R"({"cmd":"callret_watch","disarm":0})");
    EXPECT_EQ(keys(dump), (std::vector<std::string>{"id", "ok", "armed", "lo", "hi", "total", "entries"}));
    EXPECT_EQ(dump["total"], 100);
    ASSERT_EQ(dump["entries"].size(), 64u);
    EXPECT_EQ(dump["entries"][0]["pc"], "0x00000025");
    EXPECT_EQ(keys(dump["entries"][0]).size(), 23u);
    // Disarming wipes the bounds and the record counter, so records not yet read can no longer be
    // listed afterwards.
    EXPECT_EQ(J(R"({"id":3,"cmd":"callret_watch","disarm":true})"),
              ordered::parse(R"({"id":3,"ok":true,"armed":false,"lo":"0x00000000","hi":"0x00000000"})"));
    EXPECT_EQ(g_callret_seq, 0u);
    J(R"({"cmd":"callret_watch","lo":"1","hi":"2"})");
    // A lone lower bound of 0 is the older way to disarm and still works. Any other lone lower
    // bound, such as 80030000 above, is an error.
    EXPECT_EQ(J(R"({"cmd":"callret_watch","lo":"0"})")["note"], "disarmed (legacy lo=0 spelling; prefer disarm=true)");
    EXPECT_EQ(g_callret_hi, 0u);
}

// ---- Frame history and pictures ---------------------------------------------

TEST_F(ExecCommands, EmptyFrameHistory) {
    // These zeros need a history in which no frame has been recorded. In this document only
    // RecordedHistoryAndDisplayRing records frames, and it stands last among the ExecCommands
    // cases, which gtest runs in order of definition unless told to shuffle. Both ends of a range
    // count: 0 to 200 is 201 frames and is refused, while a reversed range is simply empty.
    expect_replies({
        {R"({"id":1,"cmd":"history"})", R"({"id":1,"ok":true,"count":0,"oldest":0,"newest":0})"},
        {R"({"id":1,"cmd":"get_frame","frame":0})", R"({"id":1,"ok":false,"error":"frame not in buffer"})"},
        {R"({"id":1,"cmd":"get_frame"})", R"({"id":1,"ok":false,"error":"missing frame"})"},
        {R"({"id":1,"cmd":"first_failure"})", R"({"id":1,"ok":true,"frame":-1,"message":"no failures found"})"},
        {R"({"id":1,"cmd":"frame_range","start":10,"end":5})", R"({"id":1,"ok":true,"frames":[]})"},
        {R"({"id":1,"cmd":"frame_range","start":0,"end":200})", R"({"id":1,"ok":false,"error":"max 200 frames per request"})"},
        {R"({"id":1,"cmd":"frame_timeseries","start":0})", R"({"id":1,"ok":false,"error":"missing start/end"})"},
        {R"({"id":1,"cmd":"frame_timeseries","start":3,"end":4})", R"({"id":1,"ok":true,"ts":[null,null]})"},
        {R"({"id":1,"cmd":"read_frame_ram","frame":0,"addr":"80010000"})", R"({"id":1,"ok":false,"error":"frame not in buffer"})"},
        {R"({"id":1,"cmd":"read_frame_ram","frame":0})", R"({"id":1,"ok":false,"error":"missing addr"})"},
        {R"({"id":1,"cmd":"display_ring_stats"})", R"({"id":1,"ok":true,"capacity":64,"valid":0,"oldest_frame":0,"newest_frame":0})"},
    });
    // Frames 0 to 199 are exactly the allowed 200. Each requested frame gets an entry even when it
    // was never recorded, so a client can match entries to frames by position.
    const ordered range = J(R"({"cmd":"frame_range","start":0,"end":199})");
    ASSERT_EQ(range["frames"].size(), 200u);
    EXPECT_EQ(range["frames"][199], ordered::parse(R"({"frame":199,"available":false})"));
}

TEST_F(ExecCommands, SnapshotSlots) {
    // Slots run from 0 to 3, so 4 and -1 are the nearest values outside on either side. The
    // address is given in both requests, so the slot is all they can be refused for.
    EXPECT_EQ(J(R"({"cmd":"set_snapshot","slot":4,"addr":"1"})")["error"], "invalid slot (0-3)");
    EXPECT_EQ(J(R"({"cmd":"set_snapshot","slot":-1,"addr":"1"})")["error"], "invalid slot (0-3)");
    EXPECT_EQ(J(R"({"cmd":"set_snapshot","slot":1})")["error"], "missing addr");
    EXPECT_EQ(J(R"({"id":2,"cmd":"set_snapshot","slot":2,"addr":"80010000"})"),
              ordered::parse(R"({"id":2,"ok":true,"slot":2,"addr":"0x80010000"})"));
    EXPECT_EQ(J(R"({"cmd":"get_snapshots"})")["snapshots"][2], ordered::parse(R"({"slot":2,"addr":"0x80010000","active":1})"));
    // Address 0 switches a slot off. The request succeeds and the slot stays in the list with
    // active at 0.
    EXPECT_EQ(J(R"({"cmd":"set_snapshot","slot":2,"addr":"0"})")["ok"], true);
    EXPECT_EQ(J(R"({"cmd":"get_snapshots"})")["snapshots"][2]["active"], 0);
}

TEST_F(ExecCommands, ScreenshotWritesTheDisplayedArea) {
    gpu_write_gp1(0x03000000);  // display on
    gpu_write_gp1(0x08000000);  // 256 wide, 240 lines, 15-bit
    gpu_write_gp1(0x05000000);  // display start at (0, 0)
    // GP0 colours hold red in the lowest byte, so 0x0000FF is pure red.
    gpu_write_gp0(0x020000FF);  // red over the left half
    gpu_write_gp0(0);
    // The size word packs height above width. Filling 128 of the 256 displayed columns leaves a
    // right half that must come out black.
    gpu_write_gp0((240u << 16) | 128);
    const ordered shot = J(R"({"id":1,"cmd":"screenshot_file","path":"shot.png"})");
    EXPECT_EQ(shot, ordered::parse(R"({"id":1,"ok":true,"path":"shot.png","width":256,"height":240})"));
    u32 w = 0, h = 0;
    const std::vector<u8> px = decode_png(dir / "shot.png", &w, &h);
    // Checked with ASSERT because the next lines index into the pixels; after a failed decode the
    // vector is empty.
    ASSERT_EQ(px.size(), 256u * 240u * 3u);
    // The limits are loose on purpose: a stored channel has five bits, and the exact eight-bit
    // value depends on how the screenshot converts colours.
    EXPECT_GT(px[0], 200);  // left: red
    EXPECT_LT(px[1], 16);
    EXPECT_LT(px[(239 * 256 + 200) * 3], 16);  // right: black
    // Without a path the command uses a fixed default name, again inside the working directory.
    EXPECT_EQ(J(R"({"cmd":"screenshot_file"})")["path"], "psx_screenshot.png");
    EXPECT_TRUE(fs::exists(dir / "psx_screenshot.png"));

    // In the display mode word the low two bits, both set, select 640 pixels, bit 2 selects 480
    // lines and bit 5 interlacing: 0x27 = 0x20 + 0x04 + 0x03.
    gpu_write_gp1(0x08000027);  // 640 wide, interlaced 480 lines
    const ordered big = J(R"({"cmd":"screenshot_file","path":"big.png"})");
    EXPECT_EQ(big["width"], 640);
    EXPECT_EQ(big["height"], 480);

    // Client-named files stay inside the diagnostics directory.
    for (const char* bad : {"../escape.png", "/tmp/abs.png", "a/../../b.png"})
        EXPECT_EQ(J(std::string(R"({"cmd":"screenshot_file","path":")") + bad + "\"}")["error"], "cannot open file") << bad;
    // The error text alone would not prove that nothing was written, so the place outside the
    // directory is looked at as well.
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.png"));
    // Nor are they renamed over a directory or a link.
    fs::create_directory(dir / "taken.png");
    // The link's target does not have to exist. What counts is that the entry is still a link
    // afterwards, since a rename onto it would have replaced the link with a regular file.
    fs::create_symlink("/tmp/psx_never_written.png", dir / "link.png");
    for (const char* taken : {"taken.png", "link.png"})
        EXPECT_EQ(J(std::string(R"({"cmd":"screenshot_file","path":")") + taken + "\"}")["error"], "cannot open file") << taken;
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    fs::remove(dir / "link.png");

    // With the display switched off there is no area to picture, and the command answers with an
    // error even though the default file name would be usable.
    gpu_write_gp1(0x03000001);
    EXPECT_EQ(J(R"({"cmd":"screenshot_file"})")["error"], "display disabled");
    // Pictures go through a temporary name first, so neither a success nor a refusal may leave one
    // behind. The search is for ".tmp" with its dot, so the "/tmp/" at the start of every path
    // does not match.
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(ExecCommands, DumpsDoNotGoThroughLinkedDirectories) {
    // The link target is a sibling of the case's directory. TearDown removes dir and not this one,
    // so the case deletes it itself at the end.
    const fs::path outside = dir.string() + "_outside";
    fs::create_directory(outside);
    fs::create_directory_symlink(outside, dir / "lnkdir");
    // 16 words of 32 bits mark 512 pages of 4 KiB, the whole 2 MiB of RAM. The temporary vector
    // lives until the call has returned, so passing its data pointer is valid.
    dirty_ram_set_bitmap_words(std::vector<u32>(16, 0xFFFFFFFFu).data(), 16);  // overlay_dump has pages to write
    for (const char* request : {
             R"({"cmd":"dump_buffer","path":"lnkdir/x.png"})",
             R"({"cmd":"dump_buffer","path":"lnkdir"})",
             R"({"cmd":"event_ring_dump","path":"lnkdir/x.json"})",
             R"({"cmd":"overlay_fp_dump","path":"lnkdir/fp.json"})",
             R"({"cmd":"overlay_dump","dir":"lnkdir/sub"})",
             R"({"cmd":"overlay_dump","dir":"lnkdir"})",
         })
        EXPECT_EQ(J(request)["ok"], false) << request;
    dirty_ram_set_bitmap_words(std::vector<u32>(16, 0u).data(), 16);
    // Checks the effect and not just the replies: no request may have left even an empty or
    // partial file in the directory behind the link.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_symlink(dir / "lnkdir"));
    EXPECT_EQ(J(R"({"cmd":"dump_buffer","path":"real/x.png"})")["ok"], false);  // no such directory
    fs::create_directory(dir / "real");
    // The same kind of request succeeds with a real directory, which shows that the requests above
    // were refused because of the link and not because the path had a subdirectory.
    EXPECT_EQ(J(R"({"cmd":"dump_buffer","path":"real/x.png"})")["ok"], true);
    fs::remove_all(outside);
}

TEST_F(ExecCommands, DumpsStayWithinTheDirectorysLimit) {
    // Lowers the budget to 1 MiB so that a few pictures exhaust it. Two of about 360 KiB make 720
    // KiB and fit; a third would bring the sum to about 1080 KiB, over the 1024 KiB allowed.
    psx_diag_usage_reset_for_test(1u << 20);
    // Each picture of the VRAM window takes about 360 KiB.
    auto dump = [&](const char* name) { return J(std::string(R"({"id":3,"cmd":"dump_buffer","path":")") + name + "\"}"); };
    EXPECT_EQ(dump("a.png")["ok"], true);
    EXPECT_EQ(dump("b.png")["ok"], true);
    EXPECT_EQ(dump("a.png")["ok"], true);  // written again in place: no more room taken
    // The refusal comes before c.png takes up room, and the file count below confirms that no
    // partial file is left.
    EXPECT_EQ(dump("c.png"),
              ordered::parse(R"({"id":3,"ok":false,"error":"refused: dumps may take at most 1 MiB in the diagnostics directory"})"));
    u64 total = 0;
    for (const auto& e : fs::directory_iterator(dir)) total += fs::file_size(e.path());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // a.png, b.png
    EXPECT_LE(total, 1u << 20);
    // The accounting is process-wide, so the small limit must not carry over into later cases.
    psx_diag_usage_reset_for_test(0);
}

TEST_F(ExecCommands, DumpBufferWrapsAtTheBottomOfVram) {
    // In a GP0 colour word the top one of the three colour bytes is blue, so 0xFF0000 gives blue
    // here and not red.
    gpu_write_gp0(0x02FF0000);  // blue rows 0-127
    gpu_write_gp0(0);
    gpu_write_gp0((128u << 16) | 512);
    EXPECT_EQ(J(R"({"id":1,"cmd":"dump_buffer","y":400,"path":"buf.png"})"),
              ordered::parse(R"({"id":1,"ok":true,"path":"buf.png","y":400})"));
    u32 w = 0, h = 0;
    const std::vector<u8> px = decode_png(dir / "buf.png", &w, &h);
    ASSERT_EQ(w, 512u);
    ASSERT_EQ(h, 240u);
    // The + 2 selects the blue byte of the first pixel in the row. Rows 111 and 112 are neighbours
    // in the picture, so the two checks put the wrap on an exact line.
    EXPECT_LT(px[(111 * 512) * 3 + 2], 16);   // line 511: not filled
    EXPECT_GT(px[(112 * 512) * 3 + 2], 200);  // line 0 after the wrap: blue
}

// ---- Interpreter, dispatch and BIOS records ----------------------------------

TEST_F(ExecCommands, InterpreterStatisticsAndLogs) {
    const ordered st = J(R"({"cmd":"dirty_ram_stats"})");
    EXPECT_EQ(keys(st), (std::vector<std::string>{"id", "ok", "blocks_run", "insns_run", "aborts", "guard_yields",
                                                  "native_handoffs", "dirty_bitmap", "per_pc", "dirty_bitmap_words",
                                                  "text_native_blocked", "text_diverged_pages", "text_exact_mismatches",
                                                  "text_exact_last_range", "text_exact_last_len", "text_exact_last_mismatch",
                                                  "text_exact_last_live", "text_exact_last_ref", "text_modified_bitmap_words",
                                                  "text_diverged_bitmap_words"}));
    // One bit per 4 KiB page: 16 * 32 = 512 pages cover the 2 MiB of RAM.
    EXPECT_EQ(st["dirty_bitmap_words"].size(), 16u);
    EXPECT_EQ(st["text_diverged_bitmap_words"].size(), 16u);
    EXPECT_EQ(keys(J(R"({"cmd":"dirty_ram_unsupported"})")).back(), "reason");

    // Here the instruction log is a single record, so one copy of it and the counter are enough to
    // restore it afterwards.
    const DirtyRamInsnLog saved = g_dirty_ram_insn_log;
    const u64 saved_seq = g_dirty_ram_insn_log_seq;
    // A counter of 0 means an empty log whatever the record holds, and the file must then be a
    // valid empty JSON list and not an empty file.
    g_dirty_ram_insn_log_seq = 0;
    EXPECT_EQ(J(R"({"id":1,"cmd":"dirty_insn_dump_file"})"), ordered::parse(R"({"id":1,"ok":true,"file":"dirty_insn_log.json","entries":0})"));
    std::ifstream empty(dir / "dirty_insn_log.json");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(empty)), std::istreambuf_iterator<char>()), "[]\n");
    g_dirty_ram_insn_log = DirtyRamInsnLog{};
    g_dirty_ram_insn_log.seq = 4;
    g_dirty_ram_insn_log.pc = 0x80010000;
    // Equal values before and after mean that the instruction changed no register, which is what
    // the changed_only request below relies on to find nothing.
    g_dirty_ram_insn_log.before_s0 = g_dirty_ram_insn_log.after_s0 = 7;
    g_dirty_ram_insn_log_seq = 4;
    EXPECT_EQ(J(R"({"cmd":"dirty_insn_log","pc_lo":"80010000","pc_hi":"80010004"})")["emitted"], 1);
    EXPECT_EQ(J(R"({"cmd":"dirty_insn_log","changed_only":1})")["emitted"], 0);
    // Takes a copy of the entry. A reference would point into the temporary reply, which is gone
    // at the end of the statement.
    const ordered live = J(R"({"cmd":"dirty_insn_log"})")["entries"][0];
    EXPECT_EQ(keys(live).size(), 27u);
    EXPECT_EQ(J(R"({"cmd":"dirty_insn_dump_file","path":"logs.json"})")["entries"], 1);
    const ordered file = ordered::parse(std::ifstream(dir / "logs.json"));
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(keys(file[0]).size(), 20u);  // without at, k0, k1 and the task words
    EXPECT_FALSE(file[0].contains("at"));
    // Paths that climb out of the directory or are absolute are refused by these file commands as
    // well, though with a different error text from the picture commands.
    EXPECT_EQ(J(R"({"cmd":"dirty_insn_dump_file","path":"../out.json"})")["error"], "open failed");
    EXPECT_EQ(J(R"({"cmd":"dirty_block_dump_file","path":"/tmp/abs.json"})")["error"], "open failed");
    g_dirty_ram_insn_log = saved;
    g_dirty_ram_insn_log_seq = saved_seq;

    const ordered block = J(R"({"id":2,"cmd":"dirty_block_log","count":5})");
    EXPECT_EQ(keys(block), (std::vector<std::string>{"id", "ok", "total", "available", "target_lo", "target_hi", "entries", "emitted"}));
    // Without a target filter the upper bound is the highest address, so no entry is left out.
    EXPECT_EQ(block["target_hi"], "0xFFFFFFFF");
}

TEST_F(ExecCommands, UnknownDispatchSummaryIsRebuiltFromTheRing) {
    // Three misses on one address and one on another, so a summary that counts per address can be
    // told from one that lists each record.
    for (int i = 0; i < 3; ++i) psx_unknown_dispatch_record(0x80123450, 0x00123450, 0x80010000, 1, 2);
    psx_unknown_dispatch_record(0x80123460, 0x00123460, 0x80010000, 1, 2);
    const ordered first = J(R"({"cmd":"unknown_dispatch_log"})");
    EXPECT_EQ(keys(first), (std::vector<std::string>{"id", "ok", "total", "unique", "summary"}));
    // A tail of zero or less counts as no tail, and the reply is the summary and not an empty list
    // of entries.
    EXPECT_EQ(J(R"({"cmd":"unknown_dispatch_log","tail":0})")["summary"], first["summary"]);
    EXPECT_EQ(J(R"({"cmd":"unknown_dispatch_log","tail":-3})")["summary"], first["summary"]);
    int count = 0;
    for (const auto& row : first["summary"])
        if (row["phys"] == "0x00123450") count = row["count"];
    // At least 3 and not exactly 3, because the log is process-wide and may hold earlier misses
    // for the same address.
    EXPECT_GE(count, 3);
    const ordered tail = J(R"({"cmd":"unknown_dispatch_log","tail":2})");
    EXPECT_EQ(keys(tail), (std::vector<std::string>{"id", "ok", "total", "unique", "tail", "entries"}));
    ASSERT_EQ(tail["entries"].size(), 2u);
    // The tail lists the older record first: the last of the three repeated misses, then the
    // newest one, at 0x00123460.
    EXPECT_EQ(tail["entries"][1]["phys"], "0x00123460");
    EXPECT_EQ(tail["entries"][0]["addr"], "0x80123450");
}

TEST_F(ExecCommands, BiosCallsAndImage) {
    // The call counter runs for the whole process, so the totals are checked against its value at
    // the start.
    const u64 before = psx_bioscall_seq_get();
    psx_bioscall_record(0xA0, 2, 0x80001000, 0, 0, 0, 0, 0x80010000);
    psx_bioscall_record(0xB0, 3, 0x80001000, 0, 0, 0, 0, 0x80010000);
    psx_bioscall_record(0xA0, 2, 0x80001000, 0, 0, 0, 0, 0x80010000);
    // The tail is cut first and the index filter applied afterwards. Of the three newest calls two
    // have index 2, so the reply says tail 3 but lists 2 entries.
    const ordered tail = J(R"({"cmd":"bioscall_dump","tail":3,"index":2})");
    EXPECT_EQ(tail["tail"], 3);
    EXPECT_EQ(tail["entries"].size(), 2u);
    EXPECT_EQ(tail["total"], before + 3);
    // With no earlier calls, asking for 5 is cut to the 3 recorded. After earlier calls there
    // could be 5 to show, so the check is skipped then.
    if (before == 0) EXPECT_EQ(J(R"({"cmd":"bioscall_dump","tail":5})")["tail"], 3);
    // Without a tail the command counts calls for each pair of table and index. The filter on 0xB0
    // leaves the one pair recorded above.
    const ordered counts = J(R"({"cmd":"bioscall_dump","table":"0xB0"})");
    ASSERT_EQ(counts["counts"].size(), 1u);
    EXPECT_EQ(counts["counts"][0], ordered::parse(R"({"table":"0x000000B0","index":3,"count":1})"));

    // The image description is a global, so a full copy is taken before single fields are changed
    // and is put back once bios_info has been checked.
    const PsxBiosImage saved = psx_bios_image;
    // One more than the sum of the loaded image cannot equal it, so the reply must report no
    // match. Setting the true sum further down turns match to 1.
    psx_bios_image.image_wordsum = memory_get_bios_checksum() + 1;
    psx_bios_image.kbless_ram_lo = 0x500;
    psx_bios_image.crc32 = 0xABCD;
    const ordered info = J(R"({"cmd":"bios_info"})");
    EXPECT_EQ(keys(info), (std::vector<std::string>{"id", "ok", "image_id", "sha256", "crc32", "size", "bundled", "kbless_ram_lo",
                                                    "kbless_ram_hi", "kbless_rom_off", "shell_entry_phys", "deliver_event_ret",
                                                    "image_wordsum", "loaded_wordsum", "match"}));
    EXPECT_EQ(info["match"], 0);
    // The checksum is printed as eight digits without a prefix, whereas the RAM address carries
    // "0x" and no leading zeros.
    EXPECT_EQ(info["crc32"], "0000ABCD");
    EXPECT_EQ(info["kbless_ram_lo"], "0x500");
    psx_bios_image.image_wordsum = memory_get_bios_checksum();
    EXPECT_EQ(J(R"({"cmd":"bios_info"})")["match"], 1);
    psx_bios_image = saved;
    EXPECT_EQ(keys(J(R"({"cmd":"hle_dump"})")), (std::vector<std::string>{"id", "ok", "backend", "boot_skip", "boot_turbo_active", "total"}));
}

TEST_F(ExecCommands, EventBlockSnapshot) {
    u8* ram = memory_get_ram_ptr();
    // The words at 0x120 and 0x124 give the table's address and its size in bytes. An entry is 28
    // bytes, so a size of 60 holds two whole entries and 4 bytes that must be ignored.
    const u32 base = 0x80001000, size = 60;
    std::memcpy(ram + 0x120, &base, 4);
    std::memcpy(ram + 0x124, &size, 4);
    // Fills five entries of seven words, more than the stated size covers, so a reader that went
    // by the data instead of the size would list too many.
    for (u32 i = 0; i < 5 * 28 / 4; ++i) {
        const u32 v = 0xE0000000u + i;
        std::memcpy(ram + 0x1000 + 4 * i, &v, 4);
    }
    cpu.gpr[2] = 0x22;
    const ordered snap = J(R"({"id":7,"cmd":"evcb_snapshot"})");
    ASSERT_TRUE(snap.is_object()) << debug_reply(R"({"cmd":"evcb_snapshot"})");
    const ordered& s = snap["snapshot"];
    // The snapshot taken on demand carries the highest 64-bit value as its sequence number. It
    // does not fit a signed integer, hence the explicit unsigned type.
    EXPECT_EQ(s["seq"].get<u64>(), 18446744073709551615ull);
    EXPECT_EQ(s["entry_count"], 2);
    EXPECT_EQ(s["v0"], "0x00000022");
    ASSERT_EQ(s["entries"].size(), 2u);
    // Entry 1 starts at word 7, so its class is 0xE0000007. Five of the entry's seven words are
    // reported, and the last two do not appear.
    EXPECT_EQ(s["entries"][1], ordered::parse(R"({"i":1,"class":"0xE0000007","status":"0xE0000008","spec":"0xE0000009",
        "mode":"0xE000000A","fhandler":"0xE000000B"})"));
    // 2000 / 28 is 71 entries, which the snapshot cuts to its limit of 32. Entries past the filled
    // ones are zero in RAM and are listed all the same.
    const u32 big = 2000;
    std::memcpy(ram + 0x124, &big, 4);
    EXPECT_EQ(J(R"({"cmd":"evcb_snapshot"})")["snapshot"]["entries"].size(), 32u);
    expect_replies({
        {R"({"id":1,"cmd":"evcb_walk_dump","count":4})",
         R"({"id":1,"ok":true,"total":0,"entry_count":0,"exit_count":0,"shown":0,"snapshots":[]})"},
        {R"({"id":1,"cmd":"evcb_walk_stats"})",
         R"({"id":1,"ok":true,"total":0,"entry_count":0,"exit_count":0,"unwound_count":0,"pending_active":0,"ring_cap":4096,"max_entries":32})"},
    });
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(J(R"({"cmd":"evcb_snapshot"})")["error"], "no cpu ptr");
}

// ---- Freeze check, context rings and the cycle watch -------------------------

TEST_F(ExecCommands, FreezeCheckReportsItsKeysInOrder) {
    // A window of 0 is raised to 1, an oversized one is cut to 65536, and a missing one becomes
    // 256; the value in use is what the reply reports.
    const ordered f = J(R"({"id":1,"cmd":"freeze_check","window":0})");
    const std::vector<std::string> k = keys(f);
    // Two keys common to the replies, 63 state keys and the history list. Adding or removing a
    // state key means changing this number, and the position check further down if the key is near
    // the end.
    ASSERT_EQ(k.size(), 2u + 63u + 1u);
    EXPECT_EQ(std::vector<std::string>(k.begin(), k.begin() + 5),
              (std::vector<std::string>{"id", "ok", "current_func", "last_store_pc", "total_checks"}));
    EXPECT_EQ(k.back(), "hist");
    EXPECT_EQ(k[k.size() - 5], "nestgate_depth");
    EXPECT_EQ(f["window"], 1);
    EXPECT_TRUE(f["hist"].empty());
    EXPECT_EQ(f["sio_stat"].get<std::string>().size(), 6u);  // "0x" and four digits
    EXPECT_EQ(J(R"({"cmd":"freeze_check","window":99999})")["window"], 65536);
    EXPECT_EQ(J(R"({"cmd":"freeze_check"})")["window"], 256);
}

TEST_F(ExecCommands, SmallRingsListTheNewestOldestFirst) {
    const u64 saved_d44 = g_d44_seq, saved_disp = g_disp_tail_seq, saved_sp = g_spdom_seq;
    // 40 records in a 32-slot ring leave 8 to 39. Record 8 was written over record 0, and its old
    // value is s - 1 = 7. A depth of -1 has to come back as a negative number.
    for (u32 s = 0; s < 40; ++s) g_d44_ring[s % PSX_D44_RING_SIZE] = D44RingEntry{s, s, s - 1, 0x80010000u, -1, 2, 0, 0, s};
    g_d44_seq = 40;
    const ordered d44 = J(R"({"cmd":"d44_ring"})");
    ASSERT_EQ(d44["entries"].size(), 32u);
    EXPECT_EQ(d44["entries"][0]["seq"], 8);
    EXPECT_EQ(d44["entries"][0], ordered::parse(R"({"seq":8,"frame":8,"old":"0x00000007","new":"0x00000008",
        "store_pc":"0x80010000","dma_depth":-1,"dma_ch":2,"dma_madr":"0x00000000","dma_bcr":"0x00000000"})"));
    // 200 records leave the newest 128, starting at 200 - 128 = 72, whose target is 0x80010000 +
    // 0x48. The requested 500 is cut to what the ring holds.
    for (u32 s = 0; s < 200; ++s) g_disp_tail[s % PSX_DISP_TAIL_ENTRIES] = PsxDispTailEntry{s, 0x80010000u + s, 0, 0};
    g_disp_tail_seq = 200;
    const ordered disp = J(R"({"cmd":"disp_ring","count":500})");
    ASSERT_EQ(disp["entries"].size(), 128u);
    EXPECT_EQ(disp["entries"][0]["seq"], 72);
    EXPECT_EQ(disp["entries"][0]["target"], "0x80010048");
    // This command raises a count of 0 to 1, unlike thread_ctx_ring, where 0 gives an empty list.
    EXPECT_EQ(J(R"({"cmd":"disp_ring","count":0})")["entries"].size(), 1u);
    // Just the counter is set, so the three slots hold whatever was there before. That is why the
    // number of entries is checked and not their contents.
    g_spdom_seq = 3;
    EXPECT_EQ(J(R"({"cmd":"sp_ring"})")["entries"].size(), 3u);
    g_d44_seq = saved_d44;
    g_disp_tail_seq = saved_disp;
    g_spdom_seq = saved_sp;
    const ordered irq = J(R"({"cmd":"irqctx_ring","frame_lo":5})");
    EXPECT_EQ(keys(irq), (std::vector<std::string>{"id", "ok", "total", "entries", "emitted"}));
    const ordered timing = J(R"({"cmd":"cdrom_timing_dump","lba_lo":16})");
    EXPECT_EQ(timing["total"], cdrom_timing_total());
}

// Takes the cycle watch through a refused request, arming, two timed passes and clearing. With an
// end address the watch measures a region, from reaching the anchor to reaching the end. Addresses
// are compared in physical form, so the segment used in the request does not matter.
TEST_F(ExecCommands, CycleWatchArmsDumpsAndClears) {
    EXPECT_EQ(J(R"({"cmd":"cyc_watch","n":4})")["error"], "cyc_watch requires pc");
    // A limit of 5000 hits is cut to 1024. With no end address the watch is not a region, shown by
    // region 0 and a zero end.
    EXPECT_EQ(J(R"({"id":1,"cmd":"cyc_watch","pc":"80010000","n":5000})"),
              ordered::parse(R"({"id":1,"ok":true,"anchor":"0x80010000","anchor_phys":"0x00010000","end":"0x00000000",
                  "end_phys":"0x00000000","region":0,"max_hits":1024})"));
    EXPECT_EQ(J(R"({"cmd":"cyc_watch","n":4})")["error"], "cyc_watch requires pc");
    EXPECT_EQ(J(R"({"cmd":"cyc_watch_dump"})")["anchor"], "0x80010000");  // left as it was
    // The end is given in another segment, 0xA0010100, but its physical form 0x00010100 is what
    // counts: the passes below reach it as 0x80010100 and still hit.
    J(R"({"cmd":"cyc_watch","pc":"80010000","end":"A0010100","n":3})");
    EXPECT_EQ(J(R"({"id":2,"cmd":"cyc_watch_dump"})"),
              ordered::parse(R"({"id":2,"ok":true,"anchor":"0x80010000","anchor_phys":"0x00010000","end":"0xA0010100",
                  "end_phys":"0x00010100","region":1,"armed":1,"max_hits":3,"hits":0,"entries":[]})"));
    // Two passes through the region, each timed from anchor to end.
    for (int pass = 0; pass < 2; ++pass) {
        // The 10 cycles before the anchor must not be counted and the 25 between anchor and end
        // must be, so each hit reports exactly 25.
        psx_advance_cycles_slow(10);
        // Calls the interpreter's per-instruction hook directly, as if the guest had reached this
        // address; no guest code is run.
        debug_server_dirty_break_maybe_pause(0x80010000, nullptr);
        psx_advance_cycles_slow(25);
        debug_server_dirty_break_maybe_pause(0x80010100, nullptr);
    }
    const ordered hits = J(R"({"cmd":"cyc_watch_dump"})");
    ASSERT_EQ(hits["hits"], 2);
    EXPECT_EQ(hits["entries"][1], ordered::parse(R"({"hit_index":1,"pc":"0x00010100","cycles":25})"));
    // Clearing removes the addresses, the hits and the armed state. The hit limit stays, as the
    // final dump still shows 3.
    EXPECT_EQ(J(R"({"id":3,"cmd":"cyc_watch_clear"})"), ordered::parse(R"({"id":3,"ok":true})"));
    EXPECT_EQ(J(R"({"id":4,"cmd":"cyc_watch_dump"})"),
              ordered::parse(R"({"id":4,"ok":true,"anchor":"0x00000000","anchor_phys":"0x00000000","end":"0x00000000",
                  "end_phys":"0x00000000","region":0,"armed":0,"max_hits":3,"hits":0,"entries":[]})"));
}

// ---- Overlay regions ---------------------------------------------------------

TEST_F(ExecCommands, OverlayDumpWritesTheMarkedRuns) {
    // Keeps the current page bitmap, since it is global and the case overwrites it several times;
    // it is written back after the last dump request.
    u32 saved[16];
    for (u32 i = 0; i < 16; ++i) saved[i] = dirty_ram_get_bitmap_word(i);
    const u32 none[16] = {};
    dirty_ram_set_bitmap_words(none, 16);
    EXPECT_EQ(debug_reply(R"({"id":1,"cmd":"overlay_dump"})"), "{\"id\":1,\"ok\":true,\"regions\":[]}\n\n");
    // The default directory is created even when there is nothing to write into it.
    EXPECT_TRUE(fs::is_directory(dir / "overlays"));

    u32 words[16] = {};
    // Page p is bit p % 32 of word p / 32. Page 152 is bit 24 of word 4, and 3u sets pages 152 and
    // 153; page 160 is bit 0 of word 5.
    words[152 / 32] = 3u << (152 % 32);  // pages 152-153
    words[160 / 32] = 1u << (160 % 32);  // page 160
    dirty_ram_set_bitmap_words(words, 16);
    u8* ram = memory_get_ram_ptr();
    std::memset(ram + 152 * 4096, 0x11, 2 * 4096);
    // Neighbouring pages form one region: pages 152 and 153 give 152 * 4096 = 0x98000 with 8192
    // bytes, and page 160 gives a second region at 0xA0000. The nested output directory is created
    // on the way.
    const ordered d = J(R"({"cmd":"overlay_dump","dir":"out/ovl"})");
    ASSERT_EQ(d["regions"].size(), 2u) << d.dump();
    EXPECT_EQ(d["regions"][0]["addr"], "0x00098000");
    EXPECT_EQ(d["regions"][0]["size"], 8192);
    EXPECT_EQ(d["regions"][1]["addr"], "0x000A0000");
    const std::string file = d["regions"][0]["file"];
    EXPECT_EQ(file.size(), 12u);
    EXPECT_EQ(fs::file_size(dir / "out/ovl" / file), 8192u);
    // Runs with the same bytes share one file name.
    std::memset(ram + 160 * 4096, 0x11, 2 * 4096);
    // The second run must also have the same length for the same contents, so page 161 joins page
    // 160 and both runs are 8192 bytes of 0x11.
    words[161 / 32] |= 1u << (161 % 32);
    dirty_ram_set_bitmap_words(words, 16);
    const ordered same = J(R"({"cmd":"overlay_dump"})");
    ASSERT_EQ(same["regions"].size(), 2u);
    EXPECT_EQ(same["regions"][0]["file"], same["regions"][1]["file"]);
    // The lower bound is taken as written, without removing segment bits. 0x80098000 therefore
    // lies above all RAM offsets and leaves nothing, while 0xA0000 keeps the second region.
    EXPECT_TRUE(J(R"({"cmd":"overlay_dump","lo":"0x80098000"})")["regions"].empty());
    EXPECT_EQ(J(R"({"cmd":"overlay_dump","lo":"0xA0000"})")["regions"].size(), 1u);
    EXPECT_EQ(J(R"({"cmd":"overlay_dump","dir":"../up"})")["ok"], false);
    EXPECT_EQ(J(R"({"cmd":"overlay_dump","dir":"/tmp"})")["ok"], false);
    dirty_ram_set_bitmap_words(saved, 16);

    EXPECT_EQ(J(R"({"cmd":"overlay_native_event_granularity"})")["error"], "missing mode (conservative|normal)");
    EXPECT_EQ(J(R"({"cmd":"overlay_native_event_granularity","mode":"conservative"})")["event_granularity"], "conservative");
    EXPECT_EQ(g_event_step_conservative, 1);
    // The mode name is compared with its exact case, and a mode other than "conservative" selects
    // normal instead of an error. Here that also puts the global switch back to 0.
    EXPECT_EQ(J(R"({"cmd":"overlay_native_event_granularity","mode":"Conservative"})")["event_granularity"], "normal");
    EXPECT_EQ(g_event_step_conservative, 0);
}

// ---- Overlay loader and autocompile ----------------------------------------
// No overlay cache is configured here: the loader is inactive and empty.

struct OverlayCommands : ExecCommands {
    // The base goes first because it makes the directory and attaches the machine; the reset then
    // gives each case a loader with no cache.
    void SetUp() override {
        ExecCommands::SetUp();
        overlay_loader_reset_for_test();
    }
    // Native execution, interrupt suppression, the diff mode and the blocklist are loader globals
    // that the requests change, so they are set back after each case. The loader is reset before
    // the base deletes the directory, as a case may have pointed it at a cache in there.
    void TearDown() override {
        overlay_loader_set_native_exec(1);
        overlay_loader_set_irq_suppress(0, 0);
        overlay_loader_set_diff_mode(0);
        overlay_loader_native_block_clear();
        overlay_loader_reset_for_test();
        ExecCommands::TearDown();
    }
};

// The requests build on each other, so their order matters. A rate limit below 1 becomes 1, 100000
// is accepted as it is, and setting a limit leaves suppression on. Clearing and adding in one
// blocklist request clears first, so one address remains, and adding the same address again does
// not raise the count.
TEST_F(OverlayCommands, SwitchesAndInertAnswers) {
    expect_replies({
        {R"({"id":1,"cmd":"overlay_irq_suppress_on"})", R"({"id":1,"ok":true,"irq_suppress":1})"},
        {R"({"id":2,"cmd":"overlay_irq_ratelimit","n":0})", R"({"id":2,"ok":true,"irq_suppress":1,"ratelimit":1})"},
        {R"({"id":3,"cmd":"overlay_irq_ratelimit","n":-3})", R"({"id":3,"ok":true,"irq_suppress":1,"ratelimit":1})"},
        {R"({"id":4,"cmd":"overlay_irq_ratelimit","n":100000})",
         R"({"id":4,"ok":true,"irq_suppress":1,"ratelimit":100000})"},
        {R"({"id":5,"cmd":"overlay_irq_suppress_off"})", R"({"id":5,"ok":true,"irq_suppress":0,"was_suppressed":0})"},
        {R"({"id":6,"cmd":"overlay_diff_on"})", R"({"id":6,"ok":true,"diff_mode":1})"},
        {R"({"id":7,"cmd":"overlay_diff_off"})", R"({"id":7,"ok":true,"diff_mode":0})"},
        {R"({"id":8,"cmd":"overlay_native_off"})", R"({"id":8,"ok":true,"native_exec":0})"},
        {R"({"id":9,"cmd":"overlay_native_on"})", R"({"id":9,"ok":true,"native_exec":1})"},
        {R"({"id":10,"cmd":"overlay_native_block","clear":1,"addr":"80012340"})",
         R"({"id":10,"ok":true,"count":1,"hits":0,"blocked":["0x00012340"]})"},
        {R"({"id":11,"cmd":"overlay_native_block","addr":"80012340"})",
         R"({"id":11,"ok":true,"count":1,"hits":0,"blocked":["0x00012340"]})"},
        {R"({"id":12,"cmd":"overlay_native_block","clear":1})", R"({"id":12,"ok":true,"count":0,"hits":0,"blocked":[]})"},
        {R"({"id":13,"cmd":"overlay_capture_dump"})", R"({"id":13,"ok":true,"capture_entries":0})"},
        {R"({"id":14,"cmd":"autocompile_run"})", R"({"id":14,"ok":true,"started":0,"backend":"gcc"})"},
        {R"({"id":15,"cmd":"overlay_rescan"})", R"({"id":15,"ok":true})"},
    });
    // Each switch reaches the loader, and the reply ends in an empty line.
    EXPECT_EQ(debug_reply(R"({"id":1,"cmd":"overlay_native_off"})"), "{\"id\":1,\"ok\":true,\"native_exec\":0}\n\n");
    EXPECT_EQ(overlay_loader_get_native_exec(), 0);
    // Suppression was off before this request, so on = 1 below shows that setting a limit also
    // switches suppression on.
    J(R"({"cmd":"overlay_irq_ratelimit","n":7})");
    int on = 0;
    u32 limit = 0;
    overlay_loader_get_irq_suppress(&on, &limit, nullptr);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(limit, 7u);
    // The blocklist holds 64 addresses; a 65th leaves it unchanged.
    for (u32 i = 0; i < 65; ++i) {
        char req[80];
        std::snprintf(req, sizeof req, R"({"cmd":"overlay_native_block","addr":"%X"})", 0x80010000u + 4 * i);
        J(req);
    }
    // A request with neither address nor clear just lists. The last address kept is 0x80010000 + 4
    // * 63, stored as 0x000100FC.
    const ordered full = J(R"({"cmd":"overlay_native_block"})");
    EXPECT_EQ(full["count"], 64);
    EXPECT_EQ(full["blocked"].size(), 64u);
    EXPECT_EQ(full["blocked"].back(), "0x000100FC");
}

TEST_F(OverlayCommands, ProbeAndStatusKeysInOrder) {
    // With no registered code the probe finds no candidate, and the reply carries its defaults: a
    // ci of -2, and -1 for range count, checksum match and outcome. The address appears in
    // physical form.
    const ordered probe = J(R"({"id":1,"cmd":"overlay_cps_probe","addr":"80012340"})");
    EXPECT_EQ(probe, ordered::parse(R"({"id":1,"ok":true,"probe_pc":"0x00012340","count":0,"chosen_addr":"0x00000000","ci":-2,
        "chosen_nranges":-1,"cands_in_range":0,"crc_matched":-1,"outcome":-1})")) << probe.dump();

    // The raw text is kept so that one reply serves both checks, its two closing newlines and then
    // its parsed keys.
    const std::string status_text = debug_reply(R"({"id":2,"cmd":"overlay_loader_status"})");
    EXPECT_EQ(status_text.substr(status_text.size() - 2), "\n\n");
    const ordered status = ordered::parse(status_text);
    // Nothing checked: no "checked" list.
    EXPECT_EQ(keys(status),
              (std::vector<std::string>{"id", "ok", "active", "registered", "regions_checked", "last_crc", "file_found",
                                        "cache_dir", "game_id", "last_msg", "regions", "loads", "invalidations",
                                        "revalidations", "unregistered_funcs", "dispatch_native",
                                        "dispatch_interp_fallback", "stale_blocked", "last_write_pc", "last_write_addr",
                                        "last_write_size", "r0_valid", "r0_writes_since_invalid", "r0_fn_lo", "r0_fn_hi",
                                        "r0_crc_live", "reval_attempts", "reval_crc_miss", "last_reval_crc",
                                        "gen_fastpath", "range_links", "range_index_overflow", "lazy_manifests",
                                        "lazy_manifest_overflow", "candidate_overflow", "pair_aliases", "irq_need_defer",
                                        "irq_need_delivery", "irq_skip_none", "irq_skip_sr", "irq_skip_cooldown",
                                        "irq_skip_nested", "image_warm_loaded", "image_warm_pending"}));
    EXPECT_EQ(status["active"], 0);
    EXPECT_EQ(status["last_crc"], "0x00000000");

    const ordered ac = J(R"({"cmd":"autocompile_status"})");
    EXPECT_EQ(keys(ac), (std::vector<std::string>{"id", "ok", "autocapture_enabled", "triggers", "futile_skips", "backoff_mult",
                                                  "last_pressure", "last_insns_pressure", "autocapture", "compile"}));
    // The nested object is checked separately, because keys returns just the names at the top
    // level.
    EXPECT_EQ(keys(ac["autocapture"]),
              (std::vector<std::string>{"wedged", "gate", "ms_since_sample", "capture_active", "write_state",
                                        "write_job_pending", "write_job_attempts", "provider_pending",
                                        "provider_attempts"}));
    EXPECT_TRUE(ac["compile"].is_object()) << ac.dump();
}

TEST_F(OverlayCommands, ActiveLoaderNamesItsCacheAndGame) {
    // A cache directory whose name needs escaping comes back unchanged.
    const fs::path cache = dir / "ca\\che \"x\"";
    // The loader is given an existing but empty directory, so it becomes active without
    // registering anything.
    fs::create_directories(cache);
    overlay_loader_init(cache.c_str(), "SLUS_000.01", 0x1234u);
    EXPECT_EQ(J(R"({"id":1,"cmd":"overlay_rescan"})"), ordered::parse(R"({"id":1,"ok":true})"));
    const ordered status = J(R"({"cmd":"overlay_loader_status"})");
    EXPECT_EQ(status["active"], 1) << status.dump();
    // The name contains a backslash, a space and quotes, which JSON has to escape. Getting the
    // same string back after parsing shows that the reply was escaped correctly.
    EXPECT_EQ(status["cache_dir"], cache.string());
    EXPECT_EQ(status["game_id"], "SLUS_000.01");
    EXPECT_EQ(status["registered"], 0);
    EXPECT_FALSE(status.contains("checked"));
}

TEST_F(OverlayCommands, LoaderTextsAreSplicedAsValues) {
    // Each value is the loader's own JSON, parsed as part of the reply.
    const ordered all = J(R"({"cmd":"overlay_candidates"})");
    // Asserted first because the checks that follow depend on the value being parsed as JSON and
    // not delivered as a quoted string.
    ASSERT_TRUE(all["candidates"].is_array()) << all.dump();
    EXPECT_TRUE(all["candidates"].empty());
    EXPECT_TRUE(J(R"({"cmd":"overlay_candidates","pc":"80012340","lazy":0})")["candidates"].is_array());
    // With lazy set the value changes shape from a list to an object with an entries member, so a
    // client has to know which form it asked for.
    const ordered lazy = J(R"({"cmd":"overlay_candidates","pc":"80012340","lazy":1})");
    EXPECT_TRUE(lazy["candidates"].contains("entries")) << lazy.dump();

    const std::string ring = debug_reply(R"({"cmd":"overlay_native_ring"})");
    EXPECT_NE(ring.substr(ring.size() - 2), "\n\n");  // the one reply with no empty line
    EXPECT_TRUE(ordered::parse(ring)["ring"]["recent"].empty());
    J(R"({"cmd":"overlay_diff_on"})");
    EXPECT_EQ(J(R"({"cmd":"overlay_shadow_dump"})")["shadow"]["diff_mode"], 1);
    EXPECT_EQ(J(R"({"cmd":"overlay_shadow_detail"})")["detail"]["captured"], 0);
}

TEST_F(OverlayCommands, FingerprintFileStaysInTheDiagnosticsDirectory) {
    // The request has no id, and the reply then carries id 0.
    const ordered def = J(R"({"cmd":"overlay_fp_dump"})");
    EXPECT_EQ(def, ordered::parse(R"({"id":0,"ok":true,"file":"overlay_fp.json","entries":0})"));
    std::ifstream in(dir / "overlay_fp.json");
    EXPECT_TRUE(ordered::parse(in).is_array());
    // A failed write shows as entries = -1, which sets it apart from a written file with 0
    // entries. The missing directory is not created for the caller, unlike with overlay_dump.
    EXPECT_EQ(J(R"({"cmd":"overlay_fp_dump","path":"fp/out.json"})")["entries"], -1);  // no such directory
    EXPECT_FALSE(fs::exists(dir / "fp"));
    for (const char* bad : {R"({"cmd":"overlay_fp_dump","path":"../fp.json"})", R"({"cmd":"overlay_fp_dump","path":"/tmp/fp.json"})"})
        EXPECT_EQ(J(bad)["ok"], false) << bad;
    // Nothing but the finished file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Records frames and reads them back through the history, the RAM snapshots and the display ring.
// The snapshot slot has to be set before a frame is recorded, because a frame carries the regions
// that were active at that moment. Frame numbers are taken from the history reply, not assumed.
TEST_F(ExecCommands, RecordedHistoryAndDisplayRing) {
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x08000000);  // 256 x 240
    gpu_write_gp0(0x020000FF);  // red
    gpu_write_gp0(0);
    gpu_write_gp0((240u << 16) | 256);
    u8* ram = memory_get_ram_ptr();
    // Each byte equals its offset in the region, so the hex text of a read shows at once where the
    // read began.
    for (int i = 0; i < 128; ++i) ram[0x10000 + i] = (u8)i;
    J(R"({"cmd":"set_snapshot","slot":1,"addr":"80010000"})");
    // Two frames are recorded so that the range request below has an existing frame before the
    // newest one.
    debug_server_record_frame();
    debug_server_record_frame();
    const ordered h = J(R"({"cmd":"history"})");
    const u64 newest = h["newest"];
    // Count being one more than the newest number means that the history starts at frame 0 and has
    // not yet dropped a frame.
    ASSERT_EQ(h["count"], newest + 1);

    const ordered f = J(R"({"cmd":"get_frame","frame":)" + std::to_string(newest) + "}");
    EXPECT_EQ(keys(f), (std::vector<std::string>{"id", "ok", "frame", "verify_pass", "diff_count", "cop0_sr", "cop0_cause",
                                                 "cop0_epc", "i_stat", "i_mask", "display", "pad_buttons", "sio_stat",
                                                 "sio_ctrl", "dispatch_count", "total_dispatches", "last_func", "gpr"}));
    // -1 is neither a pass nor a failure, and first_failure below must not report such a frame.
    EXPECT_EQ(f["verify_pass"], -1);
    EXPECT_EQ(f["gpr"][4], "0x00001004");
    EXPECT_EQ(f["display"], ordered::parse(R"({"x":0,"y":0,"w":256,"h":240,"disabled":0})"));
    EXPECT_EQ(J(R"({"cmd":"first_failure"})")["frame"], -1);

    auto read = [&](const char* addr, int len) {
        return J("{\"cmd\":\"read_frame_ram\",\"frame\":" + std::to_string(newest) + ",\"addr\":\"" + addr +
                 "\",\"len\":" + std::to_string(len) + "}");
    };
    // A length of 0 is raised to 1, so the byte at offset 0x10 comes back.
    EXPECT_EQ(read("80010010", 0)["hex"], "10");
    // From the start of the region an oversized length is cut to the 128 bytes that a region
    // holds.
    const ordered all = read("80010000", 500);
    EXPECT_EQ(all["len"], 128);
    EXPECT_EQ(all["hex"].get<std::string>().substr(0, 8), "00010203");
    // Starting one byte in, 128 bytes would end one past the region, and the request is refused,
    // not shortened.
    EXPECT_EQ(read("80010001", 128)["error"], "address not in any snapshot region for this frame");
    EXPECT_EQ(read("0", 1)["error"], "address not in any snapshot region for this frame");  // base 0 never matches

    // The range goes one past the newest frame, so its third entry has to be marked as not
    // available; the time series below gives null for the same frame.
    const ordered range = J("{\"cmd\":\"frame_range\",\"start\":" + std::to_string(newest - 1) + ",\"end\":" +
                            std::to_string(newest + 1) + "}");
    ASSERT_EQ(range["frames"].size(), 3u);
    EXPECT_EQ(keys(range["frames"][1]), (std::vector<std::string>{"frame", "verify", "sr", "i_stat", "pad"}));
    EXPECT_EQ(range["frames"][2]["available"], false);
    const ordered ts = J("{\"cmd\":\"frame_timeseries\",\"start\":" + std::to_string(newest) + ",\"end\":" +
                         std::to_string(newest + 1) + "}");
    EXPECT_EQ(keys(ts["ts"][0]), (std::vector<std::string>{"f", "v", "sr", "ist", "imk", "pad", "dc"}));
    EXPECT_TRUE(ts["ts"][1].is_null());

    const ordered stats = J(R"({"cmd":"display_ring_stats"})");
    EXPECT_EQ(stats["valid"], 2);
    EXPECT_EQ(stats["newest_frame"], newest);
    const std::string frame = std::to_string(newest);
    EXPECT_EQ(J(R"({"id":4,"cmd":"display_ring_get","frame":)" + frame + R"(,"path":"ring.png"})"),
              ordered::parse(R"({"id":4,"ok":true,"frame":)" + frame + R"(,"path":"ring.png","width":256,"height":240})"));
    u32 w = 0, hh = 0;
    const std::vector<u8> px = decode_png(dir / "ring.png", &w, &hh);
    ASSERT_EQ(px.size(), 256u * 240u * 3u);
    EXPECT_EQ(px[0], 0xF8);  // 5-bit red without the colour table
    // VRAM is 1024 by 512 pixels of 16 bits: 524288 words, or 1048576 bytes in the file.
    EXPECT_EQ(J(R"({"cmd":"display_ring_aux","frame":)" + frame + R"(,"path":"vram.bin"})")["vram_words"], 524288);
    EXPECT_EQ(fs::file_size(dir / "vram.bin"), 1048576u);
    EXPECT_EQ(J(R"({"cmd":"display_ring_get","frame":)" + std::to_string(newest + 1) + R"(,"path":"x.png"})")["error"],
              "frame not in display ring");
    EXPECT_EQ(J(R"({"cmd":"display_ring_get","frame":)" + frame + R"(,"path":"../x.png"})")["error"], "cannot open file");
    EXPECT_EQ(J(R"({"cmd":"display_ring_get","frame":1})")["error"], "missing path");
    EXPECT_EQ(J(R"({"cmd":"display_ring_aux","path":"a"})")["error"], "missing frame");

    // A region at the top of the address space: an end past 4 GiB does not
    // wrap around into it.
    J(R"({"cmd":"set_snapshot","slot":3,"addr":"FFFFFF7F"})");
    // Another frame is needed, as the frames recorded earlier do not contain the region that slot
    // 3 has just been given.
    debug_server_record_frame();
    const std::string top = std::to_string(newest + 1);
    // The region covers 0xFFFFFF7F to 0xFFFFFFFE. 0xFFFFFFF0 + 16 is 0x100000000, which in 32 bits
    // would become 0 and look as if it lay before the region's end, so the sum has to be compared
    // without wrapping.
    EXPECT_EQ(J(R"({"cmd":"read_frame_ram","frame":)" + top + R"(,"addr":"FFFFFFF0","len":16})")["error"],
              "address not in any snapshot region for this frame");
    // 0xFFFFFFEF + 16 is 0xFFFFFFFF, exactly the end of the region, so this is the last start
    // address from which 16 bytes can still be read.
    EXPECT_EQ(J(R"({"cmd":"read_frame_ram","frame":)" + top + R"(,"addr":"FFFFFFEF","len":16})")["len"], 16);
    // Address 0 switches the slot off again, so this region is not copied into frames recorded
    // later.
    J(R"({"cmd":"set_snapshot","slot":3,"addr":"0"})");
}

}  // namespace
