// The overlay loader's tables, shared by the loader (cache scan, library
// loads, lazy loads, publication) and the dispatcher. Fixed arrays sized at
// build time; indexes are 32-bit and -1 means none. Emulation thread only
// (overlay_loader_init runs on the start-up worker before the game starts).
#ifndef PSX_OVERLAY_STATE_CPP_H
#define PSX_OVERLAY_STATE_CPP_H

#include "overlay/overlay_cache.h"
#include "runtime/core/cpu_state.h"

#include <stdarg.h>
#include <stdio.h>

namespace ovl {

constexpr int kCacheCap = 4096;
constexpr int kLazyCap = 65536;
constexpr int kLazyLinkCap = 524288;
constexpr int kCandCap = 32768;
constexpr int kHashSlots = 65536;
constexpr int kRangeLinkCap = 262144;
constexpr int kRangeCacheSlots = 16384;
constexpr int kLoadedCap = 4096;
constexpr int kPairCap = 4096;
constexpr int kOwnerCap = 4096;
constexpr int kCheckedCap = 256;
constexpr int kPages = 512;
constexpr int kPathCap = 768;

constexpr i32 kValid = 0, kStale = 1, kBlacklisted = 2;
constexpr u8 kLazyUnknown = 255, kLazyMatch = 0, kLazyMismatch = 1;

using NativeFn = void (*)(CPUState*);
using FlushFn = void (*)(void);

struct CacheEntry {
    u32 region, checksum;
    i64 mtime;
    i32 func_count, indexed_count;
    u8 tier, parsed, load_failed;
    i32 bios_resident, capacity_suppressed;
    char path[kPathCap];
};

struct LazyEntry {
    i32 cache_idx;
    OverlayManifestFunc rec;
    u32 pagegen_sum;
    u8 state;
    i32 next_hash, next_bundle;
};

struct Link {
    i32 item, next;
};

struct Candidate {
    u32 address;
    NativeFn fn;
    u32 range_start[OVERLAY_MAX_RANGES], range_len[OVERLAY_MAX_RANGES];
    i32 range_count;
    u32 checksum;
    u32 valid_gen;
    i32 state;
    i32 owner;
    u8 tier;
    i32 next;
    u32 diff_passes;
    i32 device_touch;
};

struct HashSlot {
    u32 address;
    i32 first;
};

struct RangeCacheSlot {
    u32 address, gen;
    i32 cand;
};

struct Pair {
    u64 id;
    OverlayManifestFunc* recs;
    i32 count, tier, provenance;
};

struct Counters {
    u32 loads, invalidations, revalidations, reloads, pair_aliases;
    u64 dropped;
    u32 crc_recalcs, crc_misses, last_crc;
    u64 disp_native, disp_interp, stale_blocked, fast_path, would_native_refused, interior_gated;
    u64 native_calls, bad_entries, self_mods;
    u32 smc_pc, smc_addr, smc_size;
    i32 valid;
};

struct Loader {
    CacheEntry cache[kCacheCap];
    i32 cache_count;
    LazyEntry lazy[kLazyCap];
    i32 lazy_count;
    i32 lazy_head[kHashSlots], lazy_tail[kHashSlots];
    i32 bundle_head[kCacheCap], bundle_tail[kCacheCap];
    Link lazy_links[kLazyLinkCap];
    i32 lazy_link_count;
    i32 lazy_page_head[kPages];
    bool lazy_overflow;
    u32 exact_bits[OVERLAY_RAM_BYTES / 4 / 32];

    Candidate cand[kCandCap];
    i32 cand_count;
    HashSlot hash[kHashSlots];
    Link range_links[kRangeLinkCap];
    i32 range_link_count;
    i32 range_page_head[kPages];
    bool range_overflow;
    RangeCacheSlot range_cache[kRangeCacheSlots];
    u32 range_gen;

    char loaded[kLoadedCap][kPathCap];
    i32 loaded_count;
    Pair pairs[kPairCap];
    i32 pair_count;
    FlushFn flush[kOwnerCap];
    i32 libraries;  // libraries registered so far: the next owner slot

    u32 checked[kCheckedCap];
    i32 checked_count;
    u32 loader_gen, watch_gen;
    bool frozen, active, last_file_found;
    char last_msg[256];

    char cache_root[512];
    char game_id[64];
    u32 config_hash;
    char canon_root[kPathCap];
    bool canon_root_known;

    Counters n;
};

extern Loader g;

// Appends to a caller's buffer as snprintf does: what does not fit is cut,
// and the length counts it too, so callers can tell a cut text.
struct DumpOut {
    char* buf;
    int size, len;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        const int room = len < size ? size - len : 0;
        const int n = vsnprintf(room ? buf + len : nullptr, (size_t)room, fmt, ap);
        va_end(ap);
        if (n > 0) len += n;
    }
    int left() const { return size - len; }
};

// Home slot of the hash index and of the lazy buckets.
inline u32 home_slot(u32 phys_addr) { return (phys_addr * 0x79B1u) & 0xFFFFu; }
inline u32 phys(u32 a) { return a & 0x1FFFFFFFu; }

void msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Sum of the page generations of a function's ranges (physical starts).
u32 pagegen_sum(const u32* starts, const u32* lens, i32 count);
// Head of the candidate chain registered for a physical address, or -1.
i32 hash_find(u32 address);
// The code check of a registered candidate against guest RAM.
bool candidate_code_ok(const Candidate& c);
// The CRC of a candidate's ranges in RAM now (nothing counted).
u32 candidate_live_crc(const Candidate& c);
// Lazy load of the region around a physical address (1 when loaded).
int lazy_load(u32 address);
// Lazy entry check: 1 when the manifest function matches RAM now.
bool lazy_matches(LazyEntry& e);
void bump_loader_gen();
void lazy_miss_clear();
// Dispatcher state reset by overlay_loader_init.
void dispatch_reset();
void dispatch_read_switches();

// The dispatcher switches a shadow run holds while it runs: native execution
// off (nested calls interpret) and interrupt checks from native code off.
struct GateSave {
    bool native_off, irq_suppress;
    u32 irq_rate_limit;
    u64 irq_calls, irq_suppressed;
};
GateSave dispatch_gate_quiet();
void dispatch_gate_restore(const GateSave& saved);
// An escape to the run loop left every native call in progress.
void dispatch_escape_reset();
bool dispatch_native_enabled();

// Shadow diff mode (overlay_shadow.cpp).
bool shadow_selects(const Candidate& c, u32 g_addr);
bool shadow_active();
i32 shadow_running_cand();
// Runs a call as a shadow run: 1 when it was handled (interpreted result
// stands), 0 when the caller must interpret it.
int shadow_run(CPUState* cpu, i32 ci, u32 g_addr);
void shadow_reset();
void shadow_read_switches();

}  // namespace ovl

#endif
