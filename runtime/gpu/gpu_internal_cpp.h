// GPU module state shared by the port, the executor, the display readout and
// the snapshot code. Only files of runtime/gpu include this.
#pragma once

#include "runtime/core/psx_types.h"
#include "runtime/core/state_table_cpp.h"
#include "runtime/gpu/gpu.h"

namespace psxgpu {

// GP0 port states.
enum { GP0_COMMAND = 0, GP0_PARAMS = 1, GP0_VRAM_WRITE = 2, GP0_POLY_MONO = 3, GP0_POLY_SHADED = 4 };
constexpr int kCmdBufWords = 16;
constexpr int kMaxPacketWords = 12;

// The GPU's registers, each listed once (state_table_cpp.h):
// X(type, name, reset value, validation range of a snapshot reader).
// GP1(00h) resets all four tables, the port reset only the port's. The
// snapshot block holds the first three, in this order; the range is
// SNAP_RANGE(lo, hi) (inclusive; a bound may name another field of the
// decoded record `rec`) or SNAP_ANY for a field any value of which is sound.

// Drawing and display state.
#define GPU_REGISTER_STATE(X)                                 \
    X(int, texpage_x, 0, SNAP_RANGE(0, 15))                   \
    X(int, texpage_y, 0, SNAP_RANGE(0, 1))                    \
    X(int, semi_transparency, 0, SNAP_RANGE(0, 3))            \
    X(int, texpage_colors, 0, SNAP_RANGE(0, 3))               \
    X(int, dither_enabled, 0, SNAP_RANGE(0, 1))               \
    X(int, draw_to_display, 0, SNAP_RANGE(0, 1))              \
    X(int, texture_disable, 0, SNAP_RANGE(0, 1))              \
    X(u32, texture_window_value, 0, SNAP_RANGE(0, 0xFFFFF))   \
    X(int, set_mask_bit, 0, SNAP_RANGE(0, 1))                 \
    X(int, check_mask_bit, 0, SNAP_RANGE(0, 1))               \
    X(int, interlace_field, 0, SNAP_RANGE(0, 1))              \
    X(int, reverse_flag, 0, SNAP_RANGE(0, 1))                 \
    X(int, draw_area_left, 0, SNAP_RANGE(0, 1023))            \
    X(int, draw_area_top, 0, SNAP_RANGE(0, 1023))             \
    X(int, draw_area_right, 0, SNAP_RANGE(0, 1023))           \
    X(int, draw_area_bottom, 0, SNAP_RANGE(0, 1023))          \
    X(int, draw_offset_x, 0, SNAP_RANGE(-1024, 1023))         \
    X(int, draw_offset_y, 0, SNAP_RANGE(-1024, 1023))         \
    X(int, hres1, 0, SNAP_RANGE(0, 3))                        \
    X(int, hres2, 0, SNAP_RANGE(0, 1))                        \
    X(int, vres, 0, SNAP_RANGE(0, 1))                         \
    X(int, video_mode, 0, SNAP_RANGE(0, 1))                   \
    X(int, display_depth, 0, SNAP_RANGE(0, 1))                \
    X(int, vertical_interlace, 0, SNAP_RANGE(0, 1))           \
    X(int, display_disabled, 1, SNAP_RANGE(0, 1))             \
    X(int, irq1_flag, 0, SNAP_RANGE(0, 1))                    \
    X(int, dma_direction, 0, SNAP_RANGE(0, 3))                \
    X(int, lcf, 0, SNAP_RANGE(0, 1))                          \
    X(int, display_area_x, 0, SNAP_RANGE(0, 1023))            \
    X(int, display_area_y, 0, SNAP_RANGE(0, 511))             \
    X(int, h_display_x1, 512, SNAP_RANGE(0, 4095))            \
    X(int, h_display_x2, 3072, SNAP_RANGE(0, 4095))           \
    X(int, v_display_y1, 16, SNAP_RANGE(0, 1023))             \
    X(int, v_display_y2, 256, SNAP_RANGE(0, 1023))            \
    X(u32, gpuread_latch, 0, SNAP_ANY)

// GP0 port: the packet being collected, the polyline being drawn, the
// CPU-to-VRAM and VRAM-to-CPU transfers. The transfer fields are checked
// against their rectangle while a transfer runs (gpu_snapshot.cpp).
#define GPU_PORT_STATE(X)                                                   \
    X(int, gp0_state, GP0_COMMAND, SNAP_RANGE(0, 4))                        \
    X(u32[kCmdBufWords], gp0_cmd_buf, 0, SNAP_ANY)                          \
    X(int, gp0_words_collected, 0, SNAP_RANGE(0, rec.gp0_words_needed))       \
    X(int, gp0_words_needed, 0, SNAP_RANGE(0, kMaxPacketWords))             \
    X(i32, gp0_next_source_addr, -1, SNAP_ANY)                              \
    X(i32, gp0_cmd_source_addr, -1, SNAP_ANY)                               \
    X(u16, polyline_color, 0, SNAP_ANY)                                     \
    /* a held polyline vertex is a vertex word plus the draw offset */      \
    X(i32, polyline_prev_x, 0, SNAP_RANGE(-2048, 2046))                     \
    X(i32, polyline_prev_y, 0, SNAP_RANGE(-2048, 2046))                     \
    X(u16, polyline_prev_c, 0, SNAP_ANY)                                    \
    X(i32, polyline_semi_trans, 0, SNAP_RANGE(0, 1))                        \
    X(i32, polyline_has_prev, 0, SNAP_RANGE(0, 2))                          \
    X(u16, vram_write_x, 0, SNAP_ANY)                                       \
    X(u16, vram_write_y, 0, SNAP_ANY)                                       \
    X(u16, vram_write_w, 0, SNAP_ANY)                                       \
    X(u16, vram_write_h, 0, SNAP_ANY)                                       \
    X(u16, vram_write_col, 0, SNAP_ANY)                                     \
    X(u16, vram_write_row, 0, SNAP_ANY)                                     \
    X(u32, vram_write_remaining, 0, SNAP_ANY)                               \
    X(i32, vram_read_active, 0, SNAP_RANGE(0, 1))                           \
    X(u16, vram_read_x, 0, SNAP_ANY)                                        \
    X(u16, vram_read_y, 0, SNAP_ANY)                                        \
    X(u16, vram_read_w, 0, SNAP_ANY)                                        \
    X(u16, vram_read_h, 0, SNAP_ANY)                                        \
    X(u16, vram_read_col, 0, SNAP_ANY)                                      \
    X(u16, vram_read_row, 0, SNAP_ANY)

// 24-bit present state: the right edge of the uploads into a 24-bit display,
// the frames the present holds after a height change, the last height. In
// the snapshot, but not in the co-simulation dump.
#define GPU_DEPTH24_STATE(X)                                 \
    X(int, s_d24_upload_x1, 0, SNAP_RANGE(0, 1024))          \
    X(int, s_d24_present_hold, 0, SNAP_RANGE(0, 3))          \
    X(int, s_d24_prev_disp_h, 0, SNAP_RANGE(0, 1023))

// Not in the snapshot: GPUSTAT reads since the last poll-hack vblank.
#define GPU_UNSAVED_STATE(X) X(u32, gpustat_poll_count, 0, SNAP_ANY)

GPU_REGISTER_STATE(PSX_STATE_DECLARE)
GPU_PORT_STATE(PSX_STATE_DECLARE)
GPU_DEPTH24_STATE(PSX_STATE_DECLARE)
GPU_UNSAVED_STATE(PSX_STATE_DECLARE)

// Framebuffer list (distinct display-start x origins, oldest first).
extern int ws_fb_base[4];
extern int ws_fb_n;

// Counters.
extern u64 gp0_write_count, gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count,
    gp0_copy_count;
extern u32 gp0_opcode_count[256];

// Texture correction.
extern int s_texture_correction_enabled;
extern u64 tc_attempts, tc_armed, tc_no_correction, tc_no_source, tc_no_depth;

// Executes gp0_cmd_buf (gp0_words_needed words present).
void gp0_execute_command();
// Resets every GP0 port variable to its initial value.
void gp0_port_reset();
// GP1(00h) register reset.
void gpu_reset_registers();
// 15-bit form of a 24-bit colour word.
inline u16 color15(u32 c) {
    return (u16)(((c >> 3) & 31) | (((c >> 11) & 31) << 5) | (((c >> 19) & 31) << 10));
}
// Sign-extended 11-bit vertex coordinates.
inline int vx(u32 w) { return (int)((i32)(w << 21) >> 21); }
inline int vy(u32 w) { return (int)((i32)((w >> 16) << 21) >> 21); }
// Stops the program with a formatted message (96-byte buffer).
[[noreturn]] void gpu_halt(const char* fmt, u32 a, u32 b);

// Diagnostics hooks of the port and executor.
void diag_record_packet(const u32* words, int n);
void diag_a0_open();
void diag_a0_word(u32 word);
void diag_a0_close();
void diag_c0_open();
void diag_c0_word(u32 word);
void diag_c0_close();
bool diag_sq_capture_wanted();
void diag_sq_capture(const int x[4], const int y[4], const u32 c[4]);

}  // namespace psxgpu
