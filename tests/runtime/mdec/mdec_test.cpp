// The MDEC device: status word, command protocol, data reads, DMA word
// paths, decode output in every depth, activity queries and the snapshot.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/mdec/mdec.h"
#include "runtime/mdec/mdec_block_cpp.h"
#include "runtime/core/psx_cycles.h"

using namespace psx::mdec;

namespace {

// Reads and writes of the data port carry output and input words. The control port reads back the
// status word and takes the reset and DMA enable bits.
constexpr u32 kData = 0x1F801820;
constexpr u32 kCtrl = 0x1F801824;

// The word count is not masked, so it must stay within the low 16 bits. Depth 3 with both flags
// off and two words gives 0x38000002.
u32 decode_cmd(int depth, bool sgn, bool bit15, u32 words) {
    return 1u << 29 | (u32)depth << 27 | (u32)sgn << 26 | (u32)bit15 << 25 | words;
}

// The first halfword goes into the low half: {5, 6} packs to 0x00060005. An odd count leaves the
// last high half zero, and the decoder would read that zero as data.
std::vector<u32> pack(const std::vector<u16>& h) {
    std::vector<u32> w((h.size() + 1) / 2, 0);
    for (size_t i = 0; i < h.size(); ++i) w[i / 2] |= (u32)h[i] << (16 * (i % 2));
    return w;
}

void send(u32 word) { mdec_write(kData, word); }
void send_all(const std::vector<u32>& words) {
    for (u32 w : words) send(w);
}
u32 status() { return mdec_read(kCtrl); }

// The 0xCD fill makes a field the call failed to set stand out. It also gives bytes the call
// leaves alone the same value in every copy, which the whole-struct memcmp checks rely on.
MdecDebugState state() {
    MdecDebugState s;
    std::memset(&s, 0xCD, sizeof s);
    mdec_debug_get_state(&s);
    return s;
}

std::vector<u8> snapshot() {
    // The size grows with the pending input and unread output, so it is asked for again at each
    // snapshot.
    std::vector<u8> b(mdec_snapshot_bytes());
    mdec_snapshot_write(b.data());
    return b;
}

std::vector<u8> read_all_output() {
    std::vector<u8> out;
    while (mdec_dma_read_ready()) {
        // The count has to be taken before the read, because the read that drains the buffer sets
        // size and position back to 0. It trims the zero fill from a short last word: with 6 bytes
        // pending, the second read keeps only 2.
        u32 before = state().output_size - state().output_pos;
        u32 w = mdec_read(kData);
        for (u32 i = 0; i < 4 && i < before; ++i) out.push_back((u8)(w >> (8 * i)));
    }
    return out;
}

void send_quant(const u8* qy, const u8* qc) {
    // Bit 0 announces both tables: 128 bytes, or 64 halfwords in 32 words, luminance first and the
    // lower index in the low byte.
    send(2u << 29 | 1);
    std::vector<u16> h;
    for (int i = 0; i < 64; i += 2) h.push_back((u16)(qy[i] | qy[i + 1] << 8));
    for (int i = 0; i < 64; i += 2) h.push_back((u16)(qc[i] | qc[i + 1] << 8));
    send_all(pack(h));
}

void send_scale(const i16* m) {
    send(3u << 29);
    std::vector<u16> h(m, m + 64);
    send_all(pack(h));
}

// A stream of `blocks` blocks with a few coefficients each.
std::vector<u16> random_stream(std::mt19937& rng, int blocks) {
    std::vector<u16> h;
    for (int b = 0; b < blocks; ++b) {
        // The top six bits stay within 0 to 62, while the end marker has 63 there.
        h.push_back((u16)(((rng() % 63) << 10) | (rng() & 0x3FF)));  // never an end marker
        int n = (int)(rng() % 10);
        // At most nine codes, each skipping at most 4 places, move at most 45 places on. A block
        // therefore does not fill its 64 coefficients before the end marker.
        for (int i = 0; i < n; ++i) h.push_back((u16)(((rng() % 5) << 10) | (rng() & 0x3FF)));
        // The +1 counts the end marker still to come. With 10 halfwords so far the marker would
        // make 11, so one more coefficient (skip 0, value 1) brings the stream to 12.
        if (b == blocks - 1 && (h.size() + 1) % 2) h.push_back(0x0001);  // whole words, no padding block
        h.push_back(kEndOfBlock);
    }
    return h;
}

// The expected output, built from the scalar definitions and an independent
// pixel walk of the macroblock layout.
std::vector<u8> reference(const std::vector<u16>& h, const u8* qy, const u8* qc, const i16* sent_scale, int depth,
                          bool sgn, bool bit15) {
    i16 s[64];
    // The decoder works on the table as the device stores it, not as it is sent, so the reference
    // has to convert it first.
    store_scale_table(s, sent_scale);
    std::vector<u8> out;
    // decode_rle_block moves pos past the halfwords it uses, and that is what ends this loop.
    u32 pos = 0, started = 0, n = (u32)h.size();
    while (pos < n) {
        // Depths 0 and 1 are treated alike: one byte per sample, 64 per block. The result of the
        // decode is not checked here, so the stream must end on a complete block.
        if (depth < 2) {
            i16 b[64];
            decode_rle_block(b, qy, s, h.data(), &pos, n, &started, idct_scalar);
            for (int p = 0; p < 64; ++p) out.push_back(sgn ? (u8)b[p] : (u8)(b[p] + 128));
            continue;
        }
        i16 bl[6][64];
        // Blocks arrive as Cr, Cb, then Y1 to Y4. The first two use the colour table, and k stops
        // at the first block that finds no input.
        int k = 0;
        while (k < 6 && decode_rle_block(bl[k], k < 2 ? qc : qy, s, h.data(), &pos, n, &started, idct_scalar)) ++k;
        // A macroblock that is cut short adds no output, not even for the blocks that did decode.
        if (k < 6) break;
        for (int i = 0; i < 16; ++i) {
            for (int j = 0; j < 16; ++j) {
                // Each Y block covers one 8x8 quarter, and each chroma sample covers 2x2 pixels.
                // Row 10, column 3 takes entry 19 of block 4 (Y3) and entry 41 of both chroma
                // blocks.
                int y = bl[2 + (i >= 8) * 2 + (j >= 8)][(i % 8) * 8 + j % 8];
                Rgb c = convert_pixel(y, bl[1][(i / 2) * 8 + j / 2], bl[0][(i / 2) * 8 + j / 2]);
                // Depth 2 writes three bytes per pixel, 768 per macroblock. Depth 3 writes one
                // halfword, low byte first, 512 per macroblock.
                if (depth == 2) {
                    for (int v : {c.r, c.g, c.b}) out.push_back(sgn ? (u8)v : (u8)(v + 128));
                } else {
                    u16 px = pack_pixel15(c, sgn, bit15);
                    out.push_back((u8)px);
                    out.push_back((u8)(px >> 8));
                }
            }
        }
    }
    return out;
}

// A snapshot payload with the given variable parts.
std::vector<u8> payload(u32 input_count, u32 output_size, u32 output_pos) {
    // The fixed header takes 340 bytes. The input halfwords follow it, then the output bytes.
    std::vector<u8> b(340 + 2 * input_count + output_size, 0);
    auto put = [&](size_t o, u32 v) {
        for (int i = 0; i < 4; ++i) b[o + i] = (u8)(v >> (8 * i));
    };
    put(0, 1);
    put(48, output_pos);
    // Byte 62 is the output depth and byte 63 the current block, here the same values the device
    // has after a reset.
    b[62] = 3;
    b[63] = 4;
    for (int i = 0; i < 64; ++i) b[68 + i] = b[132 + i] = 1;
    put(324, input_count);
    put(328, output_size);
    // Output bytes count up from 0x10, so a word read back shows which positions it came from.
    for (u32 i = 0; i < output_size; ++i) b[340 + 2 * input_count + i] = (u8)(0x10 + i);
    return b;
}

// The device and the cycle counter are global, so each test starts from mdec_init at a known clock
// value.
class Mdec : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycle_count = 1000000;
        mdec_init();
    }
};

}  // namespace

