// The SPU's diagnostic event ring.
#include "runtime/audio/spu_events.h"

#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/run_state.h"

namespace {
// Keeps SPU events in a ring that exists only while armed. Arming reserves the memory, recording
// then fills one entry per event with its sequence number, and readers copy out the newest; while
// disarmed, a record call returns at once.
psx::DiagRing<SpuEvent, SPU_EVENT_ENTRIES> s_events;  // allocated when armed
bool s_armed = false;
}  // namespace

extern "C" {

void spu_event_record(u8 kind, u8 voice, u16 pitch, u32 address, u32 adsr, u32 volume) {
    if (!s_armed) return;
    auto [e, seq] = s_events.record();
    if (!e) return;
    e->seq = seq;
    e->frame = (u32)s_frame_count;
    e->kind = kind;
    e->voice = voice;
    e->pitch = pitch;
    e->address = address;
    e->adsr = adsr;
    e->volume = volume;
}

u64 spu_event_total(void) { return s_events.total(); }

u32 spu_event_get(SpuEvent* out, u32 count) { return s_events.copy_newest(out, count); }

void spu_event_reset(void) { s_events.clear(); }

int spu_event_arm(int on) {
    if (!on) {
        s_armed = false;
        s_events.release();
        return 1;
    }
    // A failed reservation leaves the recorder disarmed, so later record calls do nothing.
    s_armed = s_events.reserve();
    return s_armed ? 1 : 0;
}

int spu_event_armed(void) { return s_armed ? 1 : 0; }

}  // extern "C"
