// Neutral stand-in until the widescreen engine lands: nothing to do.
#include "runtime/gpu/ws_linked_list.h"

extern "C" {
void gpu_ws_begin_linked_list(void) {}
void gpu_ws_end_linked_list(void) {}
void gpu_ws_prepass_linked_list(u32) {}
void gpu_ws_restore_linked_list_rank(u32) {}
void gpu_set_gp0_linked_list_node(u32, u32) {}
void ws_ui_prepass_clear(void) {}
int ws_ui_prepass_anchor(u32, int*) { return 0; }
}
