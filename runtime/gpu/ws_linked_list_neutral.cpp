// Neutral stand-in: weak, so the real definitions replace them.
#include "runtime/gpu/ws_linked_list_neutral.h"

extern "C" {
__attribute__((weak)) void gpu_ws_begin_linked_list(void) {}
__attribute__((weak)) void gpu_ws_end_linked_list(void) {}
__attribute__((weak)) void gpu_ws_prepass_linked_list(u32) {}
__attribute__((weak)) void gpu_ws_restore_linked_list_rank(u32) {}
__attribute__((weak)) void gpu_set_gp0_linked_list_node(u32, u32) {}
}
