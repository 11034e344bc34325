/* Placeholder declaration of the translation upload hook, until
 * xlate/text_xlate.h lands. */
#ifndef PSX_XLATE_PLACEHOLDER_GPU_H
#define PSX_XLATE_PLACEHOLDER_GPU_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
void text_xlate_vram_upload(int x, int y, int w, int h);
PSX_EXTERN_C_END

#endif
