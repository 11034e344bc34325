// Neutral stand-in: does nothing and reports nothing happened.
#include "app/placeholder_exec.h"
extern "C" {
int psx_netplay_rb_recover_null_pc(CPUState*, u32*) { return 0; }
}
