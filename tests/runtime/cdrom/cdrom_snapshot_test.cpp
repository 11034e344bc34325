// The CD-ROM snapshot block: size and stable bytes, a round trip in the middle
// of a read, re-anchored times, the lid, and refusal of hostile blocks.
#include "cdrom_harness.h"
#include "runtime/cdrom/cdrom_internal_cpp.h"
#include "runtime/core/hash.h"
#include "runtime/core/snap_pack_cpp.h"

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
constexpr u32 kOffPresentIn = 17;
constexpr u32 kOffLastLba = 4757;
constexpr u32 kOffSeekMin = 4792;
constexpr u32 kOffSetlocLba = 4795;
constexpr u32 kOffReadMin = 4807;
constexpr u32 kOffReadDelay = 4821;
constexpr u32 kOffCddaTrack = 4832;
constexpr u32 kOffXaHist = 4856;
constexpr u32 kOffPendingIn = 4896;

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

// Blocks holding what the controller never holds are refused whole, with a
// message naming the field, and leave the controller as it was: counts and
// indices outside their buffers, positions outside what Setloc and reading
// reach (their sector arithmetic once overflowed), CD audio outside the disc,
// delays and samples out of range.
TEST_F(CdromSnapshot, HostileBlocksAreRefusedWithoutChange) {
    Guest g;
    g.start_read(0x80, (i32)disc->file_lba);
    g.wait_irq();
    const auto good = save();
    struct Case { const char* field; u32 off; u32 value; };
    const Case cases[] = {
        {"param_count", kOffParamCount, 17},          {"param_count", kOffParamCount, 0xFFFFFFFFu},
        {"response_count", kOffResponseCount, 200},   {"response_read", kOffResponseRead, 17},
        {"queued.len", kOffQueuedLen, 4096},          {"last_sector_size", kOffLastSize, 5000},
        {"last_sector_size", kOffLastSize, 0xFFFFFFF8u}, {"instant_max_per_frame", kOffInstantRate, 0},
        {"read_min", kOffReadMin, 0x7FFFFFFFu},       {"read_min", kOffReadMin, 0xFFFFFFFFu},
        {"read_sec", kOffReadMin + 4, 166},           {"read_sect", kOffReadMin + 8, 0x80000000u},
        {"setloc_lba", kOffSetlocLba, 0x7FFFFFFFu},   {"setloc_lba", kOffSetlocLba, 1234},
        {"last_sector_lba", kOffLastLba, 0x7FFFFF80u}, {"last_sector_lba", kOffLastLba, 0xFFFFFF00u},
        {"read_delay", kOffReadDelay, 0xFFFFFFFFu},   {"read_delay", kOffReadDelay, 0x7FFFFFFFu},
        {"cdda_track", kOffCddaTrack, 100},           {"cdda_track", kOffCddaTrack, 0x7FFFFFFFu},
        {"cdda_lba", kOffCddaTrack + 4, 0x7FFFFFFFu}, {"cdda_lba", kOffCddaTrack + 4, 0xFFFFFFFFu},
        {"cdda_lba", kOffCddaTrack + 4, 100000},      {"cdda_delay", kOffCddaTrack + 8, 0x80000000u},
        {"xa_hist_l[0]", kOffXaHist, 40000},          {"xa_hist_r[1]", kOffXaHist + 12, 0xFFFF0000u},
        {"irq_present_in", kOffPresentIn, 5001},      {"pending_in", kOffPendingIn, 0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value));
        auto bad = good;
        put32(bad, c.off, c.value);
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), kBlock), 0);
        EXPECT_NE(std::string(psx_snapshot_refusal()).find(std::string(c.field) + " is "), std::string::npos)
            << psx_snapshot_refusal();
        EXPECT_TRUE(save() == good);
    }
    // A seek target past what BCD decodes to, and one that disagrees with the Setloc LBA.
    for (u8 minute : {166, 255}) {
        auto bad = good;
        bad[kOffSeekMin] = minute;
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), kBlock), 0) << (int)minute;
        EXPECT_TRUE(save() == good);
    }
    auto moved = good;
    moved[kOffSeekMin + 2] ^= 1;
    EXPECT_EQ(cdrom_snapshot_read(moved.data(), kBlock), 0);
    EXPECT_EQ(std::string(psx_snapshot_refusal()),
              "cdrom snapshot refused: setloc_lba is " + std::to_string(disc->file_lba) +
                  ", expected -1 or the LBA of the seek target");
    EXPECT_TRUE(save() == good);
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

// The whole layout: every byte of the controller state that the block holds
// set to a pattern, written, and compared with the block the layout gave
// when it was laid down (its CRC-32), plus a few fields at their offsets.
TEST(CdromSnapshotLayout, BytesAreFixed) {
    cdrom::State saved = cdrom::g;
    const u64 saved_now = psx_cycle_count;
    using cdrom::g_disc_speed_divisor, cdrom::g_game_divisor, cdrom::g_instant_max_per_frame;
    const i32 speed[3] = {g_disc_speed_divisor, g_game_divisor, g_instant_max_per_frame};
    void* const iso = cdrom::g.iso;
    u8* raw = reinterpret_cast<u8*>(&cdrom::g);
    for (size_t i = 0; i < sizeof cdrom::g; ++i) raw[i] = (u8)(i * 7 + 1);
    cdrom::g.iso = iso;
    psx_cycle_count = 1000;
    g_disc_speed_divisor = 2;
    g_game_divisor = 4;
    g_instant_max_per_frame = 64;
    std::vector<u8> b(kBlock);
    cdrom_snapshot_write(b.data());
    cdrom::g = saved;
    psx_cycle_count = saved_now;
    g_disc_speed_divisor = speed[0];
    g_game_divisor = speed[1];
    g_instant_max_per_frame = speed[2];

    auto le32 = [&](u32 off) { return (u32)b[off] | b[off + 1] << 8 | b[off + 2] << 16 | (u32)b[off + 3] << 24; };
    EXPECT_EQ(le32(4879), 2u);
    EXPECT_EQ(le32(4883), 4u);
    EXPECT_EQ(le32(4887), 64u);
    EXPECT_EQ(le32(kOffFrame), 0u);
    EXPECT_EQ(crc32_compute(b.data(), b.size()), 0xAF86A13Eu);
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
