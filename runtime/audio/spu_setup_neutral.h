/* Start-up's call into the SPU until the sound subsystem lands it (weak
 * neutral definition). */
#ifndef PSX_RUNTIME_AUDIO_SPU_SETUP_NEUTRAL_H
#define PSX_RUNTIME_AUDIO_SPU_SETUP_NEUTRAL_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

void spu_init(void);

PSX_EXTERN_C_END

#endif
