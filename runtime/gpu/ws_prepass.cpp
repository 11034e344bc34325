// HUD prepass over the ordering table. When the game starts a linked-list
// DMA of GPU packets, the list is read once before it runs: the axis-aligned
// textured quads and rectangles of the ordering-table bucket drawn last
// (the HUD, drawn over everything) are collected, grouped into HUD elements
// and anchored at the left edge, the middle or the right edge of the screen.
// While the packets then run, the anamorphic squash (ws_prim.cpp) squashes
// each collected packet about its element's anchor. Also the live
// ordering-table rank of the transfer, which the GP0 packet ring records.
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal_cpp.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/ws_linked_list.h"
#include "runtime/gpu/ws_prepass_cpp.h"
#include "runtime/gpu/ws_state_cpp.h"

namespace psxws {

namespace {

constexpr u32 kListEnd = 0xFFFFFFu;
constexpr u32 kOutsideRam = 0x800000u;
constexpr u32 kMaxNodes = 0x40001;  // a list this long without an end is given up
constexpr u32 kPacketMask = 0x1FFFFCu;
constexpr int kPacketWords = 12;
constexpr int kDenseItems = 32;
constexpr u32 kKeyHash = 0x9E3779B1u;

UiItem s_items[kUiMaxItems];
WsUiGroupRecord s_groups[kUiMaxItems];  // the grouping's working copies
UiPrepass s_pp = {s_items, 0, kRankNone, 0, {}, {}, 0};

// Packet address -> first item with it, for the lookup every squashed packet
// makes: open addressing over twice the item capacity, -1 empty.
constexpr int kIndexSlots = 2 * kUiMaxItems;
i16 s_index[kIndexSlots];
bool s_index_valid = false;

inline u32 index_home(u32 src) { return (src >> 2) * 0x9E3779B1u >> 20 & (kIndexSlots - 1); }

void build_index() {
    for (i16& e : s_index) e = -1;
    for (int i = 0; i < s_pp.count; i++) {
        u32 h = index_home(s_items[i].src);
        while (s_index[h] >= 0 && s_items[s_index[h]].src != s_items[i].src) h = (h + 1) & (kIndexSlots - 1);
        if (s_index[h] < 0) s_index[h] = (i16)i;  // the first item of an address answers
    }
    s_index_valid = true;
}

u32 read_at(u32 address) { return psx_read_word(psx_mod_gpu_dma_resolve_address(address)); }

// As the DMA walker ends a list: at the end marker, or at a next address
// outside the RAM window unless the resolver maps it into an arena.
bool ends_list(u32 next) {
    if (next == kListEnd) return true;
    if (!(next & kOutsideRam)) return false;
    return !(psx_mod_gpu_dma_resolve_address(next) & kOutsideRam);
}

int display_height() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.height ? d.height : 240;
}

struct Bounds {
    int x0, x1, y0, y1;
};

// The bounds of an axis-aligned textured quad; false (counted) otherwise.
bool quad_bounds(const u32* w, u32 op, Bounds* b) {
    const int step = (op & 0x10) ? 3 : 2;  // gouraud forms carry a colour per vertex
    int x[4], y[4];
    for (int i = 0; i < 4; i++) {
        x[i] = psxgpu::vx(w[1 + i * step]);
        y[i] = psxgpu::vy(w[1 + i * step]);
    }
    if (!ws_axis_aligned_quad(x, y)) {
        s_pp.rejects[kRejectNotAxis]++;
        return false;
    }
    *b = Bounds{x[0], x[0], y[0], y[0]};
    for (int i = 1; i < 4; i++) {
        b->x0 = x[i] < b->x0 ? x[i] : b->x0;
        b->x1 = x[i] > b->x1 ? x[i] : b->x1;
        b->y0 = y[i] < b->y0 ? y[i] : b->y0;
        b->y1 = y[i] > b->y1 ? y[i] : b->y1;
    }
    return true;
}

// The bounds of a rectangle 0x60-0x7F; false (counted) when it is empty.
bool rect_bounds(const u32* w, u32 op, Bounds* b) {
    int width, height;
    if (op < 0x64) {
        width = (int)(w[2] & 0xFFFF) < 1023 ? (int)(w[2] & 0xFFFF) : 1023;
        height = (int)(w[2] >> 16) < 511 ? (int)(w[2] >> 16) : 511;
    } else if (op < 0x68) {
        width = (int)(w[3] & 0x3FF);
        height = (int)((w[3] >> 16) & 0x1FF);
    } else {
        width = height = op < 0x70 ? 1 : op < 0x78 ? 8 : 16;
    }
    if (width == 0 || height == 0) {
        s_pp.rejects[kRejectDegenerate]++;
        return false;
    }
    const int x = psxgpu::vx(w[1]), y = psxgpu::vy(w[1]);
    *b = Bounds{x, x + width, y, y + height};
    return true;
}

// Elements of one HUD family share a key: texture page, row band and CLUT.
u32 item_key(const u32* w, u32 op, int y, int height) {
    u32 key = 0;
    if ((op & 0xE4) == 0x24) key = (w[(op & 0x10) ? 5 : 4] >> 5) & 0xFF800u;
    const int cy = y + (int)(i16)height / 2;
    if (cy >= 0) key ^= (u32)(((u64)(u32)cy * 43691u) >> 17) & 0xF8u;
    key ^= (w[2] >> 16) * kKeyHash;
    key ^= op < 0x60 ? 1u : 2u;
    return key ? key : 1u;
}

void classify(const u32* w, u32 op, u32 src, u16 rank) {
    if (s_pp.count >= kUiMaxItems) {
        s_pp.rejects[kRejectCap]++;
        return;
    }
    Bounds b;
    if ((op & 0xEC) == 0x2C) {
        if (!quad_bounds(w, op, &b)) return;
    } else if (op >= 0x60 && op < 0x80) {
        if (!rect_bounds(w, op, &b)) return;
    } else {
        s_pp.rejects[kRejectOpcode]++;
        return;
    }
    const int base = local_base(), sw = ws_disp_w(), hd = display_height();
    const int width = b.x1 - b.x0, height = b.y1 - b.y0;
    const bool covers = b.x0 <= base && b.x1 >= base + sw && b.y0 <= 0 && b.y1 >= hd;
    if (covers || (width > sw / 2 && height > hd / 4)) {
        s_pp.rejects[kRejectTooBig]++;
        return;
    }
    const int i = s_pp.count++;
    s_items[i] = UiItem{item_key(w, op, b.y0, height), b.x0 - base, width, b.y0, height, 0, (u32)i,
                        src & kPacketMask, rank, b.y0, height, (u8)op};
}

// The packets of one node, from the word after its header.
void read_node(u32 node, u32 n, u16 rank) {
    u32 t = 0;
    while (t < n) {
        const u32 address = node + 4 + 4 * t;
        u32 w[kPacketWords] = {};
        w[0] = read_at(address);
        const u32 op = w[0] >> 24;
        const int c = gp0_command_word_count(op);
        if (c <= 0 || (op >= 0xA0 && op <= 0xBF) || t + (u32)c > n) return;
        for (int i = 1; i < c; i++) w[i] = read_at(address + 4 * (u32)i);
        t += (u32)c;
        classify(w, op, psx_mod_gpu_dma_resolve_address(address), rank);
    }
}

// Keeps the items of the highest rank (the bucket drawn last) in their order.
void keep_last_rank() {
    u16 top = 0;
    for (int i = 0; i < s_pp.count; i++)
        if (s_items[i].rank > top) top = s_items[i].rank;
    s_pp.rank = top;
    int kept = 0;
    for (int i = 0; i < s_pp.count; i++) {
        const UiItem& it = s_items[i];
        if (it.rank == top) {
            s_items[kept++] = it;
            continue;
        }
        s_pp.rejects[kRejectRank]++;
        if (s_pp.dropped_count < kUiMaxDropped)
            s_pp.dropped[s_pp.dropped_count++] = UiDropped{it.x, it.y, it.width, it.height, it.rank, it.op};
    }
    s_pp.count = kept;
}

void anchor_items() {
    for (int i = 0; i < s_pp.count; i++) {
        const UiItem& it = s_items[i];
        s_groups[i] = WsUiGroupRecord{it.key, it.x, it.width, it.y, it.height, 0, it.index};
    }
    ws_ui_group_assign(s_groups, s_pp.count, ws_disp_w(), s_pp.dense);
    const int base = local_base();
    for (int i = 0; i < s_pp.count; i++) s_items[i].anchor = base + s_groups[i].anchor;
}

}  // namespace

