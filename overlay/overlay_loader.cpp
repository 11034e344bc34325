// The overlay loader: indexes the manifests of the overlay cache without
// opening any library, opens a library only when the game runs code that its
// manifest describes and that code is in RAM unchanged, checks each library
// (owner and permissions, ABI, pair id, exports) before use, and registers
// its functions as native candidates tied to the checksum of their code.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "overlay/overlay_host.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_state_cpp.h"
#include "overlay/overlay_testing_cpp.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/file_read.h"
#include "runtime/core/memory.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/exec/call_memo.h"

namespace ovl {

// The one state object behind all functions here. Its tables refer to each other by index, with -1
// as the end of a list, so the head arrays must be filled with -1 before anything is linked.
Loader g;

// Keeps only the latest message: each call overwrites last_msg, and text longer than the buffer is
// cut off.
void msg(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(g.last_msg, sizeof g.last_msg, fmt, ap);
    va_end(ap);
}

// Adds up the page generations under all ranges as a cheap change stamp. Callers compare it with
// an earlier sum and redo the costly code check only when the two differ. A page shared by two
// ranges counts twice, which does no harm because both sums are built the same way.
u32 pagegen_sum(const u32* starts, const u32* lens, i32 count) {
    u32 sum = 0;
    for (i32 i = 0; i < count; ++i) sum += overlay_watch_pagegen_sum(phys(starts[i]), lens[i]);
    return sum;
}

// Moves to a new loader generation whenever the set of loadable or loaded code may have changed.
// Generation 0 is left out: on a wrap the lazy misses are cleared first, because the numbers start
// over at 1 and old ones would come round again.
void bump_loader_gen() {
    if (++g.loader_gen == 0) {
        lazy_miss_clear();
        g.loader_gen = 1;
    }
}

namespace {

using OpenFn = void* (*)(const char*, char*, size_t);

bool resimulating() { return g_psx_netplay_hooks->psx_netplay_is_resimulating() != 0; }

// Marks one entry address in a bitmap with one bit per 4-byte word of RAM. Physical address
// 0x10008 is word 0x4002, so bit 2 of element 0x200 is set. Addresses beyond RAM are ignored.
void set_exact(u32 address) {
    const u32 w = phys(address) >> 2;
    if (w < OVERLAY_RAM_BYTES / 4) g.exact_bits[w >> 5] |= 1u << (w & 31);
}

// Compares paths as text, so a library counts as loaded only under the spelling that record_loaded
// stored.
bool path_loaded(const char* path) {
    for (i32 i = 0; i < g.loaded_count; ++i)
        if (!strcmp(g.loaded[i], path)) return true;
    return false;
}

// Gives the index of a library in the cache table, or -1 for one that no scan has listed, such as
// a newly published file. Scans only append to the table, so an index stays good across them.
i32 cache_find(const char* path) {
    for (i32 i = 0; i < g.cache_count; ++i)
        if (!strcmp(g.cache[i].path, path)) return i;
    return -1;
}

// The manifest of a library: its path with ".so" replaced by ".ranges".
bool side_path(const char* lib, const char* suffix, char* out, size_t size) {
    const size_t n = strlen(lib);
    if (n < 3 || strcmp(lib + n - 3, ".so") != 0) return false;
    // snprintf returns the length the whole text needs, so a path that was cut off yields false
    // and is not used.
    return snprintf(out, size, "%.*s%s", (int)(n - 3), lib, suffix) < (int)size;
}

// True when the ".resident" file beside the library contains the mark within its first 255 bytes.
// A file that is absent, shorter than the mark or not openable counts as unmarked.
bool resident_marker(const char* lib) {
    char path[kPathCap + 16];
    if (!side_path(lib, ".resident", path, sizeof path)) return false;
    FILE* f = psx_file_fopen_regular(path);
    if (!f) return false;
    char buf[256];
    const size_t n = fread(buf, 1, 255, f);
    fclose(f);
    buf[n] = '\0';
    const size_t k = strlen(OVERLAY_RESIDENT_MARK);
    for (size_t i = 0; i + k <= n; ++i)
        if (!memcmp(buf + i, OVERLAY_RESIDENT_MARK, k)) return true;
    return false;
}

// Carries the tier of the directory being listed into add_cache_entry, because a directory entry
// does not tell it.
struct ScanCtx {
    u8 tier;
    bool full;
};

// Directory callback that appends one library to the cache index. A path already indexed is left
// as it is, so a rescan keeps the flags and the position of known libraries. Returning 1 ends the
// listing once the table is full.
int add_cache_entry(const OverlayDirEntry* e, void* context) {
    ScanCtx* ctx = static_cast<ScanCtx*>(context);
    if (cache_find(e->path) >= 0) return 0;
    if (g.cache_count >= kCacheCap) {
        msg("*** CACHE INDEX FULL (%d): further DLLs near %s are being IGNORED \xe2\x80\x94 their "
            "regions will run interpreted. Raise CACHE_IDX_CAP.",
            kCacheCap, e->path);
        ctx->full = true;
        return 1;
    }
    CacheEntry& c = g.cache[g.cache_count++];
    // Clears only the members that lie before path, which is written just below. A new member that
    // must start at zero therefore has to be declared ahead of path.
    memset(&c, 0, offsetof(CacheEntry, path));
    c.region = e->region;
    c.checksum = e->checksum;
    c.mtime = e->mtime;
    c.tier = ctx->tier;
    snprintf(c.path, sizeof c.path, "%s", e->path);
    return 0;
}

void tier_dir(const char* tier, char* out, size_t size) {
    overlay_cache_dir(g.cache_root, g.game_id, tier, g.config_hash, out, size);
}

// Empties the lazy index before a scan rebuilds it. Filling with 0xFF bytes makes each i32 head
// and tail -1, the end of a list. The exact bits of registered candidates go too, which is why
// scan_cache sets them again afterwards.
void clear_lazy_tables() {
    memset(g.exact_bits, 0, sizeof g.exact_bits);
    g.lazy_count = 0;
    g.lazy_link_count = 0;
    g.lazy_overflow = false;
    memset(g.lazy_head, 0xFF, sizeof g.lazy_head);
    memset(g.lazy_tail, 0xFF, sizeof g.lazy_tail);
    memset(g.bundle_head, 0xFF, sizeof g.bundle_head);
    memset(g.bundle_tail, 0xFF, sizeof g.bundle_tail);
    memset(g.lazy_page_head, 0xFF, sizeof g.lazy_page_head);
}

// Links a lazy entry (or a candidate) once into every page its ranges touch.
bool link_pages(Link* links, i32& used, i32 cap, i32* heads, i32 item, const u32* starts,
                const u32* lens, i32 count) {
    // Two ranges of one function may share a page; seen keeps the item from being linked there
    // twice.
    bool seen[kPages] = {};
    for (i32 r = 0; r < count; ++r) {
        const u32 s = phys(starts[r]);
        if (s >= OVERLAY_RAM_BYTES) continue;
        // The last page is taken from the last byte, not from the end address. A range at 0x1FF0
        // of length 0x20 ends at 0x200F and covers pages 1 and 2. A range of length 0 counts as
        // lying in the page of its start.
        u32 last = (s + (lens[r] ? lens[r] - 1 : 0)) >> 12;
        if (last >= (u32)kPages) last = kPages - 1;
        for (u32 p = s >> 12; p <= last; ++p) {
            if (seen[p]) continue;
            if (used >= cap) return false;
            seen[p] = true;
            // The new link goes to the front of the page's list, with the former head as its
            // successor.
            links[used] = Link{item, heads[p]};
            heads[p] = used++;
        }
    }
    return true;
}

// Enters one parsed manifest's functions in the lazy tables; false on overflow.
bool index_manifest(i32 ci, const OverlayManifest& m) {
    CacheEntry& c = g.cache[ci];
    for (i32 i = 0; i < m.count; ++i) {
        const OverlayManifestFunc& f = m.funcs[i];
        // A function without ranges is not indexed. The library's indexed_count then stays below
        // its func_count, and bundle_matches refuses the library as a whole.
        if (f.range_count < 1) continue;
        if (g.lazy_count >= kLazyCap) return false;
        const i32 li = g.lazy_count;
        LazyEntry& e = g.lazy[li];
        e.cache_idx = ci;
        e.rec = f;
        e.pagegen_sum = 0;
        e.state = kLazyUnknown;
        e.next_hash = -1;
        e.next_bundle = -1;
        if (!link_pages(g.lazy_links, g.lazy_link_count, kLazyLinkCap, g.lazy_page_head, li,
                        f.range_start, f.range_len, f.range_count))
            return false;
        // The entry counts only after its page links were made; when they run out, indexing ends
        // before this function is added to a bundle or hash chain.
        ++g.lazy_count;
        set_exact(f.entry);
        // Appends to the library's own chain, which bundle_matches later walks to test all its
        // functions. Adding at the tail keeps manifest order.
        if (g.bundle_tail[ci] >= 0) g.lazy[g.bundle_tail[ci]].next_bundle = li;
        else g.bundle_head[ci] = li;
        g.bundle_tail[ci] = li;
        // Chains are shared by all addresses with the same home slot, so whoever walks one must
        // still compare the entry address.
        const u32 h = home_slot(phys(f.entry));
        if (g.lazy_tail[h] >= 0) g.lazy[g.lazy_tail[h]].next_hash = li;
        else g.lazy_head[h] = li;
        g.lazy_tail[h] = li;
        ++c.indexed_count;
        // Puts the code under the write watch, whose page generations pagegen_sum adds up to
        // notice changes.
        for (i32 r = 0; r < f.range_count; ++r)
            overlay_watch_set_range(phys(f.range_start[r]), f.range_len[r]);
    }
    return true;
}

// Looks for libraries under another cache tag, to explain why this build found none. A finding for
// tcc replaces one for gcc, since only the last message is kept.
void report_other_builds() {
    char tag[64];
    overlay_cache_tag(g.config_hash, tag, sizeof tag);
    for (const char* tier : {"gcc", "tcc"}) {
        char platform[kPathCap], found[256];
        snprintf(platform, sizeof platform, "%s/%s/%s/%s", g.cache_root, g.game_id, tier,
                 overlay_loader_arch_abi());
        if (!psx_overlay_posix_find_other_cache_tag(platform, tag, found, sizeof found)) continue;
        msg("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. "
            "The autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads "
            "-> ALL overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's "
            "--recompiler/--runtime-include to match THIS build's framework.",
            tier, tag, tier, found);
    }
}

void print_inventory() {
    if (!psx_env_on(ENV_PSX_OVERLAY_CACHE_INVENTORY)) return;
    fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n",
            g.cache_count, overlay_loader_arch_abi());
    for (i32 i = 0; i < g.cache_count; ++i) {
        const CacheEntry& c = g.cache[i];
        const char* slash = strrchr(c.path, '/');
        fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, slash ? slash + 1 : c.path,
                c.region, c.indexed_count, c.bios_resident ? ", BIOS-resident" : "");
    }
    fflush(stderr);
}

