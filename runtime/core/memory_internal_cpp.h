// Internals shared by the bus's source files.
#pragma once

#include "runtime/core/psx_types.h"

u32 mmio_read32(u32 p);
u16 mmio_read16(u32 p);
u8 mmio_read8(u32 p);
void mmio_write32(u32 p, u32 value);
void mmio_write16(u32 p, u16 value);
void mmio_write8(u32 p, u8 value);

// Environment switches of the bus, read once (-1 = unread).
bool memory_mmio_wait_on();
i32 memory_poll_proof_cycles();
// Sets every read-once switch of the guest machine core back to unread.
void memory_switches_reset();
// Both mod arenas back to empty (nothing allocated).
void memory_mod_arenas_reset();

// Read-once switches of the other core files, back to unread.
void icache_switch_reset();
void code_guard_switch_reset();
void irq_clocks_switch_reset();
void dma_switch_reset();
