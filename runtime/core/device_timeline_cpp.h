// The cycle core's side of the devices' timeline (device_timeline.h): the
// service asks it for the next event and has it advance the devices of a step.
// The common case (no device to ask again, none advanced at every step) is
// inline: a service then costs a compare.
#ifndef PSX_DEVICE_TIMELINE_CPP_H
#define PSX_DEVICE_TIMELINE_CPP_H

#include "runtime/core/device_timeline.h"

namespace psx_timeline {

// What the devices' answers add up to.
struct Summary {
    u64 first = ~0ull;      // the first device event (absolute cycle)
    bool settled = false;   // `first` holds: no device's answer is due again
    bool any_every = false; // some device is advanced at every step
    u64 vblank_due = 0;     // the vblank clock's next event, while settled
    bool port_moved = true; // the serial port moved since the service's last poll
};
extern Summary g_summary;

// The step being taken: the devices before `next` already stand at `to`, the
// others at `from`. Outside a step both are the devices' time and `next` is
// past the last device.
struct StepPosition {
    u64 from = 0, to = 0;
    int next = PSX_CLOCK_COUNT;
};
extern StepPosition g_step;

// Every device stands at `now` and is asked for its next event again (boot,
// a loaded snapshot).
void reset(u64 now);

u32 cycles_to_next_event_asking(u64 now);
bool step_devices(u64 from, u64 to, bool all);

// The devices' time moves to `now` with no step (none had anything to do).
inline void settle_at(u64 now) {
    g_step.from = g_step.to = now;
    g_step.next = PSX_CLOCK_COUNT;
}

// Whether the service's poll of the vblank clock (the port's progress, a
// vblank held back) may find anything at `now`: not while the port has not
// moved since the last poll and no vblank is due.
inline bool poll_needed(u64 now) {
    return g_summary.port_moved || !g_summary.settled || g_summary.vblank_due <= now;
}

// Cycles from `now` to the event at `first` (0 when due, 0xFFFFFFFF for none).
inline u32 distance(u64 first, u64 now) {
    if (first <= now) return 0;
    return first - now >= 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)(first - now);
}

// True when no device has anything to do up to `to`: a step there would
// advance none of them.
inline bool quiet_until(u64 to) {
    return g_summary.settled && !g_summary.any_every && g_summary.first > to;
}

// Cycles from `now` to the first device event, as the devices' queries
// answer them (0 when one is due now, 0xFFFFFFFF when none is pending). Every
// device that is asked stands at `now`.
inline u32 cycles_to_next_event(u64 now) {
    if (!g_summary.settled || g_summary.any_every) return cycles_to_next_event_asking(now);
    return distance(g_summary.first, now);
}

// One service step from `from` to `to` (psx_cycle_count is already `to`):
// advances, in device order, the devices whose next event falls at `to` and
// the devices that see every step, or every device when `all` is set. False
// when no device was advanced.
inline bool step(u64 from, u64 to, bool all) {
    if (!all && quiet_until(to)) {
        settle_at(to);
        return false;
    }
    return step_devices(from, to, all);
}

}  // namespace psx_timeline

#endif
