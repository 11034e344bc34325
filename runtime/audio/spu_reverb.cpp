// SPU reverb: reflections, four comb taps and two all-pass stages over delay
// lines in the work area at the top of sound RAM, run at 22,050 Hz.
#include "runtime/audio/spu_internal_cpp.h"

namespace spu {

namespace {

// Reverb configuration registers.
constexpr int kApfOffset1 = reg_index(0x1F801DC0u), kApfOffset2 = reg_index(0x1F801DC2u);
constexpr int kReflVol1 = reg_index(0x1F801DC4u);
constexpr int kCombVol1 = reg_index(0x1F801DC6u), kCombVol2 = reg_index(0x1F801DC8u);
constexpr int kCombVol3 = reg_index(0x1F801DCAu), kCombVol4 = reg_index(0x1F801DCCu);
constexpr int kReflVol2 = reg_index(0x1F801DCEu);
constexpr int kApfVol1 = reg_index(0x1F801DD0u), kApfVol2 = reg_index(0x1F801DD2u);
constexpr int kSameSideL = reg_index(0x1F801DD4u), kSameSideR = reg_index(0x1F801DD6u);
constexpr int kComb1L = reg_index(0x1F801DD8u), kComb1R = reg_index(0x1F801DDAu);
constexpr int kComb2L = reg_index(0x1F801DDCu), kComb2R = reg_index(0x1F801DDEu);
constexpr int kSameSide2L = reg_index(0x1F801DE0u), kSameSide2R = reg_index(0x1F801DE2u);
constexpr int kDiffSideL = reg_index(0x1F801DE4u), kDiffSideR = reg_index(0x1F801DE6u);
constexpr int kComb3L = reg_index(0x1F801DE8u), kComb3R = reg_index(0x1F801DEAu);
constexpr int kComb4L = reg_index(0x1F801DECu), kComb4R = reg_index(0x1F801DEEu);
constexpr int kDiffSide2L = reg_index(0x1F801DF0u), kDiffSide2R = reg_index(0x1F801DF2u);
constexpr int kApf1L = reg_index(0x1F801DF4u), kApf1R = reg_index(0x1F801DF6u);
constexpr int kApf2L = reg_index(0x1F801DF8u), kApf2R = reg_index(0x1F801DFAu);
constexpr int kInVolL = reg_index(0x1F801DFCu), kInVolR = reg_index(0x1F801DFEu);

// One step's view of the work area: its start, its length, the walk's
// offset into it and whether the step may write. Offsets fit in 32 bits:
// an address register is below 0x80000 bytes, an all-pass offset above
// -0x80000 and the walk below the area's length.
struct WorkArea {
    u32 base;
    i32 length;
    i32 walk;
    bool write;

    u32 position(int reg, i32 d) const {
        i32 v = (i32)g.regs[reg] * 8 + d + walk;
        // The offset is almost always within one length of the area; the
        // division is only for tiny areas.
        if (v >= length) v = v - length < length ? v - length : v % length;
        if (v < 0) v = v + length >= 0 ? v + length : ((v % length) + length) % length;
        return (base + (u32)v) & 0x7FFFEu;
    }
    i32 read(int reg, i32 d = 0) const {
        const u32 p = position(reg, d);
        irq_check(p, 2);
        return (i16)ram_read16(p);
    }
    void write_word(int reg, i32 value) const {
        const u32 p = position(reg, 0);
        irq_check(p, 2);
        if (write) ram_write16(p, (u16)(i16)value);
    }
};

i32 vol(int reg) { return (i16)g.regs[reg]; }
// A volume times a value, formed in 64 bits and shifted back.
i32 scale(int reg, i64 value) { return (i32)(((i64)vol(reg) * value) >> 15); }

// A reflection: the written line follows the input through the filter
// factor, with the older reflection fed back.
void reflect(const WorkArea& w, int written, int fed_back, i32 in) {
    const i32 x = w.read(written, -2);
    const i32 y = w.read(fed_back);
    w.write_word(written, clamp16(x + scale(kReflVol1, (i64)in + scale(kReflVol2, y) - x)));
}

i32 comb(const WorkArea& w, int c1, int c2, int c3, int c4) {
    const i32 a = scale(kCombVol1, w.read(c1));
    const i32 b = scale(kCombVol2, w.read(c2));
    const i32 c = scale(kCombVol3, w.read(c3));
    const i32 d = scale(kCombVol4, w.read(c4));
    return a + b + c + d;
}

}  // namespace

void reverb_step(i32 in_l, i32 in_r, bool enable) {
    const u32 base = (u32)g.regs[kReverbBase] * 8;
    // The walk may sit below the area start only in a state no guest can
    // reach (the snapshot reader refuses it); the remainder copes anyway.
    const WorkArea w{base, (i32)(kRamBytes - base), (i32)g.rev_cur - (i32)base, enable};
    const i32 lin = scale(kInVolL, in_l);
    const i32 rin = scale(kInVolR, in_r);

    reflect(w, kSameSideL, kSameSide2L, lin);
    reflect(w, kSameSideR, kSameSide2R, rin);
    reflect(w, kDiffSideL, kDiffSide2R, lin);
    reflect(w, kDiffSideR, kDiffSide2L, rin);

    const i32 cl = comb(w, kComb1L, kComb2L, kComb3L, kComb4L);
    const i32 cr = comb(w, kComb1R, kComb2R, kComb3R, kComb4R);

    const i32 apf1 = -(i32)g.regs[kApfOffset1] * 8;
    const i32 apf2 = -(i32)g.regs[kApfOffset2] * 8;
    const i32 l1 = clamp16(cl - scale(kApfVol1, w.read(kApf1L, apf1)));
    w.write_word(kApf1L, l1);
    const i32 a = w.read(kApf1L, apf1);
    const i32 r1 = clamp16(cr - scale(kApfVol1, w.read(kApf1R, apf1)));
    w.write_word(kApf1R, r1);
    const i32 b = w.read(kApf1R, apf1);
    const i32 l2 = clamp16(a + scale(kApfVol1, l1) - scale(kApfVol2, w.read(kApf2L, apf2)));
    w.write_word(kApf2L, l2);
    const i32 c = w.read(kApf2L, apf2);
    const i32 r2 = clamp16(b + scale(kApfVol1, r1) - scale(kApfVol2, w.read(kApf2R, apf2)));
    w.write_word(kApf2R, r2);
    const i32 e = w.read(kApf2R, apf2);

    g.rev_out_l = scale(kRevVolL, clamp16(c + scale(kApfVol2, l2)));
    g.rev_out_r = scale(kRevVolR, clamp16(e + scale(kApfVol2, r2)));

    const u32 next = (g.rev_cur + 2) & 0x7FFFEu;
    g.rev_cur = next < base ? base : next;
}

}  // namespace spu
