/*
 * Builds a repeatable machine from a seed and converts it to and from container bytes. One
 * generator state runs through RAM, scratchpad, VRAM, sound RAM and then registers, so changing
 * the size or order of one fill changes everything after it. Containers can be split into
 * sections, edited and joined again. The devices are global, so each reset replaces the machine
 * that any earlier CPUState was used with.
 */
#include "state_test_machine.h"

#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "runtime/audio/spu.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/dma.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/exec/machine.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gte/gte.h"
#include "runtime/input/sio.h"
#include "runtime/mdec/mdec.h"
#include "state/boot_state.h"

namespace statetest {

namespace {
// A xorshift step: the state advances in place and is also the result. A state of zero would stay
// zero forever.
u32 next(u32& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
u32 le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
void put32(std::vector<u8>& v, u32 x) {
    for (int i = 0; i < 4; ++i) v.push_back((u8)(x >> (8 * i)));
}
}  // namespace

// The fills come after all the init calls, so that nothing those write can overwrite the pattern.
void machine_reset(CPUState& cpu, u32 seed) {
    psx_machine_attach_devices();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    psx_cycles_reset_for_boot();
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    spu_init();
    cdrom_init(nullptr);
    psx_icache_reset();
    // The product wraps at 32 bits, and adding 1 makes seed 0 start from 1 instead of the stuck
    // zero state.
    u32 x = seed * 2654435761u + 1;
    u8* ram = memory_get_ram_ptr();
    for (u32 i = 0; i < PSX_RAM_SIZE; i += 4) {
        const u32 w = next(x);
        std::memcpy(ram + i, &w, 4);
    }
    u8* spad = memory_get_scratchpad_ptr();
    for (u32 i = 0; i < PSX_SCRATCHPAD_SIZE; ++i) spad[i] = (u8)next(x);
    std::vector<u16> pixels(GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT);
    for (u16& p : pixels) p = (u16)next(x);
    gr_vram_transfer_in(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, pixels.data());
    u8* sram = spu_get_ram_ptr();
    for (u32 i = 0; i < spu_get_ram_bytes(); ++i) sram[i] = (u8)next(x);
    std::memset(&cpu, 0, sizeof cpu);
    // Starts at 1 because register 0 always reads as zero on MIPS; the memset above has cleared
    // it.
    for (int r = 1; r < 32; ++r) cpu.gpr[r] = next(x);
    // Stays word-aligned and repeats every 64 seeds: seed 5 gives 0x80010014, and so does seed 69.
    cpu.pc = 0x80010000u + (seed % 64) * 4;
    cpu.hi = next(x);
    cpu.lo = next(x);
    cpu.cop0[12] = 0x40000401u;
    cpu.ld_which = 32;
    memory_bind_cpu_slots(&cpu);
    gte_canonicalize_cpu_state(&cpu);  // as every restore leaves the GTE registers
    psx_cycle_count = 1000000ull * (seed + 1);
    i_mask = 0x0Du;
    // Odd seeds start with interrupt bit 0 pending, which the mask above enables; even seeds start
    // with none.
    i_stat = seed & 1;
}

std::vector<u8> machine_image(const CPUState& cpu) {
    u8* buf = nullptr;
    u64 len = 0;
    boot_state_save_buffer_raw(&cpu, kBios, kEntry, &buf, &len);
    std::vector<u8> v(buf, buf + len);
    free(buf);
    return v;
}

std::vector<u8> machine_container(const CPUState& cpu) {
    u8* buf = nullptr;
    u64 len = 0;
    boot_state_save_buffer(&cpu, kBios, kEntry, &buf, &len);
    std::vector<u8> v(buf, buf + len);
    free(buf);
    return v;
}

// Each section has a 16-byte header of id, flags and a 64-bit length, low word first. A count
// larger than the data holds ends the loop once no full header fits.
std::vector<Section> split_sections(const std::vector<u8>& c) {
    std::vector<Section> out;
    const u32 count = le32(c.data() + 28);
    size_t off = BOOT_STATE_HEADER_BYTES;
    for (u32 i = 0; i < count && off + 16 <= c.size(); ++i) {
        Section s;
        s.id = le32(&c[off]);
        s.flags = le32(&c[off + 4]);
        const u64 len = (u64)le32(&c[off + 8]) | (u64)le32(&c[off + 12]) << 32;
        off += 16;
        s.payload.assign(c.begin() + (long)off, c.begin() + (long)(off + len));
        off += len;
        out.push_back(std::move(s));
    }
    return out;
}

// The file header is copied from c and only its section count is rewritten, so its other fields
// keep their old values even when payloads change.
std::vector<u8> join_sections(const std::vector<u8>& c, const std::vector<Section>& sections) {
    std::vector<u8> out(c.begin(), c.begin() + BOOT_STATE_HEADER_BYTES);
    const u32 n = (u32)sections.size();
    std::memcpy(&out[28], &n, 4);
    for (const Section& s : sections) {
        put32(out, s.id);
        put32(out, s.flags);
        put32(out, (u32)s.payload.size());
        put32(out, 0);
        out.insert(out.end(), s.payload.begin(), s.payload.end());
    }
    return out;
}

std::vector<u8> section_bytes(const Section& s) {
    if (s.flags == 0) return s.payload;
    // A compressed payload opens with its inflated size in four bytes, and the zlib stream
    // follows.
    std::vector<u8> out(le32(s.payload.data()));
    uLongf n = out.size();
    uncompress(out.data(), &n, s.payload.data() + 4, s.payload.size() - 4);
    return out;
}

// Flags of 0 mark the payload as uncompressed, so section_bytes returns it as it is.
Section stored_section(u32 id, const std::vector<u8>& bytes) { return Section{id, 0, bytes}; }

std::string temp_dir(const char* tag) {
    std::string t = std::string("/tmp/psx_") + tag + "_XXXXXX";
    // mkdtemp fills in the X's inside t, and the path is copied into the returned string before t
    // goes away.
    return mkdtemp(t.data());
}

std::vector<u8> file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace statetest
