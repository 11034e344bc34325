/* Placeholder (helper "bus"): SPU register entry points the guest machine core
 * calls, until the sound module provides them. Neutral behaviour only; delete
 * when the real definitions land. */
#ifndef PSX_AUDIO_PLACEHOLDER_BUS_H
#define PSX_AUDIO_PLACEHOLDER_BUS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
u16 spu_read(u32 address);
void spu_write(u32 address, u32 value);
u16 spu_ctrl_read(void);
PSX_EXTERN_C_END

#endif
