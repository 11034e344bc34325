// The memory-card protocol: read, write and identify transcripts, frame
// range, checksums, the FLAG byte, transaction records.
#include <fstream>
#include <iterator>

#include "sio_harness.h"

namespace {

using namespace siotest;

// Ten header bytes, then 130 zeros that clock out the 128 data bytes, the checksum and the end
// byte: 140 in all. The frame number goes high byte first, so 0x0041 is sent as 00 41. In the
// answers the data is at 10 to 137, the checksum at 138 and the result at 139.
std::vector<u8> read_cmd(u16 frame) {
    std::vector<u8> v = {0x81, 0x52, 0x00, 0x00, (u8)(frame >> 8), (u8)frame, 0, 0, 0, 0};
    v.insert(v.end(), 128 + 2, 0x00);
    return v;
}

// The checksum is the XOR of both frame-number bytes and the data. A nonzero checksum_delta is
// added once the sum is finished, which spoils that byte alone. A 128-byte frame gives 6 + 128 + 1
// + 3 = 138 bytes.
std::vector<u8> write_cmd(u16 frame, const std::vector<u8>& data, int checksum_delta = 0) {
    std::vector<u8> v = {0x81, 0x57, 0x00, 0x00, (u8)(frame >> 8), (u8)frame};
    u8 sum = (u8)(frame >> 8) ^ (u8)frame;
    for (u8 b : data) {
        v.push_back(b);
        sum ^= b;
    }
    v.push_back((u8)(sum + checksum_delta));
    v.insert(v.end(), {0x00, 0x00, 0x00});
    return v;
}

// Empty when the file can't be opened, so check the size before indexing.
std::vector<u8> file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Slot 0 has a card and slot 1 has none, which the absent-card case relies on. GoogleTest builds a
// new fixture, and so a new directory, for each test.
class SioCard : public SioTest {
protected:
    TempDir dir;
    void SetUp() override {
        SioTest::SetUp();
        const MemcardSlotConfig cfg[2] = {{nullptr, 1}, {nullptr, 0}};
        ASSERT_EQ(memcard_init_slots(dir.path.c_str(), cfg), 1);
    }
    std::string card1() const { return dir.file("card1.mcd"); }
};

TEST_F(SioCard, ReadOfAFormattedHeaderFrame) {
    const u32 reads = sio_get_mc_read_done();
    const auto r = transfer(0, read_cmd(0));
    ASSERT_EQ(r.size(), 140u);
    const std::vector<u8> a = answers(r);
    const std::vector<u8> head = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00};
    EXPECT_EQ(std::vector<u8>(a.begin(), a.begin() + 10), head);
    std::vector<u8> frame(128, 0x00);
    frame[0] = 0x4D;
    frame[1] = 0x43;
    // 0x4D ^ 0x43 = 0x0E, the frame's own checksum. With it the 128 bytes XOR to 0, and frame
    // number 0 adds nothing, hence the transfer checksum of 0 below.
    frame[127] = 0x0E;
    EXPECT_EQ(std::vector<u8>(a.begin() + 10, a.begin() + 138), frame);
    EXPECT_EQ(r[138].answer, 0x00) << "checksum";
    EXPECT_EQ(r[139].answer, 0x47);
    EXPECT_EQ(acks(r), acked_but_last(140));
    EXPECT_EQ(sio_get_mc_read_done(), reads + 1);
}

