// GPU module state shared by the port, the executor, the display readout and
// the snapshot code. Only files of runtime/gpu include this.
#pragma once

#include "runtime/core/psx_types.h"
#include "runtime/gpu/gpu.h"

namespace psxgpu {

// Drawing state.
extern int texpage_x, texpage_y, semi_transparency, texpage_colors;
extern int dither_enabled, draw_to_display, texture_disable;
extern u32 texture_window_value;
extern int set_mask_bit, check_mask_bit;
extern int draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
extern int draw_offset_x, draw_offset_y;

// Display state.
extern int display_area_x, display_area_y;
extern int h_display_x1, h_display_x2, v_display_y1, v_display_y2;
extern int hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
extern int reverse_flag, display_disabled, interlace_field, lcf, irq1_flag, dma_direction;
extern u32 gpuread_latch, gpustat_poll_count;

// GP0 port.
enum { GP0_COMMAND = 0, GP0_PARAMS = 1, GP0_VRAM_WRITE = 2, GP0_POLY_MONO = 3, GP0_POLY_SHADED = 4 };
constexpr int kCmdBufWords = 16;
constexpr int kMaxPacketWords = 12;
extern int gp0_state;
extern u32 gp0_cmd_buf[kCmdBufWords];
extern int gp0_words_collected, gp0_words_needed;
extern i32 gp0_next_source_addr, gp0_cmd_source_addr;
extern u16 polyline_color, polyline_prev_c;
extern i32 polyline_prev_x, polyline_prev_y, polyline_semi_trans, polyline_has_prev;
extern u16 vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
extern u32 vram_write_remaining;
extern i32 vram_read_active;
extern u16 vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;

// Framebuffer list (distinct display-start x origins, oldest first).
extern int ws_fb_base[4];
extern int ws_fb_n;

// 24-bit present state.
extern int s_d24_upload_x1, s_d24_present_hold, s_d24_prev_disp_h;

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
void diag_c0_open();
void diag_c0_word(u32 word);
void diag_c0_close();
bool diag_sq_capture_wanted();
void diag_sq_capture(const int x[4], const int y[4], const u32 c[4]);

}  // namespace psxgpu
