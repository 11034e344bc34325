/* Start-up's calls into the controller and memory-card ports until that
 * subsystem lands them (weak neutral definitions). */
#ifndef PSX_RUNTIME_INPUT_PORTS_SETUP_NEUTRAL_H
#define PSX_RUNTIME_INPUT_PORTS_SETUP_NEUTRAL_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

void sio_init(void);
/* Opens the two card images (path null = standard name in dir). */
void memcard_init_slots(const char* dir, const char* card1, int enable1, const char* card2,
                        int enable2);
/* Writes every changed card image to its file. */
void memcard_flush_all(void);

PSX_EXTERN_C_END

#endif
