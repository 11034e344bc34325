// Disc speed: the speed divisor and instant rate, warm routes (known Setloc
// sequences read at a configured rate) and the boost after a state load.
#include <cstdio>
#include <cstdlib>

#include "runtime/cdrom/cdrom_internal_cpp.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/json_writer_cpp.h"

namespace cdrom {

// A divisor of 1 or more divides a delay, 0 switches to the instant rate and a negative value
// leaves the delay as it is; speed_rule makes that choice. 1 therefore means unchanged timing.
i32 g_disc_speed_divisor = 1;
// Held apart from the divisor in force until cdrom_notify_game_started copies it over.
i32 g_game_divisor = 1;
i32 g_instant_max_per_frame = 32;

namespace {

constexpr int kMaxRoutes = 16;
constexpr u32 kMaxRouteEntries = 64;
constexpr i32 kMaxRate = 4096;
constexpr i32 kInvalidRouteRate = 32;

// One known sequence: a Setloc to arm_lba, then to lbas[0] up to lbas[count - 1] in order.
// Registration keeps count within 1..kMaxRouteEntries, so lbas[0] is always a real entry.
struct CdWarmRoute {
    i32 arm_lba;
    i32 lbas[kMaxRouteEntries];
    i32 count;
    i32 rate;
};

CdWarmRoute s_warm_routes[kMaxRoutes];
i32 s_warm_routes_count = 0;
u8 s_warm_route_configured = 0;
i32 s_warm_route_enabled = 0;
// Route progress is idle, armed (arm_lba seen) or active (first entry seen too). Armed and active
// are never set together.
u8 s_warm_route_armed = 0;
i32 s_warm_route_armed_lba = -1;
u8 s_warm_route_active = 0;
i32 s_warm_route_active_index = -1;
// Index of the entry expected next; it equals the route's count once the last entry has been
// reached.
i32 s_warm_route_next = 0;
i32 s_warm_route_last_lba = -1;
u64 s_warm_route_matches = 0, s_warm_route_mismatches = 0, s_warm_route_sectors = 0;
u64 s_warm_route_consumer_waits = 0, s_warm_route_consumer_wait_cycles = 0;

i32 s_savestate_cd_boost_vblanks = 0;

i32 clamp_rate(i32 r) { return r < 1 ? 1 : (r > kMaxRate ? kMaxRate : r); }

// Drops the progress only; the registered routes, the enabled switch and the statistics stay.
void route_state_clear() {
    s_warm_route_armed = 0;
    s_warm_route_armed_lba = -1;
    s_warm_route_active = 0;
    s_warm_route_active_index = -1;
    s_warm_route_next = 0;
    s_warm_route_last_lba = -1;
}

bool route_index_valid() { return s_warm_route_active_index >= 0 && s_warm_route_active_index < s_warm_routes_count; }

bool post_load_probe() { return psx_env_on(ENV_PSX_POST_LOAD_PROBE); }

}  // namespace

// Turns a base delay into the one in force. With divisor 4, a base of 400000 becomes 100000; with
// divisor 0 the base is ignored and the frame budget is shared among the sectors per frame. The
// clamp keeps a rate of 0 from dividing by zero, and no result goes below kDelayFloor.
u32 speed_rule(u32 base) {
    u32 d = base;
    if (g_disc_speed_divisor >= 1)
        d = base / (u32)g_disc_speed_divisor;
    else if (g_disc_speed_divisor == 0)
        d = kFrameBudget / (u32)clamp_rate(g_instant_max_per_frame);
    return d < kDelayFloor ? kDelayFloor : d;
}

u32 sector_period() { return (g.mode_reg & kModeDoubleSpeed) ? kSectorPeriod2x : kSectorPeriod1x; }

bool warm_route_active() { return s_warm_route_active != 0; }

// Does not depend on the disc speed divisor: the route's own rate alone sets the delay, down to
// the same floor as speed_rule.
u32 warm_route_delay() {
    const i32 rate = route_index_valid() ? s_warm_routes[s_warm_route_active_index].rate : kInvalidRouteRate;
    const u32 d = kFrameBudget / (u32)clamp_rate(rate);
    return d < kDelayFloor ? kDelayFloor : d;
}

// Follows the Setloc targets. For a route armed by 100 with entries 200 and 300, 100 arms it, 200
// makes it active with next = 1 and 300 moves next to 2. The route then stays active until a
// different target arrives.
void warm_route_on_setloc(i32 l) {
    if (!s_warm_route_configured || !s_warm_route_enabled) return;
    for (int i = 0; i < s_warm_routes_count; ++i) {
        // Arm addresses are tested before any progress, so one that turns up in the middle of an
        // active route starts over, without counting a mismatch.
        if (s_warm_routes[i].arm_lba == l) {
            s_warm_route_armed = 1;
            s_warm_route_armed_lba = l;
            s_warm_route_active = 0;
            s_warm_route_active_index = -1;
            s_warm_route_next = 0;
            s_warm_route_last_lba = l;
            return;
        }
    }
    if (s_warm_route_active) {
        // A repeated Setloc to the current entry is neither progress nor a mismatch.
        if (l == s_warm_route_last_lba) return;
        // The count test must come before the lbas read: after the last entry, next is one past
        // the valid entries, and any new target ends the route.
        if (route_index_valid() && s_warm_route_next < s_warm_routes[s_warm_route_active_index].count &&
            l == s_warm_routes[s_warm_route_active_index].lbas[s_warm_route_next]) {
            ++s_warm_route_next;
            s_warm_route_last_lba = l;
        } else {
            route_state_clear();
            ++s_warm_route_mismatches;
        }
        return;
    }
    if (s_warm_route_armed) {
        // Several routes may share an arm address, so the address is remembered instead of an
        // index, and the first entry decides which of them starts.
        for (int i = 0; i < s_warm_routes_count; ++i) {
            if (s_warm_routes[i].arm_lba == s_warm_route_armed_lba && s_warm_routes[i].lbas[0] == l) {
                s_warm_route_armed = 0;
                s_warm_route_armed_lba = -1;
                s_warm_route_active = 1;
                s_warm_route_active_index = i;
                s_warm_route_next = 1;
                s_warm_route_last_lba = l;
                ++s_warm_route_matches;
                return;
            }
        }
        // Only the Setloc directly after arming can start a route; a miss here means the arm
        // address must be seen again.
        s_warm_route_armed = 0;
        s_warm_route_armed_lba = -1;
        ++s_warm_route_mismatches;
    }
}

void warm_route_note_sector() {
    if (s_warm_route_active) ++s_warm_route_sectors;
}

void warm_route_note_wait(u32 cycles) {
    ++s_warm_route_consumer_waits;
    s_warm_route_consumer_wait_cycles += cycles;
}

// Old table entries are left in place: with the count at 0 no lookup reaches them, and
// registration overwrites them.
void warm_routes_reset() {
    s_warm_routes_count = 0;
    s_warm_route_configured = 0;
    s_warm_route_enabled = 0;
    route_state_clear();
    s_warm_route_matches = s_warm_route_mismatches = s_warm_route_sectors = 0;
    s_warm_route_consumer_waits = s_warm_route_consumer_wait_cycles = 0;
}

i32 burst_rate_in_force() {
    return s_warm_route_active && route_index_valid() ? s_warm_routes[s_warm_route_active_index].rate
                                                      : g_instant_max_per_frame;
}

// An active route reports 0, the instant setting, whatever the configured divisor;
// burst_rate_in_force supplies the matching rate.
i32 burst_divisor_in_force() { return s_warm_route_active ? 0 : g_disc_speed_divisor; }

// Pulls deadlines in to at most kBoostCap cycles from now and never pushes one back, so repeated
// calls do no harm to shorter delays. Reads with XA audio active keep their delay.
void boost_apply_caps(bool log) {
    const u64 t = now();
    if (g.pending.active && g.pending.due > t + kBoostCap) {
        // The distance is 64-bit; the log line limits it to the largest 32-bit int before the
        // cast.
        const u64 old = g.pending.due - t;
        if (log)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", g.pending.cmd,
                         (int)(old > 0x7FFFFFFFull ? 0x7FFFFFFFull : old), (int)kBoostCap);
        g.pending.due = t + kBoostCap;
    }
    if (g.reading && !g.xa_active && g.read_delay > (i32)kBoostCap) {
        if (log)
            std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", g.read_delay, (int)kBoostCap);
        // The delay and its absolute deadline change together, so that both describe the same
        // moment.
        g.read_delay = (i32)kBoostCap;
        s_cd_timing_next_due = t + kBoostCap;
    }
    if (g.irq_present_due > t + kBoostCap) g.irq_present_due = t + kBoostCap;
}

}  // namespace cdrom