TEST_F(SioCard, WriteStoresTheFrameAndFlagTurnsZero) {
    std::vector<u8> data(128);
    // Steps of 3 modulo 256 give 128 different values, so a shifted or repeated byte shows up.
    for (int i = 0; i < 128; ++i) data[i] = (u8)(i * 3 + 1);
    const auto w = transfer(0, write_cmd(0x0041, data));
    ASSERT_EQ(w.size(), 138u);
    EXPECT_EQ(w[1].answer, 0x08);
    // An echo comes one exchange after its byte: the MSB is sent at index 4 and answered at 5.
    EXPECT_EQ(w[5].answer, 0x00) << "MSB echoed";
    EXPECT_EQ(w[6].answer, 0x41) << "LSB echoed";
    EXPECT_EQ((std::vector<u8>{w[134].answer, w[135].answer, w[136].answer, w[137].answer}),
              (std::vector<u8>{0x00, 0x5C, 0x5D, 0x47}));
    EXPECT_EQ(acks(w), acked_but_last(138));
    // Written through to the file at once.
    const std::vector<u8> file = file_bytes(card1());
    // 1024 frames of 128 bytes; frame 0x41 starts at 65 * 128 = 8320.
    ASSERT_EQ(file.size(), 131072u);
    EXPECT_EQ(std::vector<u8>(file.begin() + 0x41 * 128, file.begin() + 0x42 * 128), data);
    // The FLAG byte stays 0 across selects for the rest of the session.
    const std::vector<u8> again = answers(transfer(0, read_cmd(0x0041)));
    EXPECT_EQ(again[1], 0x00);
    EXPECT_EQ(std::vector<u8>(again.begin() + 10, again.begin() + 138), data);
}

TEST_F(SioCard, BadWritesStoreNothing) {
    const std::vector<u8> before = file_bytes(card1());
    std::vector<u8> data(128, 0x5A);
    // A wrong checksum ends in 0x4E; a frame past 0x03FF ends in 0xFF although its checksum is
    // right.
    EXPECT_EQ(transfer(0, write_cmd(0x0040, data, 1)).back().answer, 0x4E);
    EXPECT_EQ(transfer(0, write_cmd(0x0400, data)).back().answer, 0xFF);
    EXPECT_EQ(file_bytes(card1()), before);
    // Starts at 1 so that a call that leaves it untouched fails the test.
    i32 dirty = 1;
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 0);
}

TEST_F(SioCard, FrameOutOfRangeReadsFF) {
    const auto r = transfer(0, read_cmd(0x0400));
    for (int i = 10; i < 138; ++i) ASSERT_EQ(r[i].answer, 0xFF) << i;
    EXPECT_EQ(r[138].answer, 0x04) << "MSB ^ LSB ^ 128 x FF";
    EXPECT_EQ(r[139].answer, 0xFF);
    EXPECT_FALSE(r[139].ack);
}

TEST_F(SioCard, IdentifyAndRefusals) {
    const u32 txns = sio_get_card_txns(nullptr, nullptr, nullptr);
    const auto id = transfer(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(answers(id), (std::vector<u8>{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    EXPECT_EQ(acks(id), acked_but_last(8));

    const auto bad = transfer(0, {0x81, 0x50});
    EXPECT_EQ(answers(bad), (std::vector<u8>{0xFF, 0xFF}));
    EXPECT_EQ(acks(bad), (std::vector<bool>{true, false}));
    EXPECT_EQ(sio_card_protocol_active(), 0);

    const auto absent = transfer(1, {0x81, 0x52});
    EXPECT_EQ(answers(absent), (std::vector<u8>{0xFF, 0xFF}));
    EXPECT_EQ(acks(absent), (std::vector<bool>{false, false}));

    void* ring = nullptr;
    i32 open = 1;
    EXPECT_EQ(sio_get_card_txns(&ring, nullptr, &open), txns + 3);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(open, 0);
    // The earlier count serves as the index of the first new record, which holds only while the
    // ring has not wrapped.
    const auto* t = static_cast<const SioCardTxnRecord*>(ring) + txns;
    EXPECT_EQ(t[0].close_reason, 1);
    EXPECT_EQ(t[0].first_command, 0x53);
    EXPECT_EQ(t[0].byte_count, 8);
    EXPECT_EQ(t[1].close_reason, 5);
    EXPECT_EQ(t[2].close_reason, 6);
    EXPECT_EQ(t[2].slot, 1);
}

// A transfer cut short by the end of select leaves nothing half-done.
TEST_F(SioCard, EndOfSelectAbandonsTheTransfer) {
    // Driven by hand because transfer() would end the select itself. The bytes stop just after the
    // frame number, before any data.
    begin(0);
    for (u8 b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x3F, 0x00}) exchange(b);
    EXPECT_EQ(sio_card_protocol_active(), 1);
    end();
    EXPECT_EQ(sio_card_protocol_active(), 0);
    EXPECT_EQ(transfer(0, read_cmd(0)).back().answer, 0x47);
}

}  // namespace
