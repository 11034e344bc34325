// The SPU snapshot block and the diagnostic records.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "runtime/audio/cd_audio.h"
#include "runtime/audio/spu_diag.h"
#include "runtime/core/hash.h"
#include "runtime/core/snap_pack_cpp.h"
#include "spu_test_support.h"

using namespace spu_test;

namespace {

// The SPU is one global state (spu::g and its sound RAM), so every test starts from reset();
// otherwise voices and registers left by one test would show up in the next one's block.
class SpuSnapshot : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
};

// The vector is sized to the whole block before the write, because spu_snapshot_write gets only a
// pointer and no length.
std::vector<u8> save() {
    std::vector<u8> b(SPU_SNAPSHOT_BYTES);
    spu_snapshot_write(b.data());
    return b;
}

// Stores v low byte first, one byte at a time, because block fields are packed without alignment:
// voice 4's sample index sits at 512 + 424 + 74 = 1010, which is not a multiple of 4. For 0x80000
// the bytes are 00 00 08 00.
void put32(std::vector<u8>& b, u32 off, u32 v) {
    for (int i = 0; i < 4; ++i) b[off + i] = (u8)(v >> (8 * i));
}
void put16(std::vector<u8>& b, u32 off, u16 v) {
    b[off] = (u8)v;
    b[off + 1] = (u8)(v >> 8);
}
// Each byte is widened to u32 before its shift, so a top byte of 0x80 or more does not shift into
// the sign of an int. Signed fields come back as their two's complement bits, hence the (u32)
// casts in the tests.
u32 get32(const std::vector<u8>& b, u32 off) {
    return (u32)b[off] | ((u32)b[off + 1] << 8) | ((u32)b[off + 2] << 16) | ((u32)b[off + 3] << 24);
}

// Voices mid-note: looping, ending, sweeping, with noise, reverb and an
// interrupt address, and CD audio.
void start_scene() {
    u8* ram = spu_get_ram_ptr();
    // Lays out 32 loops of 0x400 bytes, 64 blocks each: the first block carries the loop start
    // flag 0x04, the last carries end and repeat 0x03. Voice v starts at 0x1000 + 0x400 * v, so it
    // has a loop of its own.
    for (u32 a = 0x1000; a < 0x9000; a += 16) {
        // The remainder keeps the header at 0x4C or below, so the filter in its high half stays
        // within 0..4.
        ram[a] = (u8)((a >> 4) % 0x4D);
        ram[a + 1] = (a % 0x400 == 0x3F0) ? 0x03 : (a % 0x400 == 0) ? 0x04 : 0;
        for (u32 i = 2; i < 16; ++i) ram[a + i] = (u8)(a * 7 + i * 13);
    }
    // The register counts in 8-byte units: 0xE000 * 8 = 0x70000. The refused reverb positions and
    // the reverb_mbase check below depend on this value.
    w(kReverbBase, 0xE000);
    for (u32 r = 0x1F801DC0u; r <= 0x1F801DFEu; r += 2) w(r, (u16)(r * 0x9E37u));
    w(0x1F801D84u, 0x3000);
    w(0x1F801D86u, 0x3000);
    for (int v = 0; v < 12; ++v) {
        // Voices 0, 3, 6 and 9 get a volume with bit 15 set, which selects a sweep; the others
        // hold a fixed 0x2000. Voice 1 gets pitch 0x600 + 0x123 = 0x723, which the diagnostic test
        // expects.
        play(v, 0x1000 + 0x400 * (u32)v, (u16)(0x600 + 0x123 * v), (u16)(v % 3 == 0 ? 0xC01F + v : 0x2000),
             (u16)(0x0B00 + v), (u16)(0x1F40 + v));
    }
    w(kReverbOn, 0x0FFF);
    w(kNoiseOn, 0x0400);
    // Comes after the play calls, which only add the enable bit to the control register. This
    // write replaces the whole value: reverb master, CD audio (bit 0) and noise shift 5.
    w(kCtrl, kEnable | kReverbMaster | 1 | (5u << 10));
    w(kCdVolL, 0x3000);
    w(kCdVolR, 0x3000);
}

