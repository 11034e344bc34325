// The serial port's snapshot block: layout, a round trip in the middle of a
// card read, the older layout, and blocks that are refused.
#include <cstring>

#include "runtime/core/hash.h"
#include "runtime/core/snap_pack_cpp.h"
#include "sio_harness.h"

namespace {

using namespace siotest;

class SioSnapshot : public SioTest {
protected:
    TempDir dir;
    void SetUp() override {
        SioTest::SetUp();
        const MemcardSlotConfig cfg[2] = {{nullptr, 1}, {nullptr, 0}};
        ASSERT_EQ(memcard_init_slots(dir.path.c_str(), cfg), 1);
        sio_set_pad_connected(0, 1);
    }
    static std::vector<u8> take() {
        std::vector<u8> b(sio_snapshot_bytes());
        sio_snapshot_write(b.data());
        return b;
    }
    // Sends the rest of a read of frame 0 after its first 40 bytes.
    static std::vector<Byte> rest_of_read() {
        std::vector<Byte> out;
        for (int i = 40; i < 140; ++i) out.push_back(exchange(0x00));
        end();
        return out;
    }
};

u32 le32(const std::vector<u8>& b, size_t off) {
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | (u32)b[off + 3] << 24;
}

TEST_F(SioSnapshot, LayoutAndSections) {
    EXPECT_EQ(sio_snapshot_bytes(), 557u);
    u32 ends[5];
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(std::vector<u32>(ends, ends + 5), (std::vector<u32>{10, 38, 475, 533, 557}));
    begin(0);
    for (u8 b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x07}) exchange(b);
    const std::vector<u8> s = take();
    EXPECT_EQ(s[1], 0x00) << "rx data";
    EXPECT_EQ(s[6] | s[7] << 8, 0x1013) << "control, with the driver's acknowledge bit";
    EXPECT_EQ(le32(s, 38), 6u) << "card state";
    EXPECT_EQ(s[46], 0x52) << "command";
    EXPECT_EQ(s[47] | s[48] << 8, 7) << "frame";
    EXPECT_EQ(s[184], 0x08) << "FLAG";
    EXPECT_EQ(le32(s, 471), 2u) << "active device: card";
    EXPECT_EQ(s[541 + 6], 0xFF) << "slot 1 motor map";
    EXPECT_EQ(s[34] | s[35] << 8, 0xFFFF) << "no mode request";
}

// Every byte of the state the block holds set to its own value: the bytes
// are the ones the layout gave when it was laid down (their CRC-32).
TEST_F(SioSnapshot, BlockBytesAreFixed) {
    const sio::Port port = sio::g_port;
    const sio::Pads pads = sio::g_pads;
    const sio::Card card = sio::g_card;
    const i32 timing = g_sio_timing_active;
    u8 k = 1;
    auto fill = [&k](void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) static_cast<u8*>(p)[i] = k = (u8)(k * 5 + 3);
    };
    fill(&sio::g_port, sizeof port);
    fill(&sio::g_pads, sizeof pads);
    fill(&sio::g_card, sizeof card);
    sio::g_port.answered_ack = false;
    sio::g_card.took_byte = false;
    g_sio_timing_active = 0x01020304;
    const std::vector<u8> s = take();
    const u32 byte_seq = sio::g_port.irq_byte_seq;
    sio::g_port = port;
    sio::g_pads = pads;
    sio::g_card = card;
    g_sio_timing_active = timing;
    EXPECT_EQ(le32(s, 475), 0x01020304u) << "timing flag";
    EXPECT_EQ(le32(s, 537), byte_seq) << "interrupt byte sequence";
    EXPECT_EQ(crc32_compute(s.data(), s.size()), 0xAD404AC6u);
}

// Taken mid-way through a card read, restored, the read goes on with the
// same answers.
TEST_F(SioSnapshot, RoundTripMidCardReadContinuesIdentically) {
    begin(0);
    std::vector<u8> cmd = {0x81, 0x52, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0};
    cmd.resize(40, 0x00);
    for (u8 b : cmd) exchange(b);
    const std::vector<u8> mid = take();
    const u32 seq = sio_get_seq();

    const std::vector<Byte> first = rest_of_read();
    transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});  // move on

    ASSERT_EQ(sio_snapshot_read(mid.data(), (u32)mid.size()), 1);
    EXPECT_EQ(sio_get_seq(), seq);
    const std::vector<Byte> second = rest_of_read();
    EXPECT_EQ(answers(second), answers(first));
    EXPECT_EQ(acks(second), acks(first));
    EXPECT_EQ(first.back().answer, 0x47);
}

