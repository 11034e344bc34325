// The machine snapshot container: writing it from the live machine (file,
// compressed buffer, raw buffer) and applying it back.
//
// Loading is all or nothing. The whole container is parsed first (header,
// every section header, lengths, inflation, at most 64 MiB inflated in all)
// without touching the machine, and a load that resumes the guest has the
// saved pc checked by its caller;
// then the blocks that a device may still refuse are applied with a backup of
// each device's current block, so that a refusal puts back what was applied;
// only then are the plain memory copies made. Plain C buffers throughout:
// this runs at the interrupt check point, where frames may be left by longjmp.
#include "state/boot_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/audio/spu.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dma.h"
#include "runtime/core/file_read.h"
#include "runtime/core/hash.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/core/snap_pack_cpp.h"
#include "runtime/exec/cpu_snapshot.h"
#include "runtime/exec/dispatch.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gte/gte.h"
#include "runtime/input/sio.h"
#include "runtime/mdec/mdec.h"
#include "state/state_file.h"

namespace {

constexpr u32 kSectionIdLimit = 32;  // ids below this are tracked in the seen-mask
constexpr u32 kRequiredMask = 0xFFFEu;  // sections 1..15
constexpr u64 kCompressMin = 256;
constexpr u64 kFileInitialCapacity = 0;
constexpr u64 kBufferInitialCapacity = 2ull << 20;
constexpr u64 kRawInitialCapacity = 5ull << 20;
constexpr u64 kGrowthStart = 256ull << 10;
// A device block or the bitmap is a few KiB; a stated length above this is
// refused before anything is allocated for it.
constexpr u64 kSmallSectionMax = 1ull << 20;
constexpr size_t kReasonMax = 96;  // one reason: at most 95 characters
constexpr const char* kInflateCapReason = "compressed sections inflate to more than 67108864 bytes in all";
static_assert(BOOT_STATE_MAX_BYTES == 67108864ull, "the inflate cap's reason names the container bound");

// ---- writer ----

struct BootStateWriter {
    FILE* file;
    u8* buffer;
    u64 used;
    u64 capacity;
    i32 raw_mode;
};

bool writer_append(BootStateWriter* w, const void* data, u64 n) {
    if (n == 0) return true;
    if (w->file) return std::fwrite(data, 1, n, w->file) == n;
    if (n > ~0ull - w->used) return false;
    const u64 need = w->used + n;
    if (need > w->capacity) {
        u64 cap = w->capacity ? w->capacity * 2 : kGrowthStart;
        while (cap < need) {
            if (cap > (~0ull >> 1)) return false;
            cap *= 2;
        }
        u8* grown = static_cast<u8*>(std::realloc(w->buffer, cap));
        if (!grown) return false;
        w->buffer = grown;
        w->capacity = cap;
    }
    std::memcpy(w->buffer + w->used, data, n);
    w->used = need;
    return true;
}

void put_le32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = (u8)(v >> (8 * i));
}
void put_le64(u8* p, u64 v) {
    put_le32(p, (u32)v);
    put_le32(p + 4, (u32)(v >> 32));
}
u32 get_le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
u64 get_le64(const u8* p) { return (u64)get_le32(p) | (u64)get_le32(p + 4) << 32; }

bool write_section_header(BootStateWriter* w, u32 id, u32 flags, u64 length) {
    u8 h[BOOT_STATE_SECTION_HEADER_BYTES];
    put_le32(h, id);
    put_le32(h + 4, flags);
    put_le64(h + 8, length);
    return writer_append(w, h, sizeof h);
}

bool always_stored(u32 id) {
    return id == BOOT_STATE_SECTION_IRQ || id == BOOT_STATE_SECTION_TIMERS || id == BOOT_STATE_SECTION_CYCLES;
}

bool write_section(BootStateWriter* w, u32 id, const void* data, u64 length) {
    if (!data && length) return false;
    if (!w->raw_mode && !always_stored(id) && length >= kCompressMin && length < (1ull << 32)) {
        const uLong bound = compressBound((uLong)length);
        u8* packed = static_cast<u8*>(std::malloc((size_t)bound + 4));
        if (packed) {
            uLongf out = bound;
            put_le32(packed, (u32)length);
            if (compress2(packed + 4, &out, static_cast<const Bytef*>(data), (uLong)length, 1) == Z_OK) {
                const bool ok = write_section_header(w, id, 1, 4 + (u64)out) && writer_append(w, packed, 4 + (u64)out);
                std::free(packed);
                return ok;
            }
            std::free(packed);
        }
    }
    return write_section_header(w, id, 0, length) && writer_append(w, data, length);
}

