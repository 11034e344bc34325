// DMA controller: register rules, DICR flags and interrupt 3, channel starts,
// delayed completions, OTC and GPU transfers, CD-ROM direction rules, the
// linked-list walker's pacing, scheduling queries and the snapshot payload.
#include "core_test_support.h"

#include <unistd.h>

#include <cstring>
#include <map>

#include "runtime/core/dma.h"
#include "runtime/core/snap_pack_cpp.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/mdec/mdec.h"

using namespace coretest;

namespace {
constexpr u32 kDpcr = 0x1F8010F0u, kDicr = 0x1F8010F4u;
u32 madr(int n) { return 0x1F801080u + 0x10u * n; }
u32 bcr(int n) { return madr(n) + 4; }
u32 chcr(int n) { return madr(n) + 8; }
constexpr u32 kStart = 1u << 24;
}  // namespace

class DmaTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        dma_init();
    }
    void enable_all() { psx_write_word(kDpcr, 0x0FFFFFFFu); }
    bool busy(int n) { return channels[n].chcr & kStart; }
};

TEST_F(DmaTest, StartNeedsTheDpcrEnableAtTheChcrWrite) {
    psx_write_word(madr(6), 0x1000);
    psx_write_word(bcr(6), 4);
    psx_write_word(kDpcr, 0);
    psx_write_word(chcr(6), 0x11000002u);
    EXPECT_TRUE(busy(6));  // stays requested but idle
    EXPECT_EQ(psx_read_word(0x80000FFCu), 0u);
    psx_write_word(kDpcr, 0x08000000u);  // enabling later starts nothing
    dma_advance(1000);
    EXPECT_EQ(psx_read_word(0x80000FFCu), 0u);
    EXPECT_TRUE(busy(6));
}

TEST_F(DmaTest, OrderingTableClear) {
    enable_all();
    psx_write_word(madr(6), 0x1000);
    psx_write_word(bcr(6), 4);
    psx_write_word(chcr(6), 0x11000002u);
    EXPECT_EQ(psx_read_word(0x80001000u), 0xFFCu);
    EXPECT_EQ(psx_read_word(0x80000FFCu), 0xFF8u);
    EXPECT_EQ(psx_read_word(0x80000FF8u), 0xFF4u);
    EXPECT_EQ(psx_read_word(0x80000FF4u), 0xFFFFFFu);
    EXPECT_EQ(psx_read_word(0x80000FF0u), 0u);
    EXPECT_EQ(channels[6].madr, 0x1000u);
    EXPECT_FALSE(busy(6));
    EXPECT_EQ(channels[6].chcr & (1u << 28), 0u);
}

TEST_F(DmaTest, DicrWritesFlagsAndInterrupt) {
    i_stat = 0;
    psx_write_word(kDicr, 0x80800000u);  // master enable, no flag: nothing
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(dma_get_dicr(), 0x00800000u);
    psx_write_word(kDicr, 0x00808000u);  // force: raises once
    EXPECT_EQ(i_stat, 1u << 3);
    EXPECT_EQ(dma_get_dicr() >> 31, 1u);
    i_stat = 0;
    psx_write_word(kDicr, 0x00808000u);  // master flag already set: nothing new
    EXPECT_EQ(i_stat, 0u);
    psx_write_word(kDicr, 0x00C0007Fu);  // bits 0-6 store; bits 7-14 never
    EXPECT_EQ(dma_get_dicr() & 0xFFFFu, 0x7Fu);
    EXPECT_EQ(psx_read_word(kDicr) & 0x7F80u, 0u);

    // A completion with its enable and the master enable sets its flag.
    enable_all();
    psx_write_word(kDicr, 0x00C00000u);  // master enable + channel 6 enable
    i_stat = 0;
    psx_write_word(madr(6), 0x2000);
    psx_write_word(bcr(6), 1);
    psx_write_word(chcr(6), 0x11000002u);
    EXPECT_EQ(dma_get_dicr(), 0xC0C00000u);
    EXPECT_EQ(i_stat, 1u << 3);
    psx_write_word(kDicr, 0x00C00000u);  // writing 0 keeps the flag
    EXPECT_NE(dma_get_dicr() & (1u << 30), 0u);
    psx_write_word(kDicr, 0x40C00000u);  // writing 1 clears it
    EXPECT_EQ(dma_get_dicr(), 0x00C00000u);
    psx_write_byte(kDicr + 3, 0x40);  // byte writes reach DICR through the mask
    EXPECT_EQ(dma_get_dicr(), 0x00C00000u);
}

