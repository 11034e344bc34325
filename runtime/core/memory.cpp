// The guest memory bus: address decode, hooked and raw paths, the RAM store
// sequence, mod arenas, memory_init and the timed loads.
#include "runtime/core/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/bus_game_constants_cpp.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/device_ops.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/dma.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/exec_hooks.h"
#include "runtime/core/file_read.h"
#include "runtime/core/fatal.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory_internal_cpp.h"
#include "runtime/core/psx_cycles.h"

// The timed loads are among the hottest paths: keep the charging helpers
// inline here as generated code has them.
static inline void psx_cyc_charge(u32 n) __attribute__((always_inline));
static inline void psx_cyc_issue_(CPUState *cpu) __attribute__((always_inline));
static inline void psx_cyc_ram_load_timing_(CPUState *cpu, u32 rt, u32 reg_mask)
    __attribute__((always_inline));

namespace {
// Guest memory. Each array is padded (PSX_MEM_PAD) so a misaligned access at
// its last bytes stays inside it.
alignas(64) u8 ram[PSX_RAM_SIZE + PSX_MEM_PAD];
// The masks select an offset only for the first byte, so a wide access near the end does not wrap:
// a word at offset 0x3FF takes its last three bytes from the padding.
alignas(64) u8 scratchpad[PSX_SCRATCHPAD_SIZE + PSX_MEM_PAD];
alignas(64) u8 bios_rom[PSX_BIOS_ROM_SIZE + PSX_MEM_PAD];
alignas(64) u8 mod_memory[PSX_MOD_ARENA_SIZE + PSX_MEM_PAD];
alignas(64) u8 mod_gpu_dma_memory[PSX_MOD_ARENA_SIZE + PSX_MEM_PAD];
// Bytes handed out so far, alignment gaps included. The address decode compares against this
// count, so arena addresses not yet allocated fall through to the later tests, such as expansion
// 1.
u32 mod_memory_used = 0;
u32 mod_gpu_dma_memory_used = 0;
u32 s_bios_checksum = 0;
// Set while a recorded access runs its raw path. A hooked access made from inside it, for example
// by a device handler, then fails ls_should_record() and is not traced a second time.
u8 s_ls_op_active = 0;

// Bit 16 of the status register. While it is set, cache_isolated() makes the raw stores drop their
// data.
constexpr u32 kSrIsolateCache = 1u << 16;
constexpr u32 kKseg2 = 0xC0000000u;

using namespace psx_bus_game;

// Read-once switches.
i32 s_mmio_wait = -1;
// -1 means the environment has not been asked yet. The first query replaces it, and
// memory_switches_reset() puts it back.
i32 s_card_evcb_protect = -1;

// memcpy lets a misaligned guest address be read without undefined behaviour on the host. The
// bytes are combined in the host's own order.
inline u32 ld32(const u8 *p) { u32 v; std::memcpy(&v, p, 4); return v; }
inline u16 ld16(const u8 *p) { u16 v; std::memcpy(&v, p, 2); return v; }
inline void st32(u8 *p, u32 v) { std::memcpy(p, &v, 4); }
inline void st16(u8 *p, u16 v) { std::memcpy(p, &v, 2); }

// Bits 24 and up are ignored, so 0x00F00010 and 0x80F00010 both give offset 0x10. The access must
// lie wholly below the allocated count, and *off is meaningful only when the result is true.
inline bool gpu_arena_fits(u32 p, u32 size, u32 *off) {
    const u32 low = p & 0xFFFFFFu;
    if (low < 0xF00000u) return false;
    *off = low - 0xF00000u;
    return *off + size <= mod_gpu_dma_memory_used;
}

// This range starts at the same address as expansion 1, so callers have to test it before
// is_expansion1(), which would otherwise claim the arena's addresses.
inline bool mod_arena_fits(u32 p, u32 size, u32 *off) {
    if (p < 0x1F000000u) return false;
    *off = p - 0x1F000000u;
    return *off + size <= mod_memory_used;
}

// The mask leaves the low 23 bits free: 0x1F000000 to 0x1F7FFFFF.
inline bool is_expansion1(u32 p) { return (p & 0x1F800000u) == 0x1F000000u; }
inline bool is_scratchpad(u32 p) { return (p & 0x1FFFFC00u) == 0x1F800000u; }
inline bool is_io(u32 p) { return p >= 0x1F801000u && p <= 0x1F803FFFu; }
inline bool is_bios(u32 p) { return (p & 0x1FF80000u) == 0x1FC00000u; }
// Without a bound status register the cache counts as not isolated, so stores made before
// memory_set_sr_ptr() go through.
inline bool cache_isolated() { return g_psx_sr_ptr && (*g_psx_sr_ptr & kSrIsolateCache); }

bool card_evcb_protect_on() {
    if (s_card_evcb_protect < 0) {
        s_card_evcb_protect = psx_env_on(ENV_PSX_CAIRN_CARD_EVCB_PROTECT);
    }
    return s_card_evcb_protect != 0;
}

// Stores that the start-of-game filters drop (RAM only, word stores).
bool start_of_game_drops(u32 d) {
    // Only the first 16 bytes of RAM are affected, and only once the game has started. The match
    // is on the storing instruction: kBootScratchFilterPc is refused over the whole range, the
    // kRamZeroFilterPcs at address 0 alone, and a store from another pc goes through.
    if (d > 0xF || !g_psx_exec_hooks->fntrace_is_game_started()) return false;
    const u32 pc = g_debug_last_store_pc;
    if (d <= 0xF && pc == kBootScratchFilterPc) return true;
    if (d == 0)
        for (u32 f : kRamZeroFilterPcs)
            if (pc == f) return true;
    return false;
}

bool card_evcb_guard_drops(u32 d, u32 value) {
    // The value and pc tests come first because nearly every store fails them, which keeps the RAM
    // reads and the switch lookup off the common path.
    if (value != kCardEvcbStatusReady || g_debug_last_store_pc != kCardEvcbStorePc) return false;
    // Keeps d - 4 from going below zero and d + 8 from starting beyond RAM: 0x1FFFF7 + 8 is
    // 0x1FFFFF, the last byte.
    if (d < 4 || d > 0x1FFFF7u) return false;
    if (!card_evcb_protect_on() || !g_psx_exec_hooks->fntrace_is_game_started()) return false;
    // The store is dropped only when the words around it look like the expected control block:
    // busy status at d, class just before it, a listed spec at d + 4 and the ready value at d + 8.
    if (ld32(ram + d) != kCardEvcbStatusBusy || ld32(ram + d - 4) != kCardEvcbClass ||
        ld32(ram + d + 8) != kCardEvcbStatusReady)
        return false;
    const u32 spec = ld32(ram + d + 4);
    for (u32 s : kCardEvcbSpecs)
        if (spec == s) return true;
    return false;
}

psx::DiagRingOver<D44RingEntry, PSX_D44_RING_SIZE> s_d44_ring{g_d44_ring, g_d44_seq};

// The watched word's page never takes the inline store (its stores are noted
// in the ring); the code guard keeps its own bit of the page table.
struct WatchedPageInit {
    // One entry covers 4 KB, hence the shift by 12. This runs during static initialisation, and
    // the table is zeroed before that although it is defined further down, so the bit survives.
    // The OR leaves the entry's other bits alone.
    WatchedPageInit() { g_psx_store_page_slow[PSX_D44_RAM_OFFSET >> 12] |= PSX_STORE_PAGE_WATCH; }
} s_watched_page_init;

void note_d44(u32 old_value, u32 new_value) {
    auto [slot, seq] = s_d44_ring.record();
    D44RingEntry &e = *slot;
    e.seq = seq;
    e.new_value = new_value;
    e.old_value = old_value;
    // This stays the last recorded store pc even when DMA does the writing, so the DMA fields that
    // follow are needed to tell the two cases apart.
    e.store_pc = g_debug_last_store_pc;
    e.dma_depth = g_dma_exec_depth;
    e.dma_ch = g_dma_cur_ch;
    e.dma_madr = g_dma_cur_madr;
    e.dma_bcr = g_dma_cur_bcr;
    e.frame = (u32)s_frame_count;
}

inline u32 store_writer_pc() {
    // A store made by DMA is attributed to the code that started the transfer, when that pc is
    // known, and otherwise to the last recorded store pc.
    return (g_dma_exec_depth > 0 && g_dma_initiator_pc) ? g_dma_initiator_pc : g_debug_last_store_pc;
}

// Diagnostics and tracking of a RAM store (steps common to every width):
// the armed store watches (debug-server write watch, parity trace, memory-card
// data writes), then the code guard.
inline void ram_store_notes(u32 d, u32 old_value, u32 value, u32 width) {
    // Callers run this before the bytes change, so the hook and the code guard still find the old
    // contents in RAM.
    if (g_psx_diag_watch & PSX_DIAG_WATCH_STORES)
        g_psx_diag_hooks->ram_store(d, old_value, value, width, store_writer_pc());
    dirty_ram_note_store(d, value, width);
}

inline void scratchpad_store_note(u32 p, u32 old_value, u32 value, u32 width) {
    // The hook receives the physical address, not the scratchpad offset. Unlike a RAM store,
    // nothing is passed to the code guard here.
    if (g_psx_diag_watch & PSX_DIAG_WATCH_STORES)
        g_psx_diag_hooks->scratchpad_store(p, old_value, value, width);
}

inline bool ls_should_record() {
    // Only outermost accesses made outside DMA are traced, and only while no caller suppresses
    // recording.
    return !s_ls_op_active && g_ls_suppress_record == 0 && g_dma_exec_depth == 0;
}

// The hooked store sequence of every width: charge a running native
// overlay's pending cycles first; under a lockstep replay answer from the
// trace and store nothing; note the write for the data-shard recorder (word
// and halfword stores only); under lockstep recording trace it; then store
// through the raw path.
template <u32 Width, typename T, void (*Raw)(u32, T), bool NoteShards>
inline void hooked_store(u32 addr, T value) {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    // Returning here means the raw path is not reached: memory and devices stay untouched and
    // g_guest_store_count does not move.
    if (g_ls_mode == 2) {
        g_psx_exec_hooks->ls_write_hook(addr, Width, value);
        return;
    }
    // A DMA write is noted without its address, and a write made while an exception is being
    // handled is not noted at all.
    if (NoteShards && g_ds_recording) {
        if (g_dma_exec_depth > 0)
            g_psx_devices->ds_note_dma_write();
        else if (!psx_get_in_exception())
            g_psx_devices->ds_note_write(addr, Width);
    }
    if (g_ls_mode == 1 && ls_should_record()) {
        // A store can be traced before it happens because its value is already known, whereas the
        // reads are traced afterwards. The raw store still runs during an exception, just without
        // a trace entry.
        if (!psx_get_in_exception()) g_psx_exec_hooks->ls_write_hook(addr, Width, value);
        s_ls_op_active = 1;
        Raw(addr, value);
        s_ls_op_active = 0;
        return;
    }
    Raw(addr, value);
}

// u8 byte read decode (the byte read has no separate raw entry point).
u8 read_byte_decode(u32 addr) {
    // Must precede the mask below, which would fold these addresses onto physical memory:
    // 0xC0000010 would become 0x10.
    if (addr >= kKseg2) {
        ++g_kseg2_ignored_reads;
        return 0;
    }
    // Dropping the top three bits gives the cached and uncached segments one physical address:
    // 0x80001000 and 0xA0001000 both become 0x1000.
    const u32 p = addr & 0x1FFFFFFFu;
    u32 off;
    // The 2 MB of RAM repeat four times over the first 8 MB, so 0x200010 reads offset 0x10.
    if (p <= 0x7FFFFFu) return ram[p & 0x1FFFFFu];
    if (gpu_arena_fits(p, 1, &off)) return mod_gpu_dma_memory[off];
    if (mod_arena_fits(p, 1, &off)) return mod_memory[off];
    // Expansion 1 addresses that no arena allocation covers read as all ones, while an address
    // that matches no region at all reads as 0.
    if (is_expansion1(p)) return 0xFF;
    if (is_scratchpad(p)) return scratchpad[p & 0x3FF];
    if (is_io(p)) return mmio_read8(p);
    if (is_bios(p)) return bios_rom[p & 0x7FFFF];
    return 0;
}
}  // namespace