TEST_F(Mdec, StartAndResetStatus) {
    // Bit 31 says the output is empty, bits 25 and 26 hold depth 3, bits 16 to 18 hold block 4,
    // and 0xFFFF is zero expected words minus one.
    EXPECT_EQ(status(), 0x8604FFFFu);
    EXPECT_EQ(state().last_status, 0x8604FFFFu);

    // Change tables and state, then reset: registers return, tables stay.
    u8 qy[64], qc[64];
    for (int i = 0; i < 64; ++i) qy[i] = (u8)(i + 1), qc[i] = (u8)(100 + i);
    send_quant(qy, qc);
    send(decode_cmd(2, true, true, 4));
    send(0x12345678);
    mdec_write(kCtrl, 0x60000000);
    // Without this check the comparison after the reset would prove nothing, as the status might
    // not have moved at all.
    ASSERT_NE(status(), 0x8604FFFFu);
    std::vector<u8> before = snapshot();
    mdec_write(kCtrl, 0x80000000);
    EXPECT_EQ(status(), 0x8604FFFFu);
    MdecDebugState s = state();
    EXPECT_EQ(s.command, 0u);
    EXPECT_EQ(s.busy, 0u);
    EXPECT_EQ(s.enable_dma_in, 0u);
    std::vector<u8> after = snapshot();
    EXPECT_EQ(0, std::memcmp(before.data() + 68, after.data() + 68, 128));  // both quant tables
}