TEST_F(DmaTest, CompletionWithoutMasterEnableSetsNoFlag) {
    enable_all();
    psx_write_word(kDicr, 0x00400000u);  // channel 6 enabled, master off
    i_stat = 0;
    psx_write_word(madr(6), 0x2000);
    psx_write_word(bcr(6), 1);
    psx_write_word(chcr(6), 0x11000002u);
    EXPECT_FALSE(busy(6));
    EXPECT_EQ(dma_get_dicr(), 0x00400000u);
    EXPECT_EQ(i_stat, 0u);
}

TEST_F(DmaTest, SpuTransferCompletes48CyclesPerWordLater) {
    enable_all();
    psx_write_word(kDicr, 0x00900000u);  // master + channel 4
    psx_write_word(madr(4), 0x3000);
    psx_write_word(bcr(4), 0x00010010u);  // 16 words, 1 block
    psx_write_word(chcr(4), 0x01000201u);
    EXPECT_EQ(channels[4].madr, 0x3040u);
    EXPECT_TRUE(busy(4));
    EXPECT_EQ(dma_cycles_to_irq(0), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_irq(1u << 3), 768u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(1u << 3), 768u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 768u);
    dma_advance(767);
    EXPECT_TRUE(busy(4));
    dma_advance(1);
    EXPECT_FALSE(busy(4));
    EXPECT_NE(dma_get_dicr() & (1u << 28), 0u);
    EXPECT_EQ(dma_cycles_to_irq(1u << 3), 0xFFFFFFFFu);
}

TEST_F(DmaTest, GpuBlockAndImmediateWordCounts) {
    enable_all();
    psx_write_word(madr(2), 0x4002);
    psx_write_word(bcr(2), 0);
    psx_write_word(chcr(2), 0x01000201u);  // block mode, BCR 0: nothing moves
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(channels[2].madr, 0x4000u);

    psx_write_word(madr(2), 0x10000);
    psx_write_word(bcr(2), 0);
    psx_write_word(chcr(2), 0x01000001u);  // immediate, BCR 0: 0x10000 words
    EXPECT_TRUE(busy(2));
    EXPECT_EQ(channels[2].madr, 0x50000u);
    DmaDebugState st;
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[2].remaining_words, 0x10000u);
    EXPECT_EQ(st.ch[2].cycles, 0x10000u);
    dma_advance(0x10000);
    EXPECT_FALSE(busy(2));

    psx_write_word(chcr(2), 0x01000000u);  // to RAM outside block mode: done at once
    EXPECT_FALSE(busy(2));
}