// Lists both tiers into the cache index and indexes every manifest. Nothing
// is opened here: a library is only loaded once its code is found in RAM.
void scan_cache() {
    // The numbers are ranks: better, hash_insert and lazy_load prefer the higher one, and
    // path_tier returns the same values. Listing gcc first also gives it the free index slots
    // before tcc.
    const struct {
        const char* name;
        u8 tier;
    } tiers[] = {{"gcc", 2}, {"tcc", 1}};
    int files = 0;
    for (const auto& t : tiers) {
        char dir[kPathCap];
        tier_dir(t.name, dir, sizeof dir);
        ScanCtx ctx{t.tier, false};
        files += psx_overlay_posix_scan_cache_dir(dir, add_cache_entry, &ctx);
    }
    for (i32 i = 0; i < g.cache_count; ++i) g.cache[i].bios_resident = resident_marker(g.cache[i].path);
    // The lazy tables are rebuilt from nothing on each scan while the cache index only grows, so
    // manifests written since the last scan are picked up for known libraries as well.
    clear_lazy_tables();
    for (i32 i = 0; i < g.cache_count; ++i) {
        CacheEntry& c = g.cache[i];
        c.func_count = c.indexed_count = 0;
        c.parsed = 0;
        char ranges[kPathCap + 16];
        OverlayManifest m;
        if (!side_path(c.path, ".ranges", ranges, sizeof ranges) || !overlay_manifest_parse_file(ranges, &m))
            continue;
        c.parsed = 1;
        c.func_count = m.count;
        const bool ok = index_manifest(i, m);
        // The lazy entries hold copies of the function records, so the parsed manifest can be
        // freed here.
        overlay_manifest_free(&m);
        // The library that ran out of room has fewer functions indexed than its manifest lists, so
        // it cannot pass as a complete bundle. The libraries after it are not indexed in this
        // scan.
        if (!ok) {
            g.lazy_overflow = true;
            break;
        }
    }
    // Clearing the tables also wiped the bits of candidates already registered; without this step
    // overlay_loader_is_candidate would deny those whose manifest is no longer indexed.
    for (i32 i = 0; i < g.cand_count; ++i) set_exact(g.cand[i].address);
    if (files == 0 && g.cache_count == 0) report_other_builds();
    print_inventory();
}