using namespace cdrom;

extern "C" {

// Has no effect on the running speed until cdrom_notify_game_started.
void cdrom_set_game_speed(i32 divisor) { g_game_divisor = divisor; }
void cdrom_notify_game_started(void) {
    catch_up();
    g_disc_speed_divisor = g_game_divisor;
}
// The value is stored unclamped, since 0 and negative divisors have their own meaning in
// speed_rule. catch_up runs before the change, while the old divisor is still in force.
void cdrom_set_speed(i32 divisor) {
    catch_up();
    g_disc_speed_divisor = divisor;
}
i32 cdrom_get_speed(void) { return g_disc_speed_divisor; }
void cdrom_set_instant_rate(i32 rate) { g_instant_max_per_frame = clamp_rate(rate); }
i32 cdrom_get_instant_rate(void) { return g_instant_max_per_frame; }

// A full table, an empty or too long list, a negative arm address or a null list is ignored
// without a report. Success also turns routes back on if they were disabled, and drops any
// progress under way.
void cdrom_register_warm_route(i32 arm_lba, const i32* lbas, u32 count, i32 sectors_per_frame) {
    if (s_warm_routes_count >= kMaxRoutes || count < 1 || count > kMaxRouteEntries || arm_lba < 0 || !lbas) return;
    CdWarmRoute& r = s_warm_routes[s_warm_routes_count++];
    r.arm_lba = arm_lba;
    for (u32 i = 0; i < kMaxRouteEntries; ++i) r.lbas[i] = i < count ? lbas[i] : 0;
    r.count = (i32)count;
    r.rate = clamp_rate(sectors_per_frame);
    s_warm_route_configured = 1;
    s_warm_route_enabled = 1;
    route_state_clear();
}

void cdrom_warm_route_set_enabled(i32 enabled) {
    catch_up();
    s_warm_route_enabled = enabled != 0;
    if (!s_warm_route_enabled) route_state_clear();
}

int cdrom_warm_route_stats_json(char* buf, int size) {
    if (!buf || size < 1) return 0;
    // Without an active route the route fields describe route 0, or hold -1 and 0 when none is
    // registered; active_route is -1 in both cases.
    int idx = s_warm_route_active && route_index_valid() ? s_warm_route_active_index
                                                         : (s_warm_routes_count > 0 ? 0 : -1);
    psx::JsonWriter w(buf, (size_t)size);
    w.begin_members();
    w.key("configured").sint(s_warm_route_configured).key("enabled").sint(s_warm_route_enabled);
    w.key("armed").sint(s_warm_route_armed).key("active").sint(s_warm_route_active);
    w.key("routes").sint(s_warm_routes_count);
    w.key("active_route").sint(s_warm_route_active ? s_warm_route_active_index : -1);
    w.key("arm_lba").sint(idx >= 0 ? s_warm_routes[idx].arm_lba : -1);
    w.key("route_entries").sint(idx >= 0 ? s_warm_routes[idx].count : 0);
    w.key("next_entry").sint(s_warm_route_next).key("rate").sint(idx >= 0 ? s_warm_routes[idx].rate : 0);
    w.key("matches").uint(s_warm_route_matches).key("mismatches").uint(s_warm_route_mismatches);
    w.key("sectors").uint(s_warm_route_sectors).key("consumer_waits").uint(s_warm_route_consumer_waits);
    w.key("consumer_wait_cycles").uint(s_warm_route_consumer_wait_cycles);
    w.end_members();
    return (int)w.length();
}

int cdrom_data_read_active(void) { return g.reading && !g.xa_active; }

// Applies the caps at once, then leaves a countdown for cdrom_savestate_boost_vblank to repeat
// them.
void cdrom_accelerate_after_savestate(void) {
    catch_up();
    s_savestate_cd_boost_vblanks = kBoostVblanks;
    const bool log = post_load_probe();
    boost_apply_caps(log);
    if (log)
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostVblanks,
                     (int)kBoostCap);
}

// The caps are applied again on each counted vblank, because commands and reads begun after the
// load can bring new long delays.
void cdrom_savestate_boost_vblank(void) {
    if (s_savestate_cd_boost_vblanks <= 0) return;
    catch_up();
    boost_apply_caps(false);
    --s_savestate_cd_boost_vblanks;
}

// True only during the boost, while a command is not yet due or a read without XA audio is
// running.
int cdrom_savestate_cd_wait_active(void) {
    if (s_savestate_cd_boost_vblanks <= 0) return 0;
    return (g.pending.active && g.pending.due > now()) || (g.reading && !g.xa_active);
}

i32 cdrom_savestate_boost_vblanks_remaining(void) { return s_savestate_cd_boost_vblanks; }

}  // extern "C"
