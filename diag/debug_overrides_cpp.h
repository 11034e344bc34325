// The host-side overrides that the input and turbo commands write and the
// debug server's getters hand out (debug_server_get_input_override, ...).
#ifndef PSX_DIAG_DEBUG_OVERRIDES_CPP_H
#define PSX_DIAG_DEBUG_OVERRIDES_CPP_H

#include "runtime/core/psx_types.h"

namespace psx_diag {

constexpr u32 kInputRouteSteps = 4096;
constexpr u8 kStickCentre = 0x80;

struct PadOverride {
    int word;          // pad word to force, -1 = none
    int frames;        // sampled frames left; 0 or below holds until cleared
    int axis_valid;    // 1 while the stick bytes are forced
    u8 axes[4];        // LX, LY, RX, RY
};

struct InputRouteStep {
    u32 frames;
    u16 buttons;
};

struct InputRoute {
    InputRouteStep steps[kInputRouteSteps];
    u32 count;
    u8 active;
    u32 index;
    u32 remaining;  // frames left in the current step
};

PadOverride& pad_override();
InputRoute& input_route();
int& turbo_flag();

}  // namespace psx_diag

#endif