// Compares the whole content, not just the id: tier, provenance, and for each function the entry,
// checksum, validity and ranges. Range starts are compared as physical addresses, so two segment
// views of one address are equal.
bool pair_equal(const Pair& p, const OverlayManifest& m, i32 tier) {
    if (p.id != m.pair_id || p.tier != tier || p.provenance != m.provenance || p.count != m.count)
        return false;
    for (i32 i = 0; i < m.count; ++i) {
        const OverlayManifestFunc &a = p.recs[i], &b = m.funcs[i];
        if (a.entry != b.entry || a.checksum != b.checksum || a.valid != b.valid ||
            a.range_count != b.range_count)
            return false;
        for (i32 r = 0; r < a.range_count; ++r)
            if (phys(a.range_start[r]) != phys(b.range_start[r]) || a.range_len[r] != b.range_len[r])
                return false;
    }
    return true;
}

// A manifest without a pair id is not treated as a duplicate, whatever its functions are.
bool pair_loaded(const OverlayManifest& m, i32 tier) {
    if (!m.has_pair) return false;
    for (i32 i = 0; i < g.pair_count; ++i)
        if (pair_equal(g.pairs[i], m, tier)) return true;
    return false;
}

// The tier recorded by the scan wins. Otherwise the path's components decide, ignoring case: "gcc"
// gives 2 at once, while "tcc" gives 1 only if no "gcc" follows, and neither gives 0.
i32 path_tier(const char* path, i32 ci) {
    if (ci >= 0) return g.cache[ci].tier;
    i32 tier = 0;
    const char* p = path;
    while (p && *p) {
        const char* end = strchr(p, '/');
        const size_t n = end ? (size_t)(end - p) : strlen(p);
        if (n == 3 && !strncasecmp(p, "gcc", 3)) return 2;
        if (n == 3 && !strncasecmp(p, "tcc", 3)) tier = 1;
        p = end ? end + 1 : nullptr;
    }
    return tier;
}

// Enters a candidate in an open-addressing table with one slot per address and a chain of
// candidates behind it. Probing starts at an even slot and moves one at a time, with slot 65535
// followed by 0. Address 0 marks a free slot, so a candidate at address 0 must not be passed in.
void hash_insert(i32 ci) {
    Candidate& c = g.cand[ci];
    u32 h = home_slot(c.address) & ~1u;
    for (int probes = 0; probes < kHashSlots; ++probes, h = (h + 1) & 0xFFFFu) {
        HashSlot& s = g.hash[h];
        if (s.address == c.address) {
            // Highest tier first; within a tier the newest first.
            i32* link = &s.first;
            while (*link >= 0 && g.cand[*link].tier > c.tier) link = &g.cand[*link].next;
            // link points at the first candidate of an equal or lower tier, and the new one goes
            // in front of it. With tiers 2, 1 in the chain, a new tier 1 candidate lands between
            // them.
            c.next = *link;
            *link = ci;
            return;
        }
        if (s.address == 0) {
            s.address = c.address;
            s.first = ci;
            c.next = -1;
            return;
        }
    }
}

// Registers one manifest function as a candidate; false when it is skipped.
bool register_function(const OverlayManifestFunc& f, NativeFn fn, i32 owner, u8 tier) {
    // Tested before a slot is taken, so a refused record uses up no candidate. The caller has
    // already made sure that a slot is free.
    if (!overlay_manifest_func_strict(&f, nullptr)) return false;
    const i32 ci = g.cand_count++;
    Candidate& c = g.cand[ci];
    memset(&c, 0, sizeof c);
    c.address = phys(f.entry);
    c.fn = fn;
    c.owner = owner;
    c.tier = tier;
    c.range_count = f.range_count;
    for (i32 r = 0; r < f.range_count; ++r) {
        c.range_start[r] = phys(f.range_start[r]);
        c.range_len[r] = f.range_len[r];
        overlay_watch_set_range(c.range_start[r], c.range_len[r]);
    }
    c.checksum = f.checksum;
    // The stamp records the page generations under which the check on the next line is made.
    c.valid_gen = pagegen_sum(c.range_start, c.range_len, c.range_count);
    // Code that is not in RAM right now does not prevent registration; the candidate merely starts
    // as stale.
    c.state = candidate_code_ok(c) ? kValid : kStale;
    c.next = -1;
    if (c.address) hash_insert(ci);
    set_exact(c.address);
    // Once the links have run out, no further candidate is linked by page; the flag stays set
    // until the loader is initialised again.
    if (!g.range_overflow &&
        !link_pages(g.range_links, g.range_link_count, kRangeLinkCap, g.range_page_head, ci,
                    c.range_start, c.range_len, c.range_count))
        g.range_overflow = true;
    if (++g.range_gen == 0) g.range_gen = 1;
    if (c.state == kValid) ++g.n.valid;
    return true;
}

