// The I/O register decode of the memory bus (0x1F801000-0x1F803FFF): word,
// halfword and byte accesses routed to the device that owns each register.
#include "runtime/core/bus_game_constants_cpp.h"
#include "runtime/core/device_ops.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_internal_cpp.h"
#include "runtime/core/psx_cycles.h"

namespace {
using psx_bus_game::kGp0CopyStorePc;
// Only the word handlers test these two GPU ports, and by exact equality, so a byte or halfword
// access there falls through to the open-bus counters.
constexpr u32 kGp0Port = 0x1F801810u;
constexpr u32 kGpuStat = 0x1F801814u;
constexpr u32 kIStat = 0x1F801070u;
constexpr u32 kIMask = 0x1F801074u;
constexpr u32 kRamSize = 0x1F801060u;

// Both ends are inclusive, so a register block is given with its last byte, as in 0x1F801080 to
// 0x1F8010FF.
inline bool in(u32 p, u32 lo, u32 hi) { return p >= lo && p <= hi; }
// In the word and byte handlers an access here reaches no device and is not counted as open bus; a
// read gives 0.
inline bool is_exp2(u32 p) { return in(p, 0x1F802000u, 0x1F802FFFu); }

inline void io_count() {
    // The shadow counter adds the watch value itself instead of testing it, so it stands still
    // while the watch is 0 and needs no branch.
    ++g_mmio_access_count;
    g_shadow_mmio_hits += (u64)(i64)g_shadow_mmio_watch;
}

// The devices catch up before the register is touched, so a write acts on the state they have
// reached by now and not on an older one.
inline void io_enter(u32 p) {
    psx_devices_mmio_sync(p);
    io_count();
}

// A read of I_STAT or I_MASK (0x1F801070-0x1F801077): the devices catch up
// only when an event may be due (polling loops read these constantly).
inline bool is_irq_status(u32 p) { return in(p, kIStat, kIMask + 3); }

// Only reads take the cheaper path for the interrupt registers; writes to them go through io_enter
// and its full sync.
inline void io_enter_read(u32 p) {
    if (is_irq_status(p))
        psx_devices_mmio_sync_irq_status();
    else
        psx_devices_mmio_sync(p);
    io_count();
}

// The debug server's I/O trace, while armed.
inline void mmio_read_note(u32 p, u32 v, int width) {
    if (g_psx_diag_watch & PSX_DIAG_WATCH_MMIO) g_psx_diag_hooks->mmio_read(p, v, width);
}
// Runs before the device sees the write, while the read note has to wait until the value is known.
// Narrow writes are reported with their unshifted value, beside the address and width.
inline void mmio_write_note(u32 p, u32 v, int width) {
    if (g_psx_diag_watch & PSX_DIAG_WATCH_MMIO) g_psx_diag_hooks->mmio_write(p, v, width);
}

// Replaces one lane of a register and keeps the rest: word 0x11223344 with value 0xAB, shift 8 and
// mask 0xFF becomes 0x1122AB44. Callers need it where a register or device takes whole words only.
inline u32 merge(u32 word, u32 value, u32 shift, u32 width_mask) {
    return (word & ~(width_mask << shift)) | ((value & width_mask) << shift);
}

// Tells the GPU where the word came from before handing it over; the source must be set first
// because gpu_write_gp0 receives only the value. By default the source is the port address itself.
void gp0_store(u32 value) {
    i32 source = (i32)kGp0Port;
    // Adding 0x1FFFFC and masking steps back one word, wrapped to 2 MiB and word aligned: r4 =
    // 0x80010008 gives 0x010004, and r4 = 0 gives 0x1FFFFC. Without a CPU pointer the default
    // source stays.
    if (g_debug_last_store_pc == kGp0CopyStorePc && debug_cpu_ptr)
        source = (i32)((debug_cpu_ptr->gpr[4] + 0x1FFFFCu) & 0x1FFFFCu);
    g_psx_devices->gpu_set_gp0_source(source);
    g_psx_devices->gpu_write_gp0(value);
}
}  // namespace

u32 mmio_read32(u32 p) {
    io_enter_read(p);
    const PsxDeviceOps *d = g_psx_devices;
    u32 v = 0;
    // There is no lower bound check: p must already be at or above 0x1F801000, or the index would
    // wrap. Address 0x1F801010 selects entry 4.
    if (p <= 0x1F80103Cu) {
        v = mem_ctrl[(p - 0x1F801000u) / 4];
    } else if (in(p, 0x1F801040u, 0x1F80105Fu)) {
        v = d->sio_read(p);
    } else if (p == kIMask) {
        v = i_mask;
    } else if (p == kIStat) {
        // The tick has to come before i_stat is sampled, so that anything it changes there shows
        // in this very read.
        d->sio_tick(0);
        v = i_stat;
    } else if (p == kRamSize) {
        v = ram_size_reg;
    } else if (in(p, 0x1F801080u, 0x1F8010FFu)) {
        v = d->dma_read(p);
    } else if (in(p, 0x1F801100u, 0x1F80112Fu)) {
        v = d->timers_read(p);
    } else if (in(p, 0x1F801800u, 0x1F801803u)) {
        v = d->cdrom_read(p);
    } else if (p == kGpuStat) {
        v = d->gpu_read_gpustat();
    } else if (p == kGp0Port) {
        v = d->gpu_read_gpuread();
    } else if (p == 0x1F801820u || p == 0x1F801824u) {
        v = d->mdec_read(p);
    } else if (in(p, 0x1F801C00u, 0x1F801FFFu)) {
        // The SPU sits on a 16-bit bus: a word is its two neighbouring
        // registers, low half first.
        v = d->spu_read(p);
        v |= (u32)d->spu_read(p + 2) << 16;
    } else if (!is_exp2(p)) {
        ++g_io_openbus_reads;
    }
    mmio_read_note(p, v, 32);
    return v;
}

