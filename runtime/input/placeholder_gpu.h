/* Placeholder declarations of serial-port services the GPU calls, until
 * runtime/input/sio.h lands. */
#ifndef PSX_INPUT_PLACEHOLDER_GPU_H
#define PSX_INPUT_PLACEHOLDER_GPU_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
void sio_zib_card_unstick_pump(void);
int sio_hold_present_for_card(void);
PSX_EXTERN_C_END

#endif