// A device block: asked for its size, written into a temporary buffer.
bool write_device_section(BootStateWriter* w, u32 id, u32 (*bytes)(void), void (*fill)(u8*)) {
    const u32 n = bytes();
    u8* block = static_cast<u8*>(std::calloc(n ? n : 1, 1));
    if (!block) return false;
    fill(block);
    const bool ok = write_section(w, id, block, n);
    std::free(block);
    return ok;
}

// ---- VRAM mirror of raw snapshots ----

// The length of the last raw snapshot: the next one, of the same sections,
// is made in a buffer of that size.
u64 s_raw_length_hint = kRawInitialCapacity;
u16* s_vram_mirror = nullptr;  // 1 MiB, allocated on the first raw snapshot that tracks rows
u8 s_vram_mirror_valid = 0;
u32 s_last_vram_dirty_rows = 512;
u8 s_last_vram_incremental = 0;

constexpr u32 kVramRows = GPU_VRAM_HEIGHT;
constexpr u32 kVramRowPixels = GPU_VRAM_WIDTH;

bool ensure_mirror() {
    if (!s_vram_mirror) s_vram_mirror = static_cast<u16*>(std::calloc(GPU_VRAM_BYTES / 2, 2));
    return s_vram_mirror != nullptr;
}

void read_back_vram(u16* out) { gr_vram_transfer_out(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, out); }

// Brings the mirror up to date from the dirty rows; false without memory.
bool update_vram_mirror() {
    if (!ensure_mirror()) return false;
    const u32 dirty = gpu_vram_dirty_row_count();
    s_last_vram_dirty_rows = dirty;
    const u16* live = gpu_get_vram_ptr();
    if (!live) {
        read_back_vram(s_vram_mirror);
        s_vram_mirror_valid = 1;
        s_last_vram_dirty_rows = 512;
        s_last_vram_incremental = 0;
    } else if (dirty < kVramRows && s_vram_mirror_valid) {
        const u64* mask = gpu_vram_dirty_mask();
        for (u32 row = 0; row < kVramRows; ++row)
            if (mask[row / 64] >> (row % 64) & 1)
                std::memcpy(s_vram_mirror + row * kVramRowPixels, live + row * kVramRowPixels, kVramRowPixels * 2);
        s_last_vram_incremental = 1;
    } else {
        std::memcpy(s_vram_mirror, live, GPU_VRAM_BYTES);
        s_vram_mirror_valid = 1;
        s_last_vram_incremental = 0;
    }
    if (gpu_vram_dirty_verify_enabled()) {
        u16* check = static_cast<u16*>(std::malloc(GPU_VRAM_BYTES));
        if (check) {
            read_back_vram(check);
            if (std::memcmp(check, s_vram_mirror, GPU_VRAM_BYTES) != 0) {
                std::fprintf(stderr, "quorvane: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d \xE2\x80\x94 forcing full mirror\n",
                             s_last_vram_dirty_rows, (int)s_last_vram_incremental);
                std::memcpy(s_vram_mirror, check, GPU_VRAM_BYTES);
                s_last_vram_dirty_rows = 512;
                s_last_vram_incremental = 0;
            }
            std::free(check);
        }
    }
    gpu_vram_dirty_clear();
    return true;
}

bool write_vram_section(BootStateWriter* w) {
    if (w->raw_mode && gpu_vram_dirty_tracking()) {
        return update_vram_mirror() && write_section(w, BOOT_STATE_SECTION_VRAM, s_vram_mirror, GPU_VRAM_BYTES);
    }
    u16* copy = static_cast<u16*>(std::malloc(GPU_VRAM_BYTES));
    if (!copy) return false;
    read_back_vram(copy);
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = 0;
    const bool ok = write_section(w, BOOT_STATE_SECTION_VRAM, copy, GPU_VRAM_BYTES);
    std::free(copy);
    return ok;
}

bool write_dirty_bitmap(BootStateWriter* w) {
    const u32 n = dirty_ram_get_bitmap_word_count();
    u8* words = static_cast<u8*>(std::calloc(n ? 4ull * n : 1, 1));
    if (!words) return false;
    for (u32 i = 0; i < n; ++i) put_le32(words + 4ull * i, dirty_ram_get_bitmap_word(i));
    const bool ok = write_section(w, BOOT_STATE_SECTION_DIRTY_RAM, words, 4ull * n);
    std::free(words);
    return ok;
}

void timers_block(u8* out) { timers_snapshot_write(out); }
void interrupts_block(u8* out) { interrupts_snapshot_write(out); }

