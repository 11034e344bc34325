/*
 * Each module resets its own cached state; only the idle-skip switch is set here directly, where
 * -1 means unread.
 */
#include "runtime/core/core_testing_cpp.h"

#include "runtime/core/memory_internal_cpp.h"
#include "runtime/core/psx_cycles.h"

void psx_core_reset_switches_for_test() {
    memory_switches_reset();
    icache_switch_reset();
    code_guard_switch_reset();
    irq_clocks_switch_reset();
    dma_switch_reset();
    g_idle_skip_enabled = -1;
}

void psx_core_empty_mod_arenas_for_test() { memory_mod_arenas_reset(); }