TEST_F(Mdec, StatusThroughTheCommandProtocol) {
    mdec_write(kCtrl, 0x60000000);  // both DMA enables
    struct Step {
        u32 word;        // written to the data port
        u32 status;      // then read
        // This is the command's total. It stays at 4 while the low half of the status counts down
        // the words still to come.
        u32 expected_hw; // expected_halfwords afterwards
    } steps[] = {
        {decode_cmd(3, false, false, 0), 0x9604FFFF, 0},  // zero words: idle at once
        {decode_cmd(0, false, false, 0), 0x9004FFFF, 0},
        {decode_cmd(3, false, false, 2), 0xB6040001, 4},  // two words still expected, minus one
        {0xFE00FE00, 0xB6040000, 4},                      // one word expected
        // The second parameter completes the decode: four end markers make one
        // padding block (Cr), then Cb finds no input; nothing is output.
        {0xFE00FE00, 0x9604FFFF, 0},
        {2u << 29, 0xB004000F, 32},  // quant, bit 0 clear: 16 words, depth 0
    };
    // The steps form one sequence: each word meets the state left by the one before. Bit 29 of the
    // status is busy, and bit 28 is the input request, which shows up because input DMA is
    // enabled.
    for (const Step& st : steps) {
        send(st.word);
        EXPECT_EQ(status(), st.status) << std::hex << st.word;
        EXPECT_EQ(state().expected_halfwords, st.expected_hw) << std::hex << st.word;
    }
    // The last step left a quant command waiting for 16 words. Without a reset the next command
    // word would be taken as a parameter.
    mdec_write(kCtrl, 0x80000000);
    struct Cmd {
        u32 word;
        u32 low16;
    } cmds[] = {
        {2u << 29 | 1, 31},            // quant with colour table: 64 halfwords
        {3u << 29, 31},                // scale table: 64 halfwords
        {decode_cmd(1, true, true, 0x10000 - 1), 0xFFFE},
    };
    for (const Cmd& c : cmds) {
        send(c.word);
        EXPECT_EQ(status() & 0xFFFF, c.low16) << std::hex << c.word;
        mdec_write(kCtrl, 0x80000000);
    }
    // Flags come from every command word, even one that does nothing.
    send(7u << 29 | 1u << 26 | 1u << 25 | 2u << 27);
    // Status bits 23 to 26 are command bits 25 to 28 moved down by two. Bit 28 is clear because
    // the last reset also dropped the DMA enables.
    EXPECT_EQ(status(), 0x8000FFFFu | 4u << 16 | 1u << 23 | 1u << 24 | 2u << 25);
    EXPECT_EQ(state().command, 7u << 29 | 1u << 26 | 1u << 25 | 2u << 27);
    EXPECT_EQ(state().busy, 0u);
}

TEST_F(Mdec, StatusWithOutputPending) {
    mdec_write(kCtrl, 0x60000000);
    // Six blocks of two halfwords make six words, exactly one macroblock, or 768 bytes at depth 2.
    std::vector<u16> h = {1, kEndOfBlock, 1, kEndOfBlock, 1, kEndOfBlock, 1, kEndOfBlock, 1, kEndOfBlock, 1, kEndOfBlock};
    send(decode_cmd(2, false, false, 6));
    send_all(pack(h));
    // With output unread, bit 31 (output empty) and bit 28 (input request) are clear, while bit 27
    // requests an output transfer. Draining the output swaps them back.
    EXPECT_EQ(status(), 0x4000FFFFu | 4u << 16 | 2u << 25 | 1u << 27);
    EXPECT_EQ(mdec_dma_read_ready(), 1);
    EXPECT_EQ(mdec_dma_write_ready(), 0);
    EXPECT_EQ(read_all_output().size(), 768u);
    EXPECT_EQ(status(), 0x9404FFFFu);
    EXPECT_EQ(mdec_dma_write_ready(), 1);
}

