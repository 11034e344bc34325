// SPU register file, sound RAM and transfers: register reads and writes with
// their side effects (key on, key off, transfer address and FIFO, interrupt
// acknowledge), DMA channel 4, the sound-RAM interrupt and the reset.
#include <cstring>

#include "runtime/audio/audio_trace.h"
#include "runtime/audio/cd_audio.h"
#include "runtime/audio/spu_events.h"
#include "runtime/audio/spu_internal_cpp.h"
#include "runtime/audio/spu_shadow.h"
#include "runtime/audio/spu_voice_cpp.h"
#include "runtime/core/interrupts.h"

namespace spu {

// Register access, transfers, voices and reverb share this one state; regs_reset zeroes it
// bytewise, so zero bytes must be a valid value for its members.
State g;

// Pitch, envelope and volume settings are read from the registers when the event is recorded, so a
// held-back event is right only while those registers stay unchanged.
void record_voice_event(u8 kind, int v, u32 address) {
    spu_event_record(kind, (u8)v, voice_reg(v, kVoicePitch), address,
                     reg_pair(v * kVoiceRegs + kVoiceAdsrLo), reg_pair(v * kVoiceRegs + kVoiceVolL));
}

namespace {

u32 voice_bit(int v) { return 1u << v; }

// The flag stays set until a control write with interrupt enable off, and callers test it first,
// so one pending interrupt is not raised again.
void raise_irq(u32 address) {
    g.irq_flag = 1;
    psx_irq_raise(PSX_IRQ_SPU, (i32)address);
    spu_event_record(SPU_EV_IRQ, 0xFF, 0, address, 0, 0);
}

// Wiping the record restarts even a voice that is playing, so both addresses must be set after it.
// Clearing bit 0 of the register rounds down to a 16-byte block: 0x0203 gives 0x0202 * 8 = 0x1010.
void key_on(int v) {
    SpuVoice& s = g.voices[v];
    std::memset(&s, 0, sizeof s);
    s.active = 1;
    s.cur_addr = (u32)(voice_reg(v, kVoiceStart) & 0xFFFE) * 8;
    s.repeat_addr = (u32)(voice_reg(v, kVoiceRepeat) & 0xFFFE) * 8;
    s.sample_idx = kBlockSamples;  // decode the first block on the first sample
    s.env_phase = kAttack;
    ++g.key_on_count;
    g.endx_latch &= ~voice_bit(v);
    record_voice_event(SPU_EV_KEYON, v, s.cur_addr);
}

// The voice stays active and keeps its envelope level, so it fades from there in the release
// phase. An idle voice is left alone and records no event.
void key_off(int v) {
    SpuVoice& s = g.voices[v];
    if (!s.active) return;
    record_voice_event(SPU_EV_KEYOFF, v, s.cur_addr);
    s.env_phase = kRelease;
    s.env_counter = 0;
}

// Voices of one half of a key register pair, in ascending order.
template <typename Fn>
void for_each_voice_in(u16 bits, int first, Fn fn) {
    // The high register covers only the voices from 16 up; its remaining bits are ignored.
    const int count = first == 0 ? 16 : kVoices - 16;
    for (int i = 0; i < count; ++i)
        if (bits & (1u << i)) fn(first + i);
}

void reset_sweep(SweepEnv& s, u16 value) {
    // A fixed volume is stored at half scale, so 0x3FFF becomes level 0x7FFE. In sweep mode the
    // level is kept, and the sweep carries on from it.
    if (!(value & kSweepMode)) s.level = (i16)(u16)(value << 1);
    s.counter = 0;
}

void write_voice_reg(int index, u16 value) {
    const int v = index / kVoiceRegs;
    switch (index % kVoiceRegs) {
    case kVoiceVolL: reset_sweep(g.sweep_voice_env[v][0], value); break;
    case kVoiceVolR: reset_sweep(g.sweep_voice_env[v][1], value); break;
    // Takes effect at once on a playing voice, rounded down to a 16-byte block: 0x0203 * 8 =
    // 0x1018 becomes 0x1010.
    case kVoiceRepeat: g.voices[v].repeat_addr = ((u32)value * 8) & 0x7FFF0u; break;
    default: break;
    }
}

// The interrupt check uses the address before it advances. After the last halfword of sound RAM
// the address wraps to 0.
void fifo_write(u16 value) {
    const u32 a = g.transfer_addr & kRamMask;
    irq_check(a, 2);
    if (a + 1 <= kRamMask) ram_write16(a, value);
    g.transfer_addr = (a + 2) & kRamMask;
}

void write_global_reg(int index, u16 value) {
    switch (index) {
    case kMainVolL: reset_sweep(g.sweep_main_env[0], value); break;
    case kMainVolR: reset_sweep(g.sweep_main_env[1], value); break;
    case kKeyOnLo:
        g.kon_latch = (g.kon_latch & 0xFFFF0000u) | value;
        for_each_voice_in(value, 0, key_on);
        break;
    case kKeyOnHi:
        g.kon_latch = (g.kon_latch & 0xFFFFu) | ((u32)value << 16);
        for_each_voice_in(value, 16, key_on);
        break;
    case kKeyOffLo:
        g.koff_latch = (g.koff_latch & 0xFFFF0000u) | value;
        for_each_voice_in(value, 0, key_off);
        break;
    case kKeyOffHi:
        g.koff_latch = (g.koff_latch & 0xFFFFu) | ((u32)value << 16);
        for_each_voice_in(value, 16, key_off);
        break;
    // Moving the work area also restarts the reverb walk at its new start.
    case kReverbBase: g.rev_cur = (u32)value * 8; break;
    // spu_write has already stored the new address, so placing it on the current transfer address
    // can raise the interrupt immediately.
    case kIrqAddr: irq_check(g.transfer_addr, 2); break;
    case kTransferAddr:
        g.transfer_addr = (u32)value * 8;
        if ((g.regs[kCtrl] & kCtrlIrq) && value == g.regs[kIrqAddr] && !g.irq_flag)
            raise_irq((u32)value * 8);
        break;
    case kTransferFifo: fifo_write(value); break;
    case kCtrl:
        if (!(value & kCtrlIrq)) g.irq_flag = 0;  // acknowledge
        else irq_check(g.transfer_addr, 2);
        break;
    default: break;
    }
}

// Bit 6 is the pending interrupt. Bit 11 is bit 9 of the capture position, so it is clear for
// positions 0 to 0x1FF and set for 0x200 to 0x3FF.
u16 status_value() {
    const u16 ctrl = g.regs[kCtrl];
    return (u16)((ctrl & 0x3Fu) | ((ctrl & 0x20u) << 2) | (g.irq_flag ? 0x40u : 0u) |
                 ((g.capture_pos & 0x200u) << 2));
}

u16 read_voice_reg(int index) {
    const int v = index / kVoiceRegs;
    const u16 stored = g.regs[index];
    switch (index % kVoiceRegs) {
    case kVoiceVolL:
        // While sweeping, a read gives the running level instead of the written settings.
        return (stored & kSweepMode) ? (u16)g.sweep_voice_env[v][0].level : stored;
    case kVoiceVolR:
        return (stored & kSweepMode) ? (u16)g.sweep_voice_env[v][1].level : stored;
    case kVoiceEnv: return g.voices[v].env;
    default: return stored;
    }
}

u16 read_file(int index) {
    if (index < kVoiceRegEnd) return read_voice_reg(index);
    switch (index) {
    case kCurMainVolL: return (u16)current_volume(g.regs[kMainVolL], g.sweep_main_env[0]);
    case kCurMainVolR: return (u16)current_volume(g.regs[kMainVolR], g.sweep_main_env[1]);
    case kStatus: return status_value();
    case kMainVolL:
    case kMainVolR: {
        const u16 stored = g.regs[index];
        // The subtraction picks the sweep's side, 0 or 1, and relies on the two main volume
        // registers being adjacent.
        return (stored & kSweepMode) ? (u16)g.sweep_main_env[index - kMainVolL].level : stored;
    }
    case kEndxLo: return (u16)g.endx_latch;
    case kEndxHi: return (u16)(g.endx_latch >> 16);
    default: return g.regs[index];
    }
}

}  // namespace

// Compares in 8-byte units, since the address register counts in those. Four bytes at 0x1006 touch
// units 0x200 and 0x201, and either can match. A span running past the end of RAM wraps to unit 0
// through the u16 cast.
void irq_check_slow(u32 address, u32 n) {
    const u32 a = address & kRamMask;
    const u16 target = g.regs[kIrqAddr];
    for (u32 u = a / 8; u <= (a + n - 1) / 8; ++u) {
        if ((u16)u != target) continue;
        if (!g.irq_flag) raise_irq((u * 8) & kRamMask);
        return;
    }
}

void regs_reset() {
    std::memset(&g, 0, sizeof g);
}

}  // namespace spu

