// Idle CD-ROM controller: no drive model, no disc. The registers answer as an
// idle controller does (empty parameter FIFO, no response, no data, no
// interrupt), commands get no response, and nothing is ever scheduled.
#include "runtime/cdrom/cdrom.h"

#include <cstring>

namespace {
// Status register bits of an idle controller: parameter FIFO empty (bit 3)
// and not full (bit 4).
constexpr u8 kStatusIdle = 0x18;
// Interrupt flag register: bits 5-7 always read as 1.
constexpr u8 kIrqFlagHighBits = 0xE0;
// Sector size by mode byte 0 (bit 5 clear): 2,048 bytes.
constexpr u32 kDefaultSectorWords = 2048 / 4;

u8 s_index_reg = 0;
u8 s_irq_enable = 0;
}  // namespace

extern "C" {

u8 cdrom_read(u32 address) {
    switch (address & 3u) {
    case 0:
        return (u8)(kStatusIdle | s_index_reg);
    case 3:
        return (s_index_reg & 1u) ? kIrqFlagHighBits : s_irq_enable;
    default:  // response FIFO and data FIFO are empty
        return 0;
    }
}

void cdrom_write(u32 address, u32 value) {
    u8 v = (u8)value;
    switch (address & 3u) {
    case 0:
        s_index_reg = v & 3u;
        break;
    case 2:
        if (s_index_reg == 1) s_irq_enable = v & 0x1Fu;
        break;
    default:  // commands, requests and acknowledges have nothing to act on
        break;
    }
}

void cdrom_advance(u32 cycles) { (void)cycles; }

u32 cdrom_cycles_to_irq(u32 mask) {
    (void)mask;
    return 0xFFFFFFFFu;
}

int cdrom_dma_ready(void) { return 0; }

u32 cdrom_dma_read(void) { return 0; }

u32 cdrom_dma_sector_word_count(void) { return kDefaultSectorWords; }

i32 cdrom_get_setloc_lba(void) { return -1; }

void cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->index_reg = s_index_reg;
    out->irq_enable = s_irq_enable;
    out->last_sector_lba = -1;
}

void cdrom_notify_game_started(void) {}

}  // extern "C"
