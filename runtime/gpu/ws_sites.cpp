// Widescreen cull-site hooks. A game made for 4:3 skips, clips and
// deactivates what lies outside the 4:3 picture; configured guest
// instructions (sites) name those tests, and the code running them (the
// interpreter, or native overlay code through its callback table) asks here
// for a decision or value widened by the cull margin. With a margin of 0
// every hook gives the guest's own answer. Also the automatic detection of
// screen-cull functions and the backdrop-bound hooks.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/core/memory.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/ws_sites.h"
#include "runtime/gpu/ws_state_cpp.h"

extern "C" {
// Keeps configured instruction addresses in fixed tables and answers, for the instruction being
// run, whether it is a site and what its compare, bound or activation test gives for a wider
// picture. The setters store masked addresses and the lookups mask the pc the same way. The value
// hooks read psx_ws_x_margin at call time, so a changed margin takes effect at once. The cone test
// also keeps a table of per-object decisions between frames, which is cleared when its sites are
// set again. sites_clear empties the tables and restores the default compare widths and heights.
i32 g_ws_bd_from_interp = 0;
u32 g_ws_backdrop_lo = 0;
u32 g_ws_backdrop_hi = 0;
i32 g_ws_bd_margin = 0;
}

namespace psxws {

namespace {

// Drops the top three address bits so that the cached and uncached mirrors of guest memory compare
// equal: 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr u32 kAddrMask = 0x1FFFFFFFu;
constexpr int kMaxSites = 64;
constexpr int kMaxBackdropSites = 16;
constexpr int kMaxImms = 8;
constexpr int kHalfScreen = 160;  // half of the 4:3 screen the game culls against
constexpr int kScreenWidth = 320;

inline u32 site_addr(u32 pc) { return pc & kAddrMask; }
// A null list counts as empty and a negative count as zero, so the copy loops that use the result
// need no checks of their own.
inline int clamp_count(const void* list, int n, int max) { return list ? std::clamp(n, 0, max) : 0; }

// Addresses are stored already masked. Code that fills or searches the list must go through
// site_addr, or the mirrors stop matching.
struct AddrList {
    u32 a[kMaxSites];
    int n;
    // Replaces the former list. Entries beyond the first 64 are dropped without notice.
    void set(const u32* list, int count) {
        n = clamp_count(list, count, kMaxSites);
        for (int i = 0; i < n; i++) a[i] = site_addr(list[i]);
    }
    bool has(u32 pc) const {
        const u32 s = site_addr(pc);
        for (int i = 0; i < n; i++)
            if (a[i] == s) return true;
        return false;
    }
};

AddrList s_bias, s_slti, s_range, s_slti_lower, s_negsub, s_vxrange, s_depth, s_plane_nx, s_xclip_load;

// A site that matches only while the instruction word at the address equals expected, so different
// overlay code loaded at the same address is left alone. The keep sites are the ones that use
// result.
struct WordSite {
    u32 addr, expected, result;
};
WordSite s_keep[kMaxSites], s_angle[kMaxSites], s_sxb[kMaxSites];
int s_n_keep, s_n_angle, s_n_sxb;

u32 s_backdrop[kMaxBackdropSites];
int s_n_backdrop;

u32 s_w_imms[kMaxImms] = {320, 321}, s_h_imms[kMaxImms] = {224, 241};
int s_n_w_imms = 2, s_n_h_imms = 2;

// Angle widening statistics.
u64 s_angle_calls, s_angle_identity;
u32 s_angle_max, s_angle_max_widened;

// ---- Aspect cone ----

enum ConeCounter { kCalls, kIdentity, kVanillaKeep, kVisibleKeep, kGuardKeep, kHysteresisKeep, kOutsideReject, kQueueReject, kConeCounters };

struct ConeSite {
    u32 addr, expected;
    // Cosine of the cone's half angle; the test accepts values strictly between 0 and 1024.
    i32 cosine;  // Q10, 1024 = 1.0
    // Guest register numbers, masked to 0-31 by the setter because they index cpu->gpr directly.
    u8 object_reg, x_reg, z_reg, y_reg, queue_guard;
    u64 counters[kConeCounters];
};
ConeSite s_cone[kMaxSites];
int s_n_cone;

// One guest queue that kept objects go into. The fill count is a halfword in guest memory at
// count_addr, and bit n of type_mask says that objects of type n use this queue.
struct ConeQueue {
    u32 count_addr, capacity, type_mask;
};
struct ConeSettings {
    // forward_addr points at three consecutive signed halfwords in the order x, z, y. type_offset
    // is the distance from an object's address to its type byte.
    u32 forward_addr, type_offset;
    i32 hysteresis;
    u32 reserve;
    ConeQueue queues[3];
};
ConeSettings s_cone_set;

// Must stay a power of two, since cone_state wraps its probe with a mask.
constexpr int kConeStates = 512;
constexpr u32 kConeStale = 121;  // frames after which an object's state is forgotten
constexpr int kConeProbe = 8;
struct ConeState {
    u32 site, object, stamp;
    u8 kept;
};
ConeState s_cone_states[kConeStates];
// Set once a decision is made with a positive margin, so that the table is wiped once when the
// margin drops to 0 and not on each later call.
int s_cone_latched;
u64 s_cone_counters[kConeCounters];
u32 s_cone_hwm[3];

void cone_count(ConeSite& s, ConeCounter c) {
    s.counters[c]++;
    s_cone_counters[c]++;
}

// The object's state for this site: its own entry, else the first empty or
// stale one, else the oldest of the probe.
ConeState& cone_state(u32 site, u32 object) {
    const u32 now = frame_now();
    // The low two bits are shifted out because they carry little in word-aligned addresses. Site
    // 0x10 with object 0x20 gives 3464 ^ 476 = 3156, which masks to slot 84.
    const u32 h = ((object >> 2) * 433u) ^ ((site >> 2) * 119u);
    // The whole probe is searched for the object's own entry before a slot is reused. Taking an
    // earlier free slot first would lose the kept flag that hysteresis depends on. Age matters
    // only when another object needs the slot.
    for (int i = 0; i < kConeProbe; i++) {
        ConeState& e = s_cone_states[(h + (u32)i) & (kConeStates - 1)];
        if (e.site == site && e.object == object) {
            e.stamp = now;
            return e;
        }
    }
    ConeState* pick = nullptr;
    for (int i = 0; i < kConeProbe && !pick; i++) {
        ConeState& e = s_cone_states[(h + (u32)i) & (kConeStates - 1)];
        // An object address of 0 marks an empty slot. The unsigned subtraction gives the right age
        // even after the frame counter wraps.
        if (e.object == 0 || now - e.stamp >= kConeStale) pick = &e;
    }
    for (int i = 0; i < kConeProbe && !pick; i++) {
        ConeState& e = s_cone_states[(h + (u32)i) & (kConeStates - 1)];
        if (!pick || now - e.stamp > now - pick->stamp) pick = &e;
    }
    if (!pick) pick = &s_cone_states[h & (kConeStates - 1)];
    *pick = ConeState{site, object, now, 0};
    return *pick;
}

// The object passes the queue gate unless its queue is full up to the reserve.
bool cone_queue_allows(u32 object) {
    // Without an object there is no type byte to read, so the gate refuses.
    if (object == 0) return false;
    const u32 type = psx_read_byte(object + s_cone_set.type_offset);
    // The masks have 32 bits. A larger type belongs to no queue, and shifting by it would be
    // undefined.
    if (type > 31) return true;
    for (const ConeQueue& q : s_cone_set.queues) {
        if (!(q.type_mask & (1u << type))) continue;
        // The first queue whose mask holds the type decides; one without a capacity or count
        // address sets no limit.
        if (q.capacity == 0 || q.count_addr == 0) return true;
        // With capacity 32 and reserve 4 the limit is 28, so a count of 27 passes and 28 does not.
        // A reserve above the capacity gives 0 instead of wrapping, which refuses the object.
        const u32 limit = s_cone_set.reserve > q.capacity ? 0 : q.capacity - s_cone_set.reserve;
        return psx_read_half(q.count_addr) < limit;
    }
    return true;
}

// ---- Automatic detection ----

inline bool is_slt_imm(u32 w) { return (w >> 26) == 0x0A || (w >> 26) == 0x0B; }
bool in_list(const u32* list, int n, u32 v) {
    for (int i = 0; i < n; i++)
        if (list[i] == v) return true;
    return false;
}
// Opcodes 0x0A and 0x0B are slti and sltiu. The immediate is compared as its raw 16 bits, without
// sign extension.
inline bool is_width_compare(u32 w) { return is_slt_imm(w) && in_list(s_w_imms, s_n_w_imms, w & 0xFFFFu); }

// Rounds n / d half away from zero.
i64 div_round(i64 n, i64 d) {
    // Needs a positive d. For -7 / 2 this is (7 + 1) / 2 = 4, returned as -4. Rounding the
    // magnitude keeps results symmetric about zero.
    const i64 q = (std::llabs(n) + d / 2) / d;
    return n < 0 ? -q : q;
}

}  // namespace

void sites_clear() {
    for (AddrList* l : {&s_bias, &s_slti, &s_range, &s_slti_lower, &s_negsub, &s_vxrange, &s_depth, &s_plane_nx,
                        &s_xclip_load})
        l->n = 0;
    s_n_keep = s_n_angle = s_n_sxb = s_n_backdrop = 0;
    // The defaults are restored here because gpu_ws_set_cull_imms ignores an empty list and so
    // cannot undo an earlier configuration.
    static const u32 w[] = {320, 321}, h[] = {224, 241};
    std::copy(w, w + 2, s_w_imms);
    std::copy(h, h + 2, s_h_imms);
    s_n_w_imms = s_n_h_imms = 2;
    s_angle_calls = s_angle_identity = 0;
    s_angle_max = s_angle_max_widened = 0;
    s_n_cone = 0;
    s_cone_set = ConeSettings{};
    cone_states_clear();
    for (u64& c : s_cone_counters) c = 0;
    for (u32& m : s_cone_hwm) m = 0;
    g_ws_bd_from_interp = 0;
    g_ws_bd_margin = 0;
}

// Forgets which objects were kept, so the next test of each starts without the hysteresis
// allowance.
void cone_states_clear() {
    for (ConeState& e : s_cone_states) e = ConeState{0, 0, 0, 0};
    s_cone_latched = 0;
}

void sites_debug(SitesDebug* out) {
    // The debug array is indexed by ConeCounter, so reordering the enum changes what its readers
    // see.
    for (int c = 0; c < kConeCounters; c++) out->cone[c] = s_cone_counters[c];
    for (int q = 0; q < 3; q++) out->cone_hwm[q] = s_cone_hwm[q];
    out->angle_calls = s_angle_calls;
    out->angle_identity = s_angle_identity;
    out->angle_max = s_angle_max;
    out->angle_max_widened = s_angle_max_widened;
}

// out needs room for the eight ConeCounter values and is left untouched when the address is no
// cone site.
bool cone_site_counters(u32 addr, u64 out[8]) {
    for (int i = 0; i < s_n_cone; i++)
        if (s_cone[i].addr == site_addr(addr)) {
            for (int c = 0; c < kConeCounters; c++) out[c] = s_cone[i].counters[c];
            return true;
        }
    return false;
}

}  // namespace psxws

