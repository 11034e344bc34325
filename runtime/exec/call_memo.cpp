// Data shards: recording, lookup and replay of memoised guest calls, and
// their .dss files.
//
// Guest memory is addressed by a flat offset: 0x000000..0x1FFFFF main RAM
// (any mirror in the first 8 MiB), 0x200000..0x2003FF the scratchpad; 513
// pages of 4 KiB, the last one the scratchpad's 1 KiB. The flag arrays are
// allocated on the first recording and afterwards cleared only over the
// pages the previous recording touched.
//
// Replay runs interrupt check points, which may leave through the
// scheduler's escape: nothing on that path holds an object with a
// destructor.
#include "runtime/core/file_read.h"
#include "runtime/exec/call_memo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/code_guard.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/hash.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/irq_entry.h"

namespace {

// Remembers what a guest function did for given inputs and, on a later matching call, applies the
// stored result instead of running it. psx_datashard_enter finds a shard by key and a0-a3, checks
// that the memory it had read is unchanged and replays it, or else arms a recording. The note
// functions then collect the bytes touched, and events that cannot be reproduced poison the
// recording. psx_datashard_ret ends it and stores a shard if it was not poisoned. One recording
// runs at a time, held in file-level state.
constexpr u32 kRamBytes = 0x200000u;
constexpr u32 kSpaceBytes = 0x200400u;
constexpr u32 kPageShift = 12;
constexpr u32 kPages = 513;
// Counts newly flagged bytes, reads and writes together, so a byte first read and then written
// counts twice.
constexpr u32 kBudgetBytes = 4194304u;
// Must stay a power of two, because list_of masks with kLists - 1.
constexpr u32 kLists = 64;
constexpr u32 kCreditChunk = 2048;
constexpr u32 kRamCached = 0x80000000u;
constexpr u32 kScratchBase = 0x1F800000u;
constexpr u32 kBiosBase = 0x1FC00000u;
// The registers left out include r16-r23, sp and r30, which a callee preserves under the usual
// MIPS convention, so a replay leaves them as it finds them.
constexpr u32 kRegs = 19;  // r1-r15, r24, r25, hi, lo

enum PoisonCause { kPoisonMmio, kPoisonDma, kPoisonThread, kPoisonBudget, kPoisonStale, kCauses };

struct Range {
    u32 offset, length;
};

// A shard owns its four arrays, and all of it is released in ds_reset. The byte arrays hold the
// ranges back to back: for ranges {0x100, 4} and {0x200, 2} there are six bytes, and index 4
// belongs to 0x200.
struct DataShard {
    u32 key;
    u32 args[4];
    // Checksum of the read bytes. It goes into the file name; lookup compares the bytes
    // themselves.
    u32 crc;
    u32 read_count, write_count;
    Range* reads;
    u8* read_bytes;
    u32 read_total;
    Range* writes;
    u8* write_bytes;
    u32 write_total;
    u32 regs[kRegs];
    u64 cycles;
    u32 replays;
    DataShard* next;
};

struct Stats {
    u64 enters, replays, armed, completed, poisoned, verify_fail, bytes_replayed, cycles_credited;
    u32 last_key, last_poison_key, shards;
    u32 poison[kCauses];
};

int s_enabled = 0;
char s_cache_dir[1024];
DataShard* s_lists[kLists];
Stats s_st;

// The running recording.
u8 s_poisoned = 0;
CPUState* s_arm_cpu = nullptr;
u32 s_arm_key = 0, s_arm_sp = 0, s_arm_ra = 0, s_arm_args[4];
u64 s_arm_cyc0 = 0;
u8* s_rd_flag = nullptr;
u8* s_wr_flag = nullptr;
u8* s_rd_orig = nullptr;
u8 s_page_touched[kPages];
u16 s_pages[kPages];
u32 s_npages = 0, s_bytes_touched = 0;

// Ignores the low two bits, which are zero in a word-aligned key: 0x80010004 falls in list 1.
u32 list_of(u32 key) { return (key >> 2) & (kLists - 1); }

// A recording runs only once arm() has allocated the flag arrays and named
// the CPU; the bus's flag alone (raised early, or left behind) is no
// recording, and notes made then must not touch the arrays.
bool recording() { return g_ds_recording && s_arm_cpu && s_rd_flag; }

u8 current_byte(u32 offset) {
    return offset < kRamBytes ? memory_get_ram_ptr()[offset] : memory_get_scratchpad_ptr()[offset - kRamBytes];
}

// The first cause is the one counted. The recording stays open but takes no more notes, and it is
// thrown away when the function returns.
void poison(PoisonCause cause) {
    if (!recording() || s_poisoned) return;
    s_poisoned = 1;
    ++s_st.poisoned;
    s_st.last_poison_key = s_arm_key;
    ++s_st.poison[cause];
}

// The flag keeps a page from being listed twice, so s_pages cannot outgrow its 513 slots. The
// scratchpad offset 0x200010 gives page 512, the last one.
void touch_page(u32 offset) {
    const u32 page = offset >> kPageShift;
    if (s_page_touched[page]) return;
    s_page_touched[page] = 1;
    s_pages[s_npages++] = (u16)page;
}

u32 page_end(u32 page) { return std::min((page + 1) << kPageShift, kSpaceBytes); }

// Clears the flags over the touched pages and forgets them.
void clear_touched() {
    for (u32 i = 0; i < s_npages; ++i) {
        const u32 lo = (u32)s_pages[i] << kPageShift, hi = page_end(s_pages[i]);
        // s_rd_orig needs no clearing, since its bytes are used only where the read flag is set.
        std::memset(s_rd_flag + lo, 0, hi - lo);
        std::memset(s_wr_flag + lo, 0, hi - lo);
        s_page_touched[s_pages[i]] = 0;
    }
    s_npages = 0;
    s_bytes_touched = 0;
    s_poisoned = 0;
}

// The flat offset of a guest address: 1 with *offset set; 0 when the access
// poisons (I/O) or is ignored (BIOS ROM), with *ignored telling which.
int offset_of(u32 address, u32* offset, bool* ignored) {
    const u32 phys = address & 0x1FFFFFFFu;
    *ignored = false;
    // Mirrors fold onto one offset: 0x80234567 becomes 0x234567 and then 0x034567, so an access
    // through a mirror hits the same flag.
    if (phys < 0x800000u) return *offset = phys & (kRamBytes - 1), 1;
    if ((phys & 0x1FFFFC00u) == kScratchBase) return *offset = kRamBytes + (phys & 0x3FFu), 1;
    // ROM contents do not change, so a read there need not be checked on replay.
    if (phys >= kBiosBase) *ignored = true;
    return 0;
}

void note(u32 address, u32 size, bool write) {
    if (!recording() || s_poisoned) return;
    u32 base = 0;
    bool ignored = false;
    if (!offset_of(address, &base, &ignored)) {
        if (!ignored) poison(kPoisonMmio);
        return;
    }
    // A span is clipped to the end of its own memory (RAM or scratchpad)
    // before any byte is flagged.
    const u32 end = base < kRamBytes ? kRamBytes : kSpaceBytes;
    for (u32 i = 0; i < size; ++i) {
        const u32 off = base + i;
        if (off >= end) break;
        if (write) {
            // The first write to a byte is enough to flag it, as the value is fetched from memory
            // when the shard is built.
            if (s_wr_flag[off]) continue;
            s_wr_flag[off] = 1;
        } else {
            // A byte the function wrote earlier is its own output, not an input. Recording it as a
            // read would make later lookups demand a value that the function itself produces.
            if (s_wr_flag[off] || s_rd_flag[off]) continue;
            s_rd_flag[off] = 1;
            // Kept at the first read, because a later write by the same function would destroy the
            // input value.
            s_rd_orig[off] = current_byte(off);
        }
        touch_page(off);
        if (++s_bytes_touched > kBudgetBytes) {
            poison(kPoisonBudget);
            return;
        }
    }
}

// Walks the ranges and the packed bytes in step. A shard without read ranges matches on key and
// arguments alone.
bool read_ranges_match(const DataShard& s) {
    const u8* bytes = s.read_bytes;
    for (u32 r = 0; r < s.read_count; ++r)
        for (u32 i = 0; i < s.reads[r].length; ++i)
            if (current_byte(s.reads[r].offset + i) != *bytes++) return false;
    return true;
}

void replay(const DataShard& s, CPUState* cpu) {
    const u8* bytes = s.write_bytes;
    for (u32 r = 0; r < s.write_count; ++r) {
        const Range& w = s.writes[r];
        for (u32 i = 0; i < w.length; ++i) {
            const u32 off = w.offset + i;
            // Stores through the guest write path, with the address rebuilt from the flat offset:
            // 0x200010 becomes 0x1F800010.
            psx_write_byte(off < kRamBytes ? kRamCached + off : kScratchBase + (off - kRamBytes), *bytes++);
        }
        // Replayed bytes may be code: the guard must not trust their old
        // translation (the guard takes RAM offsets).
        if (w.offset < kRamBytes) dirty_ram_mark_executable_range(w.offset, std::min(w.length, kRamBytes - w.offset));
    }
    // The stored order must match build_shard: slots 0-14 are r1-r15, then r24, r25, hi and lo.
    for (u32 i = 0; i < 15; ++i) cpu->gpr[i + 1] = s.regs[i];
    cpu->gpr[24] = s.regs[15];
    cpu->gpr[25] = s.regs[16];
    cpu->hi = s.regs[17];
    cpu->lo = s.regs[18];
    s_st.bytes_replayed += s.write_total;
    s_st.cycles_credited += s.cycles;
    // Taken once, so that each check point below names the same return address.
    const u32 ra = cpu->gpr[31];
    // Memory and registers are complete before the first check point, because a check may leave
    // this function early.
    for (u64 left = s.cycles; left > 0;) {
        // Time is credited in pieces so that an interrupt falling due inside the skipped call is
        // noticed near its moment. A cost of 5000 cycles is paid as 2048, 2048 and 904.
        const u32 chunk = (u32)std::min<u64>(left, kCreditChunk);
        left -= chunk;
        psx_advance_cycles(chunk);
        psx_check_interrupts_at(cpu, ra);
    }
}

// Runs of flagged bytes over the touched pages (sorted), as ranges; a run
// continues across a page boundary only into the adjacent touched page.
void collect_ranges(const u8* flags, const u8* values, std::vector<Range>& ranges, std::vector<u8>& bytes) {
    bool open = false;
    u32 prev_page = 0;
    for (u32 i = 0; i < s_npages; ++i) {
        const u32 page = s_pages[i];
        // A gap between touched pages ends the run: one that reaches 0x3FFF is not extended by a
        // flagged byte at 0x5000.
        if (open && page != prev_page + 1) open = false;
        for (u32 off = page << kPageShift; off < page_end(page); ++off) {
            if (!flags[off]) {
                open = false;
                continue;
            }
            if (open) ++ranges.back().length;
            else ranges.push_back(Range{off, 1});
            open = true;
            // Reads pass their saved originals. Writes pass null and take what memory holds now,
            // which is the function's final result.
            bytes.push_back(values ? values[off] : current_byte(off));
        }
        prev_page = page;
    }
}

template <class T>
T* copy_out(const std::vector<T>& v) {
    // The extra byte keeps the request above zero for an empty vector, so null can only mean that
    // the allocation failed.
    T* p = static_cast<T*>(std::malloc(v.size() * sizeof(T) + 1));
    if (p && !v.empty()) std::memcpy(p, v.data(), v.size() * sizeof(T));
    return p;
}

void put32(std::vector<u8>& out, u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back((u8)(v >> (8 * i)));
}

void write_file(const DataShard& s) {
    if (!s_cache_dir[0]) return;
    char path[1200];
    std::snprintf(path, sizeof path, "%s/%08X_%08X.dss", s_cache_dir, s.key, s.crc);
    std::vector<u8> out;
    // The header is 124 bytes: 4 of magic, seven words for key, cycles and counts, four arguments
    // and 19 registers. ds_parse reads the same fields at fixed offsets, so the two must change
    // together.
    out.insert(out.end(), {'P', 'D', 'S', '1'});
    put32(out, s.key);
    put32(out, (u32)s.cycles);
    put32(out, (u32)(s.cycles >> 32));
    put32(out, s.read_count);
    put32(out, s.write_count);
    put32(out, s.read_total);
    put32(out, s.write_total);
    for (u32 a : s.args) put32(out, a);
    for (u32 r : s.regs) put32(out, r);
    for (u32 i = 0; i < s.read_count; ++i) put32(out, s.reads[i].offset), put32(out, s.reads[i].length);
    out.insert(out.end(), s.read_bytes, s.read_bytes + s.read_total);
    for (u32 i = 0; i < s.write_count; ++i) put32(out, s.writes[i].offset), put32(out, s.writes[i].length);
    out.insert(out.end(), s.write_bytes, s.write_bytes + s.write_total);
    FILE* f = std::fopen(path, "wb");
    // A failed open costs just the file; the shard in memory stays usable.
    if (!f) return;
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

void build_shard(CPUState* cpu) {
    // Pages were listed in the order they were touched, but collect_ranges joins runs across pages
    // only when they ascend.
    std::sort(s_pages, s_pages + s_npages);
    std::vector<Range> reads, writes;
    std::vector<u8> read_bytes, write_bytes;
    collect_ranges(s_rd_flag, s_rd_orig, reads, read_bytes);
    collect_ranges(s_wr_flag, nullptr, writes, write_bytes);
    DataShard* s = static_cast<DataShard*>(std::calloc(1, sizeof(DataShard)));
    if (!s) return;
    s->key = s_arm_key;
    std::memcpy(s->args, s_arm_args, sizeof s->args);
    s->crc = crc32_compute(read_bytes.data(), read_bytes.size());
    s->read_count = (u32)reads.size(), s->write_count = (u32)writes.size();
    s->reads = copy_out(reads), s->writes = copy_out(writes);
    s->read_bytes = copy_out(read_bytes), s->write_bytes = copy_out(write_bytes);
    s->read_total = (u32)read_bytes.size(), s->write_total = (u32)write_bytes.size();
    // One missing array discards the whole shard, since replay and comparison follow these
    // pointers without checking them.
    if (!s->reads || !s->writes || !s->read_bytes || !s->write_bytes) {
        std::free(s->reads), std::free(s->writes), std::free(s->read_bytes), std::free(s->write_bytes);
        std::free(s);
        return;
    }
    // Captured at the return, so these are the values the function leaves to its caller.
    for (u32 i = 0; i < 15; ++i) s->regs[i] = cpu->gpr[i + 1];
    s->regs[15] = cpu->gpr[24], s->regs[16] = cpu->gpr[25], s->regs[17] = cpu->hi, s->regs[18] = cpu->lo;
    s->cycles = psx_get_cycle_count() - s_arm_cyc0;
    const u32 list = list_of(s->key);
    // New shards go to the front, so the latest one for a key is tried first.
    s->next = s_lists[list];
    s_lists[list] = s;
    ++s_st.completed;
    ++s_st.shards;
    write_file(*s);
}

bool arm(CPUState* cpu, u32 key) {
    if (!s_rd_flag) {
        s_rd_flag = static_cast<u8*>(std::calloc(kSpaceBytes, 1));
        s_wr_flag = static_cast<u8*>(std::calloc(kSpaceBytes, 1));
        s_rd_orig = static_cast<u8*>(std::malloc(kSpaceBytes));
        if (!s_rd_flag || !s_wr_flag || !s_rd_orig) {
            std::free(s_rd_flag), std::free(s_wr_flag), std::free(s_rd_orig);
            // Goes back to null so that recording() stays false and a later call can try the
            // allocation again.
            s_rd_flag = s_wr_flag = s_rd_orig = nullptr;
            return false;
        }
    }
    clear_touched();
    s_arm_cpu = cpu;
    s_arm_key = key;
    s_arm_sp = cpu->gpr[29];
    s_arm_ra = cpu->gpr[31];
    std::memcpy(s_arm_args, &cpu->gpr[4], sizeof s_arm_args);
    s_arm_cyc0 = psx_get_cycle_count();
    // Raised after the flags are clean and the CPU, key and start time are in place, because notes
    // are taken from here on.
    g_ds_recording = 1;
    ++s_st.armed;
    return true;
}

}  // namespace

extern "C" {

void ds_init(const char* cache_root, const char* game_id) {
    if (!cache_root || !game_id) return;
    std::snprintf(s_cache_dir, sizeof s_cache_dir, "%s/%s/datashards", cache_root, game_id);
}

void ds_set_enabled(int on) { s_enabled = on; }

// Returns 1 when a shard was replayed and pc already holds the return address, so the caller must
// not run the function body. On 0 the body has to run.
int psx_datashard_enter(CPUState* cpu, u32 key) {
    if (!s_enabled) return 0;
    ++s_st.enters;
    s_st.last_key = key;
    // Calls nested in a recording are neither replayed nor recorded separately; their accesses
    // become part of the outer shard.
    if (recording()) {
        // The same key again means recursion or a recording whose return was not seen, and in
        // either case the state gathered can no longer be tied to one call.
        if (key == s_arm_key || cpu != s_arm_cpu) poison(kPoisonStale);
        return 0;
    }
    for (DataShard* s = s_lists[list_of(key)]; s; s = s->next) {
        if (s->key != key || std::memcmp(s->args, &cpu->gpr[4], sizeof s->args) != 0) continue;
        // One key and argument set may have several shards made with different memory contents, so
        // a mismatch moves on to the next.
        if (!read_ranges_match(*s)) {
            ++s_st.verify_fail;
            continue;
        }
        ++s->replays;
        ++s_st.replays;
        // Set before the replay, because a check point inside it may not come back here.
        cpu->pc = cpu->gpr[31];
        replay(*s, cpu);
        return 1;
    }
    arm(cpu, key);
    return 0;
}

void psx_datashard_ret(CPUState* cpu) {
    // Returns of nested calls pass here too. Only one with the stack pointer and return address
    // seen at arming closes the recording.
    if (!recording() || cpu != s_arm_cpu || cpu->gpr[29] != s_arm_sp || cpu->gpr[31] != s_arm_ra) return;
    g_ds_recording = 0;
    if (!s_poisoned) build_shard(cpu);
    clear_touched();
    s_arm_cpu = nullptr;
}

void ds_note_read(u32 address, u32 size) { note(address, size, false); }
void ds_note_write(u32 address, u32 size) { note(address, size, true); }
// Data arriving by DMA does not follow from the recorded inputs, so a replay could not reproduce
// it.
void ds_note_dma_write(void) { poison(kPoisonDma); }
void ds_note_thread_switch(void) { poison(kPoisonThread); }
void ds_note_mmio(void) { poison(kPoisonMmio); }

// Checks a whole file image without allocating. info may be null, and it is written only when
// every check has passed.
int ds_parse(const u8* data, size_t size, DsFileInfo* info) {
    constexpr size_t kHeader = 124;
    if (!data || size < kHeader || std::memcmp(data, "PDS1", 4) != 0) return 0;
    auto le32 = [data](size_t at) {
        return (u32)data[at] | (u32)data[at + 1] << 8 | (u32)data[at + 2] << 16 | (u32)data[at + 3] << 24;
    };
    DsFileInfo f{};
    f.key = le32(4);
    f.cycles = (u64)le32(8) | (u64)le32(12) << 32;
    f.read_ranges = le32(16), f.write_ranges = le32(20), f.read_bytes = le32(24), f.write_bytes = le32(28);
    for (u32 i = 0; i < 4; ++i) f.args[i] = le32(32 + 4 * i);
    for (u32 i = 0; i < kRegs; ++i) f.regs[i] = le32(48 + 4 * i);
    // Every count is bounded by guest memory before any size is computed.
    if (f.read_ranges > kSpaceBytes || f.write_ranges > kSpaceBytes || f.read_bytes > kSpaceBytes ||
        f.write_bytes > kSpaceBytes)
        return 0;
    // The sum is 64 bits wide and must equal the size exactly, so a truncated or padded file is
    // refused. One read range of 4 bytes and no writes gives 124 + 8 + 4 = 136.
    const u64 expected = kHeader + 8ull * f.read_ranges + f.read_bytes + 8ull * f.write_ranges + f.write_bytes;
    if (expected != size) return 0;
    // Ranges of one kind: ascending, apart, inside memory, adding up to total.
    auto ranges_ok = [&](size_t at, u32 count, u32 total) {
        u64 sum = 0, next_free = 0;
        for (u32 i = 0; i < count; ++i) {
            // Widened to 64 bits so that offset plus length cannot wrap around and slip under the
            // limit.
            const u64 off = le32(at + 8 * i), len = le32(at + 8 * i + 4);
            if (len == 0 || off < next_free || off + len > kSpaceBytes) return false;
            next_free = off + len;
            sum += len;
        }
        return sum == total;
    };
    const size_t reads_at = kHeader;
    const size_t writes_at = reads_at + 8ull * f.read_ranges + f.read_bytes;
    if (!ranges_ok(reads_at, f.read_ranges, f.read_bytes) || !ranges_ok(writes_at, f.write_ranges, f.write_bytes))
        return 0;
    if (info) *info = f;
    return 1;
}

int ds_read_file(const char* path, DsFileInfo* info) {
    FILE* f = path ? psx_file_fopen_regular(path) : nullptr;
    if (!f) return 0;
    std::vector<u8> data;
    u8 chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        data.insert(data.end(), chunk, chunk + n);
        // At worst each byte of guest memory is a range of its own, 8 bytes of range plus 1 of
        // data, for reads and for writes: 2 * 9 = 18.
        if (data.size() > 124 + 18 * (size_t)kSpaceBytes) break;  // larger than any shard
    }
    std::fclose(f);
    return ds_parse(data.data(), data.size(), info);
}

int ds_stats_json(char* buf, size_t size) {
    using ull = unsigned long long;
    // Produces the members without enclosing braces, for the caller to place in an object. The
    // result is snprintf's, so a value of size or more means the text was cut.
    return std::snprintf(
        buf, size,
        "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
        "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,\"cyc_credited\":%llu,"
        "\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,"
        "\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
        s_enabled, (ull)s_st.enters, (ull)s_st.replays, (ull)s_st.armed, (ull)s_st.completed, (ull)s_st.poisoned,
        (ull)s_st.verify_fail, s_st.shards, (ull)s_st.bytes_replayed, (ull)s_st.cycles_credited, (int)g_ds_recording,
        s_st.last_key, s_st.last_poison_key, s_st.poison[kPoisonMmio], s_st.poison[kPoisonDma],
        s_st.poison[kPoisonThread], s_st.poison[kPoisonBudget], s_st.poison[kPoisonStale]);
}

void ds_reset(void) {
    // The flag arrays exist only after a first recording. They are cleaned but kept for the next
    // one.
    if (s_rd_flag) clear_touched();
    g_ds_recording = 0;
    s_arm_cpu = nullptr;
    s_enabled = 0;
    for (DataShard*& head : s_lists) {
        while (head) {
            DataShard* next = head->next;
            std::free(head->reads), std::free(head->writes), std::free(head->read_bytes), std::free(head->write_bytes);
            std::free(head);
            head = next;
        }
    }
    s_st = Stats{};
    // With the directory empty no files are written, and recording is disabled as well, so ds_init
    // and ds_set_enabled are both needed again after a reset.
    s_cache_dir[0] = '\0';
}

}  // extern "C"