TEST_F(Mdec, DataReadsAssembleWordsAndCountUnderflows) {
    std::vector<u8> p = payload(0, 6, 0);
    ASSERT_EQ(mdec_snapshot_read(p.data(), (u32)p.size()), 1);
    EXPECT_EQ(mdec_read(kData), 0x13121110u);
    // Six bytes fill one and a half words. The short word is padded with zeros and does not count
    // as an underflow.
    EXPECT_EQ(mdec_read(kData), 0x00001514u);
    MdecDebugState s = state();
    EXPECT_EQ(s.output_size, 0u);
    EXPECT_EQ(s.output_pos, 0u);
    EXPECT_EQ(s.dma_read_underflows, 0u);
    EXPECT_EQ(mdec_dma_read_word(), 0u);
    s = state();
    // Port reads and DMA reads share this counter, and the read that found nothing is counted too:
    // 2 + 1 = 3.
    EXPECT_EQ(s.dma_out_words, 3u);
    EXPECT_EQ(s.dma_read_underflows, 1u);

    // The bulk read stops when nothing is pending and never counts underflows.
    p = payload(0, 6, 1);
    ASSERT_EQ(mdec_snapshot_read(p.data(), (u32)p.size()), 1);
    u32 dst[4] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
    EXPECT_EQ(mdec_dma_read_words(dst, 4), 2u);
    // Position 1 skips the byte 0x10, so words are built from the current position and not from
    // word boundaries in the buffer.
    EXPECT_EQ(dst[0], 0x14131211u);
    EXPECT_EQ(dst[1], 0x00000015u);
    EXPECT_EQ(dst[2], 0xAAAAAAAAu);
    EXPECT_EQ(mdec_dma_read_words(dst, 4), 0u);
    // Loading the payload put its zero over the 1 counted earlier.
    EXPECT_EQ(state().dma_read_underflows, 0u);
}

TEST_F(Mdec, DecodeStopsWhenAMacroblockRunsOutOfInput) {
    // Cr and Cb, then nothing: reason 4 (out of input in Y1), nothing appended.
    psx_cycle_count = 5000000;
    send(decode_cmd(3, false, false, 2));
    send_all(pack({5, kEndOfBlock, 6, kEndOfBlock}));
    MdecDebugState s = state();
    EXPECT_EQ(s.decode_stop_reason, 4u);
    EXPECT_EQ(s.decode_macroblocks, 0u);
    EXPECT_EQ(s.decode_blocks, 2u);
    EXPECT_EQ(s.decode_input_pos, 4u);
    EXPECT_EQ(s.decode_input_end, 4u);
    EXPECT_EQ(s.output_size, 0u);
    EXPECT_EQ(s.busy, 0u);
    EXPECT_EQ(mdec_get_decode_count(), 1u);
    EXPECT_EQ(mdec_color_age_cycles(), 0);  // a colour decode, even an empty one

    // A macroblock and a half: one macroblock out, reason from the cut block.
    std::vector<u16> h;
    for (int b = 0; b < 9; ++b) h.insert(h.end(), {7, kEndOfBlock});
    send(decode_cmd(3, false, false, 9));
    send_all(pack(h));
    s = state();
    EXPECT_EQ(s.decode_stop_reason, 5u);  // Cr, Cb, Y1 of the second, then out in Y2
    EXPECT_EQ(s.decode_macroblocks, 1u);
    // Six blocks of the first macroblock plus three of the second. Blocks of an unfinished
    // macroblock are counted although their pixels are not output.
    EXPECT_EQ(s.decode_blocks, 9u);
    EXPECT_EQ(s.output_size, 512u);
    EXPECT_EQ(mdec_get_decode_count(), 2u);

    // Unread output is discarded by the next decode, and its counters reset.
    mdec_read(kData);
    ASSERT_EQ(state().dma_out_words, 1u);
    send(decode_cmd(3, false, false, 6));
    // The last parameter starts the decode, which replaces the 508 bytes still unread. The size is
    // 512 again, not 1020, and stop reason 1 means the input ended between macroblocks.
    send_all(pack(std::vector<u16>(h.begin(), h.begin() + 12)));
    s = state();
    EXPECT_EQ(s.decode_stop_reason, 1u);
    EXPECT_EQ(s.output_size, 512u);
    EXPECT_EQ(s.dma_out_words, 0u);
    EXPECT_EQ(s.output_pos, 0u);
}

