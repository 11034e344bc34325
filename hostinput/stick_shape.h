/* Stick shaping: one host gamepad stick (two signed 16-bit axes) to the two
 * bytes of an analog pad (0x80 at rest), with a radial dead zone, an
 * anti-dead zone and a rescale that keeps the stick's direction. */
#ifndef PSX_STICK_SHAPE_H
#define PSX_STICK_SHAPE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Always writes both outputs. Inside the dead zone (or with deadzone 32767
 * or more) both are 0x80; outside it the vector's length is rescaled from
 * (deadzone .. 32767) to (anti_deadzone .. 32767). */
void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, u8* out_x, u8* out_y);

PSX_EXTERN_C_END

#endif