void mmio_write32(u32 p, u32 value) {
    io_enter(p);
    mmio_write_note(p, value, 32);
    const PsxDeviceOps *d = g_psx_devices;
    if (p <= 0x1F80103Cu) {
        mem_ctrl[(p - 0x1F801000u) / 4] = value;
    } else if (in(p, 0x1F801040u, 0x1F80105Fu)) {
        d->sio_write(p, value);
    } else if (p == kIMask) {
        // The all-ones mask says that every bit of the register was written; the narrower handlers
        // pass only their own lane.
        interrupt_write_mask_masked(value, 0xFFFFFFFFu, 32);
    } else if (p == kIStat) {
        interrupt_ack_masked(value, 0xFFFFFFFFu);
    } else if (p == kRamSize) {
        ram_size_reg = value;
    } else if (in(p, 0x1F801080u, 0x1F8010FFu)) {
        d->dma_write(p, value);
    } else if (in(p, 0x1F801100u, 0x1F80112Fu)) {
        d->timers_write(p, value);
    } else if (in(p, 0x1F801800u, 0x1F801803u)) {
        d->cdrom_write(p, value);
    } else if (p == kGpuStat) {
        // One address, two registers: a read of 0x1F801814 gives the GPU status, a write is a GP1
        // command.
        d->gpu_write_gp1(value);
    } else if (p == kGp0Port) {
        gp0_store(value);
    } else if (p == 0x1F801820u || p == 0x1F801824u) {
        d->mdec_write(p, value);
    } else if (in(p, 0x1F801C00u, 0x1F801FFFu)) {
        // Two halfword stores on the SPU's 16-bit bus: low half to the
        // addressed register, high half to the next one.
        d->spu_write(p, value & 0xFFFFu);
        d->spu_write(p + 2, value >> 16);
    } else if (!is_exp2(p)) {
        ++g_io_openbus_writes;
    }
}

u16 mmio_read16(u32 p) {
    io_enter_read(p);
    const PsxDeviceOps *d = g_psx_devices;
    // Selects the half of the aligned word: p = 0x1F801072 gives 16 and so the upper half, p =
    // 0x1F801070 gives 0.
    const u32 s = (p & 2) ? 16 : 0;
    u32 v = 0;
    if (p <= 0x1F80103Fu) {
        v = mem_ctrl[(p - 0x1F801000u) >> 2] >> s;
    } else if (in(p, 0x1F801060u, 0x1F801063u)) {
        v = ram_size_reg >> s;
    } else if (p <= 0x1F80105Fu) {
        // This test needs no lower bound only because the first branch has already taken
        // everything up to 0x1F80103F; keep that order.
        v = d->sio_read(p);
    } else if (in(p, 0x1F801070u, 0x1F801072u)) {
        d->sio_tick(0);
        v = i_stat >> s;
    } else if (in(p, 0x1F801074u, 0x1F801076u)) {
        v = i_mask >> s;
    } else if (in(p, 0x1F801100u, 0x1F80112Fu)) {
        v = d->timers_read(p);
    } else if (in(p, 0x1F801080u, 0x1F8010FFu)) {
        // The controller is asked for the aligned word and the lane is cut out here: 0x1F8010F6
        // reads 0x1F8010F4 and shifts by 16.
        v = d->dma_read(p & ~3u) >> s;
    } else if (in(p, 0x1F801820u, 0x1F801827u)) {
        // The mask drops the two lowest address bits, so 0x1F801822 becomes 0x1F801820 and
        // 0x1F801826 becomes 0x1F801824.
        v = d->mdec_read(p & 0x1F801824u) >> s;
    } else if (in(p, 0x1F801C00u, 0x1F801FFFu)) {
        v = d->spu_read(p);
    } else {
        ++g_io_openbus_reads;
    }
    // A lower-half read is not shifted and may still carry the upper half, which must not reach
    // the trace or the caller.
    v &= 0xFFFFu;
    mmio_read_note(p, v, 16);
    return (u16)v;
}

