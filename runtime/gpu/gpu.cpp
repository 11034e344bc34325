// GPU register file, GP0 port state machine, GP1 commands, GPUSTAT and
// GPUREAD.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/diag_hooks.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/fatal.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/precision/pgxp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal_cpp.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/core/xlate_hooks.h"

extern "C" {
// Turns the words written to the two GPU ports into drawing, VRAM transfers and register state.
// gpu_write_gp0 hands a word to the handler for gp0_state: command_word starts a command, which
// runs at once, collects parameters or opens a polyline, while image data streams through
// vram_write_word. gpu_write_gp1 changes display and port state directly, and gpu_read_gpustat and
// gpu_read_gpuread report it back. The state lives in psxgpu variables shared by these handlers,
// and pixels reach the backend through the gr_ calls.
u16 vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];
u64 g_pollhack_vblank_count = 0;
}

namespace psxgpu {

// The same lists are expanded again with PSX_STATE_RESET further down, so a variable added to a
// list is both defined and reset.
GPU_REGISTER_STATE(PSX_STATE_DEFINE)
GPU_PORT_STATE(PSX_STATE_DEFINE)
GPU_DEPTH24_STATE(PSX_STATE_DEFINE)
GPU_UNSAVED_STATE(PSX_STATE_DEFINE)

int ws_fb_base[4];
// Count of valid entries at the front of ws_fb_base, from 0 to 4, oldest first.
int ws_fb_n;

u64 gp0_write_count, gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count, gp0_copy_count;
u32 gp0_opcode_count[256];

namespace {

// Staging buffer for finished CPU-to-VRAM rectangles (row stride = width).
u16 vram_write_pixels[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

constexpr u32 kPollHackReads = 1000;
constexpr int kEventKindDeq = 10;
constexpr u8 kPollHackDetail = 16;
int s_pollhack_env = -1;  // -1 unread

bool pollhack_enabled() {
    // The switch is read from the environment once; later changes to the variable have no effect.
    if (s_pollhack_env < 0) {
        s_pollhack_env = psx_env_on(ENV_PSX_POLLHACK_VBLANK);
    }
    return s_pollhack_env == 1;
}

// Ends an upload. The pixels are already in vram, so the rectangle is copied from there into
// tightly packed rows for the backend; pixels kept by the mask test thus go out with their old
// values.
void vram_write_commit() {
    const int x = vram_write_x, y = vram_write_y, w = vram_write_w, h = vram_write_h;
    for (int r = 0; r < h; r++) {
        const u16* src_row = &vram[((y + r) & 511) * GPU_VRAM_WIDTH];
        u16* dst = &vram_write_pixels[r * w];
        // Columns wrap at the VRAM edge: with x = 1020 and w = 8 they run 1020 to 1023, then 0 to
        // 3. Rows wrap at 512 likewise.
        for (int c = 0; c < w; c++) dst[c] = src_row[(x + c) & 1023];
    }
    gr_vram_transfer_in(x, y, w, h, vram_write_pixels);
    // In 24-bit mode, tracks the rightmost edge reached by uploads at least 256 wide, limited to
    // the VRAM width. Nothing is tracked while the hold is positive.
    if (display_depth && w >= 256 && s_d24_present_hold <= 0) {
        const int right = x + w < GPU_VRAM_WIDTH ? x + w : GPU_VRAM_WIDTH;
        if (right > s_d24_upload_x1) s_d24_upload_x1 = right;
    }
    gp0_state = GP0_COMMAND;
    vram_write_remaining = 0;
    g_psx_xlate_hooks->text_xlate_vram_upload(x, y, w, h);
}

void vram_write_word(u32 word) {
    diag_a0_word(word);
    const u16 force = set_mask_bit ? 0x8000 : 0;
    // A word carries two pixels, the low half first.
    for (int half = 0; half < 2; half++) {
        const u16 pix = (u16)(half ? word >> 16 : word);
        const int x = (vram_write_x + vram_write_col) & 1023;
        const int y = (vram_write_y + vram_write_row) & 511;
        // A destination pixel with bit 15 set is protected when mask checking is on. The position
        // below still advances, so the following pixels keep their places.
        if (!(check_mask_bit && (gr_vram_read(x, y) & 0x8000))) {
            vram[y * GPU_VRAM_WIDTH + x] = (u16)(pix | force);
            gpu_vram_dirty_mark_row((u32)y);
        }
        // The last pixel commits at once, so with an odd pixel count the high half of the final
        // word is dropped: a 3 by 1 upload ends after the low half of its second word.
        if (++vram_write_col >= vram_write_w) {
            vram_write_col = 0;
            if (++vram_write_row >= vram_write_h) {
                vram_write_commit();
                return;
            }
        }
    }
    // The word count is a second end condition, which commits when the words run out before the
    // rectangle is full.
    if (vram_write_remaining <= 1) {
        vram_write_remaining = 0;
        vram_write_commit();
    } else {
        vram_write_remaining--;
    }
}

// Both limits are inclusive. A longer segment is skipped, but its end point still becomes the
// start of the next one.
bool within_line_limits(int x0, int y0, int x1, int y1) {
    return std::abs(x1 - x0) <= 1023 && std::abs(y1 - y0) <= 511;
}

// polyline_has_prev is 0 before the first vertex, 1 once a vertex is stored, and 2 when a shaded
// line has also received the colour for its next vertex.
void polyline_word(u32 word) {
    // The end mark is tested before the word is taken as colour or vertex; 0x55555555 matches,
    // whatever its other bits are.
    if ((word & 0xF000F000u) == 0x50005000u) {
        gp0_state = GP0_COMMAND;
        return;
    }
    // After a vertex a shaded line sends a colour. Moving to 2 makes the next word a vertex.
    if (gp0_state == GP0_POLY_SHADED && polyline_has_prev == 1) {
        polyline_color = color15(word);
        polyline_has_prev = 2;
        return;
    }
    const int x = vx(word) + draw_offset_x;
    const int y = vy(word) + draw_offset_y;
    if (gp0_state == GP0_POLY_MONO) {
        if (polyline_has_prev && within_line_limits(polyline_prev_x, polyline_prev_y, x, y))
            gr_draw_line(polyline_prev_x, polyline_prev_y, x, y, polyline_color);
    } else if (polyline_has_prev == 0) {
        // The first vertex of a shaded line uses the colour from the command word, and nothing is
        // drawn yet.
        polyline_prev_c = polyline_color;
    } else {
        if (within_line_limits(polyline_prev_x, polyline_prev_y, x, y))
            gr_draw_shaded_line(polyline_prev_x, polyline_prev_y, polyline_prev_c, x, y, polyline_color);
        // The end colour of this segment is the start colour of the next.
        polyline_prev_c = polyline_color;
    }
    polyline_prev_x = x;
    polyline_prev_y = y;
    polyline_has_prev = 1;
}

void command_word(u32 word) {
    const u32 opcode = word >> 24;
    const int n = gp0_command_word_count(opcode);
    // A count of 0 marks an opcode with no known length. The words after it could not be told
    // apart from new commands, so the emulator halts.
    if (n == 0) gpu_halt("GPU GP0 unknown command 0x%02X (word 0x%08X)", opcode, word);
    // Polylines have no fixed length, so they are counted and recorded here and never reach
    // gp0_execute_command. Bit 28 separates the shaded opcodes 0x58-0x5F from the single-colour
    // ones at 0x48-0x4F.
    if (n < 0) {
        polyline_semi_trans = (word >> 25) & 1;
        polyline_color = polyline_prev_c = color15(word);
        polyline_has_prev = 0;
        gr_set_semi_transparency(polyline_semi_trans, semi_transparency);
        gp0_state = (word & (1u << 28)) ? GP0_POLY_SHADED : GP0_POLY_MONO;
        gp0_draw_count++;
        gp0_opcode_count[opcode]++;
        diag_record_packet(&word, 1);
        return;
    }
    gp0_cmd_buf[0] = word;
    // The source address is latched with the first word, because gpu_set_gp0_source may be called
    // again before the parameters are complete.
    gp0_cmd_source_addr = gp0_next_source_addr;
    if (n == 1) {
        gp0_words_collected = gp0_words_needed = 1;
        gp0_execute_command();
    } else {
        gp0_state = GP0_PARAMS;
        gp0_words_collected = 1;
        gp0_words_needed = n;
    }
}

// Answers through gpuread_latch, to be fetched by a later gpu_read_gpuread. Indexes without a case
// leave the old latch value.
void gpu_info(u32 word) {
    switch (word & 0xF) {
    case 2: gpuread_latch = texture_window_value; break;
    // The two corners pack as y * 1024 + x: top 2 and left 3 give 2051.
    case 3: gpuread_latch = (u32)(draw_area_top * 1024 + draw_area_left); break;
    case 4: gpuread_latch = (u32)(draw_area_bottom * 1024 + draw_area_right); break;
    case 5:
        // Both offsets are cut to 11-bit two's complement, so x = -1 is stored as 0x7FF and y = -1
        // as 0x3FF800.
        gpuread_latch = (((u32)draw_offset_y << 11) & 0x3FF800u) + ((u32)draw_offset_x & 0x7FFu);
        break;
    case 7: gpuread_latch = 2; break;
    case 8: gpuread_latch = 0; break;
    default: break;
    }
}

void display_start(u32 word) {
    display_area_x = (int)(word & 0x3FF);
    display_area_y = (int)((word >> 10) & 0x1FF);
    // Remembers up to four different display x positions for the margin clearing in GP1(03h). A
    // known position returns without changing the order; a fifth pushes out the oldest.
    for (int i = 0; i < ws_fb_n; i++)
        if (ws_fb_base[i] == display_area_x) return;
    if (ws_fb_n == 4) {
        std::memmove(ws_fb_base, ws_fb_base + 1, 3 * sizeof(int));
        ws_fb_n = 3;
    }
    ws_fb_base[ws_fb_n++] = display_area_x;
}

void vertical_range(u32 word) {
    const int y1 = (int)(word & 0x3FF);
    const int y2 = (int)((word >> 10) & 0x3FF);
    const int h = y2 >= y1 ? y2 - y1 : 0;
    // A new display height in 24-bit mode discards the tracked upload edge and sets a hold of 3.
    // This must come before the new height is stored, and a previous height of 0 means there is
    // nothing to compare with.
    if (display_depth && s_d24_prev_disp_h != 0 && s_d24_prev_disp_h != h) {
        s_d24_upload_x1 = 0;
        s_d24_present_hold = 3;
    }
    v_display_y1 = y1;
    v_display_y2 = y2;
    // An empty range counts as height 0 in the comparison above but does not replace the
    // remembered height.
    if (y1 < y2) s_d24_prev_disp_h = h;
}

void display_mode(u32 word) {
    hres1 = (int)(word & 3);
    vres = (int)((word >> 2) & 1);
    video_mode = (int)((word >> 3) & 1);
    const int depth = (int)((word >> 4) & 1);
    // The tracked edge belongs to one colour depth, so it is dropped when the depth changes.
    if (depth != display_depth) s_d24_upload_x1 = 0;
    display_depth = depth;
    vertical_interlace = (int)((word >> 5) & 1);
    // Without interlace the field stays 0, which GPUSTAT shows in bit 13.
    if (!vertical_interlace) interlace_field = 0;
    hres2 = (int)((word >> 6) & 1);
    reverse_flag = (int)((word >> 7) & 1);
}

// GP1(09h) (the texture-disable permission of newer GPUs) and 0Ah-0Fh and
// 20h-3Fh change nothing visible on the console, which accepts them; a guest
// that sends one keeps running. Each command is noted once.
void gp1_ignored(u32 cmd, u32 word) {
    static u64 noted = 0;
    // The command number has six bits, so a 64-bit set has room for one bit per command.
    const u64 bit = 1ull << (cmd & 0x3F);
    if (noted & bit) return;
    noted |= bit;
    std::fprintf(stderr, "quorvane: GPU GP1 command 0x%02X ignored (word 0x%08X)\n", cmd, word);
}

}  // namespace

// fmt must take exactly two unsigned values. A message over 95 characters is cut off.
void gpu_halt(const char* fmt, u32 a, u32 b) {
    char msg[96];
    std::snprintf(msg, sizeof msg, fmt, a, b);
    psx_fatal_halt(msg);
}

// Touches the port state alone; drawing and display registers keep their values.
void gp0_port_reset() {
    GPU_PORT_STATE(PSX_STATE_RESET)
    diag_c0_close();
}

// Serves both gpu_init and GP1(00h). Clearing vram is a separate step that gpu_init does
// beforehand.
void gpu_reset_registers() {
    gr_init(vram);
    gp0_port_reset();
    GPU_REGISTER_STATE(PSX_STATE_RESET)
    GPU_DEPTH24_STATE(PSX_STATE_RESET)
    GPU_UNSAVED_STATE(PSX_STATE_RESET)
    ws_gpu_reset_notify();
}

}  // namespace psxgpu

using namespace psxgpu;

extern "C" {

// Counts include the command word. The first matching range wins, so 0x02 has to be tested ahead
// of the one-word range around it, and the comparisons must stay in ascending order.
int gp0_command_word_count(u32 opcode) {
    opcode &= 0xFF;
    if (opcode == 0x02) return 3;
    if (opcode < 0x20) return 1;
    if (opcode < 0x24) return 4;
    if (opcode < 0x28) return 7;
    if (opcode < 0x2C) return 5;
    if (opcode < 0x30) return 9;
    if (opcode < 0x34) return 6;
    if (opcode < 0x38) return 9;
    if (opcode < 0x3C) return 8;
    if (opcode < 0x40) return 12;
    if (opcode < 0x48) return 3;
    // A negative count marks a polyline, which runs until its end mark.
    if (opcode < 0x50) return -1;
    if (opcode < 0x58) return 4;
    if (opcode < 0x60) return -1;
    if (opcode < 0x64) return 3;
    if (opcode < 0x68) return 4;
    // Fixed-size rectangles: opcode bit 2 marks the textured ones, which need one word more, so
    // 0x74 takes 3 words and 0x70 takes 2.
    if (opcode < 0x80) return (opcode & 4) ? 3 : 2;
    if (opcode < 0xA0) return 4;
    if (opcode < 0xE0) return 3;
    if (opcode < 0xF0) return 1;
    if (opcode == 0xFF) return 1;
    return 0;
}

void gpu_init(void) {
    std::memset(vram, 0, sizeof vram);
    gpu_vram_dirty_mark_all();
    gpu_reset_registers();
    // The draw-offset statistics (E5 commands per frame) start with no frame seen.
    g_doff_min_this = g_doff_min_last = 2147483647;
    g_doff_max_this = g_doff_max_last = -2147483647;
    g_doff_cnt_this = g_doff_cnt_last = 0;
}

void gpu_set_gp0_source(i32 addr) { gp0_next_source_addr = addr; }

void gpu_write_gp0(u32 word) {
    // The phase is saved and put back rather than set to a fixed value, so a write made during
    // another phase returns to that phase.
    const i32 saved_phase = g_exec_phase;
    g_exec_phase = PSX_PHASE_GP0;
    gp0_write_count++;
    switch (gp0_state) {
    case GP0_PARAMS:
        gp0_cmd_buf[gp0_words_collected++] = word;
        if (gp0_words_collected >= gp0_words_needed) {
            // The port goes back to the command state before the command runs, so that a state
            // chosen by gp0_execute_command is not overwritten here.
            gp0_state = GP0_COMMAND;
            gp0_execute_command();
        }
        break;
    case GP0_VRAM_WRITE: vram_write_word(word); break;
    case GP0_POLY_MONO:
    case GP0_POLY_SHADED: polyline_word(word); break;
    default: command_word(word); break;
    }
    g_exec_phase = saved_phase;
}

void gpu_write_gp1(u32 word) {
    // Six bits of the top byte select the command, so 0x40 acts as 0x00.
    const u32 cmd = (word >> 24) & 0x3F;
    switch (cmd) {
    case 0x00: gpu_reset_registers(); break;
    case 0x01:
        // Abandons a half-collected command or upload. Pixels already written stay in vram, but
        // vram_write_commit does not run for them.
        gp0_state = GP0_COMMAND;
        gp0_words_collected = gp0_words_needed = 0;
        vram_write_remaining = 0;
        break;
    case 0x02: irq1_flag = 0; break;
    case 0x03: {
        const int off = (int)(word & 1);
        // Runs on the change from shown to disabled, not on repeated disable commands, and must
        // therefore come before display_disabled is updated.
        if (off && !display_disabled && ws_mode == 2 && ws_nw_clear_reveal_enabled()) {
            for (int i = 0; i < ws_fb_n; i++) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
        }
        display_disabled = off;
        break;
    }
    case 0x04: dma_direction = (int)(word & 3); break;
    case 0x05: display_start(word); break;
    case 0x06:
        h_display_x1 = (int)(word & 0xFFF);
        h_display_x2 = (int)((word >> 12) & 0xFFF);
        break;
    case 0x07: vertical_range(word); break;
    case 0x08: display_mode(word); break;
    default:
        if (cmd >= 0x10 && cmd <= 0x1F) {
            gpu_info(word);
            break;
        }
        gp1_ignored(cmd, word);
        break;
    }
}

u32 gpu_read_gpustat(void) {
    // Every 1000th read restarts the count. With the switch on, that read also flips lcf and
    // raises interrupt 0, so a guest that spins on GPUSTAT sees bit 31 change.
    if (++gpustat_poll_count >= kPollHackReads) {
        gpustat_poll_count = 0;
        if (pollhack_enabled()) {
            g_pollhack_vblank_count++;
            lcf ^= 1;
            psx_irq_raise(0, 0);
            g_psx_diag_hooks->event_ring_record_aux(kEventKindDeq, kPollHackDetail, 0xFFFFFFFFu);
        }
    }
    u32 s = 0;
    s |= (u32)(texpage_x & 15);
    s |= (u32)(texpage_y & 1) << 4;
    s |= (u32)(semi_transparency & 3) << 5;
    s |= (u32)(texpage_colors & 3) << 7;
    s |= (u32)(dither_enabled & 1) << 9;
    s |= (u32)(draw_to_display & 1) << 10;
    s |= (u32)(set_mask_bit & 1) << 11;
    s |= (u32)(check_mask_bit & 1) << 12;
    s |= (u32)(interlace_field & 1) << 13;
    s |= (u32)(reverse_flag & 1) << 14;
    s |= (u32)(texture_disable & 1) << 15;
    s |= (u32)(hres2 & 1) << 16;
    s |= (u32)(hres1 & 3) << 17;
    s |= (u32)(vres & 1) << 19;
    s |= (u32)(video_mode & 1) << 20;
    s |= (u32)(display_depth & 1) << 21;
    s |= (u32)(vertical_interlace & 1) << 22;
    s |= (u32)(display_disabled & 1) << 23;
    s |= (u32)(irq1_flag & 1) << 24;
    // Bit 25 is set for directions 1 to 3 and clear for 0. Bits 26 and 28 below are constant ones,
    // so the port reports itself ready at each read.
    s |= (u32)((dma_direction & 3) != 0) << 25;
    s |= 1u << 26;
    s |= (u32)(vram_read_active & 1) << 27;
    s |= 1u << 28;
    s |= (u32)(dma_direction & 3) << 29;
    s |= (u32)(lcf & 1) << 31;
    return s;
}

u32 gpu_read_gpuread(void) {
    // With no transfer running, the latch answers: a GP1 information result or the last
    // transferred word.
    if (!vram_read_active) return gpuread_latch;
    u32 word = 0;
    for (int half = 0; half < 2; half++) {
        const int x = (vram_read_x + vram_read_col) & 1023;
        const int y = (vram_read_y + vram_read_row) & 511;
        word |= (u32)gr_vram_read(x, y) << (16 * half);
        if (++vram_read_col >= vram_read_w) {
            vram_read_col = 0;
            // After the last pixel the loop stops, so an odd pixel count leaves the high half of
            // the final word 0.
            if (++vram_read_row >= vram_read_h) {
                vram_read_active = 0;
                break;
            }
        }
    }
    diag_c0_word(word);
    // The capture is closed after the final word has been passed to it, so that word is included.
    if (!vram_read_active) diag_c0_close();
    gpuread_latch = word;
    return word;
}

u16* gpu_get_vram(void) { return vram; }
u16* gpu_get_vram_ptr(void) { return vram; }
u32 gpu_get_vram_bytes(void) { return GPU_VRAM_BYTES; }

}  // extern "C"
