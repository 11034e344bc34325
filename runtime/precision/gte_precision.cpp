// Precision hooks of the GTE, the geometry-correction cache and the
// projection widening. File-level state only; no GTE register changes here.
#include "runtime/precision/gte_precision.h"

#include <cstdlib>
#include <cstring>
#include <numeric>

#include "runtime/core/hooks.h"
#include "runtime/precision/gte_precision_cpp.h"
#include "runtime/precision/pgxp.h"

namespace Quorvane::GTE {
namespace {

// The call-site value of every projection: no real call-site address reaches
// the GTE, so dome sites and probe slots compare against this constant.
constexpr u32 kProjectionCallSite = 0x1FFFFFF8u;

// The GTE's screen-coordinate data registers SXY0..SXYP.
constexpr u32 kGteSxy0 = 12;
constexpr u32 kGteSxyp = 15;
constexpr u32 kProbeSite = 0;

// Each axis covers -1024..1023. At 16 bytes an entry, the full table takes 64 MiB.
constexpr int kCacheSide = 2048;
constexpr size_t kCacheEntries = (size_t)kCacheSide * kCacheSide;  // 0x400000
constexpr int kMaxDomeSites = 32;
constexpr int kProbeSlots = 48;

// An entry counts only while gen equals s_geo_gen. ambiguous marks a screen position that received
// two different precise positions within one generation.
struct GeoEntry {
    i32 x;
    i32 y;
    u32 gen;
    u32 ambiguous;
};
static_assert(sizeof(GeoEntry) == 16, "cache entry is 16 bytes");

// A count of 0 marks a free slot.
struct ProbeSlot {
    u32 site;
    u32 count;
    u32 max_sz;
};

// Geometry correction.
int s_geo_enabled = 0;
GeoEntry* s_geo_cache = nullptr;
// Starts at 1 because freshly allocated entries carry generation 0, which must not look current.
u32 s_geo_gen = 1;
u32 s_geo_lookups = 0, s_geo_hits = 0, s_geo_unrecorded = 0, s_geo_ambiguous = 0;

// Brackets.
int s_spec_depth = 0;
// Remembers an invalidation that arrived inside a speculative bracket until the outermost bracket
// closes.
bool s_timeline_invalidated = false;
bool s_replay_sandbox = false;

// Projection widening.
int s_xnum = 1, s_xden = 1;
int s_suppress = 0;
int s_far_threshold = 900;
int s_sz_min = 0x7FFFFFFF, s_sz_max = 0, s_sz_count = 0, s_sz_far = 0;
int s_dome_on = 0;
int s_dome_num = 1, s_dome_den = 1;
u32 s_dome_sites[kMaxDomeSites];
int s_dome_site_count = 0;
int s_probe_on = 0;
int s_probe_threshold = 4000;
ProbeSlot s_probe[kProbeSlots];

// Precise NCLIP.
u64 s_nclip_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagree = 0;
// The last native result, kept so that gte_nclip_precise_bltz can tell whether the value it is
// given belongs to s_nclip_sign.
i32 s_nclip_native = 0;
i8 s_nclip_sign = 0;
bool s_nclip_valid = false;

void new_generation() {
    // Raising the number makes every entry stale without touching the table. When the counter
    // wraps to 0, old entries could match again, so the table is cleared and counting restarts at
    // 1.
    ++s_geo_gen;
    if (s_geo_gen == 0) {
        if (s_geo_cache) std::memset(s_geo_cache, 0, kCacheEntries * sizeof(GeoEntry));
        s_geo_gen = 1;
    }
}

inline size_t cache_index(i32 sx, i32 sy) {
    // Callers check the range first, since there is no bounds check here. (-1024, -1024) maps to 0
    // and (0, 0) to 2098176.
    return (size_t)(sy + 1024) * kCacheSide + (size_t)(sx + 1024);
}

void record_sz(u16 sz3) {
    int z = sz3;
    if (z < s_sz_min) s_sz_min = z;
    if (z > s_sz_max) s_sz_max = z;
    ++s_sz_count;
}

}  // namespace

bool gte_replay_sandbox_active() { return s_replay_sandbox; }
bool gte_speculative_open() { return s_spec_depth > 0; }

void gte_new_generation_or_defer() {
    if (s_spec_depth > 0) s_timeline_invalidated = true;
    else new_generation();
}

i64 gte_widen_projection_x_for(i64 x, u16 sz3, bool native43) {
    // A 4:3 display gives the ratio 1/1 and so turns the squash off, as native43 does for a single
    // call.
    const bool squash = s_xnum != s_xden && !native43;
    const bool far = (int)sz3 >= s_far_threshold;
    bool dome_step = false;
    bool dome_site = false;
    // The call-site value is a constant, so a listed address equal to it makes every projection a
    // dome site, and no other address has any effect.
    for (int i = 0; i < s_dome_site_count; ++i)
        if (s_dome_sites[i] == kProjectionCallSite) dome_site = true;
    if (dome_site) {
        dome_step = true;
    } else if (squash && s_suppress) {
        if (!s_replay_sandbox) {
            record_sz(sz3);
            if (far) ++s_sz_far;
        }
        // With suppression on, far points skip the horizontal squash and near ones still get it.
        dome_step = far;
    } else {
        dome_step = !squash;
    }

    if (dome_step) {
        if (s_dome_on && s_dome_num != s_dome_den && !native43) {
            if (!s_replay_sandbox) record_sz(sz3);
            // Only points at or beyond the far threshold are stretched; nearer ones keep x
            // unchanged.
            if (far) {
                x = x * s_dome_num / s_dome_den;
                if (!s_replay_sandbox) ++s_sz_far;
            }
        }
    } else {
        // Reached only with squash set. For 16:9 the ratio is 3/4, so x = 400 becomes 300; the
        // division truncates toward zero.
        x = x * s_xnum / s_xden;
    }

    if (!s_replay_sandbox && s_probe_on && (int)sz3 >= s_probe_threshold) {
        ProbeSlot* slot = nullptr;
        // An existing slot for the site is looked for before a free one is taken, so a site never
        // occupies two slots. With the table full, a new site is not counted.
        for (int i = 0; i < kProbeSlots && !slot; ++i)
            if (s_probe[i].count != 0 && s_probe[i].site == kProbeSite) slot = &s_probe[i];
        for (int i = 0; i < kProbeSlots && !slot; ++i)
            if (s_probe[i].count == 0) slot = &s_probe[i];
        if (slot) {
            slot->site = kProbeSite;
            ++slot->count;
            if (sz3 > slot->max_sz) slot->max_sz = sz3;
        }
    }
    return x;
}

void gte_geometry_correction_store(i32 sx, i32 sy, i32 x, i32 y) {
    if (!s_geo_cache || !s_geo_enabled || s_spec_depth > 0 || s_replay_sandbox) return;
    // The limits are one step narrower than the table on each side. The GTE saturates screen
    // coordinates to -1024 and 1023, so many different points can land on those edge values.
    if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022) return;
    GeoEntry& e = s_geo_cache[cache_index(sx, sy)];
    if (e.gen != s_geo_gen) {
        e.x = x;
        e.y = y;
        e.ambiguous = 0;
        e.gen = s_geo_gen;
    } else if (e.x != x || e.y != y) {
        // The first position is kept, but the entry stays unusable until the next generation,
        // because a lookup could not tell which vertex was meant.
        e.ambiguous = 1;
    }
}

