// Instruction-cache timing model and its speculative-run shadow.
#include "runtime/core/icache.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/env_switch.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/memory_internal_cpp.h"
#include "runtime/core/snap_pack_cpp.h"

extern "C" {
// Each entry holds the full address of the word it caches, so a hit is plain equality.
u32 g_psx_icache_tv[PSX_ICACHE_WORDS];
i32 g_psx_icache_active = -1;
}

namespace {
enum : int { kIdle = 0, kRecording = 1, kReplaying = 2 };
int s_icache_shadow_state = kIdle;
u32 s_entry_tags[PSX_ICACHE_WORDS];
u32 s_live_tags[PSX_ICACHE_WORDS];
int s_env = -1;  // PSX_ICACHE, read once
constexpr u32 kUncachedCost = 4;
constexpr u32 kInvalidTag = 2;
}  // namespace

extern "C" {

i32 psx_icache_enabled(void) {
    if (s_env < 0) {
        s_env = psx_env_on(ENV_PSX_ICACHE);
    }
    return s_env;
}

void psx_icache_reset(void) {
    g_psx_icache_active = psx_icache_enabled();
    // A word-aligned fetch address has its two low bits clear, so a tag of 1 matches none and the
    // first fetch of each word misses.
    for (u32 &t : g_psx_icache_tv) t = 1;
}

void psx_icache_fetch_miss(CPUState *cpu, u32 pc) {
    ++g_psx_side_epoch;
    // While g_ls_replay_active is set, a fetch outside the shadow's replay state changes no tags
    // and costs no cycles.
    if (g_ls_replay_active && s_icache_shadow_state != kReplaying) return;
    if (g_psx_icache_active < 0) g_psx_icache_active = psx_icache_enabled();
    if (!g_psx_icache_active) return;
    const u32 i = (pc >> 2) & 0x3FF;
    if (g_psx_icache_tv[i] == pc) return;
    cpu->read_absorb[cpu->read_absorb_which] = 0;
    cpu->read_absorb_which = 0;
    // Uncached fetches leave the tags alone, so the next fetch from the same address pays again.
    if (pc >= 0xA0000000u) {
        psx_advance_cycles(kUncachedCost);
        return;
    }
    const u32 line = pc & ~0xFu;
    const u32 first = i & ~3u;
    const u32 w = (pc >> 2) & 3;
    // The refill runs from the missed word to the end of the line; earlier words get a tag with
    // bit 1 set, which no aligned address equals. For pc 0x80010008, w is 2: words 0 and 1 become
    // invalid, words 2 and 3 valid, and the cost is 7 - 2 = 5 cycles.
    for (u32 k = 0; k < 4; ++k) {
        u32 tag = line | (k << 2) | kInvalidTag;
        if (k >= w) tag &= ~kInvalidTag;
        g_psx_icache_tv[first + k] = tag;
    }
    psx_advance_cycles(7 - w);
}

void psx_icache_fetch_fn(CPUState *cpu, u32 pc) { psx_icache_fetch(cpu, pc); }

i32 psx_icache_shadow_record_begin(void) {
    if (s_icache_shadow_state != kIdle) return 0;
    std::memcpy(s_entry_tags, g_psx_icache_tv, sizeof s_entry_tags);
    s_icache_shadow_state = kRecording;
    return 1;
}

i32 psx_icache_shadow_replay_begin(void) {
    if (s_icache_shadow_state != kRecording) return 0;
    // The live tags are set aside before the recorded entry tags go in, so the replay starts from
    // the same cache contents as the recording and its end can put the live ones back.
    std::memcpy(s_live_tags, g_psx_icache_tv, sizeof s_live_tags);
    std::memcpy(g_psx_icache_tv, s_entry_tags, sizeof s_entry_tags);
    s_icache_shadow_state = kReplaying;
    return 1;
}

void psx_icache_shadow_replay_end(void) {
    if (s_icache_shadow_state != kReplaying) return;
    std::memcpy(g_psx_icache_tv, s_live_tags, sizeof s_live_tags);
    s_icache_shadow_state = kIdle;
}

void psx_icache_shadow_abort(void) {
    // An abort while recording has no tags to restore, as only a replay swaps them.
    if (s_icache_shadow_state == kReplaying)
        std::memcpy(g_psx_icache_tv, s_live_tags, sizeof s_live_tags);
    s_icache_shadow_state = kIdle;
}

void psx_icache_snapshot_write(u8 out[4096]) {
    SnapWriter w(out, PSX_ICACHE_SNAPSHOT_BYTES);
    for (u32 i = 0; i < PSX_ICACHE_WORDS; ++i) w.put32(g_psx_icache_tv[i]);
}

// Any tag word is one the cache can hold: it is only compared with fetch addresses.
int psx_icache_snapshot_read(const u8 *buf, u32 len) {
    SnapCheck check("instruction cache");
    if (!buf || !check.length(len, PSX_ICACHE_SNAPSHOT_BYTES)) return check.refuse();
    SnapReader r(buf, len);
    for (u32 i = 0; i < PSX_ICACHE_WORDS; ++i) g_psx_icache_tv[i] = r.get32();
    return 1;
}
}

void icache_switch_reset() {
    s_env = -1;
    g_psx_icache_active = -1;
}
