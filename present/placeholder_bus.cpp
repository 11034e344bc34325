// Placeholder (helper "bus"): no frames presented.
#include "present/placeholder_bus.h"

extern "C" {
u64 s_frame_count = 0;
}
