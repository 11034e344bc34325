/* The guest memory bus: RAM and its mirrors, the scratchpad, the BIOS ROM,
 * the mod arenas, the memory-control registers and the I/O decode to the
 * devices. Generated code reaches it through the CPU record's memory slots
 * (psx_read_word .. psx_write_byte) and through the timed loads. */
#ifndef PSX_MEMORY_H
#define PSX_MEMORY_H

#include <string.h>

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/run_state.h"

PSX_EXTERN_C_BEGIN

#define PSX_RAM_SIZE        0x200000u   /* 2 MiB */
#define PSX_SCRATCHPAD_SIZE 0x400u      /* 1 KiB */
#define PSX_BIOS_ROM_SIZE   0x80000u    /* 512 KiB */
#define PSX_MOD_ARENA_SIZE  0x100000u   /* 1 MiB each */
/* Every guest array carries this many spare bytes after its end, so that a
 * misaligned word access at its last bytes stays inside the array. */
#define PSX_MEM_PAD         8u

#define PSX_CACHE_CTRL_ADDR 0xFFFE0130u
#define PSX_MOD_ARENA_BASE  0x9F000000u
#define PSX_MOD_GPU_DMA_BASE 0x80F00000u

/* Hooked entry points (the CPU record's memory slots). */
u32 psx_read_word(u32 addr);
u16 psx_read_half(u32 addr);
u8 psx_read_byte(u32 addr);
void psx_write_word(u32 addr, u32 value);
void psx_write_half(u32 addr, u16 value);
void psx_write_byte(u32 addr, u8 value);

/* Set by the overlay dispatch while a native overlay function runs; the
 * hooked stores call it first, so the overlay's pending cycles are charged
 * before the store. */
extern void (*g_overlay_flush_pending_cycles)(void);

/* The decode alone. */
u32 psx_read_word_raw(u32 addr);
u16 psx_read_half_raw(u32 addr);
void psx_write_word_raw(u32 addr, u32 value);
void psx_write_half_raw(u32 addr, u16 value);
void psx_write_byte_raw(u32 addr, u8 value);

u32 psx_guest_read_word(u32 addr);
u16 psx_guest_read_half(u32 addr);
u8 psx_guest_read_byte(u32 addr);

/* Adapters with the CPU record's slot signatures. */
u32 psx_slot_read_word(u32 addr);
void psx_slot_write_word(u32 addr, u32 value);
u32 psx_slot_read_half(u32 addr);
void psx_slot_write_half(u32 addr, u32 value);
u32 psx_slot_read_byte(u32 addr);
void psx_slot_write_byte(u32 addr, u32 value);
/* Fills the six memory slots of a CPU record with the bus entry points. */
void memory_bind_cpu_slots(CPUState *cpu);

u8 *memory_get_ram_ptr(void);
u8 *memory_get_scratchpad_ptr(void);
const u8 *memory_get_bios_rom_ptr(void);

/* Resets the machine memory and loads the BIOS ROM image. A missing or
 * short image stops the program through psx_fatal_halt. */
void memory_init(const char *bios_path);
u32 memory_get_bios_checksum(void);
void memory_clear_low_boot_scratch(void);

void memory_set_sr_ptr(u32 *sr);
u32 memory_get_sr(void);

/* I_MASK write trace for the debug server. */
typedef struct ImaskTraceEntry {
    u32 old_mask;
    u32 new_mask;
    u32 func;      /* g_debug_current_func_addr */
    u32 pc;        /* g_debug_last_store_pc */
    u8 width;      /* 32, 16 or 8 */
    u8 bit7_set;
    u8 bit7_clear;
    u8 in_exception;
} ImaskTraceEntry;
#define PSX_IMASK_TRACE_SIZE 4096u
const ImaskTraceEntry *memory_get_imask_trace(u32 *out_idx, u32 *out_count);
u32 memory_get_imask_bit7_set_count(void);
u32 memory_get_imask_bit7_clear_count(void);

/* Mod arenas: bump allocators; 0 = failure. */
u32 psx_mod_memory_alloc(u32 len, u32 align);
u32 psx_mod_gpu_dma_memory_alloc(u32 len, u32 align);
u32 psx_mod_gpu_dma_resolve_address(u32 addr);
/* The bytes of a block of the mod arena that psx_mod_memory_alloc handed out
 * (guest address and length); null when the range is not allocated. */
u8 *psx_mod_memory_ptr(u32 addr, u32 len);

/* Timed loads (the fast RAM paths are inline in psx_cycles.h). */
i32 psx_load_delay_enabled(void);
u32 psx_cyc_load_word_slow(CPUState *cpu, u32 addr, u32 rt, u32 src_mask);
u16 psx_cyc_load_half_slow(CPUState *cpu, u32 addr, u32 rt, u32 src_mask);
u8 psx_cyc_load_byte(CPUState *cpu, u32 addr, u32 rt, u32 src_mask);
void psx_cyc_load_word_timing_only(CPUState *cpu, u32 addr, u32 rt, u32 src_mask);
u32 psx_cyc_lwc2_read(CPUState *cpu, u32 addr);
void psx_cyc_readmem(CPUState *cpu, u32 phys, u32 size, u32 base, u32 rt);

/* Memory-control and cache-control registers (plain storage). */
extern u32 mem_ctrl[16];
extern u32 ram_size_reg;
extern u32 cache_ctrl;

/* Counters. */
extern u64 g_guest_store_count;
extern u64 g_kseg2_ignored_reads;
extern u64 g_kseg2_ignored_writes;
extern u64 g_io_openbus_reads;
extern u64 g_io_openbus_writes;
extern u64 g_mmio_access_count;
extern u64 g_shadow_mmio_hits;
extern i32 g_shadow_mmio_watch;