bool write_container(BootStateWriter* w, const CPUState* cpu, u32 bios_checksum, u32 entry_pc) {
    if (!cpu) return false;
    // Every device block below is as of the cycle count the container
    // records: devices left behind since their last service catch up first.
    psx_devices_sync_for_snapshot();
    u8 h[BOOT_STATE_HEADER_BYTES];
    const u32 fields[9] = {BOOT_STATE_MAGIC,       BOOT_STATE_VERSION,         bios_checksum,
                           entry_pc,               boot_state_codegen_hash(),  (u32)BOOT_STATE_ABI_TAG,
                           BOOT_STATE_CODEGEN_VERSION, BOOT_STATE_SECTION_COUNT, 0};
    for (int i = 0; i < 9; ++i) put_le32(h + 4 * i, fields[i]);
    if (!writer_append(w, h, sizeof h)) return false;

    u8 cpu_block[PSX_CPU_SNAPSHOT_BYTES];
    psx_cpu_snapshot_write(cpu, cpu_block);
    u8 irq[12], timers[48], cycles[8];
    interrupts_block(irq);
    timers_block(timers);
    psx_cycles_snapshot_write(cycles);
    u8* icache = static_cast<u8*>(std::malloc(PSX_ICACHE_SNAPSHOT_BYTES));
    if (!icache) return false;
    psx_icache_snapshot_write(icache);
    const bool ok = write_section(w, BOOT_STATE_SECTION_CPU, cpu_block, sizeof cpu_block) &&
                    write_section(w, BOOT_STATE_SECTION_RAM, memory_get_ram_ptr(), PSX_RAM_SIZE) &&
                    write_section(w, BOOT_STATE_SECTION_SCRATCHPAD, memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_SIZE) &&
                    write_section(w, BOOT_STATE_SECTION_IRQ, irq, sizeof irq) &&
                    write_section(w, BOOT_STATE_SECTION_TIMERS, timers, sizeof timers) &&
                    write_section(w, BOOT_STATE_SECTION_CYCLES, cycles, sizeof cycles) &&
                    write_device_section(w, BOOT_STATE_SECTION_GPU, gpu_snapshot_bytes, gpu_snapshot_write) &&
                    write_vram_section(w) &&
                    write_device_section(w, BOOT_STATE_SECTION_SPU, spu_snapshot_bytes, spu_snapshot_write) &&
                    write_section(w, BOOT_STATE_SECTION_SPU_RAM, spu_get_ram_ptr(), spu_get_ram_bytes()) &&
                    write_device_section(w, BOOT_STATE_SECTION_CDROM, cdrom_snapshot_bytes, cdrom_snapshot_write) &&
                    write_device_section(w, BOOT_STATE_SECTION_DMA, dma_snapshot_bytes, dma_snapshot_write) &&
                    write_device_section(w, BOOT_STATE_SECTION_SIO, sio_snapshot_bytes, sio_snapshot_write) &&
                    write_device_section(w, BOOT_STATE_SECTION_MDEC, mdec_snapshot_bytes, mdec_snapshot_write) &&
                    write_section(w, BOOT_STATE_SECTION_ICACHE, icache, PSX_ICACHE_SNAPSHOT_BYTES) &&
                    write_dirty_bitmap(w);
    std::free(icache);
    return ok;
}

// Gives back the unused end of the writer's buffer.
void fit_to_length(BootStateWriter* w) {
    if (w->used == 0 || w->used >= w->capacity) return;
    u8* fitted = static_cast<u8*>(std::realloc(w->buffer, w->used));
    if (!fitted) return;  // the larger buffer still holds it all
    w->buffer = fitted;
    w->capacity = w->used;
}

int save_to_buffer(const CPUState* cpu, u32 bios_checksum, u32 entry_pc, u8** out, u64* out_length, bool raw) {
    if (!out || !out_length) return 0;
    *out = nullptr;
    *out_length = 0;
    BootStateWriter w = {nullptr, nullptr, 0, 0, raw ? 1 : 0};
    const u64 initial = raw ? s_raw_length_hint : kBufferInitialCapacity;
    w.buffer = static_cast<u8*>(std::malloc(initial));
    if (!w.buffer) return 0;
    w.capacity = initial;
    if (!write_container(&w, cpu, bios_checksum, entry_pc)) {
        std::free(w.buffer);
        return 0;
    }
    // Rewind keeps dozens of raw snapshots: each holds its own length and no
    // spare tail, which the allocator would otherwise leave between them,
    // resident once other allocations have touched it.
    if (raw) {
        fit_to_length(&w);
        s_raw_length_hint = w.used;
    }
    *out = w.buffer;
    *out_length = w.used;
    return 1;
}

// ---- header check ----