void gte_nclip_precise_update(i32 native, const u32 sxy[3], bool option_on) {
    s_nclip_native = native;
    // Cleared before any early return, so a sign from an earlier triangle cannot be paired with
    // the new native value.
    s_nclip_valid = false;
    if (!option_on || s_replay_sandbox || s_spec_depth > 0) return;
    i32 px[3], py[3];
    for (int i = 0; i < 3; ++i) {
        // All three vertices need a precise position; one miss abandons the triangle and counts as
        // a single fallback.
        if (!pgxp_get_gte_sxy_checked(i, sxy[i], 1, &px[i], &py[i])) {
            ++s_nclip_fallbacks;
            return;
        }
    }
    ++s_nclip_hits;
    // This is the cross product of the edges from vertex 0, widened to 64 bits before subtracting.
    // (0,0), (1,0), (0,1) gives 1, a positive winding.
    const i64 w = ((i64)px[1] - px[0]) * ((i64)py[2] - py[0]) + ((i64)px[0] - px[2]) * ((i64)py[1] - py[0]);
    s_nclip_sign = (i8)(w > 0 ? 1 : (w < 0 ? -1 : 0));
    s_nclip_valid = true;
    // A native result of 0 counts as a disagreement when the precise area is not zero, but a
    // precise area of 0 never does.
    if ((native <= 0 && w > 0) || (native >= 0 && w < 0)) ++s_nclip_disagree;
}

}  // namespace Quorvane::GTE

