/* The widescreen engine's linked-list hooks around a DMA channel 2 list walk
 * (the machine puts them in the core's device table) and the HUD prepass it
 * fills. Until the prepass lands, ws_linked_list_neutral.cpp does nothing in
 * them and collects no HUD item. */
#ifndef PSX_RUNTIME_GPU_WS_LINKED_LIST_H
#define PSX_RUNTIME_GPU_WS_LINKED_LIST_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_prepass_linked_list(u32 start_address);
void gpu_ws_restore_linked_list_rank(u32 rank);
void gpu_set_gp0_linked_list_node(u32 node, u32 payload_words);
/* The HUD prepass: emptied when the automatic squash is switched; the anchor
 * of the first collected item whose packet address (AND 0x1FFFFC) is src. */
void ws_ui_prepass_clear(void);
int ws_ui_prepass_anchor(u32 src, int* anchor);
PSX_EXTERN_C_END

#endif
