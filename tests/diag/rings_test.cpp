/*
 * Checks how the fixed-size recorders keep, count, drop and print events, and what the debug
 * server answers with no CPU record and no listener. The recorders are global, so the tests clear
 * or reset the one they use, except the unknown-dispatch test, which asserts that its sequence
 * starts at zero. Ring events are read back by sequence number, as JSON in a caller's buffer and
 * as a file in a temporary directory. The recorders that need arming drop what arrives before it,
 * so events must come after arming.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diag/debug_server.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the final name over the Xs, so the template must be a writable array and
        // not a literal.
        char tmpl[] = "/tmp/psx_rings_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(EventRing, EmptyRingDumps) {
    event_ring_clear();
    TempDir dir;
    fs::path file = dir.path / "ring.json";
    EXPECT_EQ(event_ring_dump_file(file.c_str()), 0);
    EXPECT_EQ(slurp(file), "[]\n");
    char buf[256];
    event_ring_dump_json(buf, sizeof buf, 0);
    EXPECT_STREQ(buf, "{\"total\":0,\"events\":[]}");
    // The directory does not exist, so the file cannot be opened: -1. A failed write gives -2
    // instead, and success the number of entries.
    EXPECT_EQ(event_ring_dump_file((dir.path / "missing" / "x.json").c_str()), -1);
}

// A device that takes nothing (a full disk) fails the dump, however few
// entries it holds: they sit in the stream's buffer until it is closed.
TEST(EventRing, DumpOnAFullDeviceFails) {
    // Even an empty ring writes its two brackets, so 0 entries must fail too; 70000 also wraps the
    // ring.
    for (u32 n : {0u, 3u, 70000u}) {
        event_ring_clear();
        for (u32 i = 0; i < n; ++i) event_ring_record_aux(EVR_ENQ, (u8)i, i);
        EXPECT_EQ(event_ring_dump_file("/dev/full"), -2) << n;
    }
    event_ring_clear();
}

TEST(EventRing, WrapsKeepingTheNewest65536) {
    event_ring_clear();
    for (u32 i = 0; i < 70000; ++i) event_ring_record_aux(EVR_ENQ, (u8)i, i);
    EXPECT_EQ(event_ring_total(), 70000u);
    EventRingEntry e;
    // Of 70000 events the newest 65536 remain, so the oldest is 70000 - 65536 = 4464. Number 4463
    // has been overwritten and is refused.
    EXPECT_EQ(event_ring_get(4463, &e), 0);
    ASSERT_EQ(event_ring_get(4464, &e), 1);
    EXPECT_EQ(e.seq, 4464u);
    EXPECT_EQ(e.aux, 4464u);
    EXPECT_EQ(e.kind, EVR_ENQ);
    EXPECT_EQ(e.mode, EVR_MODE_STATIC);

    TempDir dir;
    fs::path file = dir.path / "ring.json";
    EXPECT_EQ(event_ring_dump_file(file.c_str()), 65536);
    std::string text = slurp(file);
    EXPECT_EQ(text.rfind("[{\"seq\":4464,", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("\"kind\":\"ENQ\",\"mode\":\"STATIC\""), std::string::npos);
    EXPECT_NE(text.find("{\"seq\":69999,"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "}]\n");
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    // Each entry has one line, and the brackets share the first and the last.
    EXPECT_EQ(lines, 65536u);
}

TEST(EventRing, TailStopsStartingEntriesNearTheEndOfTheBuffer) {
    event_ring_clear();
    // Ten entries need about 2200 characters, more than twice the buffer, so the dump has to stop
    // early and still close the list.
    for (int i = 0; i < 10; ++i) event_ring_record(EVR_DMA_KICK, 2);
    char buf[1000];
    int n = event_ring_dump_json(buf, sizeof buf, 0);
    std::string s(buf);
    EXPECT_EQ((int)s.size(), n);
    EXPECT_EQ(s.rfind("{\"total\":10,\"events\":[", 0), 0u);
    EXPECT_EQ(s.substr(s.size() - 2), "]}");
    // Each entry is about 220 characters: none may start at or after 400.
    size_t last_start = s.rfind("{\"seq\":");
    EXPECT_LT(last_start, 400u);
    // The opening text with a two-digit total is 22 characters long, so the first entry starts at
    // index 22.
    EXPECT_EQ(s.find("{\"seq\":0,"), 22u);  // the tail of 256 starts at the oldest
    // A tail of 2 shows only the newest entries.
    char big[4096];
    // The events are numbered 0 to 9, so a tail of 2 is 8 and 9.
    event_ring_dump_json(big, sizeof big, 2);
    EXPECT_EQ(std::string(big).find("\"seq\":7,"), std::string::npos);
    EXPECT_NE(std::string(big).find("\"seq\":8,"), std::string::npos);
}

TEST(EventRing, UnknownKindsAndModesHaveNames) {
    EXPECT_STREQ(event_ring_kind_str(11), "NONE");
    EXPECT_STREQ(event_ring_kind_str(0), "NONE");
    EXPECT_STREQ(event_ring_kind_str(EVR_DEQ), "DEQ");
    EXPECT_STREQ(event_ring_mode_str(0), "UNKNOWN");
    EXPECT_STREQ(event_ring_mode_str(EVR_MODE_INTERP), "INTERP");
}

TEST(UnknownDispatch, RingWrapsAndTalliesDistinctTargets) {
    u64 base = crash_trace_unknown_seq_get();
    ASSERT_EQ(base, 0u) << "this test expects a fresh recorder";
    for (int i = 0; i < 10; ++i) psx_unknown_dispatch_record(0x80050000, 0x50000, 1, 2, 3);
    u32 distinct = 0;
    const UnknownDispatchTallySlot* tally = crash_trace_unknown_tally(&distinct);
    EXPECT_EQ(distinct, 1u);
    // The tally slot comes from the physical target, divided by 4 and reduced to the table size;
    // the ten repeats share it.
    EXPECT_EQ(tally[(0x50000 >> 2) % PSX_UNKNOWN_DISPATCH_TALLY].count, 10u);
    // The ten records above and these make one more than the ring holds, numbered 0 to
    // PSX_UNKNOWN_DISPATCH_RING. The last one lands in slot 0 over the oldest.
    for (u32 i = 10; i <= PSX_UNKNOWN_DISPATCH_RING; ++i) {
        psx_unknown_dispatch_record(0x80060000 + i * 4, 0x60000 + i * 4, 0, 0, 0);
    }
    UnknownDispatchEntry e;
    crash_trace_unknown_get(&e, 0);
    EXPECT_EQ(e.seq, PSX_UNKNOWN_DISPATCH_RING);
    crash_trace_unknown_tally(&distinct);
    EXPECT_EQ(distinct, PSX_UNKNOWN_DISPATCH_TALLY);  // the full tally counts no more
    EXPECT_EQ(crash_trace_dispatch_seq_get(), 0u);
}

TEST(DebugServer, NeutralAnswers) {
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(debug_guest_ra(), 0u);
    EXPECT_EQ(debug_guest_sp(), 0u);
    CPUState cpu{};
    cpu.gpr[31] = 0x80010010;
    cpu.gpr[29] = 0x801FFF00;
    debug_server_set_cpu(&cpu);
    EXPECT_EQ(debug_guest_ra(), 0x80010010u);
    EXPECT_EQ(debug_guest_sp(), 0x801FFF00u);
    // The CPU record is a local variable, so the server must forget it before the test returns.
    debug_server_set_cpu(nullptr);
    int listening = -1, port = -1, err = -1;
    debug_server_get_status(&listening, &port, &err);
    EXPECT_EQ(listening, 0);
    EXPECT_EQ(port, 4370);
    EXPECT_EQ(err, 0);
    char buf[300];
    int n = ce_profile_json(buf, sizeof buf);
    EXPECT_EQ(n, (int)std::strlen(buf));
    // The text compared is 12 characters long: the profile ends with an empty frame list.
    EXPECT_EQ(std::string(buf).substr(std::strlen(buf) - 12), "\"frames\":[]}");
}

// Stands in for guest memory: ctx is a list of address and value pairs. Addresses must match
// exactly, with their segment bits, and an unlisted one reads as 0.
u32 read_word(void* ctx, u32 address) {
    auto* mem = static_cast<std::vector<std::pair<u32, u32>>*>(ctx);
    for (auto& [a, v] : *mem) {
        if (a == address) return v;
    }
    return 0;
}

TEST(ParityTrace, WritesOverlapWatchedWordsAndTriggerFreezes) {
    const u32 watch[9] = {0x800CD3F8, 0x80001000, 0, 0, 0, 0, 0x1, 0x2, 0x3};
    // Sets 0x800CD400 as the trigger address and passes nine watches, of which six are used.
    parity_trace_config(0, 0x800CD400, 136, 0, watch, 9);
    parity_trace_reset();
    parity_trace_arm(1);
    ASSERT_TRUE(parity_trace_is_armed());
    // The thread is found through two reads: the word at 0x108 gives 0x200, and the word there is
    // the tcb, 0xA000E35C.
    std::vector<std::pair<u32, u32>> mem = {{0x108, 0x200}, {0x200, 0xA000E35C},
                                            {0x800CD3F8, 0x1234}};
    // Bytes 0xCD3F4 to 0xCD3F7 are written, and the watched word begins at 0xCD3F8.
    parity_trace_note_write(0x000CD3F4, 4, 0x80011111);  // ends exactly at the word: not it
    parity_trace_note_write(0x000CD3FB, 1, 0x80022222);  // last byte of the word
    parity_trace_note_write(0x00001000, 0, 0x80033333);  // size 0 counts as one byte
    parity_trace_record(0, 0x80010000, 1, 2, 0x80020000, read_word, &mem);
    ParityTraceEvent ev[4];
    ASSERT_EQ(parity_trace_get(ev, 4), 1u);
    EXPECT_EQ(ev[0].tcb, 0xA000E35Cu);
    EXPECT_EQ(ev[0].value[0], 0x1234u);
    EXPECT_EQ(ev[0].writer_pc[0], 0x80022222u);
    EXPECT_EQ(ev[0].writer_pc[1], 0x80033333u);
    EXPECT_EQ(ev[0].value[5], 0u);  // count 9 was clamped to six watches

    // This event's last address is the trigger, so it is stored with kind 6 in place of 3 and the
    // trace freezes after it. The record and the read that follow are both dropped.
    parity_trace_record(3, 0x80010004, 1, 2, 0x800CD400, read_word, &mem);
    EXPECT_TRUE(parity_trace_is_frozen());
    parity_trace_record(0, 0x80010008, 1, 2, 0x80020000, read_word, &mem);
    parity_trace_note_read(0x800CD3F8, 5, 0x80044444);
    EXPECT_EQ(parity_trace_total(), 2u);
    EXPECT_EQ(parity_trace_reads_total(), 0u);
    ASSERT_EQ(parity_trace_get(ev, 4), 2u);
    EXPECT_EQ(ev[1].kind, 6u);
    EXPECT_STREQ(parity_kind_str(ev[1].kind), "trigger");
    EXPECT_STREQ(parity_kind_str(7), "?");

    parity_trace_reset();
    EXPECT_FALSE(parity_trace_is_frozen());
    // The events' thread is 0xA000E35C, so this filter drops them. A null list is taken as no
    // words, whatever the count says.
    parity_trace_config(0xA000F000, 0, 136, 0, nullptr, 3);  // other thread watched, no words
    parity_trace_record(0, 0x80010000, 1, 2, 0x80020000, read_word, &mem);
    EXPECT_EQ(parity_trace_total(), 0u);
    parity_trace_arm(0);
}

TEST(DeviceTrace, RecordsOnlyWhileArmed) {
    device_trace_reset();
    // Notes made before arming use up no sequence number: the first one after it is 0.
    device_trace_note(0, 1);
    EXPECT_EQ(device_trace_total(), 0u);
    device_trace_arm(1);
    for (int i = 0; i < 4; ++i) device_trace_note(2, i);
    DeviceTraceEvent ev[10];
    ASSERT_EQ(device_trace_get(ev, 10), 4u);
    EXPECT_EQ(ev[3].value, 3u);
    EXPECT_EQ(ev[3].seq, 3u);
    EXPECT_STREQ(device_source_str(ev[0].source), "cdrom");
    EXPECT_STREQ(device_source_str(11), "?");
    device_trace_arm(0);
}

TEST(CardDataWrites, OneShotWatch) {
    card_data_writes_reset();
    EXPECT_EQ(card_data_writes_check(0x100, 0x5A, 1), 0);  // not armed
    card_data_writes_arm(0x5A, 7, 3, 1);
    EXPECT_EQ(card_data_writes_check(0x100, 0x5B, 1), 0);
    // Only the low byte is compared, so 0x125A matches 0x5A, and the entry keeps the full value.
    // The mismatch before it left the watch armed.
    EXPECT_EQ(card_data_writes_check(0x104, 0x125A, 2), 1);
    EXPECT_EQ(card_data_writes_check(0x108, 0x5A, 1), 0);  // disarmed after one entry
    const CardDataWriteEntry* ring = nullptr;
    u64 total = 0;
    // The last output is optional and may be null.
    ASSERT_EQ(card_data_writes_get(&ring, &total, nullptr), 1u);
    EXPECT_EQ(ring[0].value, 0x125Au);
    EXPECT_EQ(ring[0].width, 2);
    EXPECT_EQ(ring[0].ram_offset, 0x104u);
    // The state is the one given when arming, not one read at the time of the write.
    EXPECT_EQ(ring[0].card_state, 7);
}

}  // namespace