void append_reason(char* reason, u64 size, const char* text) {
    if (!reason || size == 0) return;
    size_t used = std::strlen(reason);
    if (used + 1 >= size) return;
    if (used > 0) {
        reason[used++] = ',';
        reason[used] = 0;
        if (used + 1 >= size) return;
    }
    const size_t room = (size_t)size - used - 1;
    const size_t n = std::strlen(text) < room ? std::strlen(text) : room;
    std::memcpy(reason + used, text, n);
    reason[used + n] = 0;
}

// ---- parsing ----

// One section as found in the container, inflated when it was compressed.
struct ParsedSection {
    const u8* data;
    u64 length;
    u8* owned;  // the inflated copy, freed after the load
};

struct ParsedContainer {
    ParsedSection by_id[kSectionIdLimit + 1];
    u32 seen_mask;
    double inflate_ms;
    // What the compressed sections have inflated to so far, dropped and
    // replaced copies included: bounds the work one container can ask for.
    u64 inflated_total;
};

void release(ParsedContainer* p) {
    for (ParsedSection& s : p->by_id) {
        std::free(s.owned);
        s = ParsedSection{nullptr, 0, nullptr};
    }
}

double now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

// The largest length a known section may state, checked before any
// allocation for it.
u64 section_max_length(u32 id) {
    switch (id) {
        case BOOT_STATE_SECTION_CPU: return PSX_CPU_SNAPSHOT_BYTES;
        case BOOT_STATE_SECTION_RAM: return PSX_RAM_SIZE;
        case BOOT_STATE_SECTION_SCRATCHPAD: return PSX_SCRATCHPAD_SIZE;
        case BOOT_STATE_SECTION_IRQ: return 12;
        case BOOT_STATE_SECTION_TIMERS: return 48;
        case BOOT_STATE_SECTION_CYCLES: return 8;
        case BOOT_STATE_SECTION_VRAM: return GPU_VRAM_BYTES;
        case BOOT_STATE_SECTION_SPU_RAM: return spu_get_ram_bytes();
        case BOOT_STATE_SECTION_ICACHE: return PSX_ICACHE_SNAPSHOT_BYTES;
        default: return kSmallSectionMax;
    }
}

bool known_section(u32 id) { return id >= BOOT_STATE_SECTION_CPU && id <= BOOT_STATE_SECTION_ICACHE; }

// Inflates a flags-1 payload (u32 length, then the zlib stream) into a new
// buffer that the caller frees; it must yield exactly the stated length,
// which must lie in 1..max.
bool inflate_section(const u8* payload, u64 len, u64 max, ParsedContainer* p, ParsedSection* out, const char** why) {
    if (len < 4) return *why = "compressed section shorter than its length word", false;
    const u32 stated = get_le32(payload);
    if (stated < 1 || stated > max) return *why = "compressed section length", false;
    // Checked before the allocation: a container of many unknown or repeated
    // sections must not keep the load inflating for minutes.
    if (stated > BOOT_STATE_MAX_BYTES - p->inflated_total) return *why = kInflateCapReason, false;
    p->inflated_total += stated;
    u8* data = static_cast<u8*>(std::malloc(stated));
    if (!data) return *why = "out of memory", false;
    uLongf got = stated;
    const double t0 = now_ms();
    const int rc = uncompress(data, &got, payload + 4, (uLong)(len - 4));
    p->inflate_ms += now_ms() - t0;
    if (rc != Z_OK || got != stated) {
        std::free(data);
        return *why = "compressed section does not inflate to its length", false;
    }
    *out = ParsedSection{data, stated, data};
    return true;
}

// Walks the counted sections; fills p with the known ones. A compressed
// section of an id this build does not know is inflated all the same and
// then dropped: a damaged stream fails the load wherever it lies. Nothing of
// the machine is read or written.
bool parse_sections(const u8* base, u64 length, u32 count, ParsedContainer* p, const char** why) {
    u64 off = BOOT_STATE_HEADER_BYTES;
    for (u32 i = 0; i < count; ++i) {
        if (length - off < BOOT_STATE_SECTION_HEADER_BYTES) return *why = "section header past the end", false;
        const u32 id = get_le32(base + off), flags = get_le32(base + off + 4);
        const u64 len = get_le64(base + off + 8);
        off += BOOT_STATE_SECTION_HEADER_BYTES;
        if (len > BOOT_STATE_MAX_BYTES || len > length - off) return *why = "section length past the end", false;
        const u8* payload = base + off;
        off += len;
        if (flags > 1) return *why = "section flags", false;
        if (id < kSectionIdLimit) p->seen_mask |= 1u << id;
        const bool known = known_section(id);
        ParsedSection s{payload, len, nullptr};
        if (flags == 1) {
            if (!inflate_section(payload, len, known ? section_max_length(id) : BOOT_STATE_MAX_BYTES, p, &s, why))
                return false;
        } else if (known && len > section_max_length(id)) {
            return *why = "section length", false;
        }
        if (!known) {
            std::free(s.owned);
            continue;
        }
        std::free(p->by_id[id].owned);  // a later copy of a section replaces the earlier one
        p->by_id[id] = s;
    }
    return true;
}