using namespace spu;

extern "C" {

void spu_init(void) {
    regs_reset();
    spu_event_reset();
    spu_cd_audio_reset();
    spu_shadow_reset();
}

u16 spu_read(u32 address) {
    address &= ~1u;
    if (address >= kFileBase && address <= kFileEnd) return read_file(reg_index(address));
    if (address >= kVoiceVolBase && address <= kVoiceVolEnd) {
        // Each voice has four bytes here, left then right: offset 6 is voice 1, right side.
        const int v = (int)((address - kVoiceVolBase) >> 2);
        const int side = (int)((address >> 1) & 1);
        return (u16)current_volume(voice_reg(v, kVoiceVolL + side), g.sweep_voice_env[v][side]);
    }
    return 0;
}

void spu_write(u32 address, u32 value) {
    if (address < kFileBase || address > kFileEnd) return;
    const u16 v = (u16)value;
    const int index = reg_index(address);
    audio_trace_event(AUDIO_EV_REG, address & ~1u, v);
    // Must come before the side effects, because key on, event recording and the interrupt checks
    // read their settings back from the register file.
    g.regs[index] = v;
    if (index < kVoiceRegEnd) write_voice_reg(index, v);
    else write_global_reg(index, v);
}

u16 spu_ctrl_read(void) { return g.regs[kCtrl]; }

// The low halfword goes to the lower address. A word that would cross the end of RAM is not
// stored, yet the address still advances: 0x7FFFE becomes 2.
void spu_dma_write(u32 word) {
    const u32 a = g.transfer_addr & kRamMask;
    irq_check(a, 4);
    if (a + 3 <= kRamMask) {
        ram_write16(a, (u16)word);
        ram_write16(a + 2, (u16)(word >> 16));
    }
    g.transfer_addr = (a + 4) & kRamMask;
}

// Uses and advances the same address as the writes, and returns 0 for a word crossing the end of
// RAM.
u32 spu_dma_read(void) {
    const u32 a = g.transfer_addr & kRamMask;
    irq_check(a, 4);
    u32 word = 0;
    if (a + 3 <= kRamMask) word = (u32)ram_read16(a) | ((u32)ram_read16(a + 2) << 16);
    g.transfer_addr = (a + 4) & kRamMask;
    return word;
}

// Each transfer finishes inside its own call, so there is never anything to wait for.
int spu_dma_ready(void) { return 1; }

// Access through this pointer neither moves the transfer address nor checks for the sound-RAM
// interrupt.
u8* spu_get_ram(void) { return g.ram; }
u8* spu_get_ram_ptr(void) { return g.ram; }
u32 spu_get_ram_bytes(void) { return kRamBytes; }

}  // extern "C"