using namespace Quorvane::GTE;

// ---- Precision shadow brackets and hooks ----

extern "C" void gte_precision_store_word(u32 address, u32 reg) {
    if (reg >= kGteSxy0 && reg <= kGteSxyp && !s_replay_sandbox) pgxp_store_gte_reg(address, reg);
}

extern "C" int gte_precision_load_word(u32 address, u32 value, i32* x, i32* y, u16* z) {
    // Returning 0 reports that no precise value is available; x, y and z are left untouched.
    if (s_spec_depth > 0) return 0;
    return pgxp_load_precise_word(address, value, x, y, z);
}

extern "C" void gte_precision_invalidate_word(void) {}

extern "C" int gte_precision_tracking_set(int enabled) { return pgxp_set_enabled(enabled); }

extern "C" void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    // The PGXP state is invalidated at once, while the geometry cache may wait for the end of a
    // speculative bracket.
    gte_new_generation_or_defer();
}

extern "C" int gte_precision_speculative_begin(void) {
    int r = pgxp_suppress_begin();
    // Brackets nest. Only the outermost one clears the flag, so an inner bracket cannot lose an
    // invalidation already noted.
    if (s_spec_depth++ == 0) s_timeline_invalidated = false;
    return r;
}

extern "C" void gte_precision_speculative_end(void) {
    // An end without a begin is ignored, which keeps the depth from going negative and the PGXP
    // suppression calls paired.
    if (s_spec_depth == 0) return;
    pgxp_suppress_end();
    if (--s_spec_depth == 0 && s_timeline_invalidated) {
        new_generation();
        s_timeline_invalidated = false;
    }
}

extern "C" int gte_replay_side_effects_begin(void) {
    // This bracket does not nest: 0 means it was already open. Only the caller that received 1 may
    // end it, since any end call closes it.
    if (s_replay_sandbox) return 0;
    s_replay_sandbox = true;
    pgxp_suppress_begin();
    return 1;
}

extern "C" void gte_replay_side_effects_end(void) {
    if (!s_replay_sandbox) return;
    pgxp_suppress_end();
    s_replay_sandbox = false;
}

// ---- Geometry correction ----

namespace {
// The default when no other hook is installed: PGXP tracking simply follows the geometry
// correction flag.
int rederive_without_gpu(void) { return pgxp_set_enabled(s_geo_enabled ? 1 : 0); }
const PsxPrecisionHooks k_precision_defaults = {.gpu_pgxp_rederive_enable = rederive_without_gpu};
PsxPrecisionHooks s_precision_installed;
}  // namespace

// Points at the defaults from the start, so gte_geometry_correction_set can call through it before
// anything is installed.
extern "C" const PsxPrecisionHooks* g_psx_precision_hooks = &k_precision_defaults;