TEST_F(DmaTest, CancelStopsWithoutCompleting) {
    enable_all();
    psx_write_word(kDicr, 0x00900000u);
    psx_write_word(madr(4), 0x3000);
    psx_write_word(bcr(4), 0x00010004u);
    psx_write_word(chcr(4), 0x01000201u);
    psx_write_word(chcr(4), 0x00000201u);  // bit 24 written as 0: cancel
    dma_advance(10000);
    EXPECT_EQ(dma_get_dicr() & 0x7F000000u, 0u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    psx_write_half(chcr(4) + 2, 0x0100);  // a mask covering bit 24 with it set: starts again
    EXPECT_TRUE(busy(4));
}

TEST_F(DmaTest, CdromDirectionAndSectorRules) {
    enable_all();
    psx_write_word(madr(3), 0x8000);
    psx_write_word(bcr(3), 0);
    psx_write_word(chcr(3), 0x11000001u);  // towards the drive: start bit cleared, nothing else
    EXPECT_FALSE(busy(3));
    EXPECT_EQ(channels[3].chcr & (1u << 28), 0u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    // To RAM with BCR 0 moves exactly the current sector; with no sector
    // buffered that is zero words, so it completes at once.
    if (cdrom_dma_sector_word_count() == 0) {
        psx_write_word(chcr(3), 0x11000000u);
        EXPECT_FALSE(busy(3));
        const CdromDmaHistoryEntry *h;
        EXPECT_EQ(dma_debug_get_cdrom_history(&h), 1u);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h[0].completed, 1);
        EXPECT_EQ(h[0].requested_words, 0u);
    }
    // A sized transfer waits for the drive's data.
    psx_write_word(bcr(3), 0x00010200u);
    psx_write_word(chcr(3), 0x11000000u);
    EXPECT_TRUE(busy(3));
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    if (!cdrom_dma_ready()) {
        dma_advance(100000);
        EXPECT_TRUE(busy(3));
        EXPECT_EQ(cdrom_async.remaining, 0x200u);
    }
}

TEST_F(DmaTest, MdecWrongDirectionCompletesAtOnce) {
    enable_all();
    psx_write_word(madr(1), 0x6000);
    psx_write_word(bcr(1), 0x00010020u);
    psx_write_word(chcr(1), 0x01000201u);  // MDEC out but from RAM
    EXPECT_TRUE(busy(1));
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(1);
    EXPECT_FALSE(busy(1));
    EXPECT_EQ(mdec_async[1].active, 0);
}

TEST_F(DmaTest, RegisterDecodeAndOpenBus) {
    psx_write_word(madr(5), 0x12345678u);
    psx_write_half(bcr(5) + 2, 0xABCD);
    EXPECT_EQ(psx_read_word(madr(5)), 0x12345678u);
    EXPECT_EQ(psx_read_word(bcr(5)), 0xABCD0000u);
    EXPECT_EQ(psx_read_word(madr(5) + 0xC), 0u);
    EXPECT_EQ(psx_read_word(kDpcr), PSX_DMA_DPCR_RESET);
    const u64 r = g_io_openbus_reads, w = g_io_openbus_writes;
    EXPECT_EQ(psx_read_word(0x1F8010F8u), 0u);
    psx_write_word(0x1F8010FCu, 1);
    EXPECT_EQ(g_io_openbus_reads, r + 1);
    EXPECT_EQ(g_io_openbus_writes, w + 1);
}

TEST_F(DmaTest, SnapshotRoundTripAndRefusal) {
    enable_all();
    psx_write_word(kDicr, 0x00900000u);
    psx_write_word(madr(4), 0x3000);
    psx_write_word(bcr(4), 0x00010010u);
    psx_write_word(chcr(4), 0x01000201u);
    dma_advance(100);
    ASSERT_EQ(dma_snapshot_bytes(), 249u);
    u8 buf[249];
    dma_snapshot_write(buf);
    u8 other[249];
    std::memset(other, 0xEE, sizeof other);
    EXPECT_EQ(dma_snapshot_read(other, 248), 0);
    EXPECT_EQ(delayed_complete[4].cycles_left, 668u);  // unchanged by the refusal
    dma_init();
    ASSERT_EQ(dma_snapshot_read(buf, 249), 1);
    EXPECT_EQ(channels[4].madr, 0x3040u);
    EXPECT_EQ(dma_get_dicr(), 0x00900000u);
    EXPECT_EQ(delayed_complete[4].cycles_left, 668u);
    dma_advance(668);  // the transfer in flight resumes and completes
    EXPECT_FALSE(busy(4));
    EXPECT_NE(dma_get_dicr() & (1u << 28), 0u);
}

namespace {
void put32(u8 *b, u32 off, u32 v) {
    for (int i = 0; i < 4; ++i) b[off + i] = (u8)(v >> (8 * i));
}
}  // namespace

// Blocks holding what no channel start produces are refused with a message
// naming the field, and the controller stays as it was. Once accepted, an
// MDEC-in transfer of 0x0FF61000 words with a huge budget made one step run
// for minutes, and so did a linked-list payload of 0x07010001 words (a node
// header's top byte gives at most 255).
TEST_F(DmaTest, HostileSnapshotsAreRefusedWithoutChange) {
    enable_all();
    // An MDEC-in transfer waiting for the MDEC and a walker mid-list.
    psx_write_word(madr(0), 0x1000);
    psx_write_word(bcr(0), 0x00040010u);
    psx_write_word(chcr(0), 0x01000201u);
    psx_write_word(0x2000, 0x03FFFFFFu);
    psx_write_word(madr(2), 0x2000);
    psx_write_word(chcr(2), 0x01000401u);
    dma_advance(9);  // the walker has read the header: phase 2, three words
    ASSERT_EQ(gpu_linked_list.phase, 2);
    u8 good[249];
    dma_snapshot_write(good);
    // Each case sets one field (width 1 or 4 bytes); the MDEC-in case also
    // sets the remaining words and the budget of the block.
    struct Case { const char *field; u32 off; u32 value; int width; };
    const Case cases[] = {
        {"mdec_in.total", 94, 0x0FF61000u, 4},
        {"mdec_in.remaining", 98, 0x41u, 4},
        {"mdec_out.active", 110, 2, 1},
        {"cdrom.start", 142, 0x200000u, 4},
        {"cdrom.start", 142, 0x1002u, 4},
        {"gpu_ll.phase", 147, 4, 1},
        {"gpu_ll.payload_words", 162, 0x07010001u, 4},
        {"gpu_ll.cycles_to_next", 166, 264, 4},
        {"gpu_ll.next", 158, 0x01000000u, 4},
        {"gpu_ll.nodes_visited", 170, PSX_DMA_GPU_LL_NODE_LIMIT + 1, 4},
        {"done[1].pending", 186 + 9 * 1, 3, 1},
        {"done[4].words", 187 + 9 * 4, 0x80001u, 4},
        {"done[6].cycles_left", 191 + 9 * 6, 0xFFFFFFFFu, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        u8 bad[249];
        std::memcpy(bad, good, sizeof bad);
        for (int i = 0; i < c.width; ++i) bad[c.off + i] = (u8)(c.value >> (8 * i));
        if (c.off == 94) {
            put32(bad, 98, 0x0FF61000u);
            put32(bad, 102, 0xFFFFFFFFu);
        }
        EXPECT_EQ(dma_snapshot_read(bad, 249), 0);
        EXPECT_NE(std::string(psx_snapshot_refusal()).find(std::string(c.field) + " is "), std::string::npos)
            << psx_snapshot_refusal();
        u8 now[249];
        dma_snapshot_write(now);
        EXPECT_EQ(std::memcmp(now, good, sizeof now), 0);
    }
    ASSERT_EQ(dma_snapshot_read(good, 249), 1);
}

using DmaDeathTest = DmaTest;

TEST_F(DmaDeathTest, InsaneBlockLengthStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enable_all();
    psx_write_word(bcr(4), 0x00200010u);  // 16 x 32 blocks is fine
    psx_write_word(chcr(4), 0x01000201u);
    dma_advance(100000);
    psx_write_word(bcr(4), 0x01000000u);  // 0x10000 x 0x100 words
    const std::string cwd = dir.path.string();
    EXPECT_EXIT((void)chdir(cwd.c_str()); psx_write_word(chcr(4), 0x01000201u),
                ::testing::ExitedWithCode(1), "DMA ch4 insane transfer length 0x1000000 words");
}

// ---- linked-list walker on its own ----

namespace {
struct Chain {
    std::map<u32, u32> mem;
    std::vector<std::pair<u32, u32>> emitted;  // (address, word)
    std::vector<u32> skip;                     // nodes whose payload is skipped
    int completions = 0;
    int aborted = -1;
    u32 reads = 0;
};
Chain *g_chain;
u32 rd(void *, u32 a) { ++g_chain->reads; return g_chain->mem[a]; }
int begin(void *, u32 node, u32) {
    for (u32 s : g_chain->skip)
        if (s == node) return 0;
    return 1;
}
void emit(void *, u32 a, u32 w) { g_chain->emitted.push_back({a, w}); }
void done(void *, int ab) { ++g_chain->completions; g_chain->aborted = ab; }
const DmaGpuLlOps kOps = {nullptr, rd, begin, emit, done};

// Steps one cycle at a time; returns the cycle of completion.
u32 run(DmaGpuLlState &s, u32 limit, std::vector<u32> *emit_cycles = nullptr) {
    for (u32 c = 1; c <= limit; ++c) {
        const size_t before = g_chain->emitted.size();
        dma_gpu_ll_advance(&s, 1, &kOps, nullptr);
        if (emit_cycles && g_chain->emitted.size() != before) emit_cycles->push_back(c);
        if (g_chain->completions) return c;
    }
    return 0;
}
}  // namespace

class WalkerTest : public ::testing::Test {
protected:
    Chain chain;
    DmaGpuLlState s;
    void SetUp() override { g_chain = &chain; }
};

TEST_F(WalkerTest, EmptyNodeCompletesAfterEightCycles) {
    chain.mem[0x100] = 0x00FFFFFFu;
    dma_gpu_ll_start(&s, 0x100, 16);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&s), 8u);
    EXPECT_EQ(run(s, 100), 8u);
    EXPECT_EQ(chain.reads, 1u);
    EXPECT_EQ(chain.aborted, 0);
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&s), 0xFFFFFFFFu);
}