TEST_F(Mdec, QuantAndScaleCommands) {
    u8 qy[64], qc[64];
    for (int i = 0; i < 64; ++i) qy[i] = (u8)(3 * i + 1), qc[i] = (u8)(200 - i);
    send_quant(qy, qc);
    std::vector<u8> snap = snapshot();
    EXPECT_EQ(0, std::memcmp(snap.data() + 68, qy, 64));
    EXPECT_EQ(0, std::memcmp(snap.data() + 132, qc, 64));

    // Bit 0 clear: only the luminance table is sent, the colour one copies it.
    u8 q3[64];
    // The XOR only shuffles 0 to 63 and sets bit 6, so the 64 entries all differ and a misplaced
    // one is noticed.
    for (int i = 0; i < 64; ++i) q3[i] = (u8)(i ^ 0x5A);
    send(2u << 29);
    std::vector<u16> h;
    for (int i = 0; i < 64; i += 2) h.push_back((u16)(q3[i] | q3[i + 1] << 8));
    send_all(pack(h));
    EXPECT_EQ(state().busy, 0u);
    snap = snapshot();
    EXPECT_EQ(0, std::memcmp(snap.data() + 68, q3, 64));
    EXPECT_EQ(0, std::memcmp(snap.data() + 132, q3, 64));

    i16 m[64];
    for (int i = 0; i < 64; ++i) m[i] = (i16)(i * 517 - 16000);
    send_scale(m);
    snap = snapshot();
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            // The table is stored transposed and divided by eight, rounding down. Row 1, column 2
            // was sent as -10830 and is stored as -1354 at index 17, byte 230.
            const u8* p = snap.data() + 196 + 2 * (8 * c + r);
            EXPECT_EQ((i16)(u16)(p[0] | p[1] << 8), (i16)(m[8 * r + c] >> 3)) << r << "," << c;
        }
    }
}

TEST_F(Mdec, DecodedOutputInEveryDepthEqualsTheDefinition) {
    std::mt19937 rng(4242);
    u8 qy[64], qc[64];
    i16 m[64];
    for (int i = 0; i < 64; ++i) {
        // The range is 1 to 60, so no quant entry is zero and no coefficient is wiped out by its
        // table.
        qy[i] = (u8)(1 + rng() % 60);
        qc[i] = (u8)(1 + rng() % 60);
        m[i] = (i16)((int)(rng() % 0x8000) - 0x4000);
    }
    send_quant(qy, qc);
    send_scale(m);
    struct Case {
        int depth;
        bool sgn, bit15;
        u32 bytes_per_unit;  // per macroblock (colour) or block (monochrome)
    } cases[] = {
        {2, false, false, 768}, {2, true, false, 768}, {3, false, false, 512}, {3, true, true, 512},
        {3, false, true, 512},  {1, false, false, 64}, {1, true, false, 64},   {0, false, false, 64},
    };
    for (const Case& c : cases) {
        // Thirty blocks serve both layouts: five colour macroblocks of six, or thirty monochrome
        // blocks. The generator runs on between cases, so each case gets a new stream, while the
        // tables sent once stay in force.
        std::vector<u16> h = random_stream(rng, 6 * 5);
        send(decode_cmd(c.depth, c.sgn, c.bit15, (u32)h.size() / 2));
        send_all(pack(h));
        std::vector<u8> want = reference(h, qy, qc, m, c.depth, c.sgn, c.bit15);
        // Checking the reference size first keeps two empty or equally short outputs from passing
        // as a match.
        ASSERT_EQ(want.size(), (c.depth >= 2 ? 5u : 30u) * c.bytes_per_unit);
        EXPECT_EQ(state().decode_macroblocks, c.depth >= 2 ? 5u : 30u);
        EXPECT_EQ(state().decode_stop_reason, 1u);
        std::vector<u8> got = read_all_output();
        EXPECT_EQ(got, want) << "depth " << c.depth << " signed " << c.sgn << " bit15 " << c.bit15;
    }
}

TEST_F(Mdec, MonochromeLeavesTheColourClockAlone) {
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    send(decode_cmd(1, false, false, 1));
    // The low half is read first, so this one word is a complete block: a coefficient word, then
    // the end marker.
    send((u32)kEndOfBlock << 16 | 9);
    EXPECT_EQ(state().decode_macroblocks, 1u);
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    EXPECT_EQ(mdec_recently_active(30), 0);
}

