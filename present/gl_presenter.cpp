// The OpenGL presenter: the VRAM path (the display area straight from the
// hi-res target), the CPU path (an image the frame loop staged), the blank
// path, the held frame for re-presentation, the bezel, the on-screen images,
// present records and the skip of unchanged frames.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "diag/telemetry.h"
#include "present/frame_pacing.h"
#include "present/gl_internal_cpp.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_osd.h"
#include "state/rewind.h"
#include "state/savestate_menu.h"
#include "present/host_present.h"
#include "present/present_shot.h"
#include "runtime/core/env_switch.h"

namespace psxgl {

// The Path value of the last present, or -1 for none. As -1 matches no path, setting it makes the
// next VRAM or wide present go through.
int s_last_present_path = -1;
// While this is above zero no unchanged frame is skipped; each finished present of a path lowers
// it by one.
int s_force_present_remaining = 0;
u64 s_probe_dirty_marks = 0;

namespace {

constexpr int kForcedPresents = 8;
constexpr int kOsdBaseRows = 480;
constexpr int kOsdMaxScale = 8;
constexpr int kOsdMargin = 8;
constexpr int kUnstretchedLines = 191;  // CPU frames up to this many lines keep their height
// The values are stored in the present records and index the names in gl_present_path_name, so the
// order must match there.
enum Path { kPathVram = 0, kPathWide = 1, kPathCpu = 2, kPathBlank = 3, kPathInterp = 4 };
// A window hold is bottom-up and already contains bars, bezel and scanlines. A display hold is
// top-down and holds the bare picture, so these have to be added when it is shown.
enum HoldKind { kHoldNone = 0, kHoldWindow = 1, kHoldDisplay = 2 };

int s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;

// The held frame. A display-area hold (kind 2) keeps the picture at
// internal scale and is fitted into the window again when shown; it is what
// the VRAM and wide paths keep, since copying the whole window every frame
// costs a software rasteriser more than the present itself.
int s_hold_kind = kHoldNone;
GLuint s_hold_tex = 0, s_hold_fbo = 0;
// The allocated size of the hold texture in texels; for a display hold this is the native size
// times the internal scale.
int s_hold_tw = 0, s_hold_th = 0;
int s_hold_force_4_3 = 0, s_hold_linear = 0;
int s_hold_src_w = 0, s_hold_src_h = 0;  // kind 2: the display area in VRAM pixels
bool s_hold_bezel = false;               // kind 2: shown over the bezel

GLuint s_bezel_tex = 0;
int s_bezel_w = 0, s_bezel_h = 0;

GLuint s_osd_tex = 0;
int s_osd_tw = 0, s_osd_th = 0;

u64 s_probe_skip = 0, s_probe_swap = 0;

GlPresentRecord* s_pres_ring = nullptr;  // allocated on the first record
// Counts the records ever written. The slot is this number modulo the ring's capacity, so it also
// tells which records still exist.
u64 s_pres_seq = 0;
int s_present_probe = -1;  // PSX_GL_PRESENT_PROBE, read once

// In window pixels as glViewport takes them, with y counted from the bottom edge.
struct Rect {
    int x, y, w, h;
};

// Asks for the drawable size, as on high-density displays it can be larger than the window size in
// screen units. Without a window both come out as 0.
void window_size(int* w, int* h) {
    *w = *h = 0;
    if (s_win) SDL_GL_GetDrawableSize(s_win, w, h);
}

// Tries the full width first and falls back to the full height when that is too tall. For 4:3 in
// 1920x1080 the height would be 1440, so the width becomes 1440 and x is 240. The products are
// 64-bit so that they cannot overflow before the division.
Rect fit_aspect(int W, int H, int num, int den) {
    int w = W, h = (int)((long long)W * den / num);
    if (H < h) {
        w = (int)((long long)H * num / den);
        h = H;
    }
    return Rect{(W - w) / 2, (H - h) / 2, w, h};
}

Rect fit_picture(int W, int H, int force_4_3) {
    return force_4_3 ? fit_aspect(W, H, 4, 3) : fit_aspect(W, H, s_aspect_num, s_aspect_den);
}

// A texture at its own size (held window copies).
Rect fit_own(int W, int H, int tw, int th) {
    // Compares the proportions by cross-multiplying, so an equal shape fills the window with no
    // rounding. A 1440x1080 copy in a 1920x1080 window gives a < b, hence w = 1440 and x = 240.
    int w = W, h = H;
    const long long a = (long long)tw * H, b = (long long)th * W;
    if (a < b) {
        w = std::max((int)((long long)tw * H / th), 1);
    } else if (a > b) {
        h = std::max((int)((long long)th * W / tw), 1);
    }
    return Rect{(W - w) / 2, (H - h) / 2, w, h};
}

// The scissor test must be off here, since glClear obeys it and would otherwise leave parts of the
// window uncleared.
void bind_window(int W, int H) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, W, H);
}

