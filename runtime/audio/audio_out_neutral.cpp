// Without a host audio path the mid-frame pump has nothing to render into.
#include "runtime/audio/spu.h"

extern "C" void sdl_audio_pump_midframe(void) {}