using namespace psxws;

extern "C" {

// ---- Setters ----

void gpu_ws_set_explicit_cull_sites(const u32* bias, int n_bias, const u32* slti, int n_slti, const u32* range,
                                    int n_range) {
    s_bias.set(bias, n_bias);
    s_slti.set(slti, n_slti);
    s_range.set(range, n_range);
}

void gpu_ws_set_slti_lower_cull_sites(const u32* list, int count) { s_slti_lower.set(list, count); }
void gpu_ws_set_negsub_cull_sites(const u32* list, int count) { s_negsub.set(list, count); }
void gpu_ws_set_vxrange_cull_sites(const u32* list, int count) { s_vxrange.set(list, count); }
void gpu_ws_set_depth_cull_sites(const u32* list, int count) { s_depth.set(list, count); }
void gpu_ws_set_plane_nx_sites(const u32* list, int count) { s_plane_nx.set(list, count); }
void gpu_ws_set_xclip_load_sites(const u32* list, int count) { s_xclip_load.set(list, count); }

void gpu_ws_set_cull_keep_sites(const u32* addrs, const u32* expected, const u32* results, int count) {
    // The three arrays run in parallel, so if one is null the list becomes empty. Results are
    // reduced to 0 or 1, the values a guest set-less-than can produce.
    s_n_keep = addrs && expected && results ? std::clamp(count, 0, kMaxSites) : 0;
    for (int i = 0; i < s_n_keep; i++) s_keep[i] = WordSite{site_addr(addrs[i]), expected[i], results[i] ? 1u : 0u};
}

void gpu_ws_set_angle_sites(const u32* addrs, const u32* expected, int count) {
    s_n_angle = addrs && expected ? std::clamp(count, 0, kMaxSites) : 0;
    for (int i = 0; i < s_n_angle; i++) s_angle[i] = WordSite{site_addr(addrs[i]), expected[i], 0};
    // The statistics describe the current site list, so they restart with it.
    s_angle_calls = s_angle_identity = 0;
    s_angle_max = s_angle_max_widened = 0;
}

void gpu_ws_set_signed_x_bound_sites(const u32* addrs, const u32* expected, int count) {
    s_n_sxb = addrs && expected ? std::clamp(count, 0, kMaxSites) : 0;
    for (int i = 0; i < s_n_sxb; i++) s_sxb[i] = WordSite{site_addr(addrs[i]), expected[i], 0};
}

void gpu_ws_set_aspect_cone(const u32* addrs, const u32* expected, const i32* cosines, const i32* object_regs,
                            const i32* x_regs, const i32* z_regs, const i32* y_regs, const i32* queue_guards,
                            int count, u32 forward_addr, u32 type_offset, i32 hysteresis_pixels, u32 queue_reserve,
                            const u32* queue_count_addrs, const u32* queue_capacities, const u32* queue_type_masks) {
    // Clearing the whole table also zeroes the per-site counters, including those of entries the
    // new list no longer reaches.
    for (ConeSite& s : s_cone) s = ConeSite{};
    s_n_cone = addrs ? std::clamp(count, 0, kMaxSites) : 0;
    // A missing register array selects register 0, which reads as zero on this CPU.
    auto reg = [](const i32* a, int i) { return (u8)(a ? (a[i] & 0x1F) : 0); };
    for (int i = 0; i < s_n_cone; i++) {
        ConeSite& s = s_cone[i];
        s.addr = site_addr(addrs[i]);
        s.expected = expected ? expected[i] : 0;
        s.cosine = cosines ? cosines[i] : 0;
        s.object_reg = reg(object_regs, i);
        s.x_reg = reg(x_regs, i);
        s.z_reg = reg(z_regs, i);
        s.y_reg = reg(y_regs, i);
        // Without a guard array the queue gate applies to every configured site.
        s.queue_guard = queue_guards ? queue_guards[i] != 0 : 1;
    }
    s_cone_set.forward_addr = forward_addr;
    s_cone_set.type_offset = type_offset;
    s_cone_set.hysteresis = hysteresis_pixels;
    s_cone_set.reserve = queue_reserve;
    for (int q = 0; q < 3; q++)
        s_cone_set.queues[q] = ConeQueue{queue_count_addrs ? queue_count_addrs[q] : 0,
                                         queue_capacities ? queue_capacities[q] : 0,
                                         queue_type_masks ? queue_type_masks[q] : 0};
    // Old decisions were made with the former cosines and settings and must not feed the
    // hysteresis of the new ones.
    cone_states_clear();
    for (u64& c : s_cone_counters) c = 0;
    for (u32& m : s_cone_hwm) m = 0;
}

void gpu_ws_set_cull_imms(const u32* widths, int n_widths, const u32* heights, int n_heights) {
    // A null or empty list leaves the present values in force; widths and heights are judged
    // separately.
    if (widths && n_widths > 0) {
        s_n_w_imms = std::min(n_widths, kMaxImms);
        std::copy(widths, widths + s_n_w_imms, s_w_imms);
    }
    if (heights && n_heights > 0) {
        s_n_h_imms = std::min(n_heights, kMaxImms);
        std::copy(heights, heights + s_n_h_imms, s_h_imms);
    }
}

void psx_ws_set_backdrop_sites(const u32* list, int count) {
    s_n_backdrop = 0;
    if (!list || count <= 0) return;
    s_n_backdrop = std::min(count, kMaxBackdropSites);
    for (int i = 0; i < s_n_backdrop; i++) s_backdrop[i] = site_addr(list[i]);
}

// ---- Site lookups ----

int psx_ws_is_cull_bias_site(u32 pc) { return s_bias.has(pc); }
int psx_ws_is_cull_slti_site(u32 pc) { return s_slti.has(pc); }
int psx_ws_is_cull_range_site(u32 pc) { return s_range.has(pc); }
int psx_ws_is_cull_slti_lower_site(u32 pc) { return s_slti_lower.has(pc); }
int psx_ws_is_cull_negsub_site(u32 pc) { return s_negsub.has(pc); }
int psx_ws_is_cull_vxrange_site(u32 pc) { return s_vxrange.has(pc); }
int psx_ws_is_cull_depth_site(u32 pc) { return s_depth.has(pc); }
int psx_ws_is_cull_plane_nx_site(u32 pc) { return s_plane_nx.has(pc); }
int psx_ws_is_cull_xclip_load_site(u32 pc) { return s_xclip_load.has(pc); }
int psx_ws_is_backdrop_site(u32 pc) { return in_list(s_backdrop, s_n_backdrop, site_addr(pc)); }

int psx_ws_is_signed_x_bound_site(u32 pc, u32 word) {
    for (int i = 0; i < s_n_sxb; i++)
        if (s_sxb[i].addr == site_addr(pc) && s_sxb[i].expected == word) return 1;
    return 0;
}

int psx_ws_cull_keep_site(u32 pc, u32 word, u32 vanilla, u32* out) {
    for (int i = 0; i < s_n_keep; i++) {
        if (s_keep[i].addr != site_addr(pc) || s_keep[i].expected != word) continue;
        // A match returns 1 even with no margin, and then passes the guest's own result through.
        // The caller can use *out whenever the return value is 1; otherwise out is not written.
        if (out) *out = psx_ws_x_margin() >= 1 ? s_keep[i].result : vanilla;
        return 1;
    }
    return 0;
}

int psx_ws_angle_site(u32 pc, u32 word, u32* out) {
    for (int i = 0; i < s_n_angle; i++) {
        if (s_angle[i].addr != site_addr(pc) || s_angle[i].expected != word) continue;
        // The angle is the instruction's own 16-bit immediate, sign-extended as the CPU would do
        // when loading it.
        const u32 angle = (u32)(i32)(i16)(word & 0xFFFFu);
        const u32 widened = psx_ws_angle_widen(angle);
        if (out) *out = widened;
        return 1;
    }
    return 0;
}

int psx_ws_aspect_cone_site(CPUState* cpu, u32 pc, u32 word, u32 vanilla, u32* out) {
    for (int i = 0; i < s_n_cone; i++) {
        const ConeSite& s = s_cone[i];
        // Passing 0 as the word skips the instruction check, for callers that have just the
        // address.
        if (s.addr != site_addr(pc) || (word != 0 && s.expected != word)) continue;
        // Coordinates are cut to signed halfwords, so upper register bits cannot disturb the test;
        // the object address stays whole.
        const i32 r = psx_ws_aspect_cone_result(pc, (i32)vanilla, cpu->gpr[s.object_reg], (i16)cpu->gpr[s.x_reg],
                                                (i16)cpu->gpr[s.z_reg], (i16)cpu->gpr[s.y_reg]);
        if (out) *out = (u32)r;
        return 1;
    }
    return 0;
}

// ---- Value hooks ----

u32 psx_ws_cull_slti(i32 v, u32 imm) { return v < (i32)(i16)imm + psx_ws_x_margin(); }

// Moves a left-side bound outward. With an immediate of -16 and a margin of 53 the bound is -69,
// so x = -50 is no longer culled.
u32 psx_ws_cull_slti_lower(i32 v, u32 imm) { return v < (i32)(i16)imm - psx_ws_x_margin(); }

u32 psx_ws_cull_sltiu(u32 v, u32 imm) {
    const i32 m = psx_ws_x_margin();
    // One unsigned compare covers both edges, so v moves up by m and the limit grows by 2m,
    // accepting -m up to imm + m - 1. With imm 320 and m 53, -53 becomes 0 and 372 becomes 425,
    // both below 426, while 373 fails.
    return (u32)((i32)(i16)v + m) < (u32)((i32)(i16)imm + 2 * m);
}

u32 psx_ws_cull_vxrange(u32 v, u32 imm) {
    const i32 m = psx_ws_x_margin();
    // Works on a packed 16-bit x. The mask comes after the addition, so 0xFFCB (-53) plus 53 wraps
    // to 0 and passes; masking first would leave 0x10000, which fails.
    return ((v + (u32)m) & 0xFFFFu) < (u32)((i32)(i16)imm + 2 * m);
}

// With a margin of 53, -53 is still kept and -54 is the first value culled.
u32 psx_ws_cull_bltz(i32 v) { return v < -psx_ws_x_margin(); }

i32 psx_ws_depth_bound(i32 b) {
    if (psx_ws_x_margin() <= 0 || g_set.cfg_den <= 0) return b;
    // Scales by the configured aspect over 4:3, independent of the margin's size. At 16:9 the
    // factor is 48/36, so 1200 becomes 1600. The product is formed in 64 bits to avoid overflow.
    return (i32)div_round((i64)b * g_set.cfg_num * 3, (i64)g_set.cfg_den * 4);
}

i32 psx_ws_plane_nx(i32 v) {
    if (psx_ws_x_margin() <= 0 || g_set.cfg_num <= 0) return v;
    // The inverse factor of psx_ws_depth_bound: at 16:9 a normal's x part of 4096 becomes 3072,
    // which tilts the side plane outward.
    return (i32)div_round((i64)v * g_set.cfg_den * 4, (i64)g_set.cfg_num * 3);
}

// The largest i32 puts the right-hand bound beyond reach of a signed compare.
i32 psx_ws_xclip_bound(i32 v) { return psx_ws_x_margin() > 0 ? 0x7FFFFFFF : v; }

i32 psx_ws_player_x_bound(i32 v) {
    const i32 m = psx_ws_x_margin();
    if (m <= 0) return v;
    // Stretches the bound with the picture: a margin of 53 turns 160 into 160 * 426 / 320 = 213.
    return (i32)((i64)v * (2 * m + kScreenWidth) / kScreenWidth);
}

i32 psx_ws_cull_keep_result(i32 vanilla, i32 keep) { return psx_ws_x_margin() > 0 ? (keep != 0) : vanilla; }

u32 psx_ws_widen_angle_q12(u32 a, i32 m) {
    if (m <= 0) return a;
    if (a == 0) return 0;
    // 1024 is a quarter turn, where the tangent has no finite value, so 1023 is the ceiling.
    // Negative angles arrive as huge unsigned values and end here too.
    if (a >= 1024) return 1023;
    const double turn = 2.0 * M_PI / 4096.0;
    // Widens the tangent, not the angle, since screen distance follows the tangent. For 512 (45
    // degrees) and m = 53 the tangent 1 becomes 213/160, giving 604.
    const double w = std::atan(std::tan(a * turn) * (m + kHalfScreen) / kHalfScreen) / turn;
    return (u32)std::clamp(std::lround(w), 1L, 1023L);
}

u32 psx_ws_angle_widen(u32 angle) {
    // Each call is counted, but the two maxima cover just the calls made with a positive margin.
    s_angle_calls++;
    const i32 m = psx_ws_x_margin();
    if (m <= 0) {
        s_angle_identity++;
        return angle;
    }
    const u32 w = psx_ws_widen_angle_q12(angle, m);
    s_angle_max = std::max(s_angle_max, angle);
    s_angle_max_widened = std::max(s_angle_max_widened, w);
    return w;
}

int psx_ws_aspect_cone_contains(i32 x, i32 z, i32 y, i32 fx, i32 fz, i32 fy, i32 cosine, i32 margin) {
    // A cosine of 0 would divide by zero below, and 1024 would leave a cone of no width.
    if (cosine <= 0 || cosine >= 1024 || margin < 0) return 0;
    // Horizontal length of the forward vector. When it looks straight up or down there is no
    // sideways axis to measure along, so the object counts as outside.
    const double l = std::hypot((double)fx, (double)fz);
    if (l < 1.0) return 0;
    // Distance along the view direction, with forward in Q12. Points behind the viewer are
    // outside.
    const double depth = ((double)fy * y + (double)fx * x + (double)fz * z) / 4096.0;
    if (depth <= 0.0) return 0;
    const double c = cosine / 1024.0;
    // Half width of the view at this depth, from the tangent of the half angle. A cosine of 512
    // and a depth of 100 give about 173.
    const double half = depth * std::sqrt((1.0 - c * c) / (c * c));
    // Height off the view axis is held to the unwidened limit, because a wider picture shows no
    // more above or below.
    const double vertical = std::fabs(((double)fy * fz * z + (double)fx * fy * x - l * l * y) / (4096.0 * l));
    if (vertical > half) return 0;
    // Sideways distance gets the widened limit: with a margin of 53 it is 213/160 of half.
    return std::fabs(((double)fz * x - (double)z * fx) / l) <= (margin + (double)kHalfScreen) / kHalfScreen * half;
}

i32 psx_ws_aspect_cone_result(u32 pc, i32 vanilla, u32 object, i32 x, i32 z, i32 y) {
    ConeSite* site = nullptr;
    for (int i = 0; i < s_n_cone && !site; i++)
        if (s_cone[i].addr == site_addr(pc)) site = &s_cone[i];
    if (!site) return vanilla;
    cone_count(*site, kCalls);
    const i32 m = psx_ws_x_margin();
    if (m <= 0) {
        cone_count(*site, kIdentity);
        if (s_cone_latched) cone_states_clear();  // judged afresh when widescreen returns
        return vanilla;
    }
    s_cone_latched = 1;
    // Peak queue counts are sampled before a decision is reached, so they include calls that keep
    // or reject without the gate.
    for (int q = 0; q < 3; q++)
        if (s_cone_set.queues[q].count_addr)
            s_cone_hwm[q] = std::max(s_cone_hwm[q], (u32)psx_read_half(s_cone_set.queues[q].count_addr));
    ConeState& st = cone_state(site->addr, object);
    // A guest keep stands as it is; widening can add objects but not remove them. Recording it
    // lets hysteresis hold the object after the guest lets go.
    if (vanilla == 0) {
        st.kept = 1;
        cone_count(*site, kVanillaKeep);
        return 0;
    }
    const u32 f = s_cone_set.forward_addr;
    const i32 fx = (i16)psx_read_half(f), fz = (i16)psx_read_half(f + 2), fy = (i16)psx_read_half(f + 4);
    auto contains = [&](i32 margin) {
        return psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, site->cosine, margin) != 0;
    };
    // First tests the margin without its guard. Objects in that area are kept even when their
    // queue is nearly full.
    if (contains(std::max(m - g_set.cull_guard, 0))) {
        st.kept = 1;
        cone_count(*site, kVisibleKeep);
        return 0;
    }
    const bool inside = contains(m);
    // The extra hysteresis pixels count only for an object kept last time, so one sitting on the
    // border does not switch on and off.
    if (!inside && (!st.kept || !contains(m + s_cone_set.hysteresis))) {
        st.kept = 0;
        cone_count(*site, kOutsideReject);
        return 1;
    }
    // What is left lies in the guard or hysteresis band, so it gives way when the queue runs
    // short.
    if (site->queue_guard && !cone_queue_allows(object)) {
        st.kept = 0;
        cone_count(*site, kQueueReject);
        return 1;
    }
    st.kept = 1;
    cone_count(*site, inside ? kGuardKeep : kHysteresisKeep);
    return 0;
}