TEST_F(WalkerTest, PayloadTimingAndWordOrder) {
    chain.mem[0x100] = 0x03FFFFFFu;
    chain.mem[0x104] = 0xA;
    chain.mem[0x108] = 0xB;
    chain.mem[0x10C] = 0xC;
    dma_gpu_ll_start(&s, 0x100, 16);
    std::vector<u32> at;
    EXPECT_EQ(run(s, 100, &at), 16u);
    EXPECT_EQ(at, (std::vector<u32>{13}));
    EXPECT_EQ(chain.emitted, (std::vector<std::pair<u32, u32>>{{0x104, 0xA}, {0x108, 0xB}, {0x10C, 0xC}}));
    EXPECT_EQ(s.words_counted, 4u);
}

TEST_F(WalkerTest, OneStepPerAdvanceAndDueStepIsOneCycleAway) {
    chain.mem[0x100] = 0x00000200u;  // empty -> 0x200
    chain.mem[0x200] = 0x00000300u;  // empty -> 0x300
    chain.mem[0x300] = 0x00FFFFFFu;
    dma_gpu_ll_start(&s, 0x100, 16);
    dma_gpu_ll_advance(&s, 1000, &kOps, nullptr);
    EXPECT_EQ(s.nodes_visited, 1u);
    EXPECT_EQ(s.current, 0x200u);
    dma_gpu_ll_advance(&s, 7, &kOps, nullptr);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&s), 1u);
    dma_gpu_ll_advance(&s, 1, &kOps, nullptr);
    EXPECT_EQ(s.nodes_visited, 2u);
    EXPECT_EQ(s.ot_rank, 1u);
}

