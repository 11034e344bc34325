// Silent SPU: a register file that reads back what was written, a status
// register that mirrors the control register as the hardware does, and no
// voices, sound RAM or interrupts. Read-only level and end-flag registers read
// 0 because nothing ever plays.
#include "runtime/audio/spu.h"

namespace {
constexpr u32 kFileBase = 0x1F801C00u;
constexpr u32 kFileEnd = 0x1F801DFFu;   // last byte of the register file
constexpr u32 kEndxLo = 0x1F801D9Cu;
constexpr u32 kEndxHi = 0x1F801D9Eu;
constexpr u32 kCurMainVolL = 0x1F801DB8u;
constexpr u32 kCurMainVolR = 0x1F801DBAu;
constexpr u32 kVoiceEnd = 0x1F801D80u;  // voice registers lie below this
constexpr u32 kVoiceAdsrLevel = 0xCu;   // offset within each 16-byte voice block

u16 s_regs[256];

u16 reg(u32 address) { return s_regs[((address - kFileBase) >> 1) & 0xFFu]; }

u16 status_from_ctrl(u16 ctrl) {
    // Bits 0-5 mirror the control register and bit 7 mirrors its bit 5.
    return (u16)((ctrl & 0x3Fu) | ((ctrl & 0x20u) << 2));
}
}  // namespace

extern "C" {

u16 spu_read(u32 address) {
    if (address < kFileBase || address > kFileEnd) return 0;
    address &= ~1u;
    if (address == SPU_REG_STATUS) return status_from_ctrl(reg(SPU_REG_CTRL));
    if (address == kEndxLo || address == kEndxHi) return 0;
    if (address == kCurMainVolL || address == kCurMainVolR) return 0;
    if (address < kVoiceEnd && (address & 0xFu) == kVoiceAdsrLevel) return 0;
    return reg(address);
}

void spu_write(u32 address, u32 value) {
    if (address < kFileBase || address > kFileEnd) return;
    s_regs[((address - kFileBase) >> 1) & 0xFFu] = (u16)value;
}

u16 spu_ctrl_read(void) { return reg(SPU_REG_CTRL); }

void spu_dma_write(u32 word) { (void)word; }

u32 spu_dma_read(void) { return 0; }

void spu_init(void) {}

}  // extern "C"
