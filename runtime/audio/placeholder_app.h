/* Start-up's call into the SPU until the sound subsystem lands it (weak
 * neutral definition). */
#ifndef PSX_AUDIO_PLACEHOLDER_APP_H
#define PSX_AUDIO_PLACEHOLDER_APP_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

void spu_init(void);

PSX_EXTERN_C_END

#endif