TEST_F(WalkerTest, SkippedNodeStillCostsItsWords) {
    chain.mem[0x100] = 0x04000200u;
    chain.mem[0x200] = 0x01FFFFFFu;
    chain.mem[0x204] = 0x77;
    chain.skip = {0x100};
    dma_gpu_ll_start(&s, 0x100, 16);
    // 8 to the header, 5 to the payload, 4 + 8 to the next header, 5, 1.
    EXPECT_EQ(run(s, 100), 8u + 5 + 12 + 5 + 1);
    EXPECT_EQ(chain.emitted, (std::vector<std::pair<u32, u32>>{{0x204, 0x77}}));
    EXPECT_EQ(s.words_counted, 1u + 4 + 1 + 1);
    EXPECT_EQ(chain.reads, 3u);  // a skipped payload is never read
}

TEST_F(WalkerTest, NodeLimitAbortsBeforeTheNextHeader) {
    chain.mem[0x100] = 0x00000200u;
    chain.mem[0x200] = 0x00000300u;
    chain.mem[0x300] = 0x00FFFFFFu;
    dma_gpu_ll_start(&s, 0x100, 2);
    EXPECT_GT(run(s, 100), 0u);
    EXPECT_EQ(chain.aborted, 1);
    EXPECT_EQ(s.nodes_visited, 2u);
    EXPECT_EQ(chain.reads, 2u);
}

