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
#include "runtime/core/state_table_cpp.h"

namespace spu {

// A volume sweep's members in block order (found by the snapshot packer).
static void snap_fields(auto io, psx::record_of<SweepEnv> auto& s) { io(s.level), io(s.counter); }

namespace {

constexpr u32 kVoiceRecord = 106;
constexpr u32 kGlobalOffset = 512 + kVoices * kVoiceRecord;  // 3056
static_assert(kGlobalOffset + 64 == SPU_SNAPSHOT_BYTES, "block layout");

// The SPU's members the block holds, each listed once (state_table_cpp.h):
// X(type, name). The decoded image has a member of the same name for each;
// the globals come after the voices in the block, in this order.
#define SPU_SNAPSHOT_GLOBALS(X)        \
    X(u32, transfer_addr)              \
    X(u32, key_on_count)               \
    X(u32, endx_latch)                 \
    X(u32, kon_latch)                  \
    X(u32, koff_latch)                 \
    X(u8, irq_flag)                    \
    X(u16, noise_lfsr)                 \
    X(i32, noise_timer)                \
    X(u32, rev_cur)                    \
    X(u8, rev_phase)                   \
    X(i32, rev_in_hold_l)              \
    X(i32, rev_in_hold_r)              \
    X(i32, rev_out_l)                  \
    X(i32, rev_out_r)                  \
    X(u32, capture_pos)                \
    X(SweepEnv[2], sweep_main_env)
#define SPU_SNAPSHOT_STATE(X)                  \
    X(u16[256], regs)                          \
    X(SpuVoice[kVoices], voices)               \
    X(SweepEnv[kVoices][2], sweep_voice_env)   \
    SPU_SNAPSHOT_GLOBALS(X)

struct Image {
    SPU_SNAPSHOT_STATE(PSX_STATE_MEMBER)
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
    io(s);
}

// The registers, each voice with its two volume sweeps, then the globals.
template <typename Io>
void block_fields(const Io& io, Image& rec) {
    io(rec.regs);
    for (int v = 0; v < kVoices; ++v) voice_fields(io, rec.voices[v], rec.sweep_voice_env[v]);
    SPU_SNAPSHOT_GLOBALS(PSX_STATE_WALK)
}

#define SPU_CAPTURE(type, name) psx::state_copy(rec.name, g.name);
#define SPU_APPLY(type, name) psx::state_copy(g.name, rec.name);
void capture(Image& rec) { SPU_SNAPSHOT_STATE(SPU_CAPTURE) }
void apply(const Image& rec) { SPU_SNAPSHOT_STATE(SPU_APPLY) }
#undef SPU_CAPTURE
#undef SPU_APPLY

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
        {"main_sweep[0].counter", m.sweep_main_env[0].counter, 0, kMaxCounter},
        {"main_sweep[1].counter", m.sweep_main_env[1].counter, 0, kMaxCounter},
    };
    check.fields(rows);
    check.require("rev_cur", m.rev_cur, (m.rev_cur & 1) == 0, "an even address");
    check.require("capture_pos", m.capture_pos, (m.capture_pos & 1) == 0, "an even offset");
}

bool valid(SnapCheck& check, const Image& m) {
    for (int v = 0; v < kVoices; ++v) check_voice(check, v, m.voices[v], m.sweep_voice_env[v]);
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