// ---- Backdrop ----

i32 psx_ws_backdrop_x(i32 x) {
    x = (i16)x;
    if (!ws_native_wide_active()) {
        if (!configured() || gpu_ws_present_native_43()) return x;
        // With a squashed picture the layer is narrowed about the screen centre, like other 2D
        // drawing.
        return squash_about(ws_disp_w() / 2, x);
    }
    // In native-wide mode x is stretched about the centre of the display, or of the local player's
    // half. For width 320 and offset 53, x = 0 becomes -53 and x = 320 becomes 373.
    const i64 sw = ws_disp_w(), c = local_base() + sw / 2, d = (x - c) * (sw + 2LL * ws_nw_configured_offset());
    return (i32)(c + (d + (d < 0 ? -(sw / 2) : sw / 2)) / sw);
}

int psx_ws_backdrop_preload(void) { return g_set.auto_backdrop && ws_native_wide_active(); }

i32 psx_ws_backdrop_value(u32 value, i32 upper, i32 magnitude) {
    if (!g_set.auto_backdrop || ws_mode != 2 || gpu_ws_present_native_43()) return (i32)value;
    i32 result;
    // The lower bound moves down and the upper one up. A negative margin opens the range to 0
    // through 0x7FFF.
    if (g_ws_bd_margin >= 0)
        result = upper ? (i32)value + g_ws_bd_margin : (i32)value - g_ws_bd_margin;
    else
        result = upper ? 0x7FFF : 0;
    // The flag is read and cleared in one go, so it suppresses the ring note of a single call and
    // cannot leak into the next.
    const i32 from_interp = g_ws_bd_from_interp;
    g_ws_bd_from_interp = 0;
    if (!from_interp)
        psx_ws_backdrop_ring_note(0, upper ? 2u : 1u, std::abs(magnitude), value, (u32)result, 0, 0, 0, 0, 0);
    return result;
}