// Remembers a fully registered pair so that pair_loaded can recognise a duplicate. The records are
// copied because the caller frees the manifest. With a full table or no memory the pair is simply
// not remembered, and a duplicate would be loaded as a library of its own.
void store_pair(const OverlayManifest& m, i32 tier) {
    if (g.pair_count >= kPairCap) return;
    const size_t bytes = sizeof(OverlayManifestFunc) * (size_t)m.count;
    OverlayManifestFunc* copy = static_cast<OverlayManifestFunc*>(malloc(bytes));
    if (!copy) return;
    memcpy(copy, m.funcs, bytes);
    g.pairs[g.pair_count++] = Pair{m.pair_id, copy, m.count, tier, m.provenance};
}

void record_loaded(const char* path) {
    if (g.loaded_count < kLoadedCap) snprintf(g.loaded[g.loaded_count++], kPathCap, "%s", path);
}

// Steps after the library is open: ABI, pair id, exports, then registration.
int load_opened(const char* path, void* h, OverlayManifest& m, i32 ci, i32 tier) {
    using AbiFn = u32 (*)(void);
    using PairFn = u64 (*)(void);
    using InitFn = void (*)(const OverlayCallbacks*);
    // The ABI version is asked for before any other export is called. A library without the export
    // counts as version 0 and takes the mismatch path.
    AbiFn abi = reinterpret_cast<AbiFn>(psx_overlay_posix_library_symbol(h, "overlay_abi"));
    const u32 version = abi ? abi() : 0;
    if (version != OVERLAY_ABI_VERSION) {
        msg("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X \xe2\x80\x94 rejecting without pathname deletion",
            path, version, OVERLAY_ABI_VERSION);
        return 0;
    }
    PairFn pair = reinterpret_cast<PairFn>(psx_overlay_posix_library_symbol(h, "overlay_pair_id"));
    // Library and manifest must agree on having a pair id as well as on its value, so an id on one
    // side only is also a mismatch.
    if ((pair != nullptr) != (m.has_pair != 0) || (pair && pair() != m.pair_id)) {
        msg("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)",
            path);
        return 0;
    }
    InitFn init = reinterpret_cast<InitFn>(psx_overlay_posix_library_symbol(h, "overlay_init"));
    if (!init) {
        msg("no overlay_init in %s", path);
        return 0;
    }
    // All entries are looked up before overlay_init runs and before anything is registered, so one
    // missing export refuses the library without leaving a part of it in the tables.
    for (i32 i = 0; i < m.count; ++i)
        if (!psx_overlay_posix_library_entry(h, m.funcs[i].entry)) {
            msg("manifest/export mismatch in %s: missing func_%08X -- rejecting whole DLL", path,
                m.funcs[i].entry);
            return 0;
        }
    FlushFn flush = reinterpret_cast<FlushFn>(psx_overlay_posix_library_symbol(h, "overlay_flush_cycles"));
    if (!flush) {
        msg("no ABI-v11 cycle flush export in %s", path);
        return 0;
    }
    // Checked only after the library has proved to fit its manifest, yet before overlay_init. The
    // -1 tells load_library to close it and rely on the candidates of the earlier copy.
    if (pair_loaded(m, tier)) {
        ++g.n.pair_aliases;
        msg("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
        return -1;
    }
    if (g.libraries >= kOwnerCap) {
        msg("overlay DLL owner table full for %s", path);
        return 0;
    }
    // Asks for room for the whole manifest, so a library is not registered in part for lack of
    // slots.
    if (kCandCap - g.cand_count < m.count) {
        g.n.dropped += (u64)m.count;
        msg("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); "
            "native coverage is falling back to the interpreter",
            kCandCap, path, m.count);
        return 0;
    }
    // The owner number is the next free library index. It is used up only by the increment at the
    // end; if nothing registers, the flush slot is cleared and the next library gets the same
    // number.
    const i32 owner = g.libraries;
    init(overlay_callbacks());
    g.flush[owner] = flush;
    int registered = 0;
    u64 dropped = 0;
    for (i32 i = 0; i < m.count; ++i) {
        const OverlayManifestFunc& f = m.funcs[i];
        if (!f.entry || f.range_count < 1) continue;
        NativeFn fn = reinterpret_cast<NativeFn>(psx_overlay_posix_library_entry(h, f.entry));
        if (!fn) continue;
        if (g.cand_count >= kCandCap) {
            ++dropped;
            continue;
        }
        if (register_function(f, fn, owner, (u8)tier)) ++registered;
    }
    g.n.dropped += dropped;
    // Only a pair whose functions were all registered is stored. A duplicate of a partly
    // registered one would otherwise be turned away with functions still uncovered.
    if (m.has_pair && m.provenance != OVERLAY_PROVENANCE_BAD && registered == m.count) store_pair(m, tier);
    if (dropped)
        msg("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage "
            "is falling back to the interpreter. Raise CAND_CAP.",
            kCandCap, path, registered, (unsigned long long)dropped);
    else
        msg("loaded %s -> %d manifest candidates", path, registered);
    if (!registered) {
        g.flush[owner] = nullptr;
        return 0;
    }
    ++g.libraries;
    return registered;
}

// Capacity check of a cache entry before its library is opened.
bool capacity_ok(i32 ci, const OverlayManifest& m, const char* path) {
    // A library outside the cache index has no entry to mark; load_opened still makes its own
    // capacity check.
    if (ci < 0) return true;
    CacheEntry& c = g.cache[ci];
    if (c.capacity_suppressed) return false;
    const i32 free_slots = kCandCap - g.cand_count;
    if (free_slots >= m.count) return true;
    // The mark makes loadable refuse this library from now on, so the shortfall is counted and
    // reported once and not at each lookup.
    c.capacity_suppressed = 1;
    i32 demand = m.count;
    // With 5 slots free and 8 functions in the manifest, 8 are counted as dropped. With no slot
    // free, the number indexed by the scan is preferred if there is one.
    if (free_slots == 0) demand = c.indexed_count > 0 ? c.indexed_count : (m.count > 0 ? m.count : 1);
    g.n.dropped += (u64)demand;
    msg("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); "
        "native coverage is falling back to the interpreter",
        kCandCap, path, demand, free_slots);
    return false;
}

// Opens a library below root after its checks; null (with the reason in
// the loader's message) when it is refused or cannot be loaded.
void* open_library(const char* root, const char* path, bool published) {
    char why[256];
    // The check hands back an open descriptor, and the library is loaded through that descriptor
    // and not by its path, so replacing the file in between does not change what gets loaded.
    const int fd = psx_overlay_posix_library_check_open(root, path, why, sizeof why);
    if (fd < 0) {
        if (published) msg("publication rejected: %s %s", path, why);
        else msg("refusing %s: the library %s", path, why);
        return nullptr;
    }
    // The descriptor passes to the host layer here, which closes it itself when loading fails.
    void* h = psx_overlay_posix_library_open_fd(fd, why, sizeof why);
    if (!h) msg("dlopen(%s) failed: %s", path, why);
    return h;
}

}  // namespace

