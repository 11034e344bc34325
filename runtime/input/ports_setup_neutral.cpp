// Neutral controller and memory-card start-up calls: no pads, no cards.
#include "runtime/input/ports_setup_neutral.h"

extern "C" {

__attribute__((weak)) void sio_init(void) {}
__attribute__((weak)) void memcard_init_slots(const char* dir, const char* card1, int enable1,
                                              const char* card2, int enable2) {
    (void)dir;
    (void)card1;
    (void)enable1;
    (void)card2;
    (void)enable2;
}
__attribute__((weak)) void memcard_flush_all(void) {}

}  // extern "C"