TEST_F(Mdec, RecentActivityWindow) {
    EXPECT_EQ(mdec_recently_active(1000000), 0);  // never decoded
    psx_cycle_count = 7000000;
    send(decode_cmd(2, false, false, 1));
    // A single block is only Cr, so no pixels come out, yet the colour clock is still set.
    send((u32)kEndOfBlock << 16 | 9);
    EXPECT_EQ(mdec_color_age_cycles(), 0);
    // The window for 30 reaches half a unit further and includes its end: 30 * 338688 + 169344 =
    // 10329984 cycles. One cycle more falls outside, and so does the same age with a window of 29.
    psx_cycle_count = 7000000 + 30 * 338688 + 169344;
    EXPECT_EQ(mdec_recently_active(30), 1);
    EXPECT_EQ(mdec_recently_active(29), 0);
    EXPECT_EQ(mdec_color_age_cycles(), 30 * 338688 + 169344);
    psx_cycle_count += 1;
    EXPECT_EQ(mdec_recently_active(30), 0);
    psx_cycle_count = 6999999;  // time before the decode
    EXPECT_EQ(mdec_recently_active(30), 0);
    EXPECT_EQ(mdec_color_age_cycles(), -1);
}

TEST_F(Mdec, BulkInputPath) {
    std::vector<u16> h;
    for (int b = 0; b < 6; ++b) h.insert(h.end(), {(u16)(10 + b), kEndOfBlock});
    std::vector<u32> words = {decode_cmd(3, false, false, 6)};
    for (u32 w : pack(h)) words.push_back(w);
    // The list now holds a command, its six parameters and a second command at index 7.
    words.push_back(decode_cmd(3, false, false, 6));  // must not be taken yet

    EXPECT_EQ(mdec_dma_write_words(words.data(), 3), 3u);  // command + 2 parameters
    EXPECT_EQ(state().input_count, 4u);
    // Five words are offered. The fourth completes the decode, and the pending output then holds
    // back the second command.
    EXPECT_EQ(mdec_dma_write_words(words.data() + 3, (u32)words.size() - 3), 4u);  // stops after the decode
    EXPECT_EQ(state().output_size, 512u);
    EXPECT_EQ(mdec_dma_write_words(words.data() + 7, 1), 0u);  // output still unread
    EXPECT_EQ(mdec_dma_write_ready(), 0);

    // The word path accepts input while output is pending.
    mdec_dma_write_word(words[7]);
    EXPECT_EQ(state().busy, 1u);
    EXPECT_EQ(state().output_size, 512u);
    EXPECT_EQ(read_all_output().size(), 512u);
    EXPECT_EQ(mdec_dma_write_ready(), 1);
    EXPECT_EQ(mdec_dma_write_words(words.data() + 1, 6), 6u);
    EXPECT_EQ(state().decode_macroblocks, 1u);
    EXPECT_EQ(mdec_dma_write_words(nullptr, 4), 0u);

    mdec_debug_dma_in_end(0x1000, 7);
    mdec_debug_dma_in_end(0x1000, 5);
    // The counter holds just the two reported lengths, 7 + 5. The words written above did not add
    // to it.
    EXPECT_EQ(state().dma_in_words, 12u);
}

TEST_F(Mdec, SnapshotRoundTrip) {
    // Busy with some parameters and output pending at once.
    std::vector<u16> h;
    for (int b = 0; b < 6; ++b) h.insert(h.end(), {(u16)(0x0C00 | (50 + 20 * b)), kEndOfBlock});
    i16 m[64];
    for (int i = 0; i < 64; ++i) m[i] = (i16)(0x5A80 - 40 * i);
    send_scale(m);
    mdec_write(kCtrl, 0x40000000);
    send(decode_cmd(2, true, false, 6));
    send_all(pack(h));
    // Reading one word moves the output position to 4, so the snapshot has to carry a position
    // other than zero.
    mdec_read(kData);
    const std::vector<u32> words = pack(h);
    send(decode_cmd(3, false, true, 6));
    // Two of the six words are in: 4 halfwords, or 8 bytes, of input beside the 768 bytes of
    // output.
    send_all(std::vector<u32>(words.begin(), words.begin() + 2));
    psx_cycle_count += 12345;

    std::vector<u8> snap = snapshot();
    ASSERT_EQ(snap.size(), 340u + 2 * 4 + 768);
    MdecDebugState before = state();
    // Finishing the command replaces the old depth 2 output, so the result depends on the restored
    // tables, flags and partial input.
    auto rest = [&]() {
        send_all(std::vector<u32>(words.begin() + 2, words.end()));
        return read_all_output();
    };
    std::vector<u8> first = rest();
    ASSERT_EQ(first.size(), 512u);

    mdec_init();
    // Moving the clock shows that the snapshot stores an age and not an absolute cycle: the age is
    // still 12345 after the load.
    psx_cycle_count += 777;
    ASSERT_EQ(mdec_snapshot_read(snap.data(), (u32)snap.size()), 1);
    MdecDebugState after = state();
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
    EXPECT_EQ(mdec_color_age_cycles(), 12345);
    std::vector<u8> again = snapshot();
    // Bytes 332 to 339 hold the age, which was checked just above, so the byte comparison leaves
    // them out.
    std::memset(snap.data() + 332, 0, 8);
    std::memset(again.data() + 332, 0, 8);
    EXPECT_EQ(snap, again);
    EXPECT_EQ(rest(), first);
}