TEST_F(SpuSnapshot, RoundTripMidNoteGivesIdenticalOutputAfterwards) {
    start_scene();
    render(1500);
    // Releases voices 0 and 2, so the block is taken with some voices keyed off and the rest still
    // held.
    w(kKeyOff, 0x0005);
    render(333);
    const std::vector<u8> block = save();
    // The 3120-byte block does not hold the 512 KB of sound RAM, so a full restore needs this copy
    // as well. It is taken before the next render, which may change RAM.
    const std::vector<u8> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES);
    const std::vector<i16> first = render(20000);

    spu_init();  // anything in between
    std::memcpy(spu_get_ram_ptr(), ram.data(), ram.size());
    ASSERT_EQ(spu_snapshot_read(block.data(), SPU_SNAPSHOT_BYTES), 1);
    spu_cd_audio_reset();
    // Saving straight after loading must give the same bytes, which catches a field that is
    // written but not read back. The render that follows catches state that affects the sound but
    // is missing from the block.
    EXPECT_EQ(save(), block);
    const std::vector<i16> second = render(20000);
    EXPECT_TRUE(first == second);
    // Two silent renders would also compare equal, so at least one sample must be nonzero.
    bool audible = false;
    for (i16 s : first) audible |= s != 0;
    EXPECT_TRUE(audible);
}

TEST_F(SpuSnapshot, LayoutPlacesFieldsAtTheirOffsets) {
    start_scene();
    render(100);
    // Set directly after the render, so that the offsets are checked against known values; the
    // negative one shows that the sign survives as 0xFFFFFFFB.
    spu::g.transfer_addr = 0x12340;
    spu::g.capture_pos = 0x2A;
    spu::g.rev_out_r = -5;
    const std::vector<u8> b = save();
    EXPECT_EQ(b[2 * ((0x1F801C04u - 0x1F801C00u) / 2)], (u8)spu_read(voice_addr(0, kPitch)));
    // The block is 512 bytes of registers, 24 voice records of 106 bytes, then 64 bytes of global
    // state from 512 + 2544 = 3056. Voice 1's record therefore starts at 618.
    const u32 v1 = 512 + 106;
    EXPECT_EQ(get32(b, v1 + 0), (u32)spu::g.voices[1].active);
    EXPECT_EQ(get32(b, v1 + 4), spu::g.voices[1].cur_addr);
    EXPECT_EQ(get32(b, v1 + 78), spu::g.voices[1].phase);
    EXPECT_EQ(b[v1 + 87] | (b[v1 + 88] << 8), spu::g.voices[1].env);
    EXPECT_EQ(b[v1 + 93], spu::g.voices[1].env_phase);
    EXPECT_EQ(get32(b, 3056 + 0), 0x12340u);
    EXPECT_EQ(get32(b, 3056 + 44), (u32)-5);
    EXPECT_EQ(get32(b, 3056 + 48), 0x2Au);
}

// Every byte of the state the block holds set to its own value: the bytes
// are the ones the layout gave when it was laid down (their CRC-32).
TEST_F(SpuSnapshot, BlockBytesAreFixed) {
    // The pattern below is not a state the SPU could run with, so the real one is kept here and
    // put back before the test ends.
    static spu::State saved;
    saved = spu::g;
    u8* raw = reinterpret_cast<u8*>(&spu::g);
    // A byte's value depends on its offset within spu::State, not within the block. Moving or
    // inserting a field in this range therefore changes the CRC below even if the block layout
    // stays the same.
    for (size_t i = offsetof(spu::State, regs); i < offsetof(spu::State, render_frames); ++i)
        raw[i] = (u8)(i * 7 + 1);
    const std::vector<u8> b = save();
    // Read while the pattern is still in place; restoring the state overwrites these values.
    const u32 transfer = spu::g.transfer_addr, capture = spu::g.capture_pos;
    const i32 main_right = spu::g.sweep_main_env[1].counter;
    spu::g = saved;
    EXPECT_EQ(get32(b, 3056 + 0), transfer);
    EXPECT_EQ(get32(b, 3056 + 48), capture);
    EXPECT_EQ(get32(b, 3056 + 60), (u32)main_right);
    EXPECT_EQ(crc32_compute(b.data(), b.size()), 0x08FCABCBu);
}

