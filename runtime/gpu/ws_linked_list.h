/* The widescreen engine's linked-list hooks around a DMA channel 2 list walk
 * (the machine puts them in the core's device table). Until the engine
 * lands, ws_linked_list_neutral.cpp does nothing in them. */
#ifndef PSX_RUNTIME_GPU_WS_LINKED_LIST_H
#define PSX_RUNTIME_GPU_WS_LINKED_LIST_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_prepass_linked_list(u32 start_address);
void gpu_ws_restore_linked_list_rank(u32 rank);
void gpu_set_gp0_linked_list_node(u32 node, u32 payload_words);
PSX_EXTERN_C_END

#endif