extern "C" {
u8 *g_psx_ram = ram;
void (*g_overlay_flush_pending_cycles)(void) = nullptr;
i32 g_psx_load_delay = -1;
i32 g_psx_poll_proof = -1;

// Null until memory_set_sr_ptr() is called; both readers of it in this file check for that.
u32 *g_psx_sr_ptr = nullptr;
alignas(64) u8 g_psx_store_page_slow[PSX_STORE_PAGES];

u32 mem_ctrl[16];
u32 ram_size_reg = 0;
u32 cache_ctrl = 0;

// Counted on entry to the raw stores, so a store that is later dropped by isolation, a filter or
// the KSEG2 test is included.
u64 g_guest_store_count = 0;
u64 g_kseg2_ignored_reads = 0;
u64 g_kseg2_ignored_writes = 0;
u64 g_io_openbus_reads = 0;
u64 g_io_openbus_writes = 0;
u64 g_mmio_access_count = 0;
u64 g_shadow_mmio_hits = 0;
i32 g_shadow_mmio_watch = 0;

D44RingEntry g_d44_ring[PSX_D44_RING_SIZE];
u64 g_d44_seq = 0;

// ---- raw decode ----

u32 psx_read_word_raw(u32 addr) {
    // Has to come before the KSEG2 test, which would otherwise count the register as an ignored
    // read and return 0.
    if (addr == PSX_CACHE_CTRL_ADDR) return cache_ctrl;
    if (addr >= kKseg2) {
        ++g_kseg2_ignored_reads;
        return 0;
    }
    const u32 p = addr & 0x1FFFFFFFu;
    u32 off;
    if (p <= 0x7FFFFFu) {
        const u32 d = p & 0x1FFFFFu;
        const u32 v = ld32(ram + d);
        // The watch gets the offset with mirrors already folded. Only word reads report to it; the
        // halfword and byte decodes do not test it.
        if (g_ram_read_watch_active) [[unlikely]]
            g_psx_diag_hooks->debug_server_trace_ram_read_watch(d, v);
        return v;
    }
    if (gpu_arena_fits(p, 4, &off)) return ld32(mod_gpu_dma_memory + off);
    if (mod_arena_fits(p, 4, &off)) return ld32(mod_memory + off);
    if (is_expansion1(p)) return 0xFFFFFFFFu;
    if (is_scratchpad(p)) return ld32(scratchpad + (p & 0x3FF));
    if (is_io(p)) return mmio_read32(p);
    if (is_bios(p)) return ld32(bios_rom + (p & 0x7FFFF));
    return 0;
}

u16 psx_read_half_raw(u32 addr) {
    if (addr >= kKseg2) {
        ++g_kseg2_ignored_reads;
        return 0;
    }
    const u32 p = addr & 0x1FFFFFFFu;
    u32 off;
    if (p <= 0x7FFFFFu) return ld16(ram + (p & 0x1FFFFFu));
    if (gpu_arena_fits(p, 2, &off))
        return (u16)(mod_gpu_dma_memory[off] | (mod_gpu_dma_memory[off + 1] << 8));
    if (mod_arena_fits(p, 2, &off)) return (u16)(mod_memory[off] | (mod_memory[off + 1] << 8));
    if (is_expansion1(p)) return 0xFFFF;
    if (is_scratchpad(p)) return ld16(scratchpad + (p & 0x3FF));
    if (is_io(p)) return mmio_read16(p);
    if (is_bios(p)) return ld16(bios_rom + (p & 0x7FFFF));
    return 0;
}

void psx_write_word_raw(u32 addr, u32 value) {
    ++g_guest_store_count;
    // Tested ahead of isolation, so the register stays writable while the cache is isolated.
    if (addr == PSX_CACHE_CTRL_ADDR) {
        cache_ctrl = value;
        return;
    }
    if (addr >= kKseg2) {
        ++g_kseg2_ignored_writes;
        return;
    }
    // Software clears the instruction cache by isolating it and storing zeros over low addresses.
    // Letting those stores through would wipe the start of RAM.
    if (cache_isolated()) return;
    const u32 p = addr & 0x1FFFFFFFu;
    if (p > 0x7FFFFFu) {
        u32 off;
        if (gpu_arena_fits(p, 4, &off)) {
            st32(mod_gpu_dma_memory + off, value);
        } else if (mod_arena_fits(p, 4, &off)) {
            st32(mod_memory + off, value);
        } else if (is_expansion1(p)) {
        } else if (is_scratchpad(p)) {
            u8 *s = scratchpad + (p & 0x3FF);
            scratchpad_store_note(p, ld32(s), value, 4);
            st32(s, value);
        } else if (is_io(p)) {
            mmio_write32(p, value);
        }
        // Stores to expansion 1, the BIOS ROM and unmapped addresses end here without effect.
        return;
    }
    const u32 d = p & 0x1FFFFFu;
    // Both filters run before anything is noted, so a dropped store leaves no entry in the d44
    // ring, no watch report and no mark in the code guard.
    if (start_of_game_drops(d)) return;
    if (card_evcb_guard_drops(d, value)) return;
    const u32 old_value = ld32(ram + d);
    if (d == PSX_D44_RAM_OFFSET) note_d44(old_value, value);
    ram_store_notes(d, old_value, value, 4);
    st32(ram + d, value);
}

}  // extern "C"