TEST_F(SpuSnapshot, WrongSizesAndNullAreRefusedWithTheSpuUnchanged) {
    start_scene();
    render(50);
    const std::vector<u8> before = save();
    // One byte larger than a block, so the call with the oversized length still describes memory
    // that exists.
    std::vector<u8> other(SPU_SNAPSHOT_BYTES + 1, 0);
    EXPECT_EQ(spu_snapshot_read(other.data(), SPU_SNAPSHOT_BYTES - 1), 0);
    EXPECT_EQ(spu_snapshot_read(other.data(), SPU_SNAPSHOT_BYTES + 1), 0);
    EXPECT_EQ(spu_snapshot_read(nullptr, SPU_SNAPSHOT_BYTES), 0);
    EXPECT_EQ(save(), before);
    EXPECT_EQ(spu_snapshot_bytes(), 3120u);
    spu_snapshot_write(nullptr);  // nothing happens
}

// Each block holds one value the SPU can never reach; every one is refused
// and leaves the SPU as it was.
TEST_F(SpuSnapshot, HostileBlocksAreRefusedWithTheSpuUnchanged) {
    start_scene();
    render(77);
    const std::vector<u8> good = save();
    const std::vector<u8> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES);
    constexpr u32 V = 512 + 106 * 4;  // voice 4's record
    constexpr u32 G = 3056;
    struct Case { const char* name; u32 off; u32 size; u32 value; };
    // Many values sit just past a limit. Sample index 28 is legal, since a voice that has used up
    // its block rests there, so 29 is the first bad one. 0x6FFFE is the even address just below
    // the 0x70000 work area set by start_scene.
    const Case cases[] = {
        {"voice active flag 2", V + 0, 4, 2},
        {"current block past sound RAM", V + 4, 4, 0x80000},
        {"current block not on a block boundary", V + 4, 4, 0x1008},
        {"repeat address far out", V + 8, 4, 0xFFFFFFF0u},
        {"repeat address not on a block boundary", V + 8, 4, 0x7FFF8},
        {"sample index 29", V + 74, 4, 29},
        {"sample index negative", V + 74, 4, 0xFFFFFFFFu},
        {"pitch counter beyond any step", V + 78, 4, 0x10000},
        {"envelope level above 0x7FFF", V + 87, 2, 0x8000},
        {"envelope counter negative", V + 89, 4, 0x80000000u},
        {"envelope counter at bit 15", V + 89, 4, 0x8000},
        {"envelope phase 4", V + 93, 1, 4},
        {"left sweep counter", V + 96, 4, 0x7FFFFFFFu},
        {"right sweep counter", V + 102, 4, 0xFFFF0000u},
        {"transfer address past sound RAM", G + 0, 4, 0x80000},
        {"end flags above voice 23", G + 8, 4, 0x01000000},
        {"interrupt flag 2", G + 20, 1, 2},
        {"noise timer negative", G + 23, 4, 0x80000000u},
        {"noise timer huge", G + 23, 4, 0x7FFFFFFFu},
        {"reverb position past sound RAM", G + 27, 4, 0x80000},
        {"reverb position odd", G + 27, 4, 0x70001},
        {"reverb position below the work area", G + 27, 4, 0x6FFFE},
        {"reverb phase 2", G + 31, 1, 2},
        {"held reverb input", G + 32, 4, 0x80000000u},
        {"reverb output", G + 44, 4, 0x8000},
        {"capture position past the buffer", G + 48, 4, 0x400},
        {"capture position odd", G + 48, 4, 0x3FF},
        {"main sweep counter", G + 54, 4, 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case leaves one bad field at a time, so a refusal can only come
        // from that field.
        std::vector<u8> bad = good;
        if (c.size == 4) put32(bad, c.off, c.value);
        else if (c.size == 2) put16(bad, c.off, (u16)c.value);
        else bad[c.off] = (u8)c.value;
        EXPECT_EQ(spu_snapshot_read(bad.data(), SPU_SNAPSHOT_BYTES), 0);
        // Catches a reader that copies some fields before it finds the bad one.
        EXPECT_EQ(save(), good);
    }
    EXPECT_EQ(std::memcmp(ram.data(), spu_get_ram_ptr(), ram.size()), 0);
    // The good block itself still loads.
    EXPECT_EQ(spu_snapshot_read(good.data(), SPU_SNAPSHOT_BYTES), 1);
}

