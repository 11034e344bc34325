// The device event trace: every interrupt request raised, with its source,
// value, guest cycle and host frame. Off until armed; the ring is allocated
// when the trace is first armed.
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_sources_cpp.h"

namespace {

DeviceTraceEvent* s_ring = nullptr;
u64 s_seq = 0;
int s_armed = 0;

}  // namespace

extern "C" {

void device_trace_arm(int flag) {
    if (flag && !s_ring) {
        s_ring = static_cast<DeviceTraceEvent*>(
            std::calloc(DEVICE_TRACE_RING, sizeof(DeviceTraceEvent)));
    }
    s_armed = (flag != 0 && s_ring != nullptr) ? 1 : 0;
}

int device_trace_is_armed(void) { return s_armed; }
u64 device_trace_total(void) { return s_seq; }

void device_trace_reset(void) {
    s_seq = 0;
    if (s_ring) std::memset(s_ring, 0, DEVICE_TRACE_RING * sizeof(DeviceTraceEvent));
}

void device_trace_note(i32 source, i32 value) {
    if (!s_armed) return;
    DeviceTraceEvent& e = s_ring[s_seq % DEVICE_TRACE_RING];
    e.seq = s_seq;
    e.cycle = psx_diag::cycle_now();
    e.frame = (u32)psx_diag::frame_now();
    e.source = (u32)source;
    e.value = (u32)value;
    ++s_seq;
}

u32 device_trace_get(DeviceTraceEvent* out, u32 n) {
    if (!out || n == 0 || !s_ring) return 0;
    u64 count = n;
    if (count > s_seq) count = s_seq;
    if (count > DEVICE_TRACE_RING) count = DEVICE_TRACE_RING;
    for (u64 i = 0; i < count; ++i) out[i] = s_ring[(s_seq - count + i) % DEVICE_TRACE_RING];
    return (u32)count;
}

const char* device_source_str(u32 source) {
    static const char* const kNames[] = {"vblank", "gpu",    "cdrom", "dma",  "timer0", "timer1",
                                         "timer2", "sio0",   "sio1",  "spu",  "pio"};
    return source < sizeof kNames / sizeof kNames[0] ? kNames[source] : "?";
}

}  // extern "C"