// ---- Automatic detection ----

int psx_ws_auto_cull_on(void) { return g_set.auto_cull; }
int psx_ws_is_cull_w_imm(u32 imm) { return in_list(s_w_imms, s_n_w_imms, imm); }

// Both a width and a height compare are required, in either order, because a lone compare with 320
// may be an ordinary limit.
int psx_ws_func_has_screen_cull(const u32* words, int n) {
    bool width = false, height = false;
    for (int i = 0; i < n; i++) {
        if (!is_slt_imm(words[i])) continue;
        const u32 imm = words[i] & 0xFFFFu;
        if (in_list(s_w_imms, s_n_w_imms, imm)) width = true;
        else if (in_list(s_h_imms, s_n_h_imms, imm)) height = true;
        if (width && height) return 1;
    }
    return 0;
}

int psx_ws_cull_bltz_at(const u32* words, int n, int i) {
    // Matches the bltz encoding: opcode 1 with a zero rt field.
    if (i < 0 || i >= n || (words[i] & 0xFC1F0000u) != 0x04000000u) return 0;
    // Simple form: the instruction right after the branch, its delay slot, already holds the width
    // compare.
    if (i + 1 < n && is_width_compare(words[i + 1])) return 1;
    if (i == 0) return 0;
    const u32 add = words[i - 1];
    // Longer form: an addu just before must produce the register the branch tests, as in x + r <
    // 0.
    if ((add & 0xFC00003Fu) != 0x21u || ((add >> 11) & 31u) != ((words[i] >> 21) & 31u)) return 0;
    for (int j = i + 1; j <= i + 4 && j < n; j++) {
        // Looks for a subu of the same two source registers within four instructions, x - r,
        // followed within two by the width compare. The upper halfword holds both register fields,
        // so one compare checks them.
        if ((words[j] & 0xFC00003Fu) != 0x23u || (words[j] >> 16) != (add >> 16) || j + 1 >= n) continue;
        if (is_width_compare(words[j + 1]) || (j + 2 < n && is_width_compare(words[j + 2]))) return 1;
    }
    return 0;
}

}  // extern "C"