void mmio_write16(u32 p, u16 value16) {
    io_enter(p);
    const u32 value = value16;
    mmio_write_note(p, value, 16);
    const PsxDeviceOps *d = g_psx_devices;
    const u32 s = (p & 2) ? 16 : 0;
    if (p <= 0x1F80103Fu) {
        u32 &w = mem_ctrl[(p - 0x1F801000u) >> 2];
        w = merge(w, value, s, 0xFFFFu);
    } else if (in(p, 0x1F801060u, 0x1F801063u)) {
        ram_size_reg = merge(ram_size_reg, value, s, 0xFFFFu);
    } else if (p <= 0x1F80105Fu) {
        d->sio_write(p, value);
    } else if (in(p, 0x1F801070u, 0x1F801072u)) {
        // I_STAT bits are acknowledged by writing zeros, and the shifted value has zeros in the
        // half that was not written. The mask keeps those from counting as acknowledgements.
        interrupt_ack_masked(value << s, 0xFFFFu << s);
    } else if (in(p, 0x1F801074u, 0x1F801076u)) {
        interrupt_write_mask_masked(value << s, 0xFFFFu << s, 16);
    } else if (in(p, 0x1F801100u, 0x1F80112Fu)) {
        d->timers_write(p, value);
    } else if (in(p, 0x1F801080u, 0x1F8010FFu)) {
        // The lane goes down with a mask instead of being merged with a read-back: the DMA
        // interrupt register has flags that are cleared by writing ones, so writing back flags
        // that were set would clear them.
        d->dma_write_masked(p & ~3u, value << s, 0xFFFFu << s);
    } else if (in(p, 0x1F801820u, 0x1F801827u)) {
        const u32 r = p & 0x1F801824u;
        d->mdec_write(r, merge(d->mdec_read(r), value, s, 0xFFFFu));
    } else if (in(p, 0x1F801C00u, 0x1F801FFFu)) {
        d->spu_write(p, value);
    } else {
        ++g_io_openbus_writes;
    }
}

u8 mmio_read8(u32 p) {
    io_enter_read(p);
    const PsxDeviceOps *d = g_psx_devices;
    const u32 b = 8 * (p & 3);
    u32 v = 0;
    if (p <= 0x1F80103Fu) {
        v = mem_ctrl[(p - 0x1F801000u) >> 2] >> b;
    } else if (in(p, 0x1F801060u, 0x1F801063u)) {
        v = ram_size_reg >> b;
    } else if (in(p, 0x1F801070u, 0x1F801077u)) {
        // The range covers both interrupt registers; addresses below 0x1F801074 are bytes of
        // I_STAT, the others bytes of I_MASK. Only I_STAT needs the tick.
        if (p < kIMask) {
            d->sio_tick(0);
            v = i_stat >> b;
        } else {
            v = i_mask >> b;
        }
    } else if (p <= 0x1F80104Fu) {
        v = d->sio_read(p & ~3u);
    } else if (in(p, 0x1F801080u, 0x1F8010FFu)) {
        v = d->dma_read(p & ~3u) >> b;
    } else if (in(p, 0x1F801820u, 0x1F801827u)) {
        v = d->mdec_read(p & 0x1F801824u) >> b;
    } else if (in(p, 0x1F801800u, 0x1F801803u)) {
        v = d->cdrom_read(p);
    } else if (!is_exp2(p)) {
        ++g_io_openbus_reads;
    }
    v &= 0xFFu;
    mmio_read_note(p, v, 8);
    return (u8)v;
}

void mmio_write8(u32 p, u8 value8) {
    io_enter(p);
    const u32 value = value8;
    mmio_write_note(p, value, 8);
    const PsxDeviceOps *d = g_psx_devices;
    const u32 b = 8 * (p & 3);
    if (p <= 0x1F80103Fu) {
        u32 &w = mem_ctrl[(p - 0x1F801000u) >> 2];
        w = merge(w, value, b, 0xFFu);
    } else if (in(p, 0x1F801060u, 0x1F801063u)) {
        ram_size_reg = merge(ram_size_reg, value, b, 0xFFu);
    } else if (in(p, 0x1F801070u, 0x1F801077u)) {
        // Value and mask are shifted alike, so a byte written to 0x1F801075 changes bits 8-15 of
        // the mask register only.
        if ((p & ~3u) == kIMask)
            interrupt_write_mask_masked(value << b, 0xFFu << b, 8);
        else
            interrupt_ack_masked(value << b, 0xFFu << b);
    } else if (p <= 0x1F80105Fu) {
        d->sio_write(p & ~3u, value);
    } else if (in(p, 0x1F801080u, 0x1F8010FFu)) {
        d->dma_write_masked(p & ~3u, value << b, 0xFFu << b);
    } else if (in(p, 0x1F801100u, 0x1F80112Fu)) {
        // Clears the two lowest address bits to get the register's word address: 0x1F801115
        // becomes 0x1F801114, with the byte merged in at shift 8.
        const u32 w = p & 0x1F80113Cu;
        d->timers_write(w, merge(d->timers_read(w), value, b, 0xFFu));
    } else if (in(p, 0x1F801820u, 0x1F801827u)) {
        const u32 r = p & 0x1F801824u;
        d->mdec_write(r, merge(d->mdec_read(r), value, b, 0xFFu));
    } else if (in(p, 0x1F801800u, 0x1F801803u)) {
        d->cdrom_write(p, value);
    } else if (!is_exp2(p)) {
        ++g_io_openbus_writes;
    }
}
