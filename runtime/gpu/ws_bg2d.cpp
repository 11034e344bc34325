// Tile-ring background streaming hooks (see ws_bg2d.h). Guest structures:
// a layer record holds its scroll x (i16 at +10) and y (i16 at +14), its
// first and last map page (u8 at +77, +78) and its parent layer (u8 at +82,
// 0x80 and above none). A page is 256 x 256 pixels; the page map holds one
// block number per page; a block is 16 x 16 tile entries of 16 bits, row by
// row. The ring of a layer is ring-columns x 32 entries, row by row.
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal_cpp.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_bg2d.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/ws_state_cpp.h"

namespace {

// The layout the defaults describe; a game's configuration replaces it.
struct Layout {
    u32 layer_base = 0x800971F8u;
    u32 ring_base = 0x800A21B8u;
    u32 map_size_addr = 0x800CD338u;
    u32 layer_stride_addr = 0x8008EC10u;
    u32 ring_cols = 64;
    u32 layer_count = 3;
    u32 record_stride = 84;
    u32 packet_cap = 1000;
};
Layout s_layout;
int s_parent_links = 1;
i32 s_native_cols = 21;
int s_refill_on = 1;
long s_refill_cols = 0;
u32 s_refill_frame = psxws::kNoFrame;
u32 s_void_gen = 1;
u32 s_void_frame = psxws::kNoFrame;

// Scratchpad words of the game: the page-map base and the tile-block base.
constexpr u32 kPageMapBaseAddr = 0x1F800004u;
constexpr u32 kBlockBaseAddr = 0x1F800008u;
constexpr u32 kScrollX = 10, kScrollY = 14, kFirstPage = 77, kLastPage = 78, kParent = 82;
constexpr u32 kNoParent = 0x80;
constexpr int kColumn = 16;  // pixels
constexpr int kPage = 256;   // pixels
constexpr int kRingRows = 32;
constexpr int kColumnRows = 18;  // a screen's rows of tiles and the one below
constexpr int kMaxWideDisplay = 384;
constexpr i32 kQeltMask = 0x3F;
constexpr i32 kQeltCap = 1000;

// The extra columns per side when wide columns apply, else 0.
int extra_columns() {
    if (!ws_native_wide_active() || ws_disp_w() > kMaxWideDisplay) return 0;
    const int o = ws_nw_configured_offset();
    return o > 0 ? (o + 15) >> 4 : 0;
}

u32 record_of(u32 layer) { return s_layout.layer_base + layer * s_layout.record_stride; }
u32 ring_of(u32 layer) { return s_layout.ring_base + layer * s_layout.ring_cols * 64; }
u32 ring_entry(u32 layer, int row, int col) { return ring_of(layer) + ((u32)row * s_layout.ring_cols + (u32)col) * 2; }
u32 ring_mask() { return s_layout.ring_cols - 1; }

// A layer's scroll, plus its parent's when parent links are on.
void layer_scroll(u32 layer, int* x, int* y) {
    const u32 rec = record_of(layer);
    *x = (i16)psx_read_half(rec + kScrollX);
    *y = (i16)psx_read_half(rec + kScrollY);
    const u32 parent = psx_read_byte(rec + kParent);
    if (s_parent_links && parent < kNoParent && parent < s_layout.layer_count) {
        *x += (i16)psx_read_half(record_of(parent) + kScrollX);
        *y += (i16)psx_read_half(record_of(parent) + kScrollY);
    }
}

struct FillCount {
    long checked = 0, mismatches = 0;
};

// One ring column from the tile map at world (wx, wy): 0 nothing to do, 1
// filled (or compared, when count is given), 2 outside the layer's pages.
int fill_column(u32 layer, int wx, int wy, int cam_x, FillCount* count) {
    if (wx < 0 || s_layout.ring_cols == 0) return 0;
    const u32 rec = record_of(layer);
    const int first = psx_read_byte(rec + kFirstPage), last = psx_read_byte(rec + kLastPage);
    if (wx < kPage * first) return 2;
    int page = wx >> 8;
    if (page > last) {
        if (cam_x >= kPage * (last + 1)) return 2;
        page -= last - first + 1;
    }
    const u32 map_size = psx_read_byte(s_layout.map_size_addr);
    const u32 map_base = psx_read_word(kPageMapBaseAddr), block_base = psx_read_word(kBlockBaseAddr);
    if (map_size == 0 || map_base == 0 || block_base == 0) return 0;
    const u32 layer_offset = layer * psx_read_half(s_layout.layer_stride_addr);
    const int rows = wy < 0 ? kColumnRows - 1 : kColumnRows;
    const int y = wy < 0 ? 0 : wy;
    int ring_row = (y >> 4) & (kRingRows - 1), tile_row = (y >> 4) & 15, page_row = y >> 8;
    const int ring_col = (int)((((u64)wx % ((u64)kColumn * s_layout.ring_cols)) >> 4) & ring_mask());
    const int tile_col = (wx >> 4) & 15;
    auto block_of = [&](int prow) {
        return psx_read_byte(map_base + (u32)page + layer_offset + (u32)prow * map_size);
    };
    u32 block = block_of(page_row);
    for (int i = 0; i < rows; i++) {
        const u16 tile = psx_read_half(block_base + block * 512 + (u32)tile_row * 32 + (u32)tile_col * 2);
        const u32 dest = ring_entry(layer, ring_row, ring_col);
        if (!count) {
            psx_write_half(dest, tile);
        } else {
            count->checked++;
            if (psx_read_half(dest) != tile) count->mismatches++;
        }
        if (++tile_row == 16) {
            tile_row = 0;
            block = block_of(++page_row);
        }
        ring_row = (ring_row + 1) & (kRingRows - 1);
    }
    return 1;
}

// A column left of the world's origin: the ring column is blanked.
void clear_column(u32 layer, int x, int y, int j) {
    if (s_layout.ring_cols == 0) return;
    const int col = (int)((u32)(x / kColumn + j) & ring_mask());
    const int rows = y < 16 ? kColumnRows - 1 : kColumnRows;
    const int row0 = ((y > 16 ? y : 16) - 16) >> 4;
    for (int i = 0; i < rows; i++) psx_write_half(ring_entry(layer, (row0 + i) & (kRingRows - 1), col), 0);
}

void refill_once_per_frame() {
    const u32 now = psxws::frame_now();
    if (s_refill_frame == now) return;
    if (!s_refill_on || extra_columns() == 0) return;
    s_refill_frame = now;
    psx_ws_qelt_bg_refill_all();
}

i32 wider(i32 native) {
    s_native_cols = native;
    refill_once_per_frame();
    return native + 2 * extra_columns();
}

i32 start_column(i32 column, i32 mask) {
    refill_once_per_frame();
    return (column - extra_columns()) & mask;
}

}  // namespace

