// The SPU's state and the helpers its source files share: registers, sound
// RAM, voices, envelopes, the mixer's global state and the sound-RAM
// interrupt check.
#pragma once

#include <cstring>

#include "runtime/audio/spu.h"

// The console's gaussian interpolation weights (spu_gauss_table.cpp).
extern "C" const i16 spu_gauss_table[512];

namespace spu {

// The four weights of each fraction i in the order they meet the samples,
// oldest first: entries 255 - i, 511 - i, 256 + i and i.
struct alignas(8) GaussQuads {
    i16 w[256][4];
};
extern const GaussQuads& gauss_quads;

constexpr int kVoices = SPU_VOICES;
constexpr u32 kRamBytes = SPU_RAM_BYTES;
constexpr u32 kRamMask = kRamBytes - 1;
constexpr int kBlockSamples = 28;
constexpr int kMaxCallFrames = 2048;  // telemetry and shadow taps cover this much of a call

// Register indexes (register k sits at 0x1F801C00 + 2k).
constexpr u32 kFileBase = 0x1F801C00u;
constexpr u32 kFileEnd = 0x1F801DFFu;
constexpr u32 kVoiceVolBase = 0x1F801E00u;   // current voice volumes, read only
constexpr u32 kVoiceVolEnd = 0x1F801E5Fu;
constexpr int reg_index(u32 address) { return (int)((address - kFileBase) >> 1); }
constexpr int kVoiceRegs = 8;                // 16 bytes per voice
constexpr int kVoiceVolL = 0, kVoiceVolR = 1, kVoicePitch = 2, kVoiceStart = 3;
constexpr int kVoiceAdsrLo = 4, kVoiceAdsrHi = 5, kVoiceEnv = 6, kVoiceRepeat = 7;
constexpr int kMainVolL = reg_index(0x1F801D80u), kMainVolR = reg_index(0x1F801D82u);
constexpr int kRevVolL = reg_index(0x1F801D84u), kRevVolR = reg_index(0x1F801D86u);
constexpr int kKeyOnLo = reg_index(0x1F801D88u), kKeyOnHi = reg_index(0x1F801D8Au);
constexpr int kKeyOffLo = reg_index(0x1F801D8Cu), kKeyOffHi = reg_index(0x1F801D8Eu);
constexpr int kPitchModLo = reg_index(0x1F801D90u), kPitchModHi = reg_index(0x1F801D92u);
constexpr int kNoiseLo = reg_index(0x1F801D94u), kNoiseHi = reg_index(0x1F801D96u);
constexpr int kReverbOnLo = reg_index(0x1F801D98u), kReverbOnHi = reg_index(0x1F801D9Au);
constexpr int kEndxLo = reg_index(0x1F801D9Cu), kEndxHi = reg_index(0x1F801D9Eu);
constexpr int kReverbBase = reg_index(0x1F801DA2u);
constexpr int kIrqAddr = reg_index(0x1F801DA4u);
constexpr int kTransferAddr = reg_index(0x1F801DA6u);
constexpr int kTransferFifo = reg_index(0x1F801DA8u);
constexpr int kCtrl = reg_index(0x1F801DAAu);
constexpr int kStatus = reg_index(0x1F801DAEu);
constexpr int kCdVolL = reg_index(0x1F801DB0u), kCdVolR = reg_index(0x1F801DB2u);
constexpr int kCurMainVolL = reg_index(0x1F801DB8u), kCurMainVolR = reg_index(0x1F801DBAu);
constexpr int kVoiceRegEnd = reg_index(0x1F801D80u);  // voice registers lie below

// Control register bits.
constexpr u16 kCtrlEnable = 0x8000;
constexpr u16 kCtrlReverb = 0x0080;
constexpr u16 kCtrlIrq = 0x0040;
constexpr u16 kCtrlCdReverb = 0x0004;
constexpr u16 kCtrlCd = 0x0001;

// Volume register in sweep mode.
constexpr u16 kSweepMode = 0x8000;
constexpr u16 kSweepExp = 0x4000;
constexpr u16 kSweepDecrease = 0x2000;
constexpr u16 kSweepPhase = 0x1000;

// ADPCM block flags.
constexpr u8 kFlagLoopEnd = 0x01;
constexpr u8 kFlagRepeat = 0x02;
constexpr u8 kFlagLoopStart = 0x04;

enum EnvPhase : u8 { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3 };

// The console clamps the sample rate at 0x4000: four source samples a frame.
constexpr u32 kMaxPitch = 0x4000;

struct SweepEnv {
    i16 level;    // current volume; negated while the sweep's phase bit is set
    i32 counter;  // rate accumulator, 0..0x7FFF between steps
};

struct SpuVoice {
    i32 active;
    u32 cur_addr;      // next ADPCM block
    u32 repeat_addr;   // loop block
    // The last three samples of the previous block (oldest first), then the
    // current block's 28: the interpolation reads across the boundary.
    i16 window[3 + kBlockSamples];
    i32 sample_idx;    // 0..28; 28 asks for a new block
    u32 phase;         // 0x1000 is one sample
    i16 adpcm_s1, adpcm_s2;
    u8 flags;          // flags of the last decoded block
    u16 env;           // 0..0x7FFF
    i32 env_counter;
    u8 env_phase;

