// Helpers of the SPU tests: a fresh SPU, register writes by name, ADPCM
// blocks placed in sound RAM, and rendering into a vector.
#pragma once

#include <initializer_list>
#include <vector>

#include "runtime/audio/spu.h"
#include "runtime/audio/spu_events.h"
#include "runtime/audio/spu_internal_cpp.h"
#include "runtime/audio/spu_mix_cpp.h"
#include "runtime/core/interrupts.h"

namespace spu_test {

constexpr u32 kCtrl = 0x1F801DAAu;
constexpr u32 kStatus = 0x1F801DAEu;
constexpr u32 kMainL = 0x1F801D80u, kMainR = 0x1F801D82u;
constexpr u32 kKeyOn = 0x1F801D88u, kKeyOnHi = 0x1F801D8Au;
constexpr u32 kKeyOff = 0x1F801D8Cu, kKeyOffHi = 0x1F801D8Eu;
constexpr u32 kNoiseOn = 0x1F801D94u;
constexpr u32 kReverbOn = 0x1F801D98u;
constexpr u32 kEndx = 0x1F801D9Cu, kEndxHi = 0x1F801D9Eu;
constexpr u32 kReverbBase = 0x1F801DA2u;
constexpr u32 kIrqAddr = 0x1F801DA4u;
constexpr u32 kTransferAddr = 0x1F801DA6u;
constexpr u32 kFifo = 0x1F801DA8u;
constexpr u32 kCdVolL = 0x1F801DB0u, kCdVolR = 0x1F801DB2u;
constexpr u32 kCurMainL = 0x1F801DB8u;

constexpr u16 kEnable = 0x8000;
constexpr u16 kReverbMaster = 0x0080;
constexpr u16 kIrqEnable = 0x0040;

inline u32 voice_addr(int v, u32 reg) { return 0x1F801C00u + 16u * (u32)v + reg; }
constexpr u32 kVolL = 0x0, kVolR = 0x2, kPitch = 0x4, kStart = 0x6;
constexpr u32 kAdsrLo = 0x8, kAdsrHi = 0xA, kEnvLevel = 0xC, kRepeat = 0xE;

inline void w(u32 address, u32 value) { spu_write(address, value); }

// A fresh SPU and interrupt controller.
inline void reset() {
    spu_init();
    spu_event_arm(1);  // as the debug server's start does
    interrupts_controller_reset();
    spu::set_mix_mode(spu::MixMode::Auto);
    spu::mix_stats_reset();
}

// One 16-byte ADPCM block: header (filter << 4 | shift), flags, and the 28
// nibbles (the first of each pair in the low half of its byte).
inline void put_block(u32 address, u8 header, u8 flags, std::initializer_list<u8> nibbles) {
    u8* ram = spu_get_ram_ptr();
    ram[address] = header;
    ram[address + 1] = flags;
    int i = 0;
    for (u8 n : nibbles) {
        if (i >= 28) break;
        u8& b = ram[address + 2 + i / 2];
        b = (i & 1) ? (u8)((b & 0x0F) | (n << 4)) : (u8)((b & 0xF0) | (n & 0xF));
        ++i;
    }
}
// A block of 28 equal nibbles.
inline void put_flat_block(u32 address, u8 header, u8 flags, u8 nibble) {
    u8* ram = spu_get_ram_ptr();
    ram[address] = header;
    ram[address + 1] = flags;
    for (int i = 2; i < 16; ++i) ram[address + i] = (u8)(nibble | (nibble << 4));
}

// Keys voice v on at byte address start with pitch and fixed volumes, the
// SPU enabled and main volume 0x3FFF (x2 = 0x7FFE) on both sides.
inline void play(int v, u32 start, u16 pitch, u16 vol = 0x3FFF, u16 adsr_lo = 0x000F,
                 u16 adsr_hi = 0x1FC0) {
    w(kCtrl, spu_ctrl_read() | kEnable);
    w(kMainL, 0x3FFF);
    w(kMainR, 0x3FFF);
    w(voice_addr(v, kVolL), vol);
    w(voice_addr(v, kVolR), vol);
    w(voice_addr(v, kPitch), pitch);
    w(voice_addr(v, kStart), start / 8);
    w(voice_addr(v, kAdsrLo), adsr_lo);
    w(voice_addr(v, kAdsrHi), adsr_hi);
    if (v < 16) w(kKeyOn, 1u << v);
    else w(kKeyOnHi, 1u << (v - 16));
}

// Holds the voice's envelope at full level from now on (sustain at rate
// 0x7F never moves), so that a test sees the raw interpolated samples.
inline void hold_full_level(int v) {
    w(voice_addr(v, kAdsrHi), 0x1FC0);
    spu::g.voices[v].env = 0x7FFF;
    spu::g.voices[v].env_phase = spu::kSustain;
}

inline std::vector<i16> render(int frames) {
    std::vector<i16> out((size_t)frames * 2, 0x5555);
    spu_render(out.data(), frames);
    return out;
}

inline u16 ram16(u32 a) {
    const u8* ram = spu_get_ram_ptr();
    return (u16)(ram[a] | (ram[a + 1] << 8));
}

inline bool irq9_raised() { return (i_stat >> PSX_IRQ_SPU) & 1u; }

}  // namespace spu_test