// A next address with bit 23 set ends the chain as the 0xFFFFFF marker does,
// at the same cycle, unless the resolver maps it into its own arena (here
// 0xF00000-0xF000FF, which keeps bit 23 when resolved).
u32 arena_resolve(void *, u32 a) {
    const u32 low = a & 0xFFFFFCu;
    return (low >= 0xF00000u && low < 0xF00100u) ? low : a & 0x1FFFFCu;
}

TEST_F(WalkerTest, NextAddressWithBit23EndsTheChainOnTime) {
    struct Case {
        const char *what;
        u32 header;
        bool arena;          // resolver with the arena
        u32 done_at, nodes;  // completion cycle, headers read
    } cases[] = {
        {"empty node, 0xFFFFFF", 0x00FFFFFFu, false, 8, 1},
        {"empty node, 0x800000", 0x00800000u, false, 8, 1},
        {"empty node, 0xABCDEF", 0x00ABCDEFu, true, 8, 1},
        {"payload node, 0x800000", 0x03800000u, false, 16, 1},
        {"payload node, 0x800000 with a resolver", 0x03800000u, true, 16, 1},
        {"empty node, into the arena", 0x00F00010u, true, 16, 2},
        {"payload node, into the arena", 0x03F00010u, true, 8 + 5 + 3 + 8, 2},
        {"empty node, arena address without a resolver", 0x00F00010u, false, 8, 1},
    };
    for (const Case &c : cases) {
        chain = Chain{};
        chain.mem[0x100] = c.header;
        chain.mem[0xF00010] = 0x00FFFFFFu;
        chain.mem[0] = 0x00FFFFFFu;  // where a walk that ran on would land
        const DmaGpuLlOps ops = {c.arena ? arena_resolve : nullptr, rd, begin, emit, done};
        dma_gpu_ll_start(&s, 0x100, 16);
        u32 at = 0;
        for (u32 cyc = 1; cyc <= 100 && !at; ++cyc) {
            dma_gpu_ll_advance(&s, 1, &ops, nullptr);
            if (chain.completions) at = cyc;
        }
        EXPECT_EQ(at, c.done_at) << c.what;
        EXPECT_EQ(s.nodes_visited, c.nodes) << c.what;
        EXPECT_EQ(chain.aborted, 0) << c.what;
        EXPECT_EQ(chain.completions, 1) << c.what;
    }
}

TEST_F(DmaTest, LinkedListEndedByBit23CompletesLikeTheEndMarker) {
    enable_all();
    psx_write_word(0x80000000u, 0x01FFFFFFu);  // 0x800000 would resolve here
    psx_write_word(0x80000004u, 0xE1000123u);
    psx_write_word(0x80000100u, 0x01800000u);
    psx_write_word(0x80000104u, 0x02000000u);
    psx_write_word(madr(2), 0x100);
    psx_write_word(bcr(2), 0);
    psx_write_word(chcr(2), 0x01000401u);
    u32 cycles = 0;
    while (busy(2) && cycles < 100) {
        dma_advance(1);
        ++cycles;
    }
    EXPECT_EQ(cycles, 8u + 5 + 1) << "header, payload, completion; no walk into RAM 0";
    EXPECT_EQ(gpu_linked_list.nodes_visited, 1u);
    EXPECT_EQ(channels[2].madr, 0xFFFFFFu);

    // A next address in the used GPU-DMA arena of the mods is a node.
    const u32 node = psx_mod_gpu_dma_memory_alloc(4, 4);
    ASSERT_NE(node, 0u);
    psx_write_word(node, 0x00FFFFFFu);
    psx_write_word(0x80000100u, node & 0xFFFFFFu);
    psx_write_word(madr(2), 0x100);
    psx_write_word(chcr(2), 0x01000401u);
    cycles = 0;
    while (busy(2) && cycles < 100) {
        dma_advance(1);
        ++cycles;
    }
    EXPECT_EQ(cycles, 16u);
    EXPECT_EQ(gpu_linked_list.nodes_visited, 2u);
    EXPECT_EQ(channels[2].madr, 0xFFFFFFu);
}

