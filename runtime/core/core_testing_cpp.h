// Test support for the guest machine core: puts every read-once environment
// switch of the core back to unread, so a test can change the environment.
#pragma once

void psx_core_reset_switches_for_test();