    i16* history() { return window; }
    i16* samples() { return window + 3; }
    const i16* samples() const { return window + 3; }
};

struct State {
    u8 ram[kRamBytes];
    u16 regs[256];
    SpuVoice voices[kVoices];
    SweepEnv sweep_voice_env[kVoices][2];
    SweepEnv sweep_main_env[2];
    u32 transfer_addr;
    u32 key_on_count;
    u32 endx_latch;
    u32 kon_latch, koff_latch;
    u8 irq_flag;
    u32 capture_pos;
    u16 noise_lfsr;
    i32 noise_timer;
    u32 rev_cur;
    u8 rev_phase;
    i32 rev_in_hold_l, rev_in_hold_r;
    i32 rev_out_l, rev_out_r;
    u64 render_frames, nonzero_frames;
    i32 last_peak, peak;
};

extern State g;

inline i32 clamp16(i32 v) { return v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v; }
inline i32 clamp_level(i32 v) { return v < 0 ? 0 : v > 0x7FFF ? 0x7FFF : v; }

inline u16 voice_reg(int v, int r) { return g.regs[v * kVoiceRegs + r]; }
inline u32 reg_pair(int lo) { return (u32)g.regs[lo] | ((u32)g.regs[lo + 1] << 16); }

inline u16 ram_read16(u32 a) { return (u16)(g.ram[a] | (g.ram[a + 1] << 8)); }
inline void ram_write16(u32 a, u16 v) {
    g.ram[a] = (u8)v;
    g.ram[a + 1] = (u8)(v >> 8);
}

// A volume as it applies now: the sweep level in sweep mode, else the
// register doubled.
inline i16 current_volume(u16 reg, const SweepEnv& s) {
    return (reg & kSweepMode) ? s.level : (i16)(u16)(reg << 1);
}

// Sound-RAM interrupt: raises interrupt 9 once when an access of n bytes at
// address touches the 8-byte unit of the IRQ address register.
void irq_check_slow(u32 address, u32 n);
inline void irq_check(u32 address, u32 n) {
    if (g.regs[kCtrl] & kCtrlIrq) irq_check_slow(address, n);
}
// True while a sound-RAM access could still raise the interrupt.
inline bool irq_armed() { return (g.regs[kCtrl] & kCtrlIrq) && !g.irq_flag; }

// Reverb (spu_reverb.cpp): one step of the network at 22,050 Hz.
void reverb_step(i32 in_l, i32 in_r, bool enable);

// Register side effects used by the snapshot reader's tests and start-up.
void regs_reset();

}  // namespace spu