TEST_F(SioSnapshot, OlderLayoutAndAnswerLengthAboveEight) {
    const std::vector<u8> s = take();
    ASSERT_EQ(sio_snapshot_read(s.data(), 541), 1);
    u8 map[6];
    std::memcpy(map, sio::g_pads.motor_map[1], 6);
    EXPECT_EQ(std::vector<u8>(map, map + 6), (std::vector<u8>{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(sio_snapshot_read(s.data(), 556), 0);

    std::vector<u8> nine = s;
    nine[13] = 2;   // answering
    nine[29] = 9;   // answer length
    nine[30] = 9;
    ASSERT_EQ(sio_snapshot_read(nine.data(), (u32)nine.size()), 1);
    EXPECT_EQ(sio::g_pads.state, 0);
    EXPECT_EQ(sio::g_pads.response_len, 0);
}

// Every field that would become an index, slot, state or count out of range
// refuses the block, and the port is left as it was.
TEST_F(SioSnapshot, HostileBlocksAreRefusedAndChangeNothing) {
    const std::vector<u8> good = take();
    struct Case {
        const char* what;
        size_t offset;
        std::vector<u8> bytes;
    };
    const Case cases[] = {
        {"pad state", 13, {3, 0, 0, 0}},
        {"selected slot", 17, {2, 0, 0, 0}},
        {"pad answer index", 30, {9}},
        {"card state", 38, {23, 0, 0, 0}},
        {"card state negative", 38, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"card slot", 42, {2, 0, 0, 0}},
        {"card data index", 179, {0x81, 0, 0, 0}},
        {"card data index negative", 179, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"context 0 data index", 185 + 137, {200, 0, 0, 0}},
        {"context 1 state", 328, {0, 1, 0, 0}},
        {"active device", 471, {3, 0, 0, 0}},
        {"shift remaining", 484, {0x00, 0x10, 0, 0}},
        {"shift remaining negative", 484, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"ack remaining", 505, {0x00, 0x10, 0, 0}},
        {"bus owner", 513, {4, 0, 0, 0}},
        {"bus byte index", 517, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"irq countdown", 525, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"ack visible reads", 529, {3, 0, 0, 0}},
        {"timing flag", 475, {2, 0, 0, 0}},
    };
    // Mid-card-read, the index at the frame's end where the machine reads it.
    std::vector<u8> reading = good;
    reading[38] = 10;
    reading[179] = 128;
    ASSERT_EQ(sio_snapshot_read(reading.data(), (u32)reading.size()), 0) << "data index 128 in state 10";

    sio_write(SIO_REG_MODE, 0x0D);
    const std::vector<u8> before = take();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bad = good;
        std::memcpy(bad.data() + c.offset, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(sio_snapshot_read(bad.data(), (u32)bad.size()), 0);
        EXPECT_EQ(take(), before);
    }
    EXPECT_EQ(sio_snapshot_read(nullptr, 557), 0);
    EXPECT_EQ(sio_snapshot_read(good.data(), 0), 0);
    EXPECT_EQ(take(), before);
}

// A refusal names the block, the field and the value.
TEST_F(SioSnapshot, RefusalNamesTheFieldAndValue) {
    const std::vector<u8> good = take();
    std::vector<u8> bad = good;
    bad[42] = 2;
    EXPECT_EQ(sio_snapshot_read(bad.data(), (u32)bad.size()), 0);
    EXPECT_STREQ(psx_snapshot_refusal(), "sio snapshot refused: card.slot is 2, expected 0..1");
    bad = good;
    bad[38] = 10;   // reading or writing at the data index
    bad[179] = 128;
    EXPECT_EQ(sio_snapshot_read(bad.data(), (u32)bad.size()), 0);
    EXPECT_STREQ(psx_snapshot_refusal(), "sio snapshot refused: card.active.data_idx is 128, expected 0..127");
    EXPECT_EQ(sio_snapshot_read(good.data(), 556), 0);
    EXPECT_STREQ(psx_snapshot_refusal(),
                 "sio snapshot refused: the block length is 556 (0x22C), expected 557 bytes (541 in the older layout)");
}

}  // namespace
