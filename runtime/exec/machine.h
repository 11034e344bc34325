/* The machine put together: the devices and the execution layer attached to
 * the core, whose default device table answers as when nothing is attached. */
#ifndef PSX_MACHINE_H
#define PSX_MACHINE_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Installs the devices' entry points into the core's device table and the
 * execution layer's hooks into the core (lockstep, game start, restore
 * resynchronisation). Start-up calls it (through psx_attach_all); so does
 * every test and benchmark that runs a real machine. Calling it again
 * changes nothing. */
void psx_machine_attach_devices(void);

PSX_EXTERN_C_END

#endif
