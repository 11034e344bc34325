// Test support for the guest machine core.
#pragma once

// Puts every read-once environment switch of the core back to unread, so a
// test can change the environment.
void psx_core_reset_switches_for_test();
// Drops the registered text reference image (start-up never does).
void psx_core_forget_text_image_for_test();
// Empties both mod arenas, which memory_init leaves as they are.
void psx_core_empty_mod_arenas_for_test();
