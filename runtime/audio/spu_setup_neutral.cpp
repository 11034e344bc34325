// Neutral SPU start-up call.
#include "runtime/audio/spu_setup_neutral.h"

extern "C" {

__attribute__((weak)) void spu_init(void) {}

}  // extern "C"
