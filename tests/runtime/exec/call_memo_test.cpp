// Data shards around a guest routine: recording, poisoning and replay, and
// the .dss file. The routine does its loads and stores through the bus entry
// points, as translated code does.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "exec_test_util.h"
#include "runtime/core/hash.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/call_memo.h"

namespace {

constexpr u32 kKey = 0x80040000u;
constexpr u32 kInput = 0x80100000u, kOutput = 0x80100100u;
constexpr u32 kScratch = 0x1F800010u;
constexpr u32 kRoutineCycles = 5000;

std::string stats() {
    char buf[1024];
    ds_stats_json(buf, sizeof buf);
    return buf;
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

struct Shards : testing::Test {
    CPUState cpu{};
    void SetUp() override {
        exectest::reset(cpu);
        ds_reset();
        cpu.gpr[31] = 0x80012340u;
        cpu.gpr[4] = 7, cpu.gpr[5] = 0x80100000u;
    }
    void TearDown() override { ds_reset(); }
    // out[0] = in[0] + a0; scratch word = in[1]; v0 = sum; a read of the
    // word it just wrote; the call takes kRoutineCycles.
    void routine() {
        const u32 sum = psx_read_word(kInput) + cpu.gpr[4];
        psx_write_word(kOutput, sum);
        psx_write_word(kScratch, psx_read_word(kInput + 4));
        (void)psx_read_word(kOutput);
        cpu.gpr[2] = sum;
        cpu.hi = 0x11, cpu.lo = 0x22;
        psx_advance_cycles(kRoutineCycles);
    }
    // The call as a memoised function makes it: 1 when it was replayed.
    int call() {
        if (psx_datashard_enter(&cpu, kKey)) return 1;
        routine();
        psx_datashard_ret(&cpu);
        return 0;
    }
};

TEST_F(Shards, OffChangesNothing) {
    exectest::ram_poke(kInput, 1);
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(g_ds_recording, 0);
    EXPECT_TRUE(has(stats(), "\"enabled\":0,\"enters\":0,")) << stats();
}

// The bus's recording flag raised while no recording was ever armed (the
// recorder's arrays not yet allocated): stores and loads through the bus
// note nothing, and the flag does not stop the next call from recording.
TEST_F(Shards, FlagWithoutAnArmedRecording) {
    g_ds_recording = 1;
    exectest::ram_poke(kInput, 5);
    psx_write_word(kOutput, psx_read_word(kInput));
    ds_note_read(kInput, 4);
    ds_note_write(kScratch, 4);
    ds_note_thread_switch();
    EXPECT_TRUE(has(stats(), "\"captures_poisoned\":0,")) << stats();

    ds_set_enabled(1);
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(g_ds_recording, 0);
    EXPECT_TRUE(has(stats(), "\"captures_armed\":1,\"captures_ok\":1,")) << stats();
    cpu.gpr[2] = 0;
    EXPECT_EQ(call(), 1);
    EXPECT_EQ(cpu.gpr[2], 12u);
}

TEST_F(Shards, RecordThenReplay) {
    ds_set_enabled(1);
    exectest::ram_poke(kInput, 100);
    exectest::ram_poke(kInput + 4, 0xABCD);
    EXPECT_EQ(call(), 0);
    EXPECT_TRUE(has(stats(), "\"captures_armed\":1,\"captures_ok\":1,")) << stats();
    EXPECT_TRUE(has(stats(), "\"shards\":1,")) << stats();

    // Undo the call's effects; the replay puts them back.
    exectest::ram_poke(kOutput, 0);
    std::memset(memory_get_scratchpad_ptr() + 0x10, 0, 4);
    cpu.gpr[2] = 0, cpu.hi = cpu.lo = 0, cpu.pc = 0;
    const u64 before = psx_get_cycle_count();
    EXPECT_EQ(call(), 1);
    EXPECT_EQ(exectest::ram_read(kOutput), 107u);
    u32 scratch = 0;
    std::memcpy(&scratch, memory_get_scratchpad_ptr() + 0x10, 4);
    EXPECT_EQ(scratch, 0xABCDu);
    EXPECT_EQ(cpu.gpr[2], 107u);
    EXPECT_EQ(cpu.hi, 0x11u);
    EXPECT_EQ(cpu.lo, 0x22u);
    EXPECT_EQ(cpu.pc, cpu.gpr[31]);
    EXPECT_EQ(psx_get_cycle_count() - before, (u64)kRoutineCycles);
    // The output word was read after it was written: only its write counts,
    // so 8 bytes read (the input) and 8 written (output and scratchpad).
    EXPECT_TRUE(has(stats(), "\"replays\":1,")) << stats();
    EXPECT_TRUE(has(stats(), "\"bytes_replayed\":8,\"cyc_credited\":5000,")) << stats();

    // Other arguments, or a changed input byte, run the routine again.
    cpu.gpr[4] = 8;
    EXPECT_EQ(call(), 0);
    cpu.gpr[4] = 7;
    exectest::ram_poke(kInput, 101);
    EXPECT_EQ(call(), 0);
    EXPECT_TRUE(has(stats(), "\"verify_fail\":1,\"shards\":3,")) << stats();
    EXPECT_EQ(exectest::ram_read(kOutput), 108u);
}

TEST_F(Shards, Poisoning) {
    ds_set_enabled(1);
    const struct {
        const char* what;
        void (*inside)(CPUState&);
        const char* counter;
        bool poisoned;
    } cases[] = {
        {"I/O register", [](CPUState&) { (void)psx_read_word(0x1F801070u); }, "\"poison_mmio\":1", true},
        {"BIOS ROM", [](CPUState&) { (void)psx_read_word(0xBFC00000u); }, "\"poison_mmio\":0", false},
        {"recursion", [](CPUState& c) { psx_datashard_enter(&c, kKey); }, "\"poison_stale\":1", true},
        {"other memoised call", [](CPUState& c) { psx_datashard_enter(&c, kKey + 0x40); }, "\"poison_stale\":0", false},
        {"thread switch", [](CPUState&) { ds_note_thread_switch(); }, "\"poison_thread\":1", true},
        {"DMA write", [](CPUState&) { ds_note_dma_write(); }, "\"poison_dma\":1", true},
    };
    for (const auto& c : cases) {
        ds_reset();
        ds_set_enabled(1);
        ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0) << c.what;
        ASSERT_EQ(g_ds_recording, 1) << c.what;
        routine();
        c.inside(cpu);
        psx_datashard_ret(&cpu);
        EXPECT_EQ(g_ds_recording, 0) << c.what;
        EXPECT_TRUE(has(stats(), c.counter)) << c.what << ": " << stats();
        EXPECT_TRUE(has(stats(), c.poisoned ? "\"captures_poisoned\":1" : "\"captures_poisoned\":0")) << c.what;
        EXPECT_TRUE(has(stats(), c.poisoned ? "\"shards\":0," : "\"shards\":1,")) << c.what;
    }
}

// Spans at the end of the scratchpad or of RAM are clipped there: only the
// bytes inside are recorded.
TEST_F(Shards, SpansClippedAtTheEndOfTheirMemory) {
    ds_set_enabled(1);
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    ds_note_write(0x1F8003FEu, 4);
    ds_note_write(0x801FFFFFu, 4);
    cpu.gpr[2] = 1;
    psx_datashard_ret(&cpu);
    ASSERT_TRUE(has(stats(), "\"shards\":1,")) << stats();
    std::memset(memory_get_scratchpad_ptr() + 0x3FE, 0xEE, 2);
    memory_get_ram_ptr()[0x1FFFFF] = 0xEE;
    memory_get_scratchpad_ptr()[0] = 0x5A;
    EXPECT_EQ(call(), 1);
    EXPECT_EQ(memory_get_scratchpad_ptr()[0x3FE], 0);
    EXPECT_EQ(memory_get_ram_ptr()[0x1FFFFF], 0);
    EXPECT_EQ(memory_get_scratchpad_ptr()[0], 0x5A);  // the byte after RAM's end was not taken
    EXPECT_TRUE(has(stats(), "\"bytes_replayed\":3,")) << stats();
}

TEST_F(Shards, ReturnOfAnotherFrameDoesNotFinish) {
    ds_set_enabled(1);
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    routine();
    cpu.gpr[29] -= 16;  // a nested frame returning
    psx_datashard_ret(&cpu);
    EXPECT_EQ(g_ds_recording, 1);
    cpu.gpr[29] += 16;
    psx_datashard_ret(&cpu);
    EXPECT_EQ(g_ds_recording, 0);
}

TEST_F(Shards, FileRoundTripAndCorruptFiles) {
    const exectest::TempWorkDir work;
    const std::string& dir = work.path;
    ASSERT_FALSE(dir.empty());
    ds_init(dir.c_str(), "GAME");
    mkdir((dir + "/GAME").c_str(), 0755);
    mkdir((dir + "/GAME/datashards").c_str(), 0755);
    ds_set_enabled(1);
    exectest::ram_poke(kInput, 100);
    exectest::ram_poke(kInput + 4, 0xABCD);
    ASSERT_EQ(call(), 0);

    const u8 read_bytes[8] = {100, 0, 0, 0, 0xCD, 0xAB, 0, 0};
    char name[64];
    std::snprintf(name, sizeof name, "/GAME/datashards/%08X_%08X.dss", kKey, crc32_compute(read_bytes, 8));
    const std::string path = dir + name;
    DsFileInfo info{};
    ASSERT_EQ(ds_read_file(path.c_str(), &info), 1) << path;
    EXPECT_EQ(info.key, kKey);
    EXPECT_EQ(info.cycles, (u64)kRoutineCycles);
    EXPECT_EQ(info.read_ranges, 1u);  // the two input words are one range
    EXPECT_EQ(info.read_bytes, 8u);
    EXPECT_EQ(info.write_ranges, 2u);  // RAM and scratchpad
    EXPECT_EQ(info.write_bytes, 8u);
    EXPECT_EQ(info.args[0], 7u);
    EXPECT_EQ(info.regs[1], 107u);  // v0 is r2
    EXPECT_EQ(info.regs[17], 0x11u);

    std::ifstream in(path, std::ios::binary);
    const std::vector<u8> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(good.size(), 124u + 8 + 8 + 16 + 8);
    // Read range: offset 0x100000, length 8; the write ranges after the bytes.
    EXPECT_EQ(good[124] | good[125] << 8 | good[126] << 16, 0x100000);
    EXPECT_EQ(good[128], 8);
    const struct {
        const char* what;
        size_t at;
        int value;  // -1: cut the file there
    } corrupt[] = {
        {"magic", 3, '2'},
        {"truncated", 130, -1},
        {"read byte count", 24, 9},
        {"read range past memory", 126, 0x30},
        {"write ranges out of order", 124 + 8 + 8 + 2, 0x20},
        {"huge range count", 19, 0x7F},
        {"empty range", 128, 0},
    };
    for (const auto& c : corrupt) {
        std::vector<u8> bad = good;
        if (c.value < 0) bad.resize(c.at);
        else bad[c.at] = (u8)c.value;
        EXPECT_EQ(ds_parse(bad.data(), bad.size(), nullptr), 0) << c.what;
    }
    EXPECT_EQ(ds_parse(good.data(), good.size(), nullptr), 1);
    EXPECT_EQ(ds_read_file((dir + "/missing.dss").c_str(), nullptr), 0);
}

}  // namespace
