// The device event trace: every interrupt request raised, with its source,
// value, guest cycle and host frame. Off until armed; the ring is allocated
// when the trace is first armed.
#include "diag/debug_server.h"
#include "diag/diag_reset_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "runtime/core/diag_ring_cpp.h"

namespace {

psx::DiagRing<DeviceTraceEvent, DEVICE_TRACE_RING> s_ring;
int s_armed = 0;

}  // namespace

extern "C" {

void device_trace_arm(int flag) { s_armed = (flag != 0 && s_ring.reserve()) ? 1 : 0; }

int device_trace_is_armed(void) { return s_armed; }
u64 device_trace_total(void) { return s_ring.total(); }

void device_trace_reset(void) { s_ring.clear(); }

void device_trace_note(i32 source, i32 value) {
    if (!s_armed) return;
    auto [e, seq] = s_ring.record();  // armed: the entries exist
    e->seq = seq;
    e->cycle = psx_diag::cycle_now();
    e->frame = (u32)psx_diag::frame_now();
    e->source = (u32)source;
    e->value = (u32)value;
}

u32 device_trace_get(DeviceTraceEvent* out, u32 n) { return s_ring.copy_newest(out, n); }

const char* device_source_str(u32 source) {
    static const char* const kNames[] = {"vblank", "gpu",    "cdrom", "dma",  "timer0", "timer1",
                                         "timer2", "sio0",   "sio1",  "spu",  "pio"};
    return source < sizeof kNames / sizeof kNames[0] ? kNames[source] : "?";
}

}  // extern "C"

void psx_diag::reset_device_trace() {
    s_armed = 0;
    s_ring.release();
}
