/* Start-up's calls into the CD-ROM controller until the controller lands
 * them (weak neutral definitions: a real definition replaces them). */
#ifndef PSX_CDROM_PLACEHOLDER_APP_H
#define PSX_CDROM_PLACEHOLDER_APP_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Resets the controller and opens the disc image at path (null: empty drive). */
void cdrom_init(const char* disc_path);
/* 1 when an image is mounted. */
int cdrom_has_disc(void);

PSX_EXTERN_C_END

#endif
