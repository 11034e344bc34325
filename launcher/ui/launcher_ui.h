/* The launcher's screens: installing them as the launcher entry's frame
 * loop, and the back-end's name for hosts. */
#ifndef PSX_LAUNCHER_UI_H
#define PSX_LAUNCHER_UI_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Makes launcher_backend_run run the screens; start-up calls it. */
void launcher_ui_attach(void);
const char* launcher_backend_name(void);

PSX_EXTERN_C_END

#endif
