// The SPU's diagnostic event ring.
#include "runtime/audio/spu_events.h"

#include <cstdlib>
#include <cstring>

#include "present/host_present.h"

namespace {
constexpr u32 kEntries = SPU_EVENT_ENTRIES;
SpuEvent* s_events = nullptr;  // allocated on the first event
u64 s_event_idx = 0;
u64 s_event_seq = 0;
}  // namespace

extern "C" {

void spu_event_record(u8 kind, u8 voice, u16 pitch, u32 address, u32 adsr, u32 volume) {
    if (!s_events) s_events = static_cast<SpuEvent*>(std::calloc(kEntries, sizeof(SpuEvent)));
    if (s_events) {
        SpuEvent& e = s_events[s_event_idx % kEntries];
        e.seq = s_event_seq;
        e.frame = (u32)s_frame_count;
        e.kind = kind;
        e.voice = voice;
        e.pitch = pitch;
        e.address = address;
        e.adsr = adsr;
        e.volume = volume;
    }
    ++s_event_seq;
    ++s_event_idx;
}

u64 spu_event_total(void) { return s_event_seq; }

u32 spu_event_get(SpuEvent* out, u32 count) {
    if (!out || count == 0 || !s_events) return 0;
    u64 n = count;
    if (n > s_event_seq) n = s_event_seq;
    if (n > kEntries) n = kEntries;
    const u64 first = s_event_idx - n;
    for (u64 i = 0; i < n; ++i) out[i] = s_events[(first + i) % kEntries];
    return (u32)n;
}

void spu_event_reset(void) {
    // Releasing the ring zeroes it without touching its 32 MiB: the next
    // event allocates it afresh, cleared.
    std::free(s_events);
    s_events = nullptr;
    s_event_idx = 0;
    s_event_seq = 0;
}

}  // extern "C"