extern "C" {

void gpu_ws_bg2d_configure(u32 layer_base, u32 ring_base, u32 map_size_addr, u32 layer_stride_addr, u32 ring_cols,
                           u32 layer_count, u32 record_stride, u32 packet_cap) {
    s_layout = Layout{layer_base, ring_base, map_size_addr, layer_stride_addr, ring_cols, layer_count,
                      record_stride, packet_cap};
}

int gpu_ws_bg2d_set_parent_links(int on) { return s_parent_links = on != 0; }

i32 psx_ws_bg2d_cols(i32 native) { return wider(native); }
i32 psx_ws_qelt_bg_cols(i32 native) { return wider(native); }
i32 psx_ws_bg2d_startcol(i32 column, i32 mask) { return start_column(column, mask); }
i32 psx_ws_qelt_bg_startcol(i32 column) { return start_column(column, kQeltMask); }
i32 psx_ws_bg2d_startx(i32 x) { return x - kColumn * extra_columns(); }
i32 psx_ws_qelt_bg_startx(i32 x) { return psx_ws_bg2d_startx(x); }
i32 psx_ws_bg2d_stream_left(i32 x) { return psx_ws_bg2d_startx(x); }
i32 psx_ws_qelt_bg_stream_left(i32 x) { return psx_ws_bg2d_startx(x); }
i32 psx_ws_bg2d_stream_right(i32 x) { return x + kColumn * extra_columns(); }
i32 psx_ws_qelt_bg_stream_right(i32 x) { return psx_ws_bg2d_stream_right(x); }

i32 psx_ws_bg2d_undercap(i32 count, i32 cap) {
    return extra_columns() ? (i64)count < (i64)s_layout.packet_cap : count < cap;
}

i32 psx_ws_qelt_bg_undercap(i32 count) { return psx_ws_bg2d_undercap(count, kQeltCap); }
u32 psx_ws_qelt_bg_bufbase(u32 address) { return address; }

void psx_ws_qelt_bg_stage_init(void) {
    if (!ws_nw_clear_reveal_enabled() || ws_mode != 2) return;
    const u32 now = psxws::frame_now();
    if (s_void_frame == now) return;
    s_void_frame = now;
    s_void_gen++;
    for (int i = 0; i < psxgpu::ws_fb_n; i++) gr_wide_clear_margins(psxgpu::ws_fb_base[i], 0, 512, 0, 3);
}

void psx_ws_qelt_bg_refill_all(void) {
    const int k = extra_columns();
    if (!s_refill_on || k == 0) return;
    s_refill_cols = 0;
    for (u32 layer = 0; layer < s_layout.layer_count; layer++) {
        int x, y;
        layer_scroll(layer, &x, &y);
        for (int j = -k; j < s_native_cols + k; j++) {
            const int wx = x + kColumn * j;
            if (wx < 0)
                clear_column(layer, x, y, j);
            else if (fill_column(layer, wx, y - 16, x, nullptr) != 0)
                s_refill_cols++;
        }
    }
}

void gpu_ws_qelt_set_freshfix(int on) { s_refill_on = on != 0; }
int gpu_ws_qelt_freshfix_get(void) { return s_refill_on; }
long gpu_ws_qelt_refill_cols(void) { return s_refill_cols; }

long gpu_ws_qelt_validate(long* mismatches) {
    FillCount count;
    for (u32 layer = 0; layer < s_layout.layer_count; layer++) {
        int x, y;
        layer_scroll(layer, &x, &y);
        for (int j = 0; j < s_native_cols; j++) fill_column(layer, x + kColumn * j, y - 16, x, &count);
    }
    if (mismatches) *mismatches = count.mismatches;
    return count.checked;
}

}  // extern "C"
