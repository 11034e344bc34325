// Machine snapshot containers (save-state files). The first byte of the
// input chooses what the rest is:
//   0  a whole container, loaded as it stands;
//   1  a container without its memory: the target puts RAM, VRAM and SPU RAM
//      in, stored, right after the header (a section of the input with one
//      of their ids replaces the supplied one, as any later copy does).
// Inflating 3.5 MiB of memory on every run is what made a whole container
// slow to fuzz; with the memory supplied, runs go to the header, the section
// layout and the devices' blocks.
//
// Every input first goes through the checks that read nothing of the
// machine; what passes them is loaded. A container the devices refuse must
// leave the whole machine and the CPU record as they were; an accepted one
// must restore a machine that runs on and whose own container loads again.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_machine.h"
#include "fuzz_target.h"
#include "runtime/audio/spu.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dma.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/exec/cpu_snapshot.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/input/sio.h"
#include "runtime/mdec/mdec.h"
#include "state/boot_state.h"

namespace {

constexpr char kTarget[] = "machine_container";
constexpr uint32_t kBios = 0x1234ABCDu, kEntry = 0x80010000u;
constexpr uint8_t kWhole = 0, kMemorySupplied = 1;
constexpr size_t kCountOffset = 28;  // the header's section count
constexpr uint32_t kMemorySections = 3;
// How long a loaded machine runs: past a few service points and a vblank.
constexpr u32 kRunSteps = 64, kRunStepCycles = 10000;

CPUState s_cpu;

void reset() {
    std::memset(&s_cpu, 0, sizeof s_cpu);
    s_cpu.pc = kEntry;
    s_cpu.ld_which = 32;
    memory_bind_cpu_slots(&s_cpu);
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
}

void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}

uint64_t get_le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

void append(std::vector<uint8_t>& out, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}

void append_block(std::vector<uint8_t>& out, uint32_t bytes, void (*write)(u8*)) {
    const size_t at = out.size();
    out.resize(at + bytes);
    write(out.data() + at);
}

// Everything a container holds, in its order, into out (kept between runs,
// so that its memory is reused): cheaper than a raw container each time.
void capture(std::vector<uint8_t>& out) {
    psx_devices_sync_for_snapshot();  // as a container's writer does
    out.clear();
    u8 cpu[PSX_CPU_SNAPSHOT_BYTES];
    psx_cpu_snapshot_write(&s_cpu, cpu);
    append(out, cpu, sizeof cpu);
    append(out, memory_get_ram_ptr(), PSX_RAM_SIZE);
    append(out, memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_SIZE);
    append_block(out, 12, interrupts_snapshot_write);
    append_block(out, 48, timers_snapshot_write);
    append_block(out, 8, psx_cycles_snapshot_write);
    append_block(out, gpu_snapshot_bytes(), gpu_snapshot_write);
    const size_t vram = out.size();
    out.resize(vram + GPU_VRAM_BYTES);
    gr_vram_transfer_out(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, reinterpret_cast<u16*>(out.data() + vram));
    append_block(out, spu_snapshot_bytes(), spu_snapshot_write);
    append(out, spu_get_ram_ptr(), spu_get_ram_bytes());
    append_block(out, cdrom_snapshot_bytes(), cdrom_snapshot_write);
    append_block(out, dma_snapshot_bytes(), dma_snapshot_write);
    append_block(out, sio_snapshot_bytes(), sio_snapshot_write);
    append_block(out, mdec_snapshot_bytes(), mdec_snapshot_write);
    append_block(out, PSX_ICACHE_SNAPSHOT_BYTES, psx_icache_snapshot_write);
    for (u32 i = 0; i < dirty_ram_get_bitmap_word_count(); ++i) put_le(out, dirty_ram_get_bitmap_word(i), 4);
}

std::vector<uint8_t> raw() {
    u8* buf = nullptr;
    u64 len = 0;
    if (!boot_state_save_buffer_raw(&s_cpu, kBios, kEntry, &buf, &len)) std::abort();
    std::vector<uint8_t> v(buf, buf + len);
    std::free(buf);
    return v;
}

bool memory_section(uint32_t id) {
    return id == BOOT_STATE_SECTION_RAM || id == BOOT_STATE_SECTION_VRAM || id == BOOT_STATE_SECTION_SPU_RAM;
}

// The sections of a raw container, each passed to keep(id, header and
// payload); keep returns whether to copy it as it is into out.
template <typename Keep>
void walk_sections(const std::vector<uint8_t>& raw, std::vector<uint8_t>& out, Keep keep) {
    for (size_t off = BOOT_STATE_HEADER_BYTES; off + BOOT_STATE_SECTION_HEADER_BYTES <= raw.size();) {
        const uint32_t id = (uint32_t)get_le(&raw[off], 4);
        const size_t end = off + BOOT_STATE_SECTION_HEADER_BYTES + get_le(&raw[off + 8], 8);
        if (keep(id, &raw[off], end - off)) out.insert(out.end(), &raw[off], &raw[end]);
        off = end;
    }
}