namespace {

// As with ld32 and st32, the bytes take the host's order and p may be misaligned.
template <typename T>
inline T ld_le(const u8 *p) { T v; std::memcpy(&v, p, sizeof v); return v; }
template <typename T>
inline void st_le(u8 *p, T v) { std::memcpy(p, &v, sizeof v); }

// The halfword and byte stores: the word store differs (cache control
// register, isolation checked after the KSEG2 test, the start-of-game and
// card-callback guards, the d44 note).
template <typename T, void (*MmioWrite)(u32, T)>
void raw_store_narrow(u32 addr, T value) {
    constexpr u32 kWidth = sizeof(T);
    ++g_guest_store_count;
    // Because isolation is tested first here, an isolated store to KSEG2 does not raise
    // g_kseg2_ignored_writes, while the word store does count it.
    if (cache_isolated()) return;
    if (addr >= kKseg2) {
        ++g_kseg2_ignored_writes;
        return;
    }
    const u32 p = addr & 0x1FFFFFFFu;
    if (p > 0x7FFFFFu) {
        u32 off;
        if (gpu_arena_fits(p, kWidth, &off)) {
            st_le(mod_gpu_dma_memory + off, value);
        } else if (mod_arena_fits(p, kWidth, &off)) {
            st_le(mod_memory + off, value);
        } else if (is_expansion1(p)) {
        } else if (is_scratchpad(p)) {
            u8 *s = scratchpad + (p & 0x3FF);
            scratchpad_store_note(p, ld_le<T>(s), value, kWidth);
            st_le(s, value);
        } else if (is_io(p)) {
            MmioWrite(p, value);
        }
        return;
    }
    const u32 d = p & 0x1FFFFFu;
    // The old value is read and reported before the store below overwrites it.
    ram_store_notes(d, ld_le<T>(ram + d), value, kWidth);
    st_le(ram + d, value);
}

}  // namespace

