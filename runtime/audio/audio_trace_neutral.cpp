// Audio trace that records nothing.
#include "runtime/audio/spu.h"

extern "C" void audio_trace_event(u32 type, u32 value, u32 aux) {
    (void)type;
    (void)value;
    (void)aux;
}