TEST_F(Mdec, SnapshotAgeRules) {
    std::vector<u8> snap = snapshot();
    u64 age = 0;
    for (int i = 0; i < 8; ++i) age |= (u64)snap[332 + i] << (8 * i);
    EXPECT_EQ(age, 1000u);  // never decoded in colour

    // Loading sets the last decode cycle to now minus age: 5000 - 1000 = 4000. With the age
    // capped, 2^41 - 2^40 = 2^40, and a negative result becomes 0.
    struct Case {
        u64 now, age;
        i64 last;
    } cases[] = {
        {5000, 1000, 4000},
        {(1ull << 41), ~0ull, (i64)(1ull << 40)},  // ages beyond 2^40 are capped
        {10, 1000, 0},                             // would be negative
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 8; ++i) snap[332 + i] = (u8)(c.age >> (8 * i));
        psx_cycle_count = c.now;
        ASSERT_EQ(mdec_snapshot_read(snap.data(), (u32)snap.size()), 1);
        EXPECT_EQ(mdec_last_color_decode_cycle, c.last) << c.now;
    }
}

TEST_F(Mdec, RefusedSnapshotLeavesTheMdecUntouched) {
    // A state worth keeping: tables, a pending command, unread output.
    std::vector<u16> h;
    for (int b = 0; b < 6; ++b) h.insert(h.end(), {(u16)(0x0400 | (9 + b)), kEndOfBlock});
    u8 qy[64], qc[64];
    for (int i = 0; i < 64; ++i) qy[i] = (u8)(i + 2), qc[i] = (u8)(i + 5);
    send_quant(qy, qc);
    send(decode_cmd(2, false, false, 6));
    send_all(pack(h));
    send(decode_cmd(3, true, true, 6));
    send(pack(h)[0]);
    std::vector<u8> before = snapshot();
    MdecDebugState sbefore = state();

    // This payload is valid, as the last load of the test shows. Each entry below spoils one
    // aspect of it, so a refusal can be traced to that aspect.
    std::vector<u8> good = payload(2, 8, 4);
    auto put = [](std::vector<u8>& b, size_t o, u32 v) {
        for (int i = 0; i < 4; ++i) b[o + i] = (u8)(v >> (8 * i));
    };
    struct Bad {
        const char* what;
        std::vector<u8> bytes;
        u32 length;
    };
    std::vector<Bad> bad;
    bad.push_back({"short header", good, 339});
    {
        auto b = good;
        put(b, 0, 2);
        bad.push_back({"version 2", b, (u32)b.size()});
    }
    {
        auto b = good;
        put(b, 324, 0x400001);
        bad.push_back({"input count too large", b, (u32)b.size()});
    }
    {
        auto b = good;
        put(b, 328, 0x800001);
        bad.push_back({"output size too large", b, (u32)b.size()});
    }
    {
        auto b = good;
        // The output holds 8 bytes, so position 8 would mean fully read and 9 is the first value
        // out of range.
        put(b, 48, 9);
        bad.push_back({"output position past the end", b, (u32)b.size()});
    }
    bad.push_back({"truncated tail", good, (u32)good.size() - 1});
    {
        auto b = good;
        // A command can ask for at most 0xFFFF words, or 131070 halfwords. This is 131072, with
        // the busy flag set at byte 64.
        put(b, 8, 2 * 0xFFFF + 2);
        b[64] = 1;
        bad.push_back({"more parameters expected than any command asks", b, (u32)b.size()});
    }
    {
        auto b = good;
        b[62] = 4;
        bad.push_back({"depth out of range", b, (u32)b.size()});
    }
    for (const Bad& b : bad) {
        EXPECT_EQ(mdec_snapshot_read(b.bytes.data(), b.length), 0) << b.what;
        MdecDebugState s = state();
        EXPECT_EQ(0, std::memcmp(&s, &sbefore, sizeof s)) << b.what;
        // The clock stands still during this test, so the age field matches too and the whole
        // snapshot can be compared.
        EXPECT_EQ(snapshot(), before) << b.what;
    }
    EXPECT_EQ(mdec_snapshot_read(nullptr, 1000), 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(mdec_snapshot_read(good.data(), (u32)good.size()), 1);
    EXPECT_EQ(state().output_pos, 4u);
}

TEST_F(Mdec, OddParameterCountDropsTheLastHighHalf) {
    // Only a restored state can expect an odd number of halfwords.
    std::vector<u8> p = payload(0, 0, 0);
    const u32 cmd = decode_cmd(1, false, false, 2);
    for (int i = 0; i < 4; ++i) p[4 + i] = (u8)(cmd >> (8 * i));
    p[8] = 3;   // expected_halfwords
    p[62] = 1;  // depth
    p[64] = 1;  // busy
    ASSERT_EQ(mdec_snapshot_read(p.data(), (u32)p.size()), 1);
    // Three halfwords round up to two words, and the status shows one less. After the next word
    // one halfword is left, which still needs a whole word and shows as 0.
    EXPECT_EQ(status() & 0xFFFF, 1u);
    send((u32)kEndOfBlock << 16 | 0x0405);
    EXPECT_EQ(status() & 0xFFFF, 0u);
    send(0x1234u << 16 | 0x0003);  // halfwords 0x0405, end, 0x0003: two blocks
    MdecDebugState s = state();
    EXPECT_EQ(s.decode_input_end, 3u);
    // The second block has only 0x0003 and no end marker. Input that ends inside a block already
    // begun still completes it, giving 2 * 64 = 128 bytes.
    EXPECT_EQ(s.decode_macroblocks, 2u);
    EXPECT_EQ(s.busy, 0u);
    EXPECT_EQ(s.output_size, 128u);
}

TEST_F(Mdec, DebugRecordAndEventLogStubs) {
    // The call must simply return when given no record to fill.
    mdec_debug_get_state(nullptr);
    mdec_write(kCtrl, 0x20000000);
    send(decode_cmd(1, true, false, 3));
    MdecDebugState s = state();
    EXPECT_EQ(s.command, decode_cmd(1, true, false, 3));
    EXPECT_EQ(s.expected_halfwords, 6u);
    EXPECT_EQ(s.output_depth, 1u);
    EXPECT_EQ(s.output_signed, 1u);
    EXPECT_EQ(s.enable_dma_out, 1u);
    EXPECT_EQ(s.busy, 1u);
    EXPECT_EQ(mdec_debug_get_event_total(), 0u);
    MdecDebugEvent ev[2];
    // The event log stays empty even after a command, so no entry is copied although there is room
    // for two.
    EXPECT_EQ(mdec_debug_copy_events(0, 100, ev, 2), 0u);
}

// Every header field at its documented offset: a block built field by field
// loads and writes back byte for byte.
TEST_F(Mdec, SnapshotLayoutIsFixed) {
    // Odd counts put the output at byte 346 and the end at 351, so alignment padding between the
    // parts would show up.
    const u32 inputs = 3, outputs = 5;
    std::vector<u8> b(340 + 2 * inputs + outputs, 0);
    auto put = [&](size_t o, u64 v, int n) {
        for (int i = 0; i < n; ++i) b[o + i] = (u8)(v >> (8 * i));
    };
    put(0, MDEC_SNAPSHOT_VERSION, 4);
    put(4, decode_cmd(2, true, false, 9), 4);  // command
    put(8, 17, 4);                             // expected halfwords
    for (u32 i = 0; i < 10; ++i) put(12 + 4 * i, 0x01020304u * (i + 1), 4);  // status .. underflows
    // This replaces the tenth value from the loop above, which also landed at byte 48. The
    // position must not exceed the 5 output bytes or the load would be refused.
    put(48, 2, 4);                                                             // output position
    const u8 flags[8] = {1, 0, 2, 4, 1, 0, 1, 1};  // bit15, signed, depth, block, busy, full, dma in, dma out
    std::memcpy(&b[60], flags, 8);
    for (int i = 0; i < 64; ++i) b[68 + i] = (u8)(i + 1), b[132 + i] = (u8)(200 - i);
    for (int i = 0; i < 64; ++i) put(196 + 2 * i, (u16)(i * 1000 - 30000), 2);
    put(324, inputs, 4);
    put(328, outputs, 4);
    put(332, 4321, 8);  // cycles since the last colour decode
    for (u32 i = 0; i < inputs; ++i) put(340 + 2 * i, 0xFE00u + i, 2);
    for (u32 i = 0; i < outputs; ++i) b[340 + 2 * inputs + i] = (u8)(0xA0 + i);

    ASSERT_EQ(mdec_snapshot_read(b.data(), (u32)b.size()), 1);
    // The clock does not move between load and snapshot, so even the age of 4321 comes back
    // unchanged.
    EXPECT_EQ(snapshot(), b);
    EXPECT_EQ(mdec_snapshot_bytes(), b.size());
}
