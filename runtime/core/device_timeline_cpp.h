// The cycle core's side of the devices' timeline (device_timeline.h): the
// service asks it for the next event and has it advance the devices of a step.
#ifndef PSX_DEVICE_TIMELINE_CPP_H
#define PSX_DEVICE_TIMELINE_CPP_H

#include "runtime/core/device_timeline.h"

namespace psx_timeline {

// Every device stands at `now` and is asked for its next event again (boot,
// a loaded snapshot).
void reset(u64 now);

// Cycles from `now` to the first device event, as the devices' queries
// answer them (0 when one is due now, 0xFFFFFFFF when none is pending). Every
// device that is asked stands at `now`.
u32 cycles_to_next_event(u64 now);

// One service step from `from` to `to` (psx_cycle_count is already `to`):
// advances, in device order, the devices whose next event falls at `to` and
// the devices that see every step, or every device when `all` is set. False
// when no device was advanced.
bool step(u64 from, u64 to, bool all);

}  // namespace psx_timeline

#endif