// The plain sections' exact lengths (device blocks are checked by their
// readers).
bool check_plain_lengths(const ParsedContainer* p, const char** why) {
    struct Want {
        u32 id;
        u64 length;
    };
    const Want wants[] = {
        {BOOT_STATE_SECTION_CPU, PSX_CPU_SNAPSHOT_BYTES}, {BOOT_STATE_SECTION_RAM, PSX_RAM_SIZE},
        {BOOT_STATE_SECTION_SCRATCHPAD, PSX_SCRATCHPAD_SIZE}, {BOOT_STATE_SECTION_VRAM, GPU_VRAM_BYTES},
        {BOOT_STATE_SECTION_SPU_RAM, spu_get_ram_bytes()},
    };
    for (const Want& w : wants)
        if (p->by_id[w.id].length != w.length) return *why = "section length", false;
    if (p->by_id[BOOT_STATE_SECTION_DIRTY_RAM].length % 4) return *why = "bitmap length", false;
    const ParsedSection& ic = p->by_id[BOOT_STATE_SECTION_ICACHE];
    if (ic.data && ic.length != PSX_ICACHE_SNAPSHOT_BYTES) return *why = "instruction cache length", false;
    return true;
}

// Everything a load checks before it changes anything: the header, the
// section layout and lengths, inflation, the required sections, and the CPU
// section, read into *loaded. Says why on standard error when it refuses.
// p is filled either way and released by the caller.
bool parse_container(const void* buffer, u64 length, u32 bios_checksum, u32 entry_pc, ParsedContainer* p,
                     CPUState* loaded) {
    std::memset(p, 0, sizeof *p);
    char reason[256];
    if (!boot_state_check_buffer(buffer, length, bios_checksum, entry_pc, reason, sizeof reason)) {
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s\n", reason[0] ? reason : "unknown");
        return false;
    }
    const u8* base = static_cast<const u8*>(buffer);
    const u32 count = get_le32(base + 28);
    const char* why = nullptr;
    bool ok = count != 0;
    if (!ok) why = "section count 0";
    if (ok) ok = parse_sections(base, length, count, p, &why);
    if (ok && (p->seen_mask & kRequiredMask) != kRequiredMask) ok = false, why = "a required section is missing";
    if (ok) ok = check_plain_lengths(p, &why);
    if (ok && !psx_cpu_snapshot_read(loaded, p->by_id[BOOT_STATE_SECTION_CPU].data, PSX_CPU_SNAPSHOT_BYTES))
        ok = false, why = "cpu section";
    if (!ok) std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s\n", why ? why : "unknown");
    return ok;
}

// ---- applying ----

// A block that its owner validates and may refuse, with the owner's writer
// for the backup that puts the machine back.
struct CheckedBlock {
    u32 id;
    u32 (*bytes)(void);
    void (*write)(u8*);
    int (*read)(const u8*, u32);
};

u32 irq_bytes() { return 12; }
u32 timers_bytes() { return 48; }
u32 cycles_bytes() { return 8; }
u32 icache_bytes() { return PSX_ICACHE_SNAPSHOT_BYTES; }
void cycles_block(u8* out) { psx_cycles_snapshot_write(out); }
void icache_block(u8* out) { psx_icache_snapshot_write(out); }

const CheckedBlock kCheckedBlocks[] = {
    {BOOT_STATE_SECTION_IRQ, irq_bytes, interrupts_block, interrupts_snapshot_read},
    {BOOT_STATE_SECTION_TIMERS, timers_bytes, timers_block, timers_snapshot_read},
    {BOOT_STATE_SECTION_CYCLES, cycles_bytes, cycles_block, psx_cycles_snapshot_read},
    {BOOT_STATE_SECTION_GPU, gpu_snapshot_bytes, gpu_snapshot_write, gpu_snapshot_read},
    {BOOT_STATE_SECTION_SPU, spu_snapshot_bytes, spu_snapshot_write, spu_snapshot_read},
    {BOOT_STATE_SECTION_CDROM, cdrom_snapshot_bytes, cdrom_snapshot_write, cdrom_snapshot_read},
    {BOOT_STATE_SECTION_DMA, dma_snapshot_bytes, dma_snapshot_write, dma_snapshot_read},
    {BOOT_STATE_SECTION_SIO, sio_snapshot_bytes, sio_snapshot_write, sio_snapshot_read},
    {BOOT_STATE_SECTION_MDEC, mdec_snapshot_bytes, mdec_snapshot_write, mdec_snapshot_read},
    {BOOT_STATE_SECTION_ICACHE, icache_bytes, icache_block, psx_icache_snapshot_read},
};
constexpr size_t kCheckedCount = sizeof kCheckedBlocks / sizeof kCheckedBlocks[0];