// Loading one library; returns the candidates registered, 0 when refused and
// -1 when it duplicates a pair already loaded.
int load_library(const char* path, void* handle) {
    // A handle passed in belongs to this function, which closes it on each refusal; a null one
    // means the library is opened further down, and closing null does nothing.
    if (g.loaded_count >= kLoadedCap) {
        msg("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
            kLoadedCap, path);
        psx_overlay_posix_library_close(handle);
        return 0;
    }
    const i32 ci = cache_find(path);
    const i32 tier = path_tier(path, ci);
    char ranges[kPathCap + 16];
    OverlayManifest m;
    if (!side_path(path, ".ranges", ranges, sizeof ranges) || !overlay_manifest_parse_file(ranges, &m) ||
        m.count == 0) {
        msg("no/empty manifest %s \xe2\x80\x94 DLL left to interpreter", ranges);
        psx_overlay_posix_library_close(handle);
        return 0;
    }
    // A duplicate pair needs no candidate slots, so it skips the capacity check and cannot be
    // suppressed by it.
    if (!pair_loaded(m, tier) && !capacity_ok(ci, m, path)) {
        overlay_manifest_free(&m);
        psx_overlay_posix_library_close(handle);
        return 0;
    }
    void* h = handle;
    // Opened only now, after the manifest and the capacity tests, so that a library which would be
    // turned away there is not loaded at all.
    if (!h) {
        h = open_library(g.cache_root, path, false);
        if (!h) {
            overlay_manifest_free(&m);
            return 0;
        }
    }
    const int result = load_opened(path, h, m, ci, tier);
    overlay_manifest_free(&m);
    if (result == 0) {
        psx_overlay_posix_library_close(h);
        return 0;
    }
    // A duplicate is closed but still recorded as loaded below, so its path is not tried again. On
    // success the handle stays open, because the candidates hold function pointers into the
    // library.
    if (result < 0) psx_overlay_posix_library_close(h);
    // A new generation lets addresses that missed earlier be looked up again, now that more code
    // is there.
    bump_loader_gen();
    record_loaded(path);
    if (result > 0) {
        ++g.n.loads;
        g_psx_overlay_armed = 1;
    }
    return result;
}

namespace {

// Puts a candidate into the manifest form that the checksum functions take. Only the first
// range_count ranges are filled in.
OverlayManifestFunc as_manifest(const Candidate& c) {
    OverlayManifestFunc f;
    f.entry = c.address;
    f.checksum = c.checksum;
    f.valid = 1;
    f.range_count = c.range_count;
    for (i32 r = 0; r < c.range_count; ++r) {
        f.range_start[r] = c.range_start[r];
        f.range_len[r] = c.range_len[r];
    }
    return f;
}

}  // namespace

// Computes the checksum of the code now in RAM and leaves the counters alone, unlike
// candidate_code_ok.
u32 candidate_live_crc(const Candidate& c) {
    const OverlayManifestFunc f = as_manifest(c);
    return overlay_function_checksum(memory_get_ram_ptr(), &f);
}

bool candidate_code_ok(const Candidate& c) {
    const OverlayManifestFunc f = as_manifest(c);
    const u8* ram = memory_get_ram_ptr();
    const u32 crc = overlay_function_checksum(ram, &f);
    ++g.n.crc_recalcs;
    // The checksum is kept for the status report only; the verdict comes from overlay_code_check.
    g.n.last_crc = crc;
    return overlay_code_check(ram, &f) != 0;
}

// Tells whether the code in RAM is what the manifest describes, and remembers the answer with the
// page sum it was found under. After a mismatch at sum 7 the answer stays false without a new
// check until the sum moves, say to 8. A new entry is kLazyUnknown, so its initial sum of 0 is not
// mistaken for a finished check.
bool lazy_matches(LazyEntry& e) {
    int overlap = 0;
    if (!overlay_manifest_func_strict(&e.rec, &overlap)) {
        if (overlap) e.state = kLazyMismatch;
        return false;
    }
    const u32 sum = pagegen_sum(e.rec.range_start, e.rec.range_len, e.rec.range_count);
    if ((e.state == kLazyMatch || e.state == kLazyMismatch) && sum == e.pagegen_sum)
        return e.state == kLazyMatch;
    e.pagegen_sum = sum;
    e.state = overlay_code_check(memory_get_ram_ptr(), &e.rec) ? kLazyMatch : kLazyMismatch;
    return e.state == kLazyMatch;
}

