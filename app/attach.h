/* The one place that wires the program together: every module's hooks into
 * the layers below it, lowest layer first. */
#ifndef PSX_APP_ATTACH_H
#define PSX_APP_ATTACH_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Installs every hook table the modules above the core serve. Start-up
 * calls it before anything else; a test that runs the whole program's
 * wiring calls it too. Calling it again changes nothing. */
void psx_attach_all(void);

PSX_EXTERN_C_END

#endif