/* Watched RAM word 0x79D44: the last 32 stores. */
#define PSX_D44_RAM_OFFSET 0x79D44u
#define PSX_D44_RING_SIZE 32u
typedef struct D44RingEntry {
    u64 seq;
    u32 new_value;
    u32 old_value;
    u32 store_pc;
    i32 dma_depth;
    i32 dma_ch;
    u32 dma_madr;
    u32 dma_bcr;
    u32 frame;
} D44RingEntry;
extern D44RingEntry g_d44_ring[PSX_D44_RING_SIZE];
extern u64 g_d44_seq;

/* ---- the store fast path of generated code ---- */

/* One byte per 4 KiB RAM page: a store to a page whose byte is not zero
 * takes the bus's full path. The code guard keeps PSX_STORE_PAGE_GUARD set
 * while a store there has a note for it to take (kernel area, text pages not
 * yet seen modified, pages with interpreter records, overlay-watched pages);
 * the bus sets PSX_STORE_PAGE_WATCH on the watched word's page. */
#define PSX_STORE_PAGES 512u
#define PSX_STORE_PAGE_GUARD 1u
#define PSX_STORE_PAGE_WATCH 2u
extern u8 g_psx_store_page_slow[PSX_STORE_PAGES];
/* The status register the bus reads for cache isolation (memory_set_sr_ptr). */
extern u32 *g_psx_sr_ptr;
/* The BIOS store PC of the memory-card callback guard (its stores always
 * take the full path). */
#define PSX_BUS_CARD_EVCB_STORE_PC 0xBFC117E4u
extern u8 *g_psx_ram;

/* A store that the full path would make as a plain RAM write with nothing to
 * note: the CPU record's slot is the bus's own, RAM through KUSEG/KSEG0/KSEG1,
 * no recorder, replay, store watch or overlay cycle flush armed, the page has
 * nothing to note, the cache is not isolated, and the store is not at the
 * card guard's PC. */
static inline int psx_store_direct_ok_(u32 addr, u32 pc) {
    const u32 *sr = g_psx_sr_ptr;
    return ((u32)g_ls_mode | (u32)g_ds_recording | (g_psx_diag_watch & PSX_DIAG_WATCH_STORES) |
            g_psx_store_page_slow[(addr >> 12) & 0x1FFu] | (addr & 0x1F800000u)) == 0 &&
           addr < 0xC0000000u && g_overlay_flush_pending_cycles == NULL &&
           !(sr && (*sr & 0x10000u)) && pc != PSX_BUS_CARD_EVCB_STORE_PC;
}

/* Whether a guest store goes straight to RAM: the CPU record's slot is the
 * plain one and psx_store_direct_ok_ lets the address through. */
#define PSX_STORE_FAST_OK_(cpu, slot, addr, pc) \
    ((cpu)->slot == psx_slot_##slot && psx_store_direct_ok_((addr), (pc)))
static inline int psx_store_word_fast_ok(const CPUState *cpu, u32 addr, u32 pc) {
    return PSX_STORE_FAST_OK_(cpu, write_word, addr, pc);
}
static inline int psx_store_half_fast_ok(const CPUState *cpu, u32 addr, u32 pc) {
    return PSX_STORE_FAST_OK_(cpu, write_half, addr, pc);
}
static inline int psx_store_byte_fast_ok(const CPUState *cpu, u32 addr, u32 pc) {
    return PSX_STORE_FAST_OK_(cpu, write_byte, addr, pc);
}

/* The RAM write of a store the checks above let through. */
static inline void psx_store_word_ram(u32 addr, u32 value, u32 pc) {
    g_debug_last_store_pc = pc;
    ++g_guest_store_count;
    memcpy(g_psx_ram + (addr & 0x1FFFFFu), &value, 4);
}
static inline void psx_store_half_ram(u32 addr, u32 value, u32 pc) {
    const u16 v = (u16)value;
    g_debug_last_store_pc = pc;
    ++g_guest_store_count;
    memcpy(g_psx_ram + (addr & 0x1FFFFFu), &v, 2);
}
static inline void psx_store_byte_ram(u32 addr, u32 value, u32 pc) {
    g_debug_last_store_pc = pc;
    ++g_guest_store_count;
    g_psx_ram[addr & 0x1FFFFFu] = (u8)value;
}

/* The guest stores of generated code: the store PC noted, then the RAM write
 * inline when nothing else would happen, else the CPU record's slot. */
static inline void psx_store_word(CPUState *cpu, u32 addr, u32 value, u32 pc) {
    if (psx_store_word_fast_ok(cpu, addr, pc)) {
        psx_store_word_ram(addr, value, pc);
        return;
    }
    g_debug_last_store_pc = pc;
    cpu->write_word(addr, value);
}

static inline void psx_store_half(CPUState *cpu, u32 addr, u32 value, u32 pc) {
    if (psx_store_half_fast_ok(cpu, addr, pc)) {
        psx_store_half_ram(addr, value, pc);
        return;
    }
    g_debug_last_store_pc = pc;
    cpu->write_half(addr, value);
}

static inline void psx_store_byte(CPUState *cpu, u32 addr, u32 value, u32 pc) {
    if (psx_store_byte_fast_ok(cpu, addr, pc)) {
        psx_store_byte_ram(addr, value, pc);
        return;
    }
    g_debug_last_store_pc = pc;
    cpu->write_byte(addr, value);
}

PSX_EXTERN_C_END

#endif