namespace {

// Leaves out libraries that failed before, were suppressed for lack of slots or are already
// loaded, so a search does not choose them again.
bool loadable(i32 ci) {
    const CacheEntry& c = g.cache[ci];
    return !c.load_failed && !c.capacity_suppressed && !path_loaded(c.path);
}

// Every function of the library indexed and matching RAM.
bool bundle_matches(i32 ci) {
    const CacheEntry& c = g.cache[ci];
    // The counts differ when functions were skipped or the index overflowed. Such a library is
    // refused, since the functions that were not indexed could not be compared.
    if (c.func_count <= 0 || c.indexed_count != c.func_count) return false;
    for (i32 li = g.bundle_head[ci]; li >= 0; li = g.lazy[li].next_bundle)
        if (!lazy_matches(g.lazy[li])) return false;
    return true;
}

// The better library: higher tier, then the later modification time, then
// the path that sorts later.
bool better(i32 a, i32 b) {
    // Any library beats none. The tier counts before the time, so an older gcc library wins over a
    // newer tcc one, and the path settles ties so that the choice does not depend on listing
    // order.
    if (b < 0) return true;
    const CacheEntry &x = g.cache[a], &y = g.cache[b];
    if (x.tier != y.tier) return x.tier > y.tier;
    if (x.mtime != y.mtime) return x.mtime > y.mtime;
    return strcmp(x.path, y.path) > 0;
}

// Finds the start of the region around an address by walking down while the page below is marked
// dirty. For 0x12345, with page 0x11 dirty and page 0x10 not, the result is 0x11000. The walk
// stops at a floor: page 0 below 0x10000, page 16 from there up to g_overlay_region_floor, and
// that floor's own page above it.
u32 region_base(u32 a) {
    u32 floor_page;
    if (a < 0x10000u) floor_page = 0;
    else if (a < g_overlay_region_floor) floor_page = 16;
    else floor_page = g_overlay_region_floor >> 12;
    u32 page = a >> 12;
    while (page > floor_page) {
        const u32 below = page - 1;
        if (!(dirty_ram_get_bitmap_word(below >> 5) & (1u << (below & 31)))) break;
        page = below;
    }
    return page << 12;
}

// Collects the distinct region bases that lazy loads looked for, as reported by
// overlay_loader_get_status. Further ones are left out when the list is full.
void note_checked(u32 base) {
    for (i32 i = 0; i < g.checked_count; ++i)
        if (g.checked[i] == base) return;
    if (g.checked_count < kCheckedCap) g.checked[g.checked_count++] = base;
}

// Offers the library of one lazy entry to both choices. For the region choice this one function
// must match and the library must belong to the region; for the bundle choice all its functions
// must match, but the region does not matter.
void consider(i32 li, u32 base, i32& region_choice, i32& bundle_choice) {
    const i32 ci = g.lazy[li].cache_idx;
    if (!lazy_matches(g.lazy[li])) return;
    if (g.cache[ci].region == base && better(ci, region_choice)) region_choice = ci;
    if (bundle_matches(ci) && better(ci, bundle_choice)) bundle_choice = ci;
}

}  // namespace

// Tries to load a library for physical address a and returns 1 when one was registered. It refuses
// while loading is frozen or netplay resimulates, so the set of native code does not change then.
int lazy_load(u32 a) {
    if (g.frozen || resimulating()) return 0;
    const u32 base = region_base(a);
    note_checked(base);
    // Each attempt that fails marks its library, and the next round picks among the rest; the
    // number of cached libraries therefore bounds the rounds.
    for (i32 round = 0; round < g.cache_count; ++round) {
        i32 region_choice = -1, bundle_choice = -1;
        for (i32 li = g.lazy_head[home_slot(a)]; li >= 0; li = g.lazy[li].next_hash) {
            const LazyEntry& e = g.lazy[li];
            if (phys(e.rec.entry) != a || !loadable(e.cache_idx)) continue;
            consider(li, base, region_choice, bundle_choice);
        }
        // Without a region match at the entry itself, functions that merely contain the address
        // are tried, limited to libraries of this region. The page list narrows them to those
        // touching the address's page.
        if (region_choice < 0 && a < OVERLAY_RAM_BYTES) {
            for (i32 k = g.lazy_page_head[a >> 12]; k >= 0; k = g.lazy_links[k].next) {
                const i32 li = g.lazy_links[k].item;
                const LazyEntry& e = g.lazy[li];
                if (phys(e.rec.entry) == a || g.cache[e.cache_idx].region != base || !loadable(e.cache_idx))
                    continue;
                bool inside = false;
                for (i32 r = 0; r < e.rec.range_count && !inside; ++r) {
                    const u32 s = phys(e.rec.range_start[r]);
                    // Subtracting after the comparison avoids forming s plus length, which could
                    // wrap around.
                    inside = a >= s && a - s < e.rec.range_len[r];
                }
                if (inside) consider(li, base, region_choice, bundle_choice);
            }
        }
        i32 choice = bundle_choice;
        // A complete bundle wins unless the region choice has a strictly higher tier: a tcc bundle
        // gives way to a gcc region match, while at equal tiers the bundle stays.
        if (choice < 0 || (region_choice >= 0 && g.cache[region_choice].tier > g.cache[choice].tier))
            choice = region_choice;
        if (choice < 0) return 0;
        CacheEntry& c = g.cache[choice];
        if (!loadable(choice) || c.func_count <= 0) continue;
        g.last_file_found = true;
        if (load_library(c.path, nullptr) > 0) return 1;
        // This also covers a duplicate pair, which returns -1: it brought no new candidates, so
        // the search goes on with another library.
        c.load_failed = 1;
    }
    return 0;
}

}  // namespace ovl

using namespace ovl;