void clear_black() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Leaves the texture bound on the active unit, and the callers rely on that for their draw or
// upload. The minifying filter has to be set too, as GL's default expects mipmaps.
void set_filter(GLuint tex, bool linear) {
    glBindTexture(GL_TEXTURE_2D, tex);
    const GLint f = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

// Selects the present variant and sets its uniforms; the program it bound.
const PresentProgram& present_uniforms(float x0, float y0, float x1, float y1, int sharp, bool scan, float lines,
                                       float scale) {
    const PresentProgram& p = present_program(sharp, scan);
    glUseProgram(p.id);
    // A location of -1 means the chosen variant has no such uniform. The values go to the program
    // in use, so glUseProgram has to come first.
    if (p.u_tex >= 0) glUniform1i(p.u_tex, 0);
    if (p.u_uv_rect >= 0) glUniform4f(p.u_uv_rect, x0, y0, x1, y1);
    if (scan) {
        if (p.u_scanline_strength >= 0) glUniform1f(p.u_scanline_strength, s_scanline_strength);
        if (p.u_scanline_lines >= 0) glUniform1f(p.u_scanline_lines, lines);
        if (p.u_scanline_scale >= 0) glUniform1f(p.u_scanline_scale, scale);
    }
    return p;
}

bool present_programs_ready() { return present_program(0, false).id != 0; }

// No position is passed in: where the picture lands is decided by the viewport that the caller has
// set.
void draw_fullscreen_triangle() {
    glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
}

// Draws a rectangle of a texture (in source units tw x th) into a window
// rectangle. VRAM targets are top-down (row 0 first); copies of the window
// are bottom-up.
void present_target_quad(GLuint tex, int tw, int th, int sx, int sy, int sw, int sh, bool linear, const Rect& d,
                         bool top_down, bool scanlines_allowed) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(d.x, d.y, d.w, d.h);
    glActiveTexture(GL_TEXTURE0);
    set_filter(tex, linear);
    // The half-pixel inset keeps linear filtering from pulling in what lies next to the rectangle.
    // For sx = 0, sw = 320, tw = 1024 the range is 0.5/1024 to 319.5/1024. Only ratios reach the
    // shader, so native units work on a scaled texture.
    const float x0 = ((float)sx + 0.5f) / (float)tw, x1 = ((float)(sx + sw) - 0.5f) / (float)tw;
    float y0 = ((float)sy + 0.5f) / (float)th, y1 = ((float)(sy + sh) - 0.5f) / (float)th;
    if (!top_down) std::swap(y0, y1);
    // A bottom-up source is a copy of the window that already carries its scanlines, so they are
    // not applied a second time. The scale passed below is window rows per source row, such as
    // 1080 / 240 = 4.5.
    const bool scan = scanlines_allowed && top_down && s_scanline_on && d.h >= 1 && sh > 0 && th > 0;
    present_uniforms(x0, y0, x1, y1, 0, scan, (float)th, (float)d.h / (float)sh);
    draw_fullscreen_triangle();
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void present_bezel(int W, int H, const Rect& pic) {
    // Nothing of the bezel would show when the picture fills the window. Otherwise it is stretched
    // over the whole window and the picture is then drawn on top, so it has to come first.
    if (!s_bezel_tex || (pic.x < 1 && pic.y < 1 && pic.w >= W && pic.h >= H)) return;
    glDisable(GL_BLEND);
    present_target_quad(s_bezel_tex, s_bezel_w, s_bezel_h, 0, 0, s_bezel_w, s_bezel_h, true, Rect{0, 0, W, H}, true,
                        false);
}

// Makes the hold at least 1x1 and keeps its storage while the size stays the same. A new size
// leaves framebuffer 0 bound, so callers bind their source and target after this call.
void hold_ensure(int w, int h) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (!s_hold_tex) {
        glGenTextures(1, &s_hold_tex);
        glGenFramebuffers(1, &s_hold_fbo);
    }
    if (w == s_hold_tw && h == s_hold_th) return;
    glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_tw = w;
    s_hold_th = h;
}