// The three memory sections of the blank machine, stored: what the target
// supplies in the second form.
const std::vector<uint8_t>& supplied_memory() {
    static const std::vector<uint8_t> memory = [] {
        fuzz::machine_once();
        reset();
        std::vector<uint8_t> out;
        walk_sections(raw(), out, [](uint32_t id, const uint8_t*, size_t) { return memory_section(id); });
        return out;
    }();
    return memory;
}

// The container the input stands for (the whole input when it is one). The
// supplied memory stays in place between runs; only the header before it
// and the sections after it are copied.
const std::vector<uint8_t>& container_of(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> whole, supplied;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    if (data[0] != kMemorySupplied || n < BOOT_STATE_HEADER_BYTES) {
        whole.assign(body, body + n);
        return whole;
    }
    const std::vector<uint8_t>& memory = supplied_memory();
    const size_t tail = BOOT_STATE_HEADER_BYTES + memory.size();
    if (supplied.size() < tail) {
        supplied.resize(tail);
        std::memcpy(&supplied[BOOT_STATE_HEADER_BYTES], memory.data(), memory.size());
    }
    supplied.resize(tail + n - BOOT_STATE_HEADER_BYTES);
    std::memcpy(supplied.data(), body, BOOT_STATE_HEADER_BYTES);
    std::memcpy(supplied.data() + tail, body + BOOT_STATE_HEADER_BYTES, n - BOOT_STATE_HEADER_BYTES);
    const uint32_t count = (uint32_t)get_le(&supplied[kCountOffset], 4) + kMemorySections;
    for (int i = 0; i < 4; ++i) supplied[kCountOffset + i] = (uint8_t)(count >> (8 * i));
    return supplied;
}

// The second form of a raw container: its header with the count less the
// memory sections, and every other section.
std::vector<uint8_t> without_memory(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out{kMemorySupplied};
    out.insert(out.end(), raw.begin(), raw.begin() + BOOT_STATE_HEADER_BYTES);
    const uint32_t count = (uint32_t)get_le(&raw[kCountOffset], 4) - kMemorySections;
    for (int i = 0; i < 4; ++i) out[1 + kCountOffset + i] = (uint8_t)(count >> (8 * i));
    walk_sections(raw, out, [](uint32_t id, const uint8_t*, size_t) { return !memory_section(id); });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::machine_once();
    const std::vector<uint8_t>& c = container_of(data, size);
    if (!boot_state_parse_check(c.data(), c.size(), kBios, kEntry)) return 0;
    static std::vector<uint8_t> before, after;
    capture(before);
    const CPUState record = s_cpu;
    if (!boot_state_load_buffer(c.data(), c.size(), kBios, kEntry, &s_cpu)) {
        capture(after);
        if (after != before || std::memcmp(&record, &s_cpu, sizeof record) != 0)
            fuzz::finding(kTarget, "a refused container changed the machine");
        return 0;
    }
    // The loaded machine runs on for a while: a state its devices cannot
    // run from (a timeline that wraps, an event that never comes due) shows
    // as a hang or a crash here.
    for (u32 i = 0; i < kRunSteps; ++i) psx_advance_cycles(kRunStepCycles);
    psx_devices_service_to_now();
    // The machine's own container, loaded straight from the writer's buffer.
    u8* again = nullptr;
    u64 len = 0;
    if (!boot_state_save_buffer_raw(&s_cpu, kBios, kEntry, &again, &len))
        fuzz::finding(kTarget, "the machine cannot be written after a load");
    const int reloaded = boot_state_load_buffer(again, len, kBios, kEntry, &s_cpu);
    std::free(again);
    if (!reloaded) fuzz::finding(kTarget, "the machine's own container was refused after a load");
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    fuzz::machine_once();
    reset();
    u8* buf = nullptr;
    u64 len = 0;
    if (!boot_state_save_buffer(&s_cpu, kBios, kEntry, &buf, &len)) std::abort();
    std::vector<uint8_t> c{kWhole};
    c.insert(c.end(), buf, buf + len);
    std::free(buf);
    sink("machine", c);
    sink("header_only", std::vector<uint8_t>(c.begin(), c.begin() + 1 + BOOT_STATE_HEADER_BYTES));
    sink("half", std::vector<uint8_t>(c.begin(), c.begin() + (long)(c.size() / 2)));
    sink("memory_supplied", without_memory(raw()));
}