// A refusal names the block, the field (with its voice) and the value.
TEST_F(SpuSnapshot, RefusalNamesTheFieldAndValue) {
    start_scene();
    render(20);
    const std::vector<u8> good = save();
    struct Case { u32 off; u32 value; const char* message; };
    // All three fields are four bytes wide, so put32 serves for each. Voices 4 and 23 show that
    // the index in the message follows the record, up to the last one.
    const Case cases[] = {
        {512 + 106 * 4 + 74, 29, "spu snapshot refused: voice[4].sample_idx is 29, expected 0..28"},
        {512 + 106 * 23 + 4, 0x1008,
         "spu snapshot refused: voice[23].cur_addr is 4104 (0x1008), expected a 16-byte block address in sound RAM"},
        {3056 + 27, 0x70001, "spu snapshot refused: rev_cur is 458753 (0x70001), expected an even address"},
    };
    for (const Case& c : cases) {
        std::vector<u8> bad = good;
        put32(bad, c.off, c.value);
        EXPECT_EQ(spu_snapshot_read(bad.data(), SPU_SNAPSHOT_BYTES), 0);
        EXPECT_STREQ(psx_snapshot_refusal(), c.message);
    }
    EXPECT_EQ(spu_snapshot_read(good.data(), SPU_SNAPSHOT_BYTES - 1), 0);
    EXPECT_STREQ(psx_snapshot_refusal(), "spu snapshot refused: the block is 3119 bytes, expected 3120");
}

// The parts are cut at the layout's boundaries: 512 bytes of registers, 24 * 106 = 2544 of voices
// and 64 of global state. Writing one reverb register must then change the first digest alone.
TEST_F(SpuSnapshot, PartDigestsAreTheCrcOfEachPart) {
    start_scene();
    render(10);
    const std::vector<u8> b = save();
    u32 d[3];
    spu_snapshot_part_digests(d);
    EXPECT_EQ(d[0], crc32_compute(b.data(), 512));
    EXPECT_EQ(d[1], crc32_compute(b.data() + 512, 2544));
    EXPECT_EQ(d[2], crc32_compute(b.data() + 3056, 64));
    w(0x1F801DC0u, 0x1111);  // a register only
    u32 e[3];
    spu_snapshot_part_digests(e);
    EXPECT_NE(e[0], d[0]);
    EXPECT_EQ(e[1], d[1]);
    EXPECT_EQ(e[2], d[2]);
}

TEST_F(SpuSnapshot, DiagnosticRecordsAndRamPeek) {
    start_scene();
    render(64);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.ctrl, spu_ctrl_read());
    EXPECT_EQ(info.key_on_count, 12u);
    EXPECT_EQ(info.render_frames, 64u);
    EXPECT_EQ(info.main_l, 0x3FFF);  // 0x7FFE halved
    EXPECT_EQ(info.cd_l, 0x3000);
    SpuVoiceState vs;
    spu_get_voice_state(1, &vs);
    EXPECT_EQ(vs.active, 1);
    EXPECT_EQ(vs.pitch, 0x723);
    // Start addresses are reported in the register's 8-byte units: 0x1400 / 8 = 0x280.
    EXPECT_EQ(vs.start, (0x1000 + 0x400) / 8);
    // The fixed volume 0x2000 is doubled when it is applied.
    EXPECT_EQ(vs.vol_cur_l, 0x4000);
    // 24 is one past the last voice. The record still holds voice 1's values, so the zeros show
    // that it is cleared rather than left alone.
    spu_get_voice_state(24, &vs);
    EXPECT_EQ(vs.active, 0);
    EXPECT_EQ(vs.pitch, 0);
    SpuGlobalState gs;
    spu_get_global_state(&gs);
    EXPECT_EQ(gs.active_mask, info.active_mask);
    EXPECT_EQ(gs.eon, 0x0FFFu);
    EXPECT_EQ(gs.non, 0x0400u);
    EXPECT_EQ(gs.reverb_on, 1);
    EXPECT_EQ(gs.reverb_mbase, 0x70000u);
    EXPECT_EQ(gs.sweep_l_mask, 0x249u) << "voices 0, 3, 6, 9 sweep";
    // Null records must simply be ignored; there is no result to check beyond returning.
    spu_debug_info(nullptr);
    spu_get_global_state(nullptr);

    u8 buf[64];
    spu_get_ram_ptr()[0x7FFF0] = 0xAB;
    // The request runs past the end of RAM, so it is cut to 0x80000 - 0x7FFF0 = 16 bytes. Starting
    // exactly at the end gives 0.
    EXPECT_EQ(spu_ram_peek(0x7FFF0, buf, 64), 16u);
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(spu_ram_peek(0x80000, buf, 64), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 64), 0u);
    EXPECT_EQ(spu_get_ram_bytes(), 0x80000u);
    EXPECT_EQ(spu_get_ram(), spu_get_ram_ptr());
}

}  // namespace
