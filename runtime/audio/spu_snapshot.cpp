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
#include "runtime/core/snap_pack_cpp.h"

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

template <typename Io>
void voice_fields(const Io& io, SpuVoice& v, SweepEnv (&s)[2]) {
    io(v.active);
    io(v.cur_addr);
    io(v.repeat_addr);
    for (int k = 0; k < kBlockSamples; ++k) io(v.samples()[k]);
    for (int k = 0; k < 3; ++k) io(v.history()[k]);
    io(v.sample_idx);
    io(v.phase);
    io(v.adpcm_s1);
    io(v.adpcm_s2);
    io(v.flags);
    io(v.env);
    io(v.env_counter);
    io(v.env_phase);
    io(s[0].level);
    io(s[0].counter);
    io(s[1].level);
    io(s[1].counter);
}

template <typename Io>
void block_fields(const Io& io, Image& m) {
    for (u16& r : m.regs) io(r);
    for (int v = 0; v < kVoices; ++v) voice_fields(io, m.voices[v], m.sweeps[v]);
    io(m.transfer_addr);
    io(m.key_on_count);
    io(m.endx_latch);
    io(m.kon_latch);
    io(m.koff_latch);
    io(m.irq_flag);
    io(m.noise_lfsr);
    io(m.noise_timer);
    io(m.rev_cur);
    io(m.rev_phase);
    io(m.rev_in_hold_l);
    io(m.rev_in_hold_r);
    io(m.rev_out_l);
    io(m.rev_out_r);
    io(m.capture_pos);
    io(m.main[0].level);
    io(m.main[0].counter);
    io(m.main[1].level);
    io(m.main[1].counter);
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
constexpr const char* kBlockAddress = "a 16-byte block address in sound RAM";

bool block_address(u32 a) { return a <= kRamMask && (a & 0xF) == 0; }

// Every voice value that later serves as an address, index or count.
void check_voice(SnapCheck& check, int n, const SpuVoice& v, const SweepEnv (&s)[2]) {
    char name[10][40];
    static const char* const kFields[10] = {
        "active", "cur_addr",    "repeat_addr", "sample_idx",       "phase",
        "env",    "env_counter", "env_phase",   "sweep[0].counter", "sweep[1].counter",
    };
    for (int k = 0; k < 10; ++k) std::snprintf(name[k], sizeof name[k], "voice[%d].%s", n, kFields[k]);
    const SnapField rows[] = {
        {name[0], v.active, 0, 1},
        {name[3], v.sample_idx, 0, kBlockSamples},
        {name[4], v.phase, 0, kMaxPhase},
        {name[5], v.env, 0, 0x7FFF},
        {name[6], v.env_counter, 0, kMaxCounter},
        {name[7], v.env_phase, 0, kRelease},
        {name[8], s[0].counter, 0, kMaxCounter},
        {name[9], s[1].counter, 0, kMaxCounter},
    };
    check.fields(rows);
    check.require(name[1], v.cur_addr, block_address(v.cur_addr), kBlockAddress);
    check.require(name[2], v.repeat_addr, block_address(v.repeat_addr), kBlockAddress);
}

void check_globals(SnapCheck& check, const Image& m) {
    // The reverb work area runs from its base register to the end of sound RAM.
    const u32 reverb_base = (u32)m.regs[kReverbBase] * 8;
    const SnapField rows[] = {
        {"transfer_addr", m.transfer_addr, 0, kRamMask},
        {"endx_latch", m.endx_latch, 0, 0xFFFFFF},
        {"irq_flag", m.irq_flag, 0, 1},
        {"noise_timer", m.noise_timer, 0, kMaxNoiseTimer},
        {"rev_cur", m.rev_cur, reverb_base, 0x7FFFE},
        {"rev_phase", m.rev_phase, 0, 1},
        {"rev_in_hold_l", m.rev_in_hold_l, -kMaxHeldInput, kMaxHeldInput},
        {"rev_in_hold_r", m.rev_in_hold_r, -kMaxHeldInput, kMaxHeldInput},
        {"rev_out_l", m.rev_out_l, -0x8000, 0x7FFF},
        {"rev_out_r", m.rev_out_r, -0x8000, 0x7FFF},
        {"capture_pos", m.capture_pos, 0, 0x3FE},
        {"main_sweep[0].counter", m.main[0].counter, 0, kMaxCounter},
        {"main_sweep[1].counter", m.main[1].counter, 0, kMaxCounter},
    };
    check.fields(rows);
    check.require("rev_cur", m.rev_cur, (m.rev_cur & 1) == 0, "an even address");
    check.require("capture_pos", m.capture_pos, (m.capture_pos & 1) == 0, "an even offset");
}

bool valid(SnapCheck& check, const Image& m) {
    for (int v = 0; v < kVoices; ++v) check_voice(check, v, m.voices[v], m.sweeps[v]);
    check_globals(check, m);
    return check.ok();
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
    SnapWriter w(buffer, SPU_SNAPSHOT_BYTES);
    block_fields(SnapPut{w}, s_image);
}

int spu_snapshot_read(const u8* buffer, u32 length) {
    SnapCheck check("spu");
    if (!buffer || !check.length(length, SPU_SNAPSHOT_BYTES)) return check.refuse();
    std::memset(&s_image, 0, sizeof s_image);
    SnapReader r(buffer, length);
    block_fields(SnapGet{r}, s_image);
    if (!check.consumed(r) || !valid(check, s_image)) return check.refuse();
    apply(s_image);
    return 1;
}

}  // extern "C"
