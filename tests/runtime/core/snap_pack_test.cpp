// The snapshot packer: little-endian fields without gaps, the size pass, a
// reader that stays inside its block, and validation messages that name the
// field and the value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/snap_pack_cpp.h"

namespace {

// One field of each kind, in a fixed order.
template <typename W>
void emit(W& w) {
    // The widths 1 + 2 + 4 + 8 + 4 + 3 + 2 add up to the 24 bytes that the tests below expect.
    // Changing a field here means changing that total, the expected byte list and the order of the
    // get calls in the reader test.
    w.put8(0x11);
    w.put16(0x2233);
    w.put32(0x44556677u);
    w.put64(0x8899AABBCCDDEEFFull);
    // Stored in two's complement, so the block holds FE FF FF FF.
    w.put_i32(-2);
    const u8 raw[3] = {1, 2, 3};
    w.put_bytes(raw, 3);
    w.put_zeros(2);
}

TEST(SnapPack, SizePassCountsWhatTheWriterStores) {
    // Without a buffer the writer only counts. Running the same emit() for both passes keeps the
    // computed size and the stored fields in step.
    SnapWriter size_pass;
    emit(size_pass);
    EXPECT_EQ(size_pass.size(), 24u);
    EXPECT_TRUE(size_pass.fits());

    // The four extra bytes are guards: the writer is told only 24, so an 0xEE that changes at the
    // end means a write past the block.
    std::vector<u8> buf(size_pass.size() + 4, 0xEE);
    SnapWriter w(buf.data(), size_pass.size());
    emit(w);
    EXPECT_EQ(w.size(), size_pass.size());
    EXPECT_TRUE(w.fits());
    const std::vector<u8> want = {0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB,
                                  0xAA, 0x99, 0x88, 0xFE, 0xFF, 0xFF, 0xFF, 1,    2,    3,    0,    0,
                                  0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(buf, want) << "little-endian, no gaps, nothing past the block";
}

TEST(SnapPack, WriterStopsAtTheEndOfItsBuffer) {
    std::vector<u8> buf(8, 0xEE);
    // The vector has 8 bytes but the writer may use only 5, which leaves one free byte after the
    // first put32.
    SnapWriter w(buf.data(), 5);
    w.put32(0x01020304u);
    w.put32(0x05060708u);  // does not fit: not written, not even in part
    w.put8(9);             // would fit by itself, but lies past a missing field
    EXPECT_FALSE(w.fits());
    // size() goes on counting fields that were not stored, 4 + 4 + 1 = 9, so it tells how large
    // the buffer should have been.
    EXPECT_EQ(w.size(), 9u);
    EXPECT_EQ(buf, (std::vector<u8>{4, 3, 2, 1, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(SnapPack, ReaderReadsTheFieldsBack) {
    std::vector<u8> buf(24);
    SnapWriter w(buf.data(), buf.size());
    emit(w);
    SnapReader r(buf.data(), buf.size());
    // The block carries no tags or widths, so the calls must repeat the order and types of emit().
    EXPECT_EQ(r.get8(), 0x11);
    EXPECT_EQ(r.get16(), 0x2233);
    EXPECT_EQ(r.get32(), 0x44556677u);
    EXPECT_EQ(r.get64(), 0x8899AABBCCDDEEFFull);
    EXPECT_EQ(r.get_i32(), -2);
    u8 raw[3];
    r.get_bytes(raw, 3);
    EXPECT_EQ(raw[2], 3);
    // The two zero bytes from put_zeros are still unread here, and at_end() turns true only once
    // they are skipped.
    EXPECT_FALSE(r.at_end());
    r.skip(2);
    EXPECT_TRUE(r.at_end());
    EXPECT_FALSE(r.short_block());
}

// Bytes after the block are there in memory but not part of it.
TEST(SnapPack, ReaderNeverReadsPastItsBlock) {
    const u8 mem[8] = {1, 2, 3, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    SnapReader r(mem, 3);
    // This takes bytes 1 and 2 and leaves one byte in the block, too few for the get32 that
    // follows.
    EXPECT_EQ(r.get16(), 0x0201);
    EXPECT_EQ(r.get32(), 0u) << "a field past the end reads as zero";
    EXPECT_TRUE(r.short_block());
    EXPECT_FALSE(r.at_end());
    // The byte 3 at index 2 was never handed out, yet the result is 0: once a field has missed the
    // end, a later one that would have fitted also reads as zero.
    EXPECT_EQ(r.get8(), 0);

    // A null pointer counts as an empty block, whatever size comes with it.
    SnapReader empty(nullptr, 100);
    EXPECT_EQ(empty.get32(), 0u);
    EXPECT_TRUE(empty.short_block());

    SnapReader skipping(mem, 3);
    skipping.skip(4);
    EXPECT_TRUE(skipping.short_block());
}

TEST(SnapPack, ChecksNameTheFieldAndTheValue) {
    // The refusal text is shared by the whole process, so text from an earlier test is dropped
    // first.
    psx_snapshot_refusal_clear();
    SnapCheck ok("timers");
    // Both bounds are inclusive: 5 passes against 0..5.
    EXPECT_TRUE(ok.range("count", 5, 0, 5));
    EXPECT_TRUE(ok.ok());

    struct Case {
        const char* what;
        bool (*run)(SnapCheck&);
        const char* message;
    };
    const Case cases[] = {
        {"range", [](SnapCheck& c) { return c.range("frac[1]", 2146, 0, 2145); },
         "timers snapshot refused: frac[1] is 2146 (0x862), expected 0..2145"},
        {"negative", [](SnapCheck& c) { return c.range("read_delay", -1, 0, 10); },
         "timers snapshot refused: read_delay is -1, expected 0..10"},
        {"length", [](SnapCheck& c) { return c.length(47, 48); },
         "timers snapshot refused: the block is 47 bytes, expected 48"},
        {"condition",
         [](SnapCheck& c) { return c.require("gp0_words_needed", 3, false, "the words of opcode 0x28 (5)"); },
         "timers snapshot refused: gp0_words_needed is 3, expected the words of opcode 0x28 (5)"},
        {"first failure wins",
         [](SnapCheck& c) {
             // Both b and c are out of range. The message must name b, so a later failure may not
             // replace the first.
             const SnapField rows[] = {{"a", 1, 0, 1}, {"b", 9, 0, 1}, {"c", 7, 0, 1}};
             return c.fields(rows);
         },
         "timers snapshot refused: b is 9, expected 0..1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A failure stays in its SnapCheck, so each case needs a new one.
        SnapCheck check("timers");
        EXPECT_FALSE(c.run(check));
        EXPECT_FALSE(check.ok());
        EXPECT_EQ(check.refuse(), 0);
        EXPECT_EQ(std::string(psx_snapshot_refusal()), c.message);
    }
}

TEST(SnapPack, ConsumedReportsShortAndLongBlocks) {
    const u8 mem[6] = {0};
    SnapReader longer(mem, 6);
    longer.get32();
    SnapCheck c1("dma");
    EXPECT_FALSE(c1.consumed(longer));
    c1.refuse();
    EXPECT_EQ(std::string(psx_snapshot_refusal()), "dma snapshot refused: 2 bytes are left after the last field");

    // The reader counts what the fields ask for, as the writer does: get64 wants 8 bytes of a
    // 6-byte block, and both numbers reach the message.
    SnapReader shorter(mem, 6);
    shorter.get64();
    SnapCheck c2("dma");
    EXPECT_FALSE(c2.consumed(shorter));
    c2.refuse();
    EXPECT_EQ(std::string(psx_snapshot_refusal()), "dma snapshot refused: the block is 6 bytes, its fields need 8");
}

}  // namespace