// Applies the checked blocks; on a refusal puts the machine back from
// backups of every block and returns false. All backups are taken before
// anything is applied, and put back in table order (the cycle count before
// the devices), because a device stores some times relative to the cycle
// count.
bool apply_checked_blocks(const ParsedContainer* p) {
    // The backups are of devices caught up to the cycle count, as a snapshot
    // takes them: putting back the count's block marks them synced at it.
    psx_devices_sync_for_snapshot();
    u8* backup[kCheckedCount] = {};
    u32 backup_len[kCheckedCount] = {};
    bool ok = true;
    for (size_t i = 0; i < kCheckedCount && ok; ++i) {
        const CheckedBlock& b = kCheckedBlocks[i];
        if (!p->by_id[b.id].data) continue;  // only the optional instruction cache may be absent here
        backup_len[i] = b.bytes();
        backup[i] = static_cast<u8*>(std::calloc(backup_len[i] ? backup_len[i] : 1, 1));
        if (!backup[i]) ok = false;
        else b.write(backup[i]);
    }
    size_t applied = 0;
    for (size_t i = 0; i < kCheckedCount && ok; ++i) {
        const CheckedBlock& b = kCheckedBlocks[i];
        const ParsedSection& s = p->by_id[b.id];
        if (!s.data) continue;
        if (!b.read(s.data, (u32)s.length)) ok = false;
        else applied = i + 1;
    }
    if (!ok) {
        for (size_t i = 0; i < applied; ++i)
            if (backup[i]) kCheckedBlocks[i].read(backup[i], backup_len[i]);
    }
    for (u8* b : backup) std::free(b);
    return ok;
}

struct ApplyTimes {
    double ram, vram, spuram, other;
};

void apply_plain_sections(const ParsedContainer* p, const CPUState& loaded, CPUState* cpu, ApplyTimes* t) {
    double t0 = now_ms();
    std::memcpy(memory_get_ram_ptr(), p->by_id[BOOT_STATE_SECTION_RAM].data, PSX_RAM_SIZE);
    psx_kernel_bless_note_range(0, PSX_RAM_SIZE);
    t->ram = now_ms() - t0;

    t0 = now_ms();
    gr_vram_transfer_in(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT,
                        reinterpret_cast<const u16*>(p->by_id[BOOT_STATE_SECTION_VRAM].data));
    if (gpu_vram_dirty_tracking() && ensure_mirror()) {
        std::memcpy(s_vram_mirror, p->by_id[BOOT_STATE_SECTION_VRAM].data, GPU_VRAM_BYTES);
        s_vram_mirror_valid = 1;
        gpu_vram_dirty_clear();
    } else {
        s_vram_mirror_valid = 0;
    }
    t->vram = now_ms() - t0;

    t0 = now_ms();
    std::memcpy(spu_get_ram_ptr(), p->by_id[BOOT_STATE_SECTION_SPU_RAM].data, spu_get_ram_bytes());
    t->spuram = now_ms() - t0;

    t0 = now_ms();
    std::memcpy(memory_get_scratchpad_ptr(), p->by_id[BOOT_STATE_SECTION_SCRATCHPAD].data, PSX_SCRATCHPAD_SIZE);
    const ParsedSection& bm = p->by_id[BOOT_STATE_SECTION_DIRTY_RAM];
    const u32 n = (u32)(bm.length / 4);
    u32 words[64];  // the bitmap is 16 words; longer blocks keep what fits
    const u32 keep = n < 64 ? n : 64;
    for (u32 i = 0; i < keep; ++i) words[i] = get_le32(bm.data + 4ull * i);
    dirty_ram_set_bitmap_words(words, keep);
    std::memcpy(cpu, &loaded, PSX_CPU_SNAPSHOT_BYTES);
    gte_canonicalize_cpu_state(cpu);
    t->other += now_ms() - t0;
}

}  // namespace

