// State digests over the device snapshot blocks and guest memory.
#include "state/state_digest.h"
#include "runtime/core/env_switch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/spu.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dma.h"
#include "runtime/core/hash.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/gpu/gpu.h"
#include "runtime/input/sio.h"
#include "runtime/mdec/mdec.h"

namespace {

// A scratch buffer that only grows.
struct Scratch {
    u8* buf;
    // Bytes allocated at buf. The static buffers start as null with cap 0, so the first grow() is
    // a plain allocation.
    u32 cap;
};

// s_module_buf serves the SPU, MDEC and DMA digests in turn. Each overwrites the last one's bytes,
// which is fine because the CRC is taken before the next call writes.
Scratch s_cdrom_buf, s_av_buf, s_sio_buf, s_sio_parts_buf, s_module_buf;
// -1 until the switch is first read, then the cached answer.
int s_spu_regs_only = -1;

// Makes room for n bytes. When realloc fails, the old block and its cap stay as they were, so a
// later, smaller request still works.
bool grow(Scratch* s, u32 n) {
    if (n <= s->cap) return true;
    u8* p = static_cast<u8*>(std::realloc(s->buf, n));
    if (!p) return false;
    s->buf = p;
    s->cap = n;
    return true;
}

// Feeds v lowest byte first, whatever the host's byte order: 0x11223344 goes in as 44 33 22 11.
u32 crc_u32(u32 crc, u32 v) {
    const u8 b[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
    return crc32_update(crc, b, 4);
}

u32 crc_u64(u32 crc, u64 v) { return crc_u32(crc_u32(crc, (u32)v), (u32)(v >> 32)); }

// The CRC of a device's snapshot block; 0 for an empty block or without memory.
u32 device_crc(Scratch* s, u32 (*bytes)(void), void (*write)(u8*)) {
    const u32 n = bytes();
    // A 0 here is indistinguishable from a real CRC of 0, and callers that fold it into a larger
    // digest carry on with it.
    if (n == 0 || !grow(s, n)) return 0;
    write(s->buf);
    return crc32_compute(s->buf, n);
}

// Reads the switch once and prints the notice at most once per read. Two runs under comparison
// need the same setting, since it changes what the SPU digest covers.
bool spu_regs_only() {
    if (s_spu_regs_only < 0) {
        s_spu_regs_only = psx_env_on(ENV_PSX_RB_SPU_DIG_REGS_ONLY);
        if (s_spu_regs_only)
            std::fprintf(stderr,
                         "quorvane: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \xE2\x80\x94 skip SPU RAM in "
                         "spu/aux)\n");
    }
    return s_spu_regs_only == 1;
}

// The SIO section ends, when they describe a snapshot of n bytes.
bool sio_ends(u32 n, u32 ends[5]) {
    // The ends are cumulative offsets. The last must equal n and none may step back, which keeps
    // every section inside the buffer; two equal ends are an empty section and pass.
    sio_snapshot_section_ends(ends);
    if (ends[4] != n) return false;
    u32 prev = 0;
    for (int i = 0; i < 5; ++i) {
        if (ends[i] < prev || ends[i] > n) return false;
        prev = ends[i];
    }
    return true;
}

}  // namespace

extern "C" {

void netplay_core_digest_parts(const CPUState* cpu, u32 out[6]) {
    // Cleared first, so a null record leaves defined values.
    std::memset(out, 0, 6 * sizeof(u32));
    if (!cpu) return;
    // The running CRC starts at all ones and is inverted once at the end. The order of the folds
    // is part of the value: both sides of a comparison must use the same one.
    u32 c = 0xFFFFFFFFu;
    for (u32 r : cpu->gpr) c = crc_u32(c, r);
    c = crc_u32(c, cpu->pc);
    c = crc_u32(c, cpu->hi);
    c = crc_u32(c, cpu->lo);
    c = crc_u32(c, cpu->cop0[PSX_COP0_SR]);
    c = crc_u32(c, cpu->cop0[PSX_COP0_CAUSE]);
    c = crc_u32(c, cpu->cop0[PSX_COP0_EPC]);
    for (u32 r : cpu->gte_data) c = crc_u32(c, r);
    for (u32 r : cpu->gte_ctrl) c = crc_u32(c, r);
    out[STATE_DIGEST_CPU] = ~c;

    // Must be as large as what interrupts_snapshot_write fills in; the same holds for the timer
    // block below.
    u8 irq[12];
    interrupts_snapshot_write(irq);  // I_STAT, I_MASK, cycles since vblank
    c = crc_u64(0xFFFFFFFFu, psx_get_cycle_count());
    c = crc32_update(c, irq, sizeof irq);
    c = crc32_update(c, g_psx_icache_tv, PSX_ICACHE_SNAPSHOT_BYTES);
    out[STATE_DIGEST_CLOCKS] = ~c;

    u8 timers[48];
    timers_snapshot_write(timers);
    out[STATE_DIGEST_TIMERS] = crc32_compute(timers, sizeof timers);

    const u8* ram = memory_get_ram_ptr();
    out[STATE_DIGEST_RAM] = ram ? crc32_compute(ram, PSX_RAM_SIZE) : 0;

    c = 0xFFFFFFFFu;
    const u32 words = dirty_ram_get_bitmap_word_count();
    for (u32 i = 0; i < words; ++i) c = crc_u32(c, dirty_ram_get_bitmap_word(i));
    out[STATE_DIGEST_BITMAP] = ~c;

    c = 0xFFFFFFFFu;
    // Hashes the five part CRCs, not the data again. It relies on the combined slot coming right
    // after them, at index 5.
    for (int i = 0; i < 5; ++i) c = crc_u32(c, out[i]);
    out[STATE_DIGEST_COMBINED] = ~c;
}

u32 netplay_core_digest(const CPUState* cpu) {
    u32 parts[6];
    netplay_core_digest_parts(cpu, parts);
    return parts[STATE_DIGEST_COMBINED];
}

u32 netplay_av_digest(void) {
    const u32 n = gpu_snapshot_bytes();
    if (n == 0 || !grow(&s_av_buf, n)) return 0;
    gpu_snapshot_write(s_av_buf.buf);
    u32 c = crc32_update(0xFFFFFFFFu, s_av_buf.buf, n);
    // VRAM is folded in separately after the snapshot block; without a VRAM pointer the digest
    // covers the block alone.
    if (const u16* v = gpu_get_vram_ptr()) c = crc32_update(c, v, GPU_VRAM_BYTES);
    return ~c;
}

u32 netplay_cdrom_digest(void) { return device_crc(&s_cdrom_buf, cdrom_snapshot_bytes, cdrom_snapshot_write); }
u32 netplay_spu_regs_digest(void) { return device_crc(&s_module_buf, spu_snapshot_bytes, spu_snapshot_write); }
u32 netplay_mdec_digest(void) { return device_crc(&s_module_buf, mdec_snapshot_bytes, mdec_snapshot_write); }
u32 netplay_dma_digest(void) { return device_crc(&s_module_buf, dma_snapshot_bytes, dma_snapshot_write); }

u32 netplay_spu_digest(void) {
    // Starts from the finished register CRC, then runs on over sound RAM unless the switch leaves
    // it out.
    u32 c = crc_u32(0xFFFFFFFFu, netplay_spu_regs_digest());
    if (!spu_regs_only()) {
        if (const u8* ram = spu_get_ram_ptr()) c = crc32_update(c, ram, spu_get_ram_bytes());
    }
    return ~c;
}

u32 netplay_aux_digest(void) {
    u32 c = crc_u32(0xFFFFFFFFu, netplay_spu_digest());
    c = crc_u32(c, netplay_mdec_digest());
    return ~c;
}

u32 netplay_spad_digest(void) {
    const u8* spad = memory_get_scratchpad_ptr();
    return spad ? crc32_compute(spad, PSX_SCRATCHPAD_SIZE) : 0;
}

u32 netplay_sio_digest(void) {
    const u32 n = sio_snapshot_bytes();
    if (n == 0 || !grow(&s_sio_buf, n)) return 0;
    sio_snapshot_write(s_sio_buf.buf);
    u32 ends[5];
    // With ends of 10, 20, 30, 40 and 50, only the first 40 bytes count. If the ends do not fit
    // the snapshot, all n bytes are hashed instead.
    const u32 upto = sio_ends(n, ends) ? ends[3] : n;  // interrupt-pending state and rumble never count
    return crc32_compute(s_sio_buf.buf, upto);
}

void netplay_sio_digest_parts(u32 out[5]) {
    std::memset(out, 0, 5 * sizeof(u32));
    const u32 n = sio_snapshot_bytes();
    u32 ends[5];
    // The ends are checked before the snapshot is written, so a layout that does not fit leaves
    // all five parts zero.
    if (n == 0 || !sio_ends(n, ends) || !grow(&s_sio_parts_buf, n)) return;
    sio_snapshot_write(s_sio_parts_buf.buf);
    u32 start = 0;
    for (int i = 0; i < 5; ++i) {
        // Each section runs from the previous end to its own: ends of 10 and 25 give bytes 0 to 9,
        // then 10 to 24.
        out[i] = crc32_compute(s_sio_parts_buf.buf + start, ends[i] - start);
        start = ends[i];
    }
}

u32 netplay_baseline_ext_digest(void) {
    // A braced list is evaluated left to right, so the digests that share a scratch buffer run one
    // after another.
    const u32 parts[5] = {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(), netplay_dma_digest(),
                          netplay_sio_digest()};
    u32 c = 0xFFFFFFFFu;
    for (u32 p : parts) c = crc_u32(c, p);
    return ~c;
}

u32 netplay_master_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    // Folds only the core and CD-ROM digests. A difference confined to VRAM, sound RAM or the SIO
    // does not show here; the AV and baseline-ext digests cover those.
    u32 c = crc_u32(0xFFFFFFFFu, netplay_core_digest(cpu));
    c = crc_u32(c, netplay_cdrom_digest());
    return ~c;
}

// The next SPU digest reads the environment again, and may print the notice again.
void state_digest_switch_reset(void) { s_spu_regs_only = -1; }

}  // extern "C"
