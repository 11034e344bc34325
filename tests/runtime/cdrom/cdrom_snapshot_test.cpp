// The CD-ROM snapshot block: size and stable bytes, a round trip in the middle
// of a read, re-anchored times, the lid, and refusal of hostile blocks.
#include "cdrom_harness.h"

using namespace cd_test;

namespace {

constexpr u32 kBlock = 4931;
// Field offsets in the block.
constexpr u32 kOffIndex = 0;
constexpr u32 kOffParamCount = 37;
constexpr u32 kOffResponseRead = 57;
constexpr u32 kOffResponseCount = 61;
constexpr u32 kOffSlotSize = 2413;
constexpr u32 kOffLastSize = 4761;
constexpr u32 kOffFrame = 4781;
constexpr u32 kOffInstantRate = 4887;
constexpr u32 kOffQueuedLen = 4921;

std::vector<u8> save() {
    std::vector<u8> b(cdrom_snapshot_bytes());
    cdrom_snapshot_write(b.data());
    return b;
}

void put32(std::vector<u8>& b, u32 off, u32 v) {
    for (int i = 0; i < 4; ++i) b[off + i] = (u8)(v >> (8 * i));
}

class CdromSnapshot : public CdromDiscTest {};

TEST_F(CdromSnapshot, SizeIsFixedAndWritingIsStable) {
    EXPECT_EQ(cdrom_snapshot_bytes(), kBlock);
    Guest g;
    g.start_read(0x80, (i32)disc->file_lba);
    g.wait_irq();
    EXPECT_EQ(cdrom_snapshot_bytes(), kBlock);
    const auto a = save(), b = save();
    EXPECT_TRUE(a == b);
    for (u32 i = kOffFrame; i < kOffFrame + 4; ++i) EXPECT_EQ(a[i], 0) << i;
    cdrom_snapshot_write(nullptr);
}

// Saved in the middle of a read, part-way through the current sector and
// through the next sector period; loaded later onto a reset controller, the
// read continues with the same bytes and the same timing.
TEST_F(CdromSnapshot, RoundTripMidRead) {
    Guest g;
    g.start_read(0x80, (i32)disc->file_lba);
    ASSERT_NE(g.wait_irq(), ~0ull);
    g.response();
    g.ack();
    g.request(true);
    for (int i = 0; i < 100; ++i) cdrom_read(kData);
    g.run(100000);
    const auto block = save();

    // Reference run.
    std::string ref_rest;
    for (int i = 0; i < 16; ++i) ref_rest.push_back((char)cdrom_read(kData));
    const u64 ref_wait = g.wait_irq();
    const auto ref_resp = g.response();

    cdrom_init(disc->cue.c_str());
    g.run(777777);
    ASSERT_EQ(cdrom_snapshot_read(block.data(), (u32)block.size()), 1);
    EXPECT_TRUE(save() == block) << "the restored state writes the same block";
    std::string rest;
    for (int i = 0; i < 16; ++i) rest.push_back((char)cdrom_read(kData));
    EXPECT_TRUE(rest == ref_rest);
    EXPECT_TRUE(rest == disc->file.substr(100, 16));
    EXPECT_EQ(g.wait_irq(), ref_wait);
    EXPECT_EQ(g.response(), ref_resp);
    g.ack();
    g.request(false);
    g.request(true);
    std::string next;
    for (int i = 0; i < 16; ++i) next.push_back((char)cdrom_read(kData));
    EXPECT_TRUE(next == disc->file.substr(2048, 16));
}

TEST_F(CdromSnapshot, SecondResponseIsReanchoredOnLoad) {
    Guest g;
    g.command(0x08);  // Stop: INT2 30,000 cycles later
    g.run(27000);
    const auto early = save();
    g.run(50000);
    cdrom_init(disc->cue.c_str());
    g.run(123456);
    ASSERT_EQ(cdrom_snapshot_read(early.data(), kBlock), 1);
    EXPECT_EQ(g.wait_irq(), 3000u);
    EXPECT_EQ(g.flag(), 2);
    g.ack();

    g.send(0x08);  // INT3 left flagged: Stop's INT2 comes due but cannot run
    g.run(40000);
    const auto due = save();
    cdrom_init(disc->cue.c_str());
    ASSERT_EQ(cdrom_snapshot_read(due.data(), kBlock), 1);
    EXPECT_EQ(g.flag(), 3);
    g.ack();
    EXPECT_EQ(g.flag(), 2) << "due at once after the acknowledge";
}

TEST_F(CdromSnapshot, LidStateIsDerivedFromTheStatus) {
    Guest g;
    debug_force_cd_reinsert();
    g.response();
    g.ack();
    const auto open = save();
    g.run(67737600);
    ASSERT_EQ(cdrom_has_disc(), 1);
    const auto closed = save();  // closed, Getstat not yet asked

    cdrom_init(disc->cue.c_str());
    ASSERT_EQ(cdrom_snapshot_read(open.data(), kBlock), 1);
    EXPECT_EQ(cdrom_has_disc(), 0);
    g.run(67737600 - 1);
    EXPECT_EQ(cdrom_has_disc(), 0);
    g.run(1);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(g.flag(), 0) << "no second lid interrupt";

    cdrom_init(disc->cue.c_str());
    ASSERT_EQ(cdrom_snapshot_read(closed.data(), kBlock), 1);
    EXPECT_EQ(g.command(0x01), std::vector<u8>({0x12}));
    EXPECT_EQ(g.command(0x01), std::vector<u8>({0x02}));
}

// Blocks whose counts or indices lie outside their buffers are refused whole
// and leave the controller as it was; a slot size out of range loads as an
// empty slot.
TEST_F(CdromSnapshot, HostileBlocksAreRefusedWithoutChange) {
    Guest g;
    g.start_read(0x80, (i32)disc->file_lba);
    g.wait_irq();
    const auto good = save();
    struct Case { const char* name; u32 off; u32 value; };
    const Case cases[] = {
        {"parameter count 17", kOffParamCount, 17},       {"parameter count -1", kOffParamCount, 0xFFFFFFFFu},
        {"response count 200", kOffResponseCount, 200},   {"response read 17", kOffResponseRead, 17},
        {"queued length 4096", kOffQueuedLen, 4096},      {"last sector size 5000", kOffLastSize, 5000},
        {"last sector size -8", kOffLastSize, 0xFFFFFFF8u}, {"instant rate 0", kOffInstantRate, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bad = good;
        put32(bad, c.off, c.value);
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), kBlock), 0);
        EXPECT_TRUE(save() == good);
    }
    auto bad = good;
    bad[kOffIndex] = 7;
    EXPECT_EQ(cdrom_snapshot_read(bad.data(), kBlock), 0);
    EXPECT_EQ(cdrom_snapshot_read(good.data(), kBlock - 1), 0);
    EXPECT_EQ(cdrom_snapshot_read(nullptr, kBlock), 0);
    EXPECT_TRUE(save() == good);

    auto big_slot = good;
    put32(big_slot, kOffSlotSize, 5000);
    ASSERT_EQ(cdrom_snapshot_read(big_slot.data(), kBlock), 1);
    g.request(true);
    EXPECT_EQ(cdrom_dma_ready(), 0);
    EXPECT_EQ(cdrom_read(kData), 0);
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.sector_size, 0);
    EXPECT_EQ(s.sector_read_pos, 0);
}

// The volume matrices belong to the guest's mixer set-up, not the block.
TEST_F(CdromSnapshot, LoadingLeavesTheVolumeMatrices) {
    const auto block = save();
    Guest g;
    g.index(2);
    cdrom_write(kData, 0x20);  // left to left: quarter
    g.index(3);
    cdrom_write(kIrq, 0x20);   // apply
    ASSERT_EQ(cdrom_snapshot_read(block.data(), kBlock), 1);
    // A CD audio sector of (1000, -500) at a quarter on the left.
    g.command(0x03, {0x02});
    g.run(451584);
    i16 l = 0, r = 0;
    spu_cd_audio_take(&l, &r, 1);
    EXPECT_EQ(l, 250);
    EXPECT_EQ(r, -500) << "right to right unity, left to right none";
    g.index(2);
    cdrom_write(kData, 0x80);
    g.index(3);
    cdrom_write(kIrq, 0x20);
}

}  // namespace