extern "C" void psx_precision_hooks_install(const PsxPrecisionHooks* hooks) {
    g_psx_precision_hooks = static_cast<const PsxPrecisionHooks*>(
        psx_hooks_install(&s_precision_installed, hooks, &k_precision_defaults,
                          g_psx_precision_hooks, sizeof s_precision_installed));
}

extern "C" int gte_geometry_correction_set(int flag) {
    s_geo_enabled = flag != 0;
    s_geo_lookups = s_geo_hits = s_geo_unrecorded = s_geo_ambiguous = 0;
    if (s_geo_enabled && !s_geo_cache) {
        // The table is allocated on first use and kept when the correction is switched off. calloc
        // matters, as generation 0 marks entries as unused. If the allocation fails, the
        // correction stays off.
        s_geo_cache = static_cast<GeoEntry*>(std::calloc(kCacheEntries, sizeof(GeoEntry)));
        if (!s_geo_cache) s_geo_enabled = 0;
    }
    // Runs on every call, even inside a speculative bracket, so positions recorded before a switch
    // are not found after it.
    new_generation();
    return g_psx_precision_hooks->gpu_pgxp_rederive_enable();
}

extern "C" int gte_geometry_correction_enabled(void) { return s_geo_enabled; }

extern "C" u32 gte_geometry_correction_hits(void) { return s_geo_hits; }

extern "C" void gte_geometry_correction_stats(u32* lookups, u32* hits, u32* unrecorded, u32* ambiguous) {
    if (lookups) *lookups = s_geo_lookups;
    if (hits) *hits = s_geo_hits;
    if (unrecorded) *unrecorded = s_geo_unrecorded;
    if (ambiguous) *ambiguous = s_geo_ambiguous;
}

extern "C" int gte_geometry_correction_lookup(u32 packed_xy, i32* x, i32* y) {
    if (!s_geo_cache || !s_geo_enabled || s_spec_depth > 0) return 0;
    // The low half is x and the high half y, both signed: 0x00100020 is x = 32, y = 16.
    const i32 sx = (i16)(u16)packed_xy;
    const i32 sy = (i16)(u16)(packed_xy >> 16);
    if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return 0;
    // Each counted lookup ends as exactly one of unrecorded, ambiguous or hit, so the three add up
    // to this total. Calls rejected above are not counted.
    ++s_geo_lookups;
    const GeoEntry& e = s_geo_cache[cache_index(sx, sy)];
    if (e.gen != s_geo_gen) {
        ++s_geo_unrecorded;
        return 0;
    }
    if (e.ambiguous) {
        ++s_geo_ambiguous;
        return 0;
    }
    ++s_geo_hits;
    if (x) *x = e.x;
    if (y) *y = e.y;
    return 1;
}

// ---- Projection widening ----

extern "C" void gte_set_display_aspect(int width, int height) {
    if (width > 0 && height > 0) {
        // The ratio is 4:3 divided by the display aspect: 16:9 gives 36/48, reduced to 3/4. A zero
        // or negative size falls back to 1/1.
        long long num = 4LL * height, den = 3LL * width;
        long long g = std::gcd(num, den);
        s_xnum = (int)(num / g);
        s_xden = (int)(den / g);
    } else {
        s_xnum = s_xden = 1;
    }
}

extern "C" int gte_ws_set_suppress(int flag) {
    s_suppress = flag != 0;
    return s_suppress;
}

extern "C" void gte_ws_set_far_threshold(int value) { s_far_threshold = value; }
extern "C" int gte_ws_get_far_threshold(void) { return s_far_threshold; }

extern "C" void gte_ws_get_sz_stats(int* minimum, int* maximum, int* count, int* far_count) {
    // Without samples s_sz_min still holds its large start value, so 0 is reported instead.
    if (minimum) *minimum = s_sz_count == 0 ? 0 : s_sz_min;
    if (maximum) *maximum = s_sz_max;
    if (count) *count = s_sz_count;
    if (far_count) *far_count = s_sz_far;
    // Reading restarts the statistics, so each call covers only the projections since the previous
    // one.
    s_sz_min = 0x7FFFFFFF;
    s_sz_max = s_sz_count = s_sz_far = 0;
}