extern "C" {

u32 boot_state_codegen_hash(void) {
    // The generated game layer's shape and the text it was made from: a
    // container taken under other generated code cannot resume in this one.
    u32 crc = 0xFFFFFFFFu;
    const u32 head[4] = {k_psx_game_dispatch_count, k_psx_game_text_lo, k_psx_game_text_hi, k_psx_game_text_ref_size};
    crc = crc32_update(crc, head, sizeof head);
    for (u32 i = 0; i < k_psx_game_dispatch_count; ++i) {
        const u32 row[2] = {k_psx_game_dispatch[i].address, k_psx_game_dispatch[i].resume};
        crc = crc32_update(crc, row, sizeof row);
    }
    crc = crc32_update(crc, k_psx_game_text_ref, k_psx_game_text_ref_size);
    return ~crc;
}

int boot_state_save(const CPUState* cpu, u32 bios_checksum, u32 entry_pc, const char* path) {
    if (!cpu || !path || !path[0]) return 0;
    StateFileTemp tmp;
    if (!state_file_temp_open(path, &tmp)) return 0;
    BootStateWriter w = {tmp.file, nullptr, 0, kFileInitialCapacity, 0};
    const bool written = write_container(&w, cpu, bios_checksum, entry_pc);
    return state_file_temp_commit(&tmp, written) ? 1 : 0;
}

int boot_state_save_buffer(const CPUState* cpu, u32 bios_checksum, u32 entry_pc, u8** out, u64* out_length) {
    return save_to_buffer(cpu, bios_checksum, entry_pc, out, out_length, false);
}

int boot_state_save_buffer_raw(const CPUState* cpu, u32 bios_checksum, u32 entry_pc, u8** out, u64* out_length) {
    return save_to_buffer(cpu, bios_checksum, entry_pc, out, out_length, true);
}

int boot_state_check_buffer(const void* buffer, u64 length, u32 bios_checksum, u32 entry_pc, char* reason,
                            u64 reason_size) {
    if (reason && reason_size) reason[0] = 0;
    if (!buffer || length < BOOT_STATE_HEADER_BYTES) {
        append_reason(reason, reason_size, "missing_or_truncated");
        return 0;
    }
    if (length > BOOT_STATE_MAX_BYTES) {
        append_reason(reason, reason_size, "too_large");
        return 0;
    }
    const u8* h = static_cast<const u8*>(buffer);
    const u32 magic = get_le32(h), version = get_le32(h + 4), bios = get_le32(h + 8), entry = get_le32(h + 12);
    const u32 hash = get_le32(h + 16), abi = get_le32(h + 20), cg = get_le32(h + 24);
    char one[kReasonMax];
    bool ok = true;
    auto fail = [&](int n) {
        (void)n;
        ok = false;
        append_reason(reason, reason_size, one);
    };
    if (magic != BOOT_STATE_MAGIC)
        fail(std::snprintf(one, sizeof one, "magic=%08X(want %08X)", magic, BOOT_STATE_MAGIC));
    if (version < BOOT_STATE_VERSION || version > BOOT_STATE_VERSION)
        fail(std::snprintf(one, sizeof one, "version=%u(want %u..%u)", version, BOOT_STATE_VERSION, BOOT_STATE_VERSION));
    if (bios != bios_checksum) fail(std::snprintf(one, sizeof one, "bios=%08X(want %08X)", bios, bios_checksum));
    if (entry != entry_pc) fail(std::snprintf(one, sizeof one, "entry=%08X(want %08X)", entry, entry_pc));
    const u32 want_hash = boot_state_codegen_hash();
    if (hash != want_hash) fail(std::snprintf(one, sizeof one, "codegen_hash=%08X(want %08X)", hash, want_hash));
    if (abi != (u32)BOOT_STATE_ABI_TAG)
        fail(std::snprintf(one, sizeof one, "abi_tag=%d(want %d)", (int)abi, BOOT_STATE_ABI_TAG));
    if (cg != BOOT_STATE_CODEGEN_VERSION)
        fail(std::snprintf(one, sizeof one, "codegen_ver=%u(want %u)", cg, BOOT_STATE_CODEGEN_VERSION));
    return ok ? 1 : 0;
}

int boot_state_parse_check(const void* buffer, u64 length, u32 bios_checksum, u32 entry_pc) {
    ParsedContainer p;
    CPUState loaded;
    std::memset(&loaded, 0, sizeof loaded);
    const bool ok = parse_container(buffer, length, bios_checksum, entry_pc, &p, &loaded);
    release(&p);
    return ok ? 1 : 0;
}

BootStateLoadResult boot_state_load_buffer_resuming(const void* buffer, u64 length, u32 bios_checksum, u32 entry_pc,
                                                    CPUState* cpu, BootStateResumeCheck resumable, u32* resume_pc) {
    const double start = now_ms();
    if (resume_pc) *resume_pc = 0;
    if (!cpu) return BOOT_STATE_LOAD_REFUSED;
    ParsedContainer p;
    // The CPU section into a copy: the record changes only once all is applied.
    CPUState loaded = *cpu;
    if (!parse_container(buffer, length, bios_checksum, entry_pc, &p, &loaded)) {
        release(&p);
        return BOOT_STATE_LOAD_REFUSED;
    }
    // Whether the guest can go on at the saved pc is known from the parsed
    // record alone: a container it cannot resume from is refused here, with
    // nothing of the machine changed.
    if (resume_pc) *resume_pc = loaded.pc;
    if (resumable && !resumable(loaded.pc)) {
        release(&p);
        return BOOT_STATE_LOAD_BAD_RESUME;
    }
    ApplyTimes t = {0, 0, 0, 0};
    double t0 = now_ms();
    psx_snapshot_refusal_clear();
    if (!apply_checked_blocks(&p)) {
        // The refusing device's own reason names the field and its value.
        const char* why = psx_snapshot_refusal();
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s\n", why[0] ? why : "a device refused its block");
        release(&p);
        return BOOT_STATE_LOAD_REFUSED;
    }
    t.other = now_ms() - t0;
    apply_plain_sections(&p, loaded, cpu, &t);
    const double inflate = p.inflate_ms;
    release(&p);
    overlay_watch_invalidate_after_ram_restore();
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                 "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 inflate, t.ram, t.vram, t.spuram, t.other, now_ms() - start, (size_t)length);
    return BOOT_STATE_LOAD_APPLIED;
}

int boot_state_load_buffer(const void* buffer, u64 length, u32 bios_checksum, u32 entry_pc, CPUState* cpu) {
    return boot_state_load_buffer_resuming(buffer, length, bios_checksum, entry_pc, cpu, nullptr, nullptr) ==
                   BOOT_STATE_LOAD_APPLIED
               ? 1
               : 0;
}

BootStateLoadResult boot_state_load_resuming(const char* path, u32 bios_checksum, u32 entry_pc, CPUState* cpu,
                                             BootStateResumeCheck resumable, u32* resume_pc) {
    if (resume_pc) *resume_pc = 0;
    FILE* f = path ? psx_file_fopen_regular(path) : nullptr;
    if (!f) {
        // "missing" only for a file that is not there; a FIFO, a directory or
        // a file without read permission says what is wrong with it.
        const int err = path ? errno : ENOENT;
        if (err == ENOENT)
            std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 missing %s\n", path ? path : "(null)");
        else
            std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 cannot read %s: %s\n", path, psx_file_error_text(err));
        return BOOT_STATE_LOAD_REFUSED;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < (long)BOOT_STATE_HEADER_BYTES || (u64)size > BOOT_STATE_MAX_BYTES) {
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 bad size %ld for %s\n", size, path);
        std::fclose(f);
        return BOOT_STATE_LOAD_REFUSED;
    }
    u8* data = static_cast<u8*>(std::malloc((size_t)size));
    const bool read = data && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(data, 1, (size_t)size, f) == (size_t)size;
    std::fclose(f);
    const BootStateLoadResult r =
        read ? boot_state_load_buffer_resuming(data, (u64)size, bios_checksum, entry_pc, cpu, resumable, resume_pc)
             : BOOT_STATE_LOAD_REFUSED;
    std::free(data);
    return r;
}

int boot_state_load(const char* path, u32 bios_checksum, u32 entry_pc, CPUState* cpu) {
    return boot_state_load_resuming(path, bios_checksum, entry_pc, cpu, nullptr, nullptr) == BOOT_STATE_LOAD_APPLIED ? 1
                                                                                                                     : 0;
}

// ---- boot capture ----

namespace {
char s_capture_path[512];
u32 s_capture_checksum = 0;
u32 s_capture_entry_pc = 0;
}  // namespace

void boot_state_set_capture(const char* path, u32 bios_checksum, u32 entry_pc) {
    std::snprintf(s_capture_path, sizeof s_capture_path, "%s", path ? path : "");
    s_capture_checksum = bios_checksum;
    s_capture_entry_pc = entry_pc;
}

void boot_state_trigger_capture(CPUState* cpu) {
    if (!s_capture_path[0]) return;
    char path[sizeof s_capture_path];
    std::memcpy(path, s_capture_path, sizeof path);
    s_capture_path[0] = 0;  // at most one capture per arming, whatever the outcome
    boot_state_save(cpu, s_capture_checksum, s_capture_entry_pc, path);
}

void boot_state_vram_mirror_reset(void) {
    s_vram_mirror_valid = 0;
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = 0;
}

u32 boot_state_last_vram_dirty_rows(void) { return s_last_vram_dirty_rows; }
int boot_state_last_vram_incremental(void) { return s_last_vram_incremental; }

}  // extern "C"
