/* Stand-in for the CD-ROM start-up notification and VSync-query shortcut until its owner lands it (then delete this file and its .cpp). */
#ifndef PSX_PLACEHOLDER_EXEC_CDROM_H
#define PSX_PLACEHOLDER_EXEC_CDROM_H
#include "runtime/core/psx_types.h"
#include "runtime/exec/cpu_state.h"
PSX_EXTERN_C_BEGIN
void cdrom_notify_game_started(void);
int psx_vsync_query_hle_try(CPUState* cpu, u32 address);
PSX_EXTERN_C_END
#endif