extern "C" void gte_ws_set_dome_expand(int on, int a, int b) {
    s_dome_on = on != 0;
    // Only aspects wider than 4:3 are accepted. 16:9 gives 48/36, reduced to 4/3, the inverse of
    // the 3/4 squash; anything else leaves 1/1, which disables the stretch even when the flag is
    // on.
    if (a > 0 && b > 0 && 4LL * b < 3LL * a) {
        long long num = 3LL * a, den = 4LL * b;
        long long g = std::gcd(num, den);
        s_dome_num = (int)(num / g);
        s_dome_den = (int)(den / g);
    } else {
        s_dome_num = s_dome_den = 1;
    }
}

extern "C" void gte_ws_configure_dome_sites(const u32* addresses, int count) {
    int n = count < 0 ? 0 : (count > kMaxDomeSites ? kMaxDomeSites : count);
    if (!addresses) n = 0;
    // The mask drops the top three address bits, so 0x80012345 and 0x00012345 name the same site.
    // Each call replaces the whole list.
    for (int i = 0; i < n; ++i) s_dome_sites[i] = addresses[i] & 0x1FFFFFFFu;
    s_dome_site_count = n;
}

extern "C" void gte_dome_probe(int on, int threshold) {
    s_probe_on = on != 0;
    if (threshold > 0) s_probe_threshold = threshold;
    // Switching on starts from empty slots; switching off keeps the counts for
    // gte_dome_probe_dump. A threshold of 0 or less keeps the previous one.
    if (s_probe_on) std::memset(s_probe, 0, sizeof s_probe);
}

extern "C" int gte_dome_probe_dump(u32* sites, u32* counts, u32* maxima, int capacity) {
    int n = 0;
    // Used slots are packed to the front of the output arrays, each of which may be null. The
    // slots are not cleared, so a repeated dump returns them again.
    for (int i = 0; i < kProbeSlots && n < capacity; ++i) {
        if (s_probe[i].count == 0) continue;
        if (sites) sites[n] = s_probe[i].site;
        if (counts) counts[n] = s_probe[i].count;
        if (maxima) maxima[n] = s_probe[i].max_sz;
        ++n;
    }
    return n;
}

// ---- Winding statistics and diagnostics ----

extern "C" void gte_nclip_precise_stats(u64* hits, u64* fallbacks, u64* disagreements) {
    if (hits) *hits = s_nclip_hits;
    if (fallbacks) *fallbacks = s_nclip_fallbacks;
    if (disagreements) *disagreements = s_nclip_disagree;
}

extern "C" int gte_nclip_precise_bltz(i32 value) {
    // The precise sign replaces the native one only if the tested value equals the last NCLIP
    // result; any other value gets the ordinary sign test. A precise area of 0 counts as not
    // negative.
    if (s_nclip_valid && value == s_nclip_native) return s_nclip_sign < 0 ? 1 : 0;
    return value < 0 ? 1 : 0;
}

extern "C" u32 gte_rtp_ring_total(void) { return 0; }
extern "C" u32 gte_latch_total(void) { return 0; }
extern "C" u32 gte_intpl_ring_total(void) { return 0; }

static int empty_json(char* buffer, size_t capacity) {
    // Ends the buffer as an empty string if there is room, so callers can print it; the returned
    // length is 0.
    if (buffer && capacity) buffer[0] = '\0';
    return 0;
}

extern "C" int gte_rtp_ring_dump_json(char* buffer, size_t capacity, int) { return empty_json(buffer, capacity); }
extern "C" int gte_latch_dump_json(char* buffer, size_t capacity, int) { return empty_json(buffer, capacity); }
extern "C" int gte_intpl_ring_dump_json(char* buffer, size_t capacity, int) { return empty_json(buffer, capacity); }
extern "C" int gte_fstat_dump_json(char* buffer, size_t capacity) { return empty_json(buffer, capacity); }
