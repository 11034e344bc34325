// Neutral stand-in for the cycle core's GTE busy-time setter. Without a guest
// clock, waiting for the GTE means time reaches gte_busy_until; the result is
// ready latency cycles after that.
#include "runtime/core/placeholder_gte.h"

extern "C" u64 psx_gte_set(CPUState* cpu, u32 latency) {
    cpu->gte_busy_until += latency;
    return cpu->gte_busy_until;
}
