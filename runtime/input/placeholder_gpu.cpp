// Neutral placeholders (weak): no card hand-off pending, no present hold.
#include "runtime/input/placeholder_gpu.h"

extern "C" {
__attribute__((weak)) void sio_zib_card_unstick_pump(void) {}
__attribute__((weak)) int sio_hold_present_for_card(void) { return 0; }
}
