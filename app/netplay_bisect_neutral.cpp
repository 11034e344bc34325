// Neutral stand-in: no netplay session runs; weak, so the real
// definitions replace these.
#include "app/netplay_bisect_neutral.h"

extern "C" {
__attribute__((weak)) u32 psx_netplay_sim_tick(void) { return 0; }
__attribute__((weak)) int psx_netplay_is_resimulating(void) { return 0; }
__attribute__((weak)) int psx_netplay_cd_bisect_active(void) { return 0; }
}