const UiPrepass& ui_prepass() { return s_pp; }

}  // namespace psxws

using namespace psxws;

extern "C" {

void gpu_ws_begin_linked_list(void) { gp0_ot_rank = kRankNone; }
void gpu_ws_end_linked_list(void) { gp0_ot_rank = kRankNone; }
void gpu_ws_restore_linked_list_rank(u32 rank) { gp0_ot_rank = (u16)rank; }

void gpu_set_gp0_linked_list_node(u32, u32 payload_words) {
    if (payload_words == 0) gp0_ot_rank = (u16)(gp0_ot_rank + 1);
}

void gpu_ws_prepass_linked_list(u32 start_address) {
    s_pp = UiPrepass{s_items, 0, kRankNone, 0, {}, {}, 0};
    s_index_valid = false;
    if (!g_set.auto_ui_squash || !configured() || gpu_ws_present_native_43()) return;
    u32 node = start_address;
    u16 rank = kRankNone;
    for (u32 visited = 0;; visited++) {
        if (visited == kMaxNodes) {
            s_pp.count = 0;  // no end in sight: nothing collected is trusted
            return;
        }
        const u32 header = read_at(node);
        const u32 n = header >> 24;
        if (n == 0)
            rank = (u16)(rank + 1);
        else if (rank != kRankNone)
            read_node(psx_mod_gpu_dma_resolve_address(node), n, rank);
        const u32 next = header & kListEnd;
        if (ends_list(next)) break;
        node = next;
    }
    if (s_pp.count == 0) return;
    keep_last_rank();
    s_pp.dense = !g_set.gte_game_mode && s_pp.count >= kDenseItems;
    anchor_items();
    build_index();
}

void ws_ui_prepass_clear(void) {
    s_pp.count = 0;
    s_pp.rank = kRankNone;
    s_pp.dense = 0;
}

int ws_ui_prepass_anchor(u32 src, int* anchor) {
    if (s_pp.count == 0 || !s_index_valid) return 0;
    for (u32 h = index_home(src); s_index[h] >= 0; h = (h + 1) & (kIndexSlots - 1)) {
        const UiItem& it = s_items[s_index[h]];
        if (it.src != src) continue;
        if (anchor) *anchor = it.anchor;
        return 1;
    }
    return 0;
}

}  // extern "C"
