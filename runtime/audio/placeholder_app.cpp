// Neutral SPU start-up call.
#include "runtime/audio/placeholder_app.h"

extern "C" {

__attribute__((weak)) void spu_init(void) {}

}  // extern "C"
