// Neutral stand-in: does nothing and reports nothing happened.
#include "runtime/cdrom/placeholder_exec.h"
extern "C" {
void cdrom_notify_game_started(void) {}
int psx_vsync_query_hle_try(CPUState*, u32) { return 0; }
}
