/* The widescreen engine's linked-list hooks around a DMA channel 2 list walk
 * (the machine puts them in the core's device table): the live
 * ordering-table rank, and the HUD prepass that reads the list once before
 * it runs and collects the elements of the frame's HUD with the anchor each
 * is squashed about in anamorphic mode. */
#ifndef PSX_RUNTIME_GPU_WS_LINKED_LIST_H
#define PSX_RUNTIME_GPU_WS_LINKED_LIST_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Rank none (0xFFFF) at the start and the end of a transfer. */
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
/* Walks the list from its start address and collects the HUD items. */
void gpu_ws_prepass_linked_list(u32 start_address);
/* The rank of an active transfer restored from a DMA snapshot. */
void gpu_ws_restore_linked_list_rank(u32 rank);
/* Every node header of the walk: an empty node advances the rank. */
void gpu_set_gp0_linked_list_node(u32 node, u32 payload_words);

/* The HUD prepass: emptied when the automatic squash is switched; the anchor
 * of the first collected item whose packet address (AND 0x1FFFFC) is src. */
void ws_ui_prepass_clear(void);
int ws_ui_prepass_anchor(u32 src, int* anchor);

/* One element handed to the grouping: bounds (x relative to the netplay
 * local half), a key that elements of one HUD family share, and the anchor
 * and group root the grouping fills in. */
typedef struct WsUiGroupRecord {
    u32 key;
    i32 x, width, y, height;
    i32 anchor;
    u32 root;
} WsUiGroupRecord;

/* Joins neighbouring records into groups and anchors each group at the left
 * edge (0), the middle (W/2) or the right edge (W) of a screen W wide by
 * the third its centre lies in; dense lists are all anchored in the middle.
 * Fills anchor and root (the position of the group's root record). */
void ws_ui_group_assign(WsUiGroupRecord* records, int count, int screen_width, int dense);
/* The thirds rule for one element of left edge x and this width. */
int ws_ui_anchor_for_bounds(int x, int width, int screen_width);

PSX_EXTERN_C_END

#endif