TEST_F(DmaTest, LinkedListThroughChannelTwo) {
    enable_all();
    psx_write_word(0x80000100u, 0x01000200u);
    psx_write_word(0x80000104u, 0x02000000u);
    psx_write_word(0x80000200u, 0x00FFFFFFu);
    psx_write_word(kDicr, 0x00840000u);
    psx_write_word(madr(2), 0x100);
    psx_write_word(bcr(2), 0);
    psx_write_word(chcr(2), 0x01000401u);
    EXPECT_TRUE(busy(2));
    EXPECT_EQ(dma_cycles_to_internal_event(), 8u);
    for (int i = 0; i < 100 && busy(2); ++i) dma_advance(1);
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(channels[2].madr, 0xFFFFFFu);
    EXPECT_NE(dma_get_dicr() & (1u << 26), 0u);
}

TEST_F(DmaTest, MdecOutMovesOneWordPerFourteenCycles) {
    mdec_init();
    // One 15-bit colour macroblock of six empty blocks: 128 output words.
    mdec_write(0x1F801820u, 0x38000006u);
    for (int i = 0; i < 6; ++i) mdec_write(0x1F801820u, 0xFE000000u);
    ASSERT_EQ(mdec_dma_read_ready(), 1);
    enable_all();
    psx_write_word(kDicr, 0x00820000u);
    psx_write_word(madr(1), 0x7000);
    psx_write_word(bcr(1), 0x00040020u);  // 4 blocks of 32 words
    psx_write_word(chcr(1), 0x01000200u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 14u);
    dma_advance(13);
    EXPECT_EQ(mdec_async[1].remaining, 128u);
    dma_advance(1);
    EXPECT_EQ(mdec_async[1].remaining, 127u);
    EXPECT_EQ(channels[1].madr, 0x7004u);
    dma_advance(14 * 126 + 13);
    EXPECT_EQ(mdec_async[1].remaining, 1u);
    EXPECT_TRUE(busy(1));
    dma_advance(1);
    EXPECT_FALSE(busy(1));
    EXPECT_EQ(channels[1].madr, 0x7200u);
    EXPECT_NE(dma_get_dicr() & (1u << 25), 0u);
}

TEST_F(DmaTest, MdecOutStoresCarryTheirOwnDmaNesting) {
    mdec_init();
    mdec_write(0x1F801820u, 0x38000006u);
    for (int i = 0; i < 6; ++i) mdec_write(0x1F801820u, 0xFE000000u);
    ASSERT_EQ(mdec_dma_read_ready(), 1);
    enable_all();
    psx_write_word(madr(1), PSX_D44_RAM_OFFSET);
    psx_write_word(bcr(1), 0x00040020u);
    psx_write_word(chcr(1), 0x01000200u);
    const u64 seq = g_d44_seq;
    dma_advance(14);
    ASSERT_EQ(g_d44_seq, seq + 1);
    const D44RingEntry &e = g_d44_ring[seq % PSX_D44_RING_SIZE];
    EXPECT_EQ(e.dma_ch, 1);
    EXPECT_EQ(e.dma_madr, PSX_D44_RAM_OFFSET);
    EXPECT_EQ(e.dma_depth, 2);  // the advance's level plus the channel's own
    EXPECT_EQ(g_dma_exec_depth, 0);
    EXPECT_EQ(g_dma_cur_ch, -1);
}