// Copies the back buffer (before the on-screen images) into the hold.
void hold_capture_drawable() {
    int W, H;
    window_size(&W, &H);
    hold_ensure(W, H);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    // This has to run before the swap, because the back buffer's contents are undefined
    // afterwards. Rows stay bottom-up, which is why a window hold is drawn with top_down false.
    glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = kHoldWindow;
    s_hold_force_4_3 = 0;
    s_hold_linear = 0;
}

void pres_record(int path, int sx, int sy, int sw, int sh, const Rect& d) {
    if (!s_pres_ring) {
        s_pres_ring = static_cast<GlPresentRecord*>(std::calloc(GL_PRESENT_RING_CAPACITY, sizeof(GlPresentRecord)));
        // Without memory the record is dropped and the sequence does not advance, so numbers stay
        // in step with stored records; the next present tries again.
        if (!s_pres_ring) return;
    }
    GlPresentRecord& r = s_pres_ring[s_pres_seq % GL_PRESENT_RING_CAPACITY];
    // Clears what the slot held a lap earlier, so the probe fields read as zero when probing is
    // off.
    r = GlPresentRecord{};
    r.frame = (u32)s_frame_count;
    r.ms = SDL_GetTicks();
    r.path = (u8)path;
    r.src_x = (u16)sx;
    r.src_y = (u16)sy;
    r.src_w = (u16)sw;
    r.src_h = (u16)sh;
    r.dst_x = (u16)d.x;
    r.dst_y = (u16)d.y;
    r.dst_w = (u16)d.w;
    r.dst_h = (u16)d.h;
    if (s_present_probe < 0) s_present_probe = psx_env_on(ENV_PSX_GL_PRESENT_PROBE);
    // Probing reads pixels back and so makes the CPU wait for the GPU, hence only on request. It
    // relies on the record being made before the swap, while the back buffer still holds the
    // picture.
    if (s_present_probe == 1) {
        r.gl_error = (u16)glGetError();
        u8 px[4] = {0, 0, 0, 0};
        if (d.w > 0 && d.h > 0) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glReadPixels(d.x + d.w / 2, d.y + d.h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            r.probe_r = px[0];
            r.probe_g = px[1];
            r.probe_b = px[2];
        }
        // Reads the centre of the same area in the VRAM target, scaled to its texels. Set against
        // the window's centre pixel, it shows whether a wrong colour was already in VRAM or came
        // from the present.
        if (path == kPathVram && sw > 0 && sh > 0 && s_hr_fbo) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
            glReadPixels((sx + sw / 2) * s_scale, (sy + sh / 2) * s_scale, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            r.hr_r = px[0];
            r.hr_g = px[1];
            r.hr_b = px[2];
            r.hr_probed = 1;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    s_pres_seq++;
}

// One on-screen image (0xAARRGGBB words), placed from the window's top-left
// corner and squeezed, not cut, at the right and bottom edges.
void gl_draw_osd_image(const u32* pixels, int tw, int th, int dw, int dh, int x, int y, int W, int H) {
    if (W <= 0 || H <= 0 || !pixels || tw <= 0 || th <= 0 || dw <= 0 || dh <= 0 || !present_programs_ready()) return;
    if (!s_osd_tex) {
        glGenTextures(1, &s_osd_tex);
        glBindTexture(GL_TEXTURE_2D, s_osd_tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glActiveTexture(GL_TEXTURE0);
    // Also binds the texture that the upload below writes to.
    set_filter(s_osd_tex, false);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // All on-screen images share this one texture, so storage is reused only when two uploads in a
    // row have the same size.
    if (tw == s_osd_tw && th == s_osd_th) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tw, th, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_osd_tw = tw;
        s_osd_th = th;
    }
    if (x + dw > W) dw = W - x;
    if (y + dh > H) dh = H - y;
    if (dw <= 0 || dh <= 0) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Callers count y from the top, GL from the bottom: with H = 1080, y = 16 and dh = 200 the
    // viewport starts at 864.
    glViewport(x, H - y - dh, dw, dh);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    present_uniforms(0.0f, 0.0f, 1.0f, 1.0f, 0, false, 0.0f, 0.0f);
    draw_fullscreen_triangle();
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// A pending screenshot: the back buffer as it is about to be shown.
void take_screenshot(int W, int H) {
    char path[PRESENT_SHOT_PATH_MAX];
    if (!present_shot_take(path, sizeof path)) return;
    u8* rgb = (W > 0 && H > 0) ? static_cast<u8*>(std::malloc((size_t)W * H * 3)) : nullptr;
    if (rgb) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // Rows are packed without padding to fit the buffer. At a width of 1366 a row is 4098
        // bytes, which the default alignment of 4 would pad to 4100 and so write past the end.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    present_shot_save(path, rgb, W, H, W * 3, 1);
    std::free(rgb);
}

// Draws the on-screen images, then swaps.
void gl_swap_with_osd() {
    int W, H;
    window_size(&W, &H);
    if (present_programs_ready() && s_ctx && W > 0 && H > 0) {
        // Whole-number scale by window height: 1080 rows give 2, 2160 give 4, and anything under
        // 960 gives 1.
        const int k = std::clamp(H / kOsdBaseRows, 1, kOsdMaxScale);
        const int m = kOsdMargin * k;
        const u32* px = nullptr;
        int w = 0, h = 0;
        if (host_osd_image(&px, &w, &h)) gl_draw_osd_image(px, w, h, k * w, k * h, m, m, W, H);
        if (host_osd_volume_image(&px, &w, &h)) {
            // Placed at the right edge and centred in height; an image too large for the window
            // falls back to the margin.
            const int x = W - m - k * w > 0 ? W - m - k * w : m;
            const int y = k * h < H ? (H - k * h) / 2 : m;
            gl_draw_osd_image(px, w, h, k * w, k * h, x, y, W, H);
        }
        if (psx_rewind_overlay_image(&px, &w, &h)) {
            // The strip's height follows the window, taking 480 rows as its base: h = 120 at H =
            // 1080 gives 270. Where that would come to fewer than 8 rows, the image's own height
            // is used.
            const int d = H * h < 3840 ? h : H * h / 480;
            // The slide value moves the strip up from the bottom edge. At 0 it starts at H and
            // nothing is drawn; at 1 it is fully in view.
            gl_draw_osd_image(px, w, h, W, d, 0, H - (int)(d * psx_rewind_slide() + 0.5f), W, H);
        }
        // Drawn last and over the whole window, so the menu covers the other images.
        if (psx_savestate_menu_overlay_image(&px, &w, &h)) gl_draw_osd_image(px, w, h, W, H, 0, 0, W, H);
    }
    host_osd_present_done();
    // Between the images and the swap, so the shot includes them and reads a back buffer that is
    // still defined.
    take_screenshot(W, H);
    latency_ring_mark(LATENCY_MARK_SWAP_BEGIN);
    SDL_GL_SwapWindow(s_win);
    latency_ring_mark(LATENCY_MARK_SWAP_END);
    s_probe_swap++;
}

void forced_present_done() {
    if (s_force_present_remaining > 0) s_force_present_remaining--;
}

// Whether an unchanged display area may skip its swap this vblank.
bool vram_present_skippable(int path, int x, int y, int w, int h, bool whole_rows) {
    if (s_force_present_remaining > 0 || s_last_present_path != path) return false;
    if (x != s_last_dx || y != s_last_dy || w != s_last_dw || h != s_last_dh) return false;
    // The wide path asks for whole rows, the VRAM path only for its own columns. Both are clamped
    // to VRAM, so the indices below stay inside the dirty map.
    const int x0 = whole_rows ? 0 : std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = whole_rows ? kVramW - 1 : std::min(x + w - 1, kVramW - 1), y1 = std::min(y + h - 1, kVramH - 1);
    if (x1 >= x0 && y1 >= y0) {
        for (int r = y0 / 16; r <= y1 / 16; r++) {
            const int c0 = x0 / 16, c1 = x1 / 16;
            // Each map row is one 64-bit word with a bit per 16x16 cell. Columns 320 to 639 are
            // cells 20 to 39, so 20 ones are shifted up by 20. The full width is handled apart,
            // because shifting a 64-bit value by 64 is undefined.
            const u64 bits = (c1 - c0 == 63) ? ~0ull : (((1ull << (c1 - c0 + 1)) - 1) << c0);
            if (s_present_dirty[r] & bits) return false;
        }
    }
    // An unchanged picture must still be swapped when an on-screen image is waiting, or when vsync
    // or the blended presents set the pace, since a skip would take that wait away.
    return !host_osd_needs_present() && !psx_present_vsync_owns_cadence() && !interp_active();
}

// Copies a rectangle of a VRAM-space target (native pixels, times the
// scale) into the hold: shown again at 4:3 or the display aspect as held.
void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear, bool bezel) {
    const int s = std::max(s_scale, 1);
    hold_ensure(w * s, h * s);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    // Blits obey the scissor test, so one left on from drawing would cut the copy.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(x * s, y * s, (x + w) * s, (y + h) * s, 0, 0, w * s, h * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = kHoldDisplay;
    s_hold_force_4_3 = force_4_3 ? 1 : 0;
    s_hold_linear = linear ? 1 : 0;
    // Kept in native pixels so that a later re-presentation spaces its scanlines by the display's
    // rows and not by the scaled ones.
    s_hold_src_w = w;
    s_hold_src_h = h;
    s_hold_bezel = bezel;
}

// After the blended presents of a captured frame: the bookkeeping of the
// path's own present.
void captured_frame_done(int path, int x, int y, int w, int h) {
    // Runs once per guest frame however many blended presents it had, so the forced count falls by
    // guest frames here.
    forced_present_done();
    s_last_present_path = path;
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = w;
    s_last_dh = h;
}

}  // namespace

// The texture stays allocated for the next hold; only the kind changes, which makes
// gl_renderer_present_hold_last return 0.
void hold_drop() { s_hold_kind = kHoldNone; }

void present_blended(float alpha) {
    int W, H;
    window_size(&W, &H);
    if (!s_ctx || W <= 0 || H <= 0 || s_interp_valid < 1) return;
    const Rect fit = fit_picture(W, H, s_interp_force_4_3);
    bind_window(W, H);
    if (!(fit.x == 0 && fit.y == 0 && fit.w == W && fit.h == H)) clear_black();
    present_bezel(W, H, fit);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Set again because present_bezel moves the viewport to the whole window.
    glViewport(fit.x, fit.y, fit.w, fit.h);
    // With one frame in the history both units show it.
    const GLuint prev = s_interp_tex[s_interp_valid > 1 ? s_interp_prev : s_interp_cur];
    const GLuint cur = s_interp_tex[s_interp_cur];
    const bool linear = s_interp_linear != 0;
    // Unit 1 is set up first so that unit 0 ends up active.
    glActiveTexture(GL_TEXTURE1);
    set_filter(cur, linear);
    glActiveTexture(GL_TEXTURE0);
    set_filter(prev, linear);
    const bool scan = s_scanline_on && s_interp_h > 0 && fit.h > 0;
    const BlendProgram& b = s_interp_progs[scan ? 1 : 0];
    glUseProgram(b.id);
    glUniform1i(b.u_prev, 0);
    glUniform1i(b.u_curr, 1);
    glUniform1f(b.u_alpha, alpha);
    glUniform1i(b.u_blend_mode, s_interp_blend_mode);
    // The history textures hold the display area and nothing else, so the whole of them is shown.
    glUniform4f(b.u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    if (scan) {
        glUniform1f(b.u_scanline_strength, s_scanline_strength);
        glUniform1f(b.u_scanline_lines, (float)s_interp_h);
        glUniform1f(b.u_scanline_scale, (float)fit.h / (float)s_interp_h);
    }
    draw_fullscreen_triangle();
    glUseProgram(0);
    // Both units are emptied and unit 0 is left active, as code such as hold_ensure binds textures
    // without choosing a unit.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    pres_record(kPathInterp, 0, 0, s_interp_w, s_interp_h, fit);
    gl_swap_with_osd();
}

void presenter_reset() {
    s_last_present_path = -1;
    s_force_present_remaining = 0;
}

// The context is gone: every object with it.
void presenter_forget() {
    s_osd_tex = 0;
    // The sizes are cleared along with the names. Otherwise the next image of the same size would
    // be sent with glTexSubImage2D to a texture that has no storage.
    s_osd_tw = s_osd_th = 0;
    s_hold_kind = kHoldNone;
    s_hold_tex = s_hold_fbo = 0;
    s_hold_tw = s_hold_th = 0;
    s_bezel_tex = 0;
    s_bezel_w = s_bezel_h = 0;
}

}  // namespace psxgl

using namespace psxgl;

extern "C" {

const char* gl_present_path_name(int path) {
    static const char* const kNames[] = {"vram", "wide", "cpu", "blank", "interp"};
    return (path >= 0 && path <= 4) ? kNames[path] : "?";
}

void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3) {
    if (!s_ctx || !s_raster_ok) return;
    // Queued drawing and uploads have to reach the VRAM target before it is read, or the picture
    // would lack them.
    draw_batches();
    flush_cpu_upload();
    if (vram_present_skippable(kPathVram, x, y, w, h, false)) {
        s_probe_skip++;
        wide_gate_snapshot();
        return;
    }
    wide_gate_snapshot();
    int W, H;
    window_size(&W, &H);
    const Rect fit = fit_picture(W, H, force_4_3);
    bind_window(W, H);
    if (!(fit.x == 0 && fit.y == 0 && fit.w == W && fit.h == H)) clear_black();
    // A captured frame is shown by the blended presents instead of the direct draw below. The hold
    // keeps the unmixed frame, and the call returns only when the guest frame's interval is over.
    if (interp_capture(s_hr_fbo, x, y, w, h, linear, force_4_3 ? 1 : 0, 0)) {
        hold_capture_native_fbo(s_hr_fbo, x, y, w, h, force_4_3, linear, true);
        interp_present_source_interval();
        present_dirty_clear(x, y, x + w - 1, y + h - 1);
        captured_frame_done(kPathVram, x, y, w, h);
        return;
    }
    present_bezel(W, H, fit);
    present_target_quad(s_hr_tex, kVramW, kVramH, x, y, w, h, linear != 0, fit, true, true);
    pres_record(kPathVram, x, y, w, h, fit);
    hold_capture_native_fbo(s_hr_fbo, x, y, w, h, force_4_3, linear, true);
    gl_swap_with_osd();
    // Cleared only after the picture was shown, and only for its own rectangle, so changes
    // elsewhere in VRAM stay marked.
    present_dirty_clear(x, y, x + w - 1, y + h - 1);
    forced_present_done();
    s_last_present_path = kPathVram;
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = w;
    s_last_dh = h;
    coh_log(kCohPresent, x, y, x + w - 1, y + h - 1);
}

// Returns 0 when there is no wide target for this base, so that the caller can present another
// way. A skipped unchanged frame counts as handled and returns 1.
int gl_renderer_present_wide_fbo(int base_x, int y, int h, int linear) {
    if (!s_ctx || !s_raster_ok || g_wide_w <= 0) return 0;
    GLuint tex = 0;
    const GLuint fbo = wide_fbo_find(base_x, &tex);
    if (!fbo) return 0;
    draw_batches();
    flush_cpu_upload();
    const int ww = g_wide_w;
    // The dirty marks are tested over whole VRAM rows and cleared over whole rows below, so the
    // two agree.
    if (vram_present_skippable(kPathWide, base_x, y, ww, h, true)) {
        s_probe_skip++;
        wide_gate_snapshot();
        return 1;
    }
    wide_gate_snapshot();
    int W, H;
    window_size(&W, &H);
    const Rect fit = fit_picture(W, H, 0);
    wide_fast_copy(fbo, base_x);
    bind_window(W, H);
    if (!(fit.x == 0 && fit.y == 0 && fit.w == W && fit.h == H)) clear_black();
    // The wide target has its own columns starting at 0, while base_x only identifies it. Source
    // path 1 keeps its frames from being mixed with those of the VRAM path.
    if (interp_capture(fbo, 0, y, ww, h, linear, 0, 1)) {
        hold_capture_native_fbo(fbo, 0, y, ww, h, 0, linear, true);  // blended presents draw the bezel
        interp_present_source_interval();
        present_dirty_clear(0, y, kVramW - 1, y + h - 1);
        captured_frame_done(kPathWide, base_x, y, ww, h);
        return 1;
    }
    present_target_quad(tex, ww, kVramH, 0, y, ww, h, linear != 0, fit, true, true);
    pres_record(kPathWide, base_x, y, ww, h, fit);
    // The bezel flag is false because this direct present drew none, so the held frame looks the
    // same when shown again.
    hold_capture_native_fbo(fbo, 0, y, ww, h, 0, linear, false);
    gl_swap_with_osd();
    present_dirty_clear(0, y, kVramW - 1, y + h - 1);
    captured_frame_done(kPathWide, base_x, y, ww, h);
    coh_log(kCohPresent, 0, y, ww - 1, y + h - 1);
    return 1;
}

void gl_renderer_present(const u32* pixels, int width, int height, int linear, int force_4_3, int crop_width) {
    if (!s_ctx) return;
    // These frames do not go through the history, so it is emptied; blending later starts afresh
    // and does not mix in a picture from before.
    interp_reset();
    int W, H;
    window_size(&W, &H);
    bind_window(W, H);
    clear_black();
    Rect v = fit_picture(W, H, force_4_3);
    if (height >= 1 && height <= kUnstretchedLines) {
        // Short frames are taken as part of a 240-line screen and centred: 160 lines in a 1080-row
        // picture give 720 rows, moved in by 180. From 192 lines on the picture takes the full
        // height.
        const int ph = std::max(height * v.h / 240, 1);
        v.y += (v.h - ph) / 2;
        v.h = ph;
    }
    const bool cropped = crop_width > 0 && crop_width < width;
    // Cropping narrows the picture in proportion and keeps its left edge: 300 of 320 columns in a
    // 1440-pixel picture give 1350.
    if (cropped) v.w = std::max(crop_width * v.w / width, 1);
    const bool empty = !pixels || width <= 0 || height <= 0;

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_present_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (!empty) {
        if (width != s_present_w || height != s_present_h) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
            s_present_w = width;
            s_present_h = height;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        }
    }
    // With linear on, a setting of 0 gives -1 (nearest), 1 gives 0 (plain linear), and 2 or more
    // gives linear with sharp variant 1 and up. With linear off it is nearest.
    const int r = linear ? s_fmv_filter_cfg - 1 : -1;
    set_filter(s_present_tex, r >= 0);
    const int sharp = (r > 0 && !empty) ? r : 0;
    float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    if (!empty) {
        x0 = 0.5f / (float)width;
        y0 = 0.5f / (float)height;
        // A crop ends half a pixel inside its last column: 300 of 320 gives 299.5/320, so
        // filtering does not reach column 300.
        x1 = cropped ? (float)crop_width / (float)width - 0.5f / (float)width : 1.0f - 0.5f / (float)width;
        y1 = 1.0f - 0.5f / (float)height;
    }
    const bool scan = s_scanline_on && height > 0 && v.h > 0;
    glViewport(v.x, v.y, v.w, v.h);
    const PresentProgram& p =
        present_uniforms(x0, y0, x1, y1, sharp, scan, (float)height, height > 0 ? (float)v.h / (float)height : 0.0f);
    if (sharp) {
        if (p.u_tex_size >= 0) glUniform2f(p.u_tex_size, (float)width, (float)height);
        if (p.u_sharp_scale >= 0) glUniform2f(p.u_sharp_scale, (float)v.w / (float)width, (float)v.h / (float)height);
    }
    draw_fullscreen_triangle();
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    pres_record(kPathCpu, 0, 0, width, height, v);
    // Taken before the on-screen images are drawn; otherwise they would be part of the held
    // picture and show up again under newer ones.
    hold_capture_drawable();
    gl_swap_with_osd();
    forced_present_done();
    s_last_present_path = kPathCpu;
}

void gl_renderer_present_blank(void) {
    if (!s_ctx) return;
    interp_reset();
    int W, H;
    window_size(&W, &H);
    bind_window(W, H);
    clear_black();
    pres_record(kPathBlank, 0, 0, 0, 0, Rect{0, 0, W, H});
    // Holds the black window too, so a re-presentation after a blank does not bring back the older
    // picture.
    hold_capture_drawable();
    gl_swap_with_osd();
    forced_present_done();
    s_last_present_path = kPathBlank;
}

int gl_renderer_present_hold_last(void) {
    int W, H;
    window_size(&W, &H);
    // 0 tells the caller that nothing was shown. A re-presentation changes neither the last path
    // nor the forced count.
    if (!s_ctx || !s_win || s_hold_kind == kHoldNone || W <= 0 || H <= 0) return 0;
    bind_window(W, H);
    clear_black();
    if (s_hold_kind == kHoldWindow) {
        const Rect d = fit_own(W, H, s_hold_tw, s_hold_th);
        present_target_quad(s_hold_tex, s_hold_tw, s_hold_th, 0, 0, s_hold_tw, s_hold_th, false, d, false, false);
    } else {
        // As the present drew it: over the bezel, in VRAM pixels (the
        // scanlines follow the display's rows).
        const Rect d = fit_picture(W, H, s_hold_force_4_3);
        if (s_hold_bezel) present_bezel(W, H, d);
        present_target_quad(s_hold_tex, s_hold_src_w, s_hold_src_h, 0, 0, s_hold_src_w, s_hold_src_h,
                            s_hold_linear != 0, d, true, true);
        // Turns the display hold into a window hold, so further repeats are a plain copy with
        // bezel and scanlines included. It has to follow the draw, since it may resize the very
        // texture that was drawn from.
        hold_capture_drawable();
    }
    gl_swap_with_osd();
    return 1;
}

// Marks all of VRAM as changed and forces the next presents through. The held frame and the blend
// history go as well, so that no earlier picture can come back.
void gl_renderer_invalidate_present(void) {
    std::memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
    s_last_present_path = -1;
    s_force_present_remaining = kForcedPresents;
    hold_drop();
    interp_reset();
}

// The old bezel goes first, even if the new one is then refused. Passing no image is a plain
// removal and returns 1; 0 means there is no usable context to upload to. GL copies the pixels
// during the call, so the caller keeps its buffer.
int gl_renderer_set_bezel(const u8* rgba, int width, int height) {
    if (s_bezel_tex && s_ctx) glDeleteTextures(1, &s_bezel_tex);
    s_bezel_tex = 0;
    s_bezel_w = s_bezel_h = 0;
    if (!rgba || width <= 0 || height <= 0) return 1;
    if (!s_ctx || !s_raster_ok) return 0;
    glGenTextures(1, &s_bezel_tex);
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    s_bezel_w = width;
    s_bezel_h = height;
    return 1;
}

int gl_renderer_has_bezel(void) { return s_bezel_tex ? 1 : 0; }

u64 gl_renderer_pres_total(void) { return s_pres_seq; }

int gl_renderer_pres_get(u64 n, GlPresentRecord* out) {
    // With capacity C and C + 3 records written, n = 0 to 2 have been overwritten and n = 3 is the
    // oldest still readable. A null out only asks whether the record exists.
    if (!s_pres_ring || n >= s_pres_seq || s_pres_seq - n > GL_PRESENT_RING_CAPACITY) return 0;
    if (out) *out = s_pres_ring[n % GL_PRESENT_RING_CAPACITY];
    return 1;
}

void gl_renderer_present_probe_reset(void) { s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0; }

// Reading starts a new count for the three counters, while the forced count is only reported and
// keeps running.
void gl_renderer_present_probe_take(u64* skipped, u64* swaps, u64* dirty_marks, int* forced_remaining) {
    if (skipped) *skipped = s_probe_skip;
    if (swaps) *swaps = s_probe_swap;
    if (dirty_marks) *dirty_marks = s_probe_dirty_marks;
    if (forced_remaining) *forced_remaining = s_force_present_remaining;
    s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0;
}

}  // extern "C"