extern "C" {

void overlay_loader_init(const char* cache_root, const char* game_id, u32 config_hash) {
    // The loader counts as inactive until its tables are rebuilt, so overlay_loader_is_candidate
    // answers 0 meanwhile.
    g.active = false;
    dispatch_reset();
    // Must come before the preload below, which links candidates into these page lists.
    memset(g.range_page_head, 0xFF, sizeof g.range_page_head);
    g.range_link_count = 0;
    g.range_overflow = false;
    memset(g.range_cache, 0, sizeof g.range_cache);
    snprintf(g.cache_root, sizeof g.cache_root, "%s", cache_root ? cache_root : "");
    snprintf(g.game_id, sizeof g.game_id, "%s", game_id ? game_id : "");
    g.config_hash = config_hash;
    // The root may have changed, so its canonical form is worked out again at the next
    // publication.
    g.canon_root_known = false;
    ds_init(g.cache_root, g.game_id);
    // Generations start at 1 and are kept when the loader is initialised again, so they do not
    // fall back to numbers already used.
    if (!g.loader_gen) g.loader_gen = 1;
    if (!g.watch_gen) g.watch_gen = 1;
    if (!g.range_gen) g.range_gen = 1;
    scan_cache();
    overlay_loader_preload_resident();
    dispatch_read_switches();
    g.active = true;
    if (g.lazy_count > 0 || g.cand_count > 0) g_psx_overlay_armed = 1;
}

// Loads the libraries marked as BIOS-resident at once, without waiting for their code to run. Only
// fully indexed ones qualify. Their code need not be in RAM yet, since register_function enters
// such functions as stale.
void overlay_loader_preload_resident(void) {
    int libs = 0, cands = 0;
    for (i32 i = 0; i < g.cache_count; ++i) {
        const CacheEntry& c = g.cache[i];
        if (!c.bios_resident || c.func_count <= 0 || c.func_count != c.indexed_count ||
            c.capacity_suppressed || path_loaded(c.path))
            continue;
        const int r = load_library(c.path, nullptr);
        if (r > 0) {
            ++libs;
            cands += r;
        }
    }
    if (libs) msg("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", libs, cands);
}

void overlay_loader_rescan(void) {
    if (!g.active || g.frozen || resimulating()) return;
    scan_cache();
    overlay_loader_preload_resident();
    // Bumped even if nothing was loaded, because the new manifests may now answer addresses that
    // missed before.
    bump_loader_gen();
    g.checked_count = 0;
    if (g.lazy_count > 0) g_psx_overlay_armed = 1;
}

// The freeze stops lazy loads, rescans and the commit of publications; candidates already
// registered stay in the tables.
void overlay_loader_set_load_freeze(int on) { g.frozen = on != 0; }
int overlay_loader_load_frozen(void) { return g.frozen ? 1 : 0; }

void overlay_loader_clear_lazy_miss(void) {
    lazy_miss_clear();
    bump_loader_gen();
    g.checked_count = 0;
}

// Starts a new watch generation after a code write; as with loader_gen, a wrap clears the lazy
// misses and skips 0.
void overlay_loader_note_code_write(void) {
    if (++g.watch_gen == 0) {
        lazy_miss_clear();
        g.watch_gen = 1;
    }
}

void overlay_loader_resync_validation_after_restore(void) {
    // Flipping the top bit makes each stamp differ from the page sum it was taken from: 5 becomes
    // 0x80000005. An unchanged sum thus no longer vouches for code that the restore may have
    // replaced.
    for (i32 i = 0; i < g.cand_count; ++i) g.cand[i].valid_gen ^= 0x80000000u;
}

// Tells whether a complete library for this region and checksum exists whose functions all match
// RAM now. It checks the code directly and leaves the states kept by lazy_matches alone. Libraries
// that are already loaded count too.
int overlay_loader_has_cached_crc(u32 region, u32 checksum) {
    for (i32 i = 0; i < g.cache_count; ++i) {
        const CacheEntry& c = g.cache[i];
        if (!c.parsed || c.load_failed || c.region != region || c.checksum != checksum) continue;
        if (c.func_count <= 0 || c.func_count != c.indexed_count) continue;
        bool all = true;
        for (i32 li = g.bundle_head[i]; li >= 0 && all; li = g.lazy[li].next_bundle)
            all = overlay_code_check(memory_get_ram_ptr(), &g.lazy[li].rec) != 0;
        if (all) return 1;
    }
    return 0;
}

void overlay_loader_check_cache(void) {}

const char* overlay_loader_last_msg(void) { return g.last_msg; }

// Reports the valid counter, to which register_function adds only candidates whose code matched;
// stale ones are not added there.
int overlay_loader_registered_count(void) { return g.n.valid; }
int overlay_loader_range_link_count(void) { return g.range_link_count; }
int overlay_loader_range_index_overflow(void) { return g.range_overflow ? 1 : 0; }
int overlay_loader_lazy_manifest_count(void) { return g.lazy_count; }
int overlay_loader_lazy_manifest_overflow(void) { return g.lazy_overflow ? 1 : 0; }
u64 overlay_loader_candidate_overflow(void) { return g.n.dropped; }
u32 overlay_loader_pair_aliases(void) { return g.n.pair_aliases; }

// A quick bitmap test that covers registered candidates as well as functions known only from a
// manifest. A set bit says nothing about whether the code in RAM matches.
int overlay_loader_is_candidate(u32 address) {
    if (!g.active) return 0;
    const u32 w = phys(address) >> 2;
    if (w >= OVERLAY_RAM_BYTES / 4) return 0;
    return (g.exact_bits[w >> 5] >> (w & 31)) & 1u;
}

void overlay_loader_get_status(int* active, int* valid_count, int* checked_count, char* cache_dir,
                               size_t cache_dir_size, char* game_id, size_t game_id_size,
                               u32* checked, int checked_cap, int* checked_copied, u32* last_crc,
                               int* last_file_found) {
    // Each output pointer may be null. checked_count is the full number of regions, while
    // checked_copied is limited by checked_cap.
    if (active) *active = g.active;
    if (valid_count) *valid_count = g.n.valid;
    if (checked_count) *checked_count = g.checked_count;
    if (cache_dir && cache_dir_size) snprintf(cache_dir, cache_dir_size, "%s", g.cache_root);
    if (game_id && game_id_size) snprintf(game_id, game_id_size, "%s", g.game_id);
    int copied = 0;
    for (; checked && copied < checked_cap && copied < g.checked_count; ++copied) checked[copied] = g.checked[copied];
    if (checked_copied) *checked_copied = copied;
    if (last_crc) *last_crc = g.n.last_crc;
    if (last_file_found) *last_file_found = g.last_file_found;
}

// ---- Publication: a code provider hands over a library it wrote ----

struct OverlayPublication {
    // Owned by the publication until commit passes it on or discard closes it.
    void* handle;
    char path[kPathCap];
};

namespace {

// Works out the canonical cache root on first use and keeps it. A failure is not kept, so a root
// directory created later is found on the next attempt.
bool canonical_root() {
    if (g.canon_root_known) return true;
    if (!overlay_path_canonicalize(g.cache_root, g.canon_root, sizeof g.canon_root)) {
        msg("publication rejected: cache root %s does not canonicalize", g.cache_root);
        return false;
    }
    g.canon_root_known = true;
    return true;
}

// The canonical path lies under the canonical cache root and names a library.
bool publication_path_ok(const char* canonical) {
    // Trailing separators are dropped so that the next character of the path can be tested. That
    // test keeps "/cache2/x" from passing as lying below "/cache". For the root "/" the length
    // becomes 0 and the path's own leading slash satisfies it.
    size_t n = strlen(g.canon_root);
    while (n > 0 && (g.canon_root[n - 1] == '/' || g.canon_root[n - 1] == '\\')) --n;
    if (strncmp(canonical, g.canon_root, n) != 0) return false;
    if (canonical[n] != '/' && canonical[n] != '\\') return false;
    const char* last = canonical;
    for (const char* p = canonical; *p; ++p)
        if (*p == '/' || *p == '\\') last = p + 1;
    return psx_overlay_cache_name_parse(last, nullptr, nullptr) != 0;
}

}  // namespace

// First half of a publication: checks and opens the library but registers nothing. The result must
// go to either commit or discard, both of which free it.
OverlayPublication* overlay_loader_prepare_published(const char* path) {
    if (!g.active || !path || !*path || !canonical_root()) return nullptr;
    char canonical[kPathCap];
    if (!overlay_path_canonicalize(path, canonical, sizeof canonical) || !publication_path_ok(canonical))
        return nullptr;
    void* handle = open_library(g.canon_root, canonical, true);
    if (!handle) return nullptr;
    OverlayPublication* p = static_cast<OverlayPublication*>(calloc(1, sizeof(OverlayPublication)));
    if (!p) {
        psx_overlay_posix_library_close(handle);
        return nullptr;
    }
    snprintf(p->path, sizeof p->path, "%s", canonical);
    p->handle = handle;
    return p;
}

// Second half of a publication. It uses up p in each case, so the caller must not touch or discard
// it afterwards.
int overlay_loader_commit_published(OverlayPublication* p) {
    if (!p) return 0;
    void* h = p->handle;
    p->handle = nullptr;
    int result = 0;
    // Loading may have been frozen, or the same path loaded, since the preparation, so this is
    // tested here again. Otherwise load_library takes over the handle and closes it itself if it
    // refuses.
    if (g.frozen || resimulating() || !publication_path_ok(p->path) || path_loaded(p->path))
        psx_overlay_posix_library_close(h);
    else
        result = load_library(p->path, h);
    free(p);
    return result;
}

void overlay_loader_discard_prepared(OverlayPublication* p) {
    if (!p) return;
    psx_overlay_posix_library_close(p->handle);
    free(p);
}

// The manifest functions registered for one entry address, and the region
// a lazy load of it would look in.
int overlay_loader_dump_lazy_at(u32 address, char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = 0;
    const u32 a = phys(address);
    DumpOut o{buf, size, 0};
    o.add("{\"recovered_region\":\"0x%08X\",\"entries\":[", region_base(a));
    bool first = true;
    // A record is begun only with at least 320 bytes left, so a small buffer gets a shorter list.
    for (i32 li = g.lazy_head[home_slot(a)]; li >= 0 && o.left() >= 320; li = g.lazy[li].next_hash) {
        const LazyEntry& e = g.lazy[li];
        if (phys(e.rec.entry) != a) continue;
        const CacheEntry& c = g.cache[e.cache_idx];
        const char* slash = strrchr(c.path, '/');
        // Computed afresh from RAM, so the dump shows the present code and not the state
        // remembered by lazy_matches.
        const u32 live = overlay_function_checksum(memory_get_ram_ptr(), &e.rec);
        bool contains = phys(e.rec.entry) == a;
        for (i32 r = 0; r < e.rec.range_count && !contains; ++r) {
            const u32 start = phys(e.rec.range_start[r]);
            contains = a >= start && a - start < e.rec.range_len[r];
        }
        o.add("%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,\"indexed\":%d,"
              "\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
              first ? "" : ",", li, e.cache_idx, c.region, slash ? slash + 1 : c.path, c.func_count,
              c.indexed_count, path_loaded(c.path) ? 1 : 0, e.rec.checksum, live, live == e.rec.checksum ? 1 : 0,
              contains ? 1 : 0);
        first = false;
    }
    o.add("]}");
    return o.len;
}

}  // extern "C"

void overlay_loader_reset_for_test() {
    using namespace ovl;
    g.active = false;
    g.cache_count = 0;
    clear_lazy_tables();
    g.cand_count = 0;
    memset(g.hash, 0, sizeof g.hash);
    memset(g.range_page_head, 0xFF, sizeof g.range_page_head);
    g.range_link_count = 0;
    g.range_overflow = false;
    memset(g.range_cache, 0, sizeof g.range_cache);
    g.loaded_count = 0;
    // These are the copies made by store_pair; they must be freed before the count is reset, which
    // is the only record of how many there are.
    for (i32 i = 0; i < g.pair_count; ++i) free(g.pairs[i].recs);
    g.pair_count = 0;
    memset(g.flush, 0, sizeof g.flush);
    g.libraries = 0;
    g.checked_count = 0;
    g.loader_gen = g.watch_gen = g.range_gen = 1;
    g.frozen = g.last_file_found = false;
    g.last_msg[0] = '\0';
    g.n = Counters{};
    dispatch_reset();
    g_psx_overlay_armed = 0;
}
