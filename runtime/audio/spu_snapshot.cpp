// The SPU snapshot block: 3120 bytes, little-endian, no padding. The 256
// registers, one 106-byte record per voice, then 64 bytes of global state.
// Sound RAM, the CD audio ring, the event ring, the render counters and the
// shadow mix are not part of it.
//
// The reader decodes the whole block into a copy, checks every value that
// later serves as an address, index or count (and every value that could
// overflow the arithmetic it feeds), and only then replaces the SPU's state.
#include <cstdio>
#include <cstring>

#include "runtime/audio/spu_internal_cpp.h"

namespace spu {

namespace {

constexpr u32 kVoiceRecord = 106;
constexpr u32 kGlobalOffset = 512 + kVoices * kVoiceRecord;  // 3056
static_assert(kGlobalOffset + 64 == SPU_SNAPSHOT_BYTES, "block layout");

// Everything the block holds.
struct Image {
    u16 regs[256];
    SpuVoice voices[kVoices];
    SweepEnv sweeps[kVoices][2];
    u32 transfer_addr, key_on_count, endx_latch, kon_latch, koff_latch;
    u8 irq_flag;
    u16 noise_lfsr;
    i32 noise_timer;
    u32 rev_cur;
    u8 rev_phase;
    i32 rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;
    u32 capture_pos;
    SweepEnv main[2];
};

struct Writer {
    u8* p;
    void bytes(u32 n, u64 v) {
        for (u32 i = 0; i < n; ++i) *p++ = (u8)(v >> (8 * i));
    }
    void u8_(const u8& v) { bytes(1, v); }
    void u16_(const u16& v) { bytes(2, v); }
    void i16_(const i16& v) { bytes(2, (u16)v); }
    void u32_(const u32& v) { bytes(4, v); }
    void i32_(const i32& v) { bytes(4, (u32)v); }
};

struct Reader {
    const u8* p;
    u64 bytes(u32 n) {
        u64 v = 0;
        for (u32 i = 0; i < n; ++i) v |= (u64)*p++ << (8 * i);
        return v;
    }
    void u8_(u8& v) { v = (u8)bytes(1); }
    void u16_(u16& v) { v = (u16)bytes(2); }
    void i16_(i16& v) { v = (i16)(u16)bytes(2); }
    void u32_(u32& v) { v = (u32)bytes(4); }
    void i32_(i32& v) { v = (i32)(u32)bytes(4); }
};

template <typename IO>
void voice_fields(IO& io, SpuVoice& v, SweepEnv (&s)[2]) {
    io.i32_(v.active);
    io.u32_(v.cur_addr);
    io.u32_(v.repeat_addr);
    for (int k = 0; k < kBlockSamples; ++k) io.i16_(v.samples()[k]);
    for (int k = 0; k < 3; ++k) io.i16_(v.history()[k]);
    io.i32_(v.sample_idx);
    io.u32_(v.phase);
    io.i16_(v.adpcm_s1);
    io.i16_(v.adpcm_s2);
    io.u8_(v.flags);
    io.u16_(v.env);
    io.i32_(v.env_counter);
    io.u8_(v.env_phase);
    io.i16_(s[0].level);
    io.i32_(s[0].counter);
    io.i16_(s[1].level);
    io.i32_(s[1].counter);
}

template <typename IO>
void block_fields(IO& io, Image& m) {
    for (u16& r : m.regs) io.u16_(r);
    for (int v = 0; v < kVoices; ++v) voice_fields(io, m.voices[v], m.sweeps[v]);
    io.u32_(m.transfer_addr);
    io.u32_(m.key_on_count);
    io.u32_(m.endx_latch);
    io.u32_(m.kon_latch);
    io.u32_(m.koff_latch);
    io.u8_(m.irq_flag);
    io.u16_(m.noise_lfsr);
    io.i32_(m.noise_timer);
    io.u32_(m.rev_cur);
    io.u8_(m.rev_phase);
    io.i32_(m.rev_in_hold_l);
    io.i32_(m.rev_in_hold_r);
    io.i32_(m.rev_out_l);
    io.i32_(m.rev_out_r);
    io.u32_(m.capture_pos);
    io.i16_(m.main[0].level);
    io.i32_(m.main[0].counter);
    io.i16_(m.main[1].level);
    io.i32_(m.main[1].counter);
}

void capture(Image& m) {
    std::memcpy(m.regs, g.regs, sizeof m.regs);
    std::memcpy(m.voices, g.voices, sizeof m.voices);
    std::memcpy(m.sweeps, g.sweep_voice_env, sizeof m.sweeps);
    m.transfer_addr = g.transfer_addr;
    m.key_on_count = g.key_on_count;
    m.endx_latch = g.endx_latch;
    m.kon_latch = g.kon_latch;
    m.koff_latch = g.koff_latch;
    m.irq_flag = g.irq_flag;
    m.noise_lfsr = g.noise_lfsr;
    m.noise_timer = g.noise_timer;
    m.rev_cur = g.rev_cur;
    m.rev_phase = g.rev_phase;
    m.rev_in_hold_l = g.rev_in_hold_l;
    m.rev_in_hold_r = g.rev_in_hold_r;
    m.rev_out_l = g.rev_out_l;
    m.rev_out_r = g.rev_out_r;
    m.capture_pos = g.capture_pos;
    m.main[0] = g.sweep_main_env[0];
    m.main[1] = g.sweep_main_env[1];
}

void apply(const Image& m) {
    std::memcpy(g.regs, m.regs, sizeof m.regs);
    std::memcpy(g.voices, m.voices, sizeof m.voices);
    std::memcpy(g.sweep_voice_env, m.sweeps, sizeof m.sweeps);
    g.transfer_addr = m.transfer_addr;
    g.key_on_count = m.key_on_count;
    g.endx_latch = m.endx_latch;
    g.kon_latch = m.kon_latch;
    g.koff_latch = m.koff_latch;
    g.irq_flag = m.irq_flag;
    g.noise_lfsr = m.noise_lfsr;
    g.noise_timer = m.noise_timer;
    g.rev_cur = m.rev_cur;
    g.rev_phase = m.rev_phase;
    g.rev_in_hold_l = m.rev_in_hold_l;
    g.rev_in_hold_r = m.rev_in_hold_r;
    g.rev_out_l = m.rev_out_l;
    g.rev_out_r = m.rev_out_r;
    g.capture_pos = m.capture_pos;
    g.sweep_main_env[0] = m.main[0];
    g.sweep_main_env[1] = m.main[1];
}

// ---- checks ----

// Largest reverb input sum the mixer can hold: 24 voices and CD audio at
// full scale, with room to spare.
constexpr i32 kMaxHeldInput = 1 << 22;
constexpr i32 kMaxNoiseTimer = 0x20000;
constexpr i32 kMaxCounter = 0x7FFF;
constexpr u32 kMaxPhase = 0xFFFF;

bool block_address(u32 a) { return a <= kRamMask && (a & 0xF) == 0; }
bool in_range(i64 v, i64 lo, i64 hi) { return v >= lo && v <= hi; }

// The first field that the SPU could never hold, or null.
const char* voice_fault(const SpuVoice& v, const SweepEnv (&s)[2]) {
    if (v.active != 0 && v.active != 1) return "active flag";
    if (!block_address(v.cur_addr)) return "current block address";
    if (!block_address(v.repeat_addr)) return "repeat address";
    if (!in_range(v.sample_idx, 0, kBlockSamples)) return "sample index";
    if (v.phase > kMaxPhase) return "pitch counter";
    if (v.env > 0x7FFF) return "envelope level";
    if (!in_range(v.env_counter, 0, kMaxCounter)) return "envelope counter";
    if (v.env_phase > kRelease) return "envelope phase";
    if (!in_range(s[0].counter, 0, kMaxCounter) || !in_range(s[1].counter, 0, kMaxCounter))
        return "volume sweep counter";
    return nullptr;
}

const char* global_fault(const Image& m) {
    const u32 reverb_base = (u32)m.regs[kReverbBase] * 8;
    if (m.transfer_addr > kRamMask) return "transfer address";
    if (m.endx_latch > 0xFFFFFFu) return "end flags";
    if (m.irq_flag > 1) return "interrupt flag";
    if (!in_range(m.noise_timer, 0, kMaxNoiseTimer)) return "noise timer";
    if (m.rev_cur > 0x7FFFEu || (m.rev_cur & 1) || m.rev_cur < reverb_base) return "reverb position";
    if (m.rev_phase > 1) return "reverb phase";
    if (!in_range(m.rev_in_hold_l, -kMaxHeldInput, kMaxHeldInput) ||
        !in_range(m.rev_in_hold_r, -kMaxHeldInput, kMaxHeldInput))
        return "held reverb input";
    if (!in_range(m.rev_out_l, -0x8000, 0x7FFF) || !in_range(m.rev_out_r, -0x8000, 0x7FFF))
        return "reverb output";
    if (m.capture_pos > 0x3FE || (m.capture_pos & 1)) return "capture position";
    if (!in_range(m.main[0].counter, 0, kMaxCounter) || !in_range(m.main[1].counter, 0, kMaxCounter))
        return "main volume sweep counter";
    return nullptr;
}

bool check(const Image& m) {
    for (int v = 0; v < kVoices; ++v) {
        if (const char* f = voice_fault(m.voices[v], m.sweeps[v])) {
            std::fprintf(stderr, "spu: snapshot refused: voice %d %s out of range\n", v, f);
            return false;
        }
    }
    if (const char* f = global_fault(m)) {
        std::fprintf(stderr, "spu: snapshot refused: %s out of range\n", f);
        return false;
    }
    return true;
}

// The decoded block of a read and the capture of a write: too large for
// the guest's stack frames, so kept here.
Image s_image;

}  // namespace

}  // namespace spu

using namespace spu;

extern "C" {

u32 spu_snapshot_bytes(void) { return SPU_SNAPSHOT_BYTES; }

void spu_snapshot_write(u8* buffer) {
    if (!buffer) return;
    capture(s_image);
    Writer w{buffer};
    block_fields(w, s_image);
}

int spu_snapshot_read(const u8* buffer, u32 length) {
    if (!buffer) return 0;
    if (length != SPU_SNAPSHOT_BYTES) {
        std::fprintf(stderr, "spu: snapshot refused: %u bytes, expected %u\n", length,
                     SPU_SNAPSHOT_BYTES);
        return 0;
    }
    std::memset(&s_image, 0, sizeof s_image);
    Reader r{buffer};
    block_fields(r, s_image);
    if (!check(s_image)) return 0;
    apply(s_image);
    return 1;
}

}  // extern "C"