extern "C" {

void psx_write_half_raw(u32 addr, u16 value) { raw_store_narrow<u16, mmio_write16>(addr, value); }

void psx_write_byte_raw(u32 addr, u8 value) { raw_store_narrow<u8, mmio_write8>(addr, value); }

// ---- hooked paths ----

u32 psx_read_word(u32 addr) {
    // Outside the recorder and lockstep modes a hooked read is the raw one;
    // main RAM without a read watch, the common case, is read right here.
    if (psx_load_ram_mode_ok()) {
        // The KSEG2 test keeps those addresses from being masked into RAM, and an active read
        // watch needs the raw path because that is where reads are reported.
        if (addr < kKseg2 && psx_load_ram_addr_ok(addr) && !g_ram_read_watch_active)
            return ld32(ram + (addr & 0x1FFFFFu));
        return psx_read_word_raw(addr);
    }
    // Under replay the hook's return value is the answer, so a device register with read side
    // effects is not touched.
    if (g_ls_mode == 2) return g_psx_exec_hooks->ls_read_hook(addr, 4, 0);
    // Only reads made by ordinary guest code are noted; those of DMA and of exception handling are
    // left out.
    if (g_ds_recording && g_dma_exec_depth == 0 && !psx_get_in_exception())
        g_psx_devices->ds_note_read(addr, 4);
    if (g_ls_mode == 1 && ls_should_record()) {
        s_ls_op_active = 1;
        const u32 v = psx_read_word_raw(addr);
        s_ls_op_active = 0;
        // Traced after the read because the value has to be known, and after the flag is cleared.
        if (!psx_get_in_exception()) g_psx_exec_hooks->ls_read_hook(addr, 4, v);
        return v;
    }
    return psx_read_word_raw(addr);
}

u16 psx_read_half(u32 addr) {
    if (psx_load_ram_mode_ok()) return psx_read_half_raw(addr);
    if (g_ls_mode == 2) return (u16)g_psx_exec_hooks->ls_read_hook(addr, 2, 0);
    if (g_ds_recording && g_dma_exec_depth == 0 && !psx_get_in_exception())
        g_psx_devices->ds_note_read(addr, 2);
    if (g_ls_mode == 1 && ls_should_record()) {
        s_ls_op_active = 1;
        const u16 v = psx_read_half_raw(addr);
        s_ls_op_active = 0;
        if (!psx_get_in_exception()) g_psx_exec_hooks->ls_read_hook(addr, 2, v);
        return v;
    }
    return psx_read_half_raw(addr);
}

u8 psx_read_byte(u32 addr) {
    // Byte reads have no data-shard note, just as byte stores have none.
    if (g_ls_mode == 2) return (u8)g_psx_exec_hooks->ls_read_hook(addr, 1, 0);
    if (g_ls_mode == 1 && ls_should_record()) {
        s_ls_op_active = 1;
        const u8 v = read_byte_decode(addr);
        s_ls_op_active = 0;
        if (!psx_get_in_exception()) g_psx_exec_hooks->ls_read_hook(addr, 1, v);
        return v;
    }
    return read_byte_decode(addr);
}

void psx_write_word(u32 addr, u32 value) {
    hooked_store<4, u32, psx_write_word_raw, true>(addr, value);
}

void psx_write_half(u32 addr, u16 value) {
    hooked_store<2, u16, psx_write_half_raw, true>(addr, value);
}

void psx_write_byte(u32 addr, u8 value) {
    hooked_store<1, u8, psx_write_byte_raw, false>(addr, value);
}

u32 psx_guest_read_word(u32 addr) { return psx_read_word(addr); }
u16 psx_guest_read_half(u32 addr) { return psx_read_half(addr); }
u8 psx_guest_read_byte(u32 addr) { return psx_read_byte(addr); }

u32 psx_slot_read_word(u32 addr) { return psx_read_word(addr); }
void psx_slot_write_word(u32 addr, u32 value) { psx_write_word(addr, value); }
// The slots pass every width as u32. A narrow read arrives zero-extended, so a signed load must
// extend the sign itself, and a narrow store keeps only the low bits.
u32 psx_slot_read_half(u32 addr) { return psx_read_half(addr); }
void psx_slot_write_half(u32 addr, u32 value) { psx_write_half(addr, (u16)value); }
u32 psx_slot_read_byte(u32 addr) { return psx_read_byte(addr); }
void psx_slot_write_byte(u32 addr, u32 value) { psx_write_byte(addr, (u8)value); }

void memory_bind_cpu_slots(CPUState *cpu) {
    // The slots lead to the hooked paths, so accesses made through the CPU state are recorded,
    // replayed and watched like direct calls.
    cpu->read_word = psx_slot_read_word;
    cpu->write_word = psx_slot_write_word;
    cpu->read_half = psx_slot_read_half;
    cpu->write_half = psx_slot_write_half;
    cpu->read_byte = psx_slot_read_byte;
    cpu->write_byte = psx_slot_write_byte;
}

// Writing through this pointer bypasses the store watches and dirty_ram_note_store(), so the code
// guard does not learn of a change made that way.
u8 *memory_get_ram_ptr(void) { return ram; }
u8 *memory_get_scratchpad_ptr(void) { return scratchpad; }
const u8 *memory_get_bios_rom_ptr(void) { return bios_rom; }

// ---- lifecycle ----

void memory_init(const char *bios_path) {
    // The mod arenas, their counts and cache_ctrl are not cleared here; memory_mod_arenas_reset()
    // handles the arena counts.
    std::memset(ram, 0, sizeof ram);
    std::memset(scratchpad, 0, sizeof scratchpad);
    std::memset(mem_ctrl, 0, sizeof mem_ctrl);
    ram_size_reg = 0;
    i_stat = 0;
    i_mask = 0;
    dirty_ram_reset_for_memory_init();

    char msg[1200];
    const char *path = bios_path ? bios_path : "";
    std::FILE *f = psx_file_fopen_regular(path);
    if (!f) {
        std::snprintf(msg, sizeof msg, "cannot open BIOS file: %s", path);
        std::fprintf(stderr, "FATAL: %s\n", msg);
        // The code below uses f without another test, so it relies on this call not returning.
        psx_fatal_halt(msg);
    }
    const size_t got = std::fread(bios_rom, 1, PSX_BIOS_ROM_SIZE, f);
    std::fclose(f);
    // A short file is fatal. From a longer one only the first PSX_BIOS_ROM_SIZE bytes are used,
    // and its size is not reported.
    if (got < PSX_BIOS_ROM_SIZE) {
        std::snprintf(msg, sizeof msg, "BIOS file %s is %zu bytes (expected %u)", path, got,
                      PSX_BIOS_ROM_SIZE);
        std::fprintf(stderr, "FATAL: %s\n", msg);
        psx_fatal_halt(msg);
    }
    // A plain sum of the 32-bit words that wraps on overflow. It does not depend on the order of
    // the words.
    u32 sum = 0;
    for (u32 i = 0; i < PSX_BIOS_ROM_SIZE; i += 4) sum += ld32(bios_rom + i);
    s_bios_checksum = sum;
}

u32 memory_get_bios_checksum(void) { return s_bios_checksum; }

void memory_clear_low_boot_scratch(void) { std::memset(ram, 0, 16); }

// The pointer is kept, not the value, so later changes to the register are seen at once. The
// register must outlive its use here.
void memory_set_sr_ptr(u32 *sr) { g_psx_sr_ptr = sr; }
u32 memory_get_sr(void) { return g_psx_sr_ptr ? *g_psx_sr_ptr : 0; }

// ---- mod arenas ----

static u32 arena_alloc(u8 *arena, u32 *used, u32 len, u32 align) {
    // Rejects empty requests and alignments that are not a power of two or exceed 4096; 0 asks for
    // no alignment. Failure returns 0, which is also the valid offset of a first allocation, so
    // callers detect failure by *used not having moved.
    if (len == 0 || align > 4096 || (align != 0 && (align & (align - 1)) != 0)) return 0;
    u64 start = *used;
    // Rounds up to the next multiple: with 5 bytes used and an alignment of 16, (5 + 15) & ~15
    // gives 16, and a length of 8 then leaves *used at 24.
    if (align) start = (start + align - 1) & ~(u64)(align - 1);
    // The first test guards the subtraction in the second, which would wrap if rounding had pushed
    // start past the end.
    if (start > PSX_MOD_ARENA_SIZE || PSX_MOD_ARENA_SIZE - start < len) return 0;
    // Cleared on every allocation, since the arena may hold old data from before a reset.
    std::memset(arena + start, 0, len);
    *used = (u32)(start + len);
    return (u32)start;
}

u32 psx_mod_memory_alloc(u32 len, u32 align) {
    const u32 before = mod_memory_used;
    const u32 start = arena_alloc(mod_memory, &mod_memory_used, len, align);
    // A successful allocation has a length above 0 and so raises the count; an unchanged count
    // therefore means failure.
    if (mod_memory_used == before) return 0;
    return PSX_MOD_ARENA_BASE | start;
}

u8 *psx_mod_memory_ptr(u32 addr, u32 len) {
    u32 off;
    // Any segment's address is accepted. The range must lie inside the allocated part but may span
    // several allocations, and the bound on len keeps the offset sum from wrapping.
    if (len == 0 || len > PSX_MOD_ARENA_SIZE || !mod_arena_fits(addr & 0x1FFFFFFFu, len, &off)) return nullptr;
    return mod_memory + off;
}

u32 psx_mod_gpu_dma_memory_alloc(u32 len, u32 align) {
    const u32 before = mod_gpu_dma_memory_used;
    const u32 start = arena_alloc(mod_gpu_dma_memory, &mod_gpu_dma_memory_used, len, align);
    if (mod_gpu_dma_memory_used == before) return 0;
    return PSX_MOD_GPU_DMA_BASE + start;
}

u32 psx_mod_gpu_dma_resolve_address(u32 addr) {
    const u32 a = addr & 0xFFFFFCu;
    // The whole word must be allocated for an arena address to stand; otherwise it folds into RAM.
    // With 0x10 bytes used, 0xF0000C stays as it is, while 0xF00010 becomes 0x100010.
    if (a >= 0xF00000u && (a - 0xF00000u) + 4 <= mod_gpu_dma_memory_used) return a;
    return addr & 0x1FFFFCu;
}

// ---- timed loads ----

i32 psx_load_delay_enabled(void) {
    if (g_psx_load_delay < 0) {
        g_psx_load_delay = psx_env_on(ENV_PSX_LOAD_DELAY);
    }
    return g_psx_load_delay;
}

void psx_load_switches_read_(void) {
    // Replaces -1 in both globals ahead of time, so code that reads them directly finds the real
    // settings.
    psx_load_delay_enabled();
    memory_poll_proof_cycles();
}

void psx_cyc_readmem(CPUState *cpu, u32 p, u32 size, u32 base, u32 rt) {
    // Closes the current absorb slot before this load sets up its own credit.
    cpu->read_absorb[cpu->read_absorb_which] = 0;
    cpu->read_absorb_which = 0;
    if (is_scratchpad(p)) {
        // A scratchpad load charges nothing here and leaves no cycles for later instructions to
        // absorb.
        cpu->ld_absorb = 0;
        // 32 stands for no register, and larger values are clamped to it.
        cpu->ld_which = (u8)(rt > 32 ? 32 : rt);
        return;
    }
    u32 wait = 0;
    if (p < 0x800000u) {
        // With the base of 2 from the ordinary loads, RAM costs 5 cycles.
        wait = 3;
    } else if (p >= 0x1F801000u && p <= 0x1F802FFFu && memory_mmio_wait_on()) {
        // Matches 0x1F801C00 to 0x1F801FFF, the sound unit's registers. With a base of 2 a word
        // costs 38 cycles and a narrower read 18.
        if ((p & 0x1F803C00u) == 0x1F801C00u)
            wait = size == 4 ? 36 : 16;
        else if ((p & 0x1F803FF0u) == 0x1F801800u)
            wait = 6 * size;
        else if ((p >= 0x1F801810u && p <= 0x1F801817u) || (p >= 0x1F801820u && p <= 0x1F801827u) ||
                 (p >= 0x1F801040u && p <= 0x1F80105Fu) || (p >= 0x1F801070u && p <= 0x1F801077u) ||
                 (p >= 0x1F801080u && p <= 0x1F8010FFu) || (p >= 0x1F801100u && p <= 0x1F80113Fu) ||
                 p < 0x1F801024u)
            wait = 1;
    }
    // The credit covers only the access itself; the 2 cycles added in the charge below and the
    // poll-proof extra are not absorbable.
    cpu->ld_absorb = base + wait;
    // read_fudge is 32 when no load was pending, and that adds 2 cycles: a RAM load then costs 2 +
    // 3 + 2 = 7.
    psx_cyc_charge(base + wait + (cpu->read_fudge == 32 ? 2 : 0));
    cpu->ld_which = (u8)(rt > 32 ? 32 : rt);
    if (p < 0x800000u) {
        const i32 extra = memory_poll_proof_cycles();
        // Applies to RAM loads only, and not under lockstep replay.
        if (extra > 0 && !g_ls_replay_active) psx_cyc_charge((u32)extra);
    }
}

static void psx_cyc_load_timing(CPUState *cpu, u32 addr, u32 size, u32 rt, u32 src_mask) {
    // With the switch off, the load charges no cycles and leaves the timing state alone.
    if (!psx_load_delay_enabled()) return;
    psx_cyc_issue_(cpu);
    psx_cyc_clear_credits_(cpu, src_mask);
    u8 w = cpu->ld_which;
    // When this load overwrites the register of the pending one, the old credit goes to slot 0
    // instead of to that register.
    if (w == rt) w = 0;
    cpu->read_absorb[w] = (u8)cpu->ld_absorb;
    cpu->read_fudge = w;
    // The mask turns 32, no pending load, into 0, so the index is left unchanged in that case.
    cpu->read_absorb_which |= (u8)(w & 31);
    // Marks the pending load as settled before psx_cyc_readmem() installs this one; read_fudge
    // already holds the old state it needs.
    cpu->ld_which = 32;
    psx_cyc_readmem(cpu, addr & 0x1FFFFFFFu, size, 2, rt);
}

u32 psx_cyc_load_word_slow(CPUState *cpu, u32 addr, u32 rt, u32 src_mask) {
    ++g_psx_side_epoch;
    // Cycles are charged before the read, so the access takes place with the load's cost already
    // counted.
    psx_cyc_load_timing(cpu, addr, 4, rt, src_mask);
    return psx_read_word(addr);
}

u16 psx_cyc_load_half_slow(CPUState *cpu, u32 addr, u32 rt, u32 src_mask) {
    ++g_psx_side_epoch;
    psx_cyc_load_timing(cpu, addr, 2, rt, src_mask);
    return psx_read_half(addr);
}

void psx_cyc_load_word_timing_only(CPUState *cpu, u32 addr, u32 rt, u32 src_mask) {
    // Nothing is read, so a device register at addr is not disturbed, and g_psx_side_epoch does
    // not advance.
    psx_cyc_load_timing(cpu, addr, 4, rt, src_mask);
}

static inline bool direct_ram_ok(u32 addr) {
    // The mask accepts the first 8 MB of a segment. The upper bound is still needed because
    // 0xC0000010 passes the mask too. The mode tests send recorded, replayed, watched and DMA
    // accesses down the full path.
    return g_ls_mode == 0 && g_ls_replay_active == 0 && (addr & 0x1F800000u) == 0 &&
           addr <= 0xBFFFFFFFu && !g_ds_recording && !g_ram_read_watch_active &&
           g_dma_exec_depth == 0;
}

u8 psx_cyc_load_byte(CPUState *cpu, u32 addr, u32 rt, u32 src_mask) {
    ++g_psx_side_epoch;
    // A plain RAM byte: for RAM the timed path's rule is the inline word and
    // halfword rule (5 cycles, 7 after no pending load), so take that unless
    // extra poll-proof cycles are asked for.
    if (direct_ram_ok(addr) && memory_poll_proof_cycles() == 0) {
        psx_cyc_ram_load_timing_(cpu, rt, src_mask);
        return ram[addr & 0x1FFFFFu];
    }
    psx_cyc_load_timing(cpu, addr, 1, rt, src_mask);
    // Reached for plain RAM when poll-proof cycles are on: the timing took the long way, but the
    // byte can still be fetched directly.
    if (direct_ram_ok(addr)) return ram[addr & 0x1FFFFFu];
    return psx_read_byte(addr);
}

u32 psx_cyc_lwc2_read(CPUState *cpu, u32 addr) {
    // The base is 1 instead of 2, so RAM costs 4 cycles, or 6 when read_fudge is 32. The target is
    // a coprocessor register, so 32 is passed and no general register is left pending. The
    // load-delay switch is not consulted.
    psx_cyc_readmem(cpu, addr & 0x1FFFFFFFu, 4, 1, 32);
    // The offset bound keeps all four bytes inside RAM; a word starting later goes through the
    // full read.
    if (direct_ram_ok(addr) && (addr & 0x1FFFFFu) <= 0x1FFFFCu) return ld32(ram + (addr & 0x1FFFFFu));
    return psx_read_word(addr);
}
}  // extern "C"

// ---- read-once switches ----

bool memory_mmio_wait_on() {
    if (s_mmio_wait < 0) {
        s_mmio_wait = psx_env_on(ENV_PSX_MMIO_WAIT);
    }
    return s_mmio_wait != 0;
}

i32 memory_poll_proof_cycles() {
    if (g_psx_poll_proof < 0) {
        g_psx_poll_proof = (i32)psx_env_number(ENV_PSX_POLL_PROOF);
    }
    return g_psx_poll_proof;
}

void memory_mod_arenas_reset() {
    // Only the counts are cleared. Addresses handed out earlier stop decoding to the arena until
    // new allocations cover them again, and each new allocation zeroes its bytes.
    mod_memory_used = 0;
    mod_gpu_dma_memory_used = 0;
}

void memory_switches_reset() {
    // Each switch is read from the environment again at its next query. Until then, code that
    // looks at the two globals directly sees -1, which psx_load_switches_read_() resolves.
    s_mmio_wait = -1;
    g_psx_poll_proof = -1;
    s_card_evcb_protect = -1;
    g_psx_load_delay = -1;
}
