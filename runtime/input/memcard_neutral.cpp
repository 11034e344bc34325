// Memory cards of a build without the card module: no card is opened, so
// there is nothing to write back.
#include "runtime/input/memcard.h"

extern "C" {

void memcard_init_slots(const char* dir, const char* card1, int enable1, const char* card2,
                        int enable2) {
    (void)dir;
    (void)card1;
    (void)enable1;
    (void)card2;
    (void)enable2;
}

void memcard_flush_all(void) {}

}  // extern "C"
