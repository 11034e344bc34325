// VRAM coherence between the CPU array and the two GPU copies (the hi-res
// colour target and the 1x raw texture): the upload queue, packing GPU
// drawing down into the raw texture, refreshing the CPU array, re-staging
// after a state load, the 24-bit (movie) display policy, the present-dirty
// tile map and the coherence event ring.
//
// Invariants: outside the pack box the raw texture holds the current VRAM
// words; inside it the hi-res target is newer. With the GPU-dirty flag clear
// the CPU array is current everywhere except in queued rectangles, which are
// newer than both GPU copies.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/core/netplay_hooks.h"
#include "present/gl_internal_cpp.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_present.h"
#include "runtime/core/env_switch.h"
#include "runtime/gpu/gpu.h"

namespace psxgl {

// Moves VRAM words between the CPU array and the GPU as late as possible. CPU writes become queued
// rectangles, which flush_cpu_upload sends to both GPU copies; drawing reports its box through
// mark_prim_dirty, and pack_flush and ensure_cpu later carry the result back. A read-back keeps
// one order: draw batches, upload the queue, pack, read. While a 24-bit movie shows, its frames
// stay on the CPU side and just their band is remembered, to be blanked on the GPU when the movie
// ends. Uploads and drawing also mark the tiles that a present must refresh.
int s_gpu_dirty = 0;
// Bounding box, corners inclusive, of hi-res drawing not yet packed into the raw texture; its
// coordinates mean nothing while valid is 0.
Box s_pack_dirty{};
int s_up_nrects = 0;
// One word per row of 16-pixel tiles and one bit per column, bit 0 leftmost: 32 rows by 64 bits
// cover 512 lines of 1024 pixels.
u64 s_present_dirty[32];
// Whether the display was in 24-bit mode when last looked at; comparing it with the current mode
// reveals a movie's start and end.
int s_depth24_skip_up = 0;
// Union of the scanout areas shown while movie frames were held back from the GPU.
Box s_d24_skip_fb{};
// Filled while diagnostics are on: upload calls, rectangles, pixels, then ticks spent converting,
// filling textures and drawing into the hi-res target.
u64 s_rt_up_diag[6] = {};

namespace {

constexpr int kMaxUpRects = 16;
constexpr int kTile = 16;
constexpr int kDiffSampleEvery = 977;
constexpr int kDiffSamples = 8;

// Corners are inclusive, so the width is x1 - x0 + 1.
struct Rect {
    int x0, y0, x1, y1;
};
// The first s_up_nrects entries are in use.
Rect s_up_rects[kMaxUpRects];

GlCoherenceEvent* s_coh_ring = nullptr;  // allocated on the first event
// Events logged so far; modulo the capacity it gives the next ring position.
u64 s_coh_seq = 0;

int s_perf_diag = -1;  // PSX_RUNTIME_PERF_DIAG, read once

bool perf_diag() {
    if (s_perf_diag < 0) s_perf_diag = psx_env_on(ENV_PSX_RUNTIME_PERF_DIAG) ? 1 : 0;
    return s_perf_diag != 0;
}

u64 ticks() { return SDL_GetPerformanceCounter(); }

bool contains(const Rect& a, const Rect& b) { return b.x0 >= a.x0 && b.y0 >= a.y0 && b.x1 <= a.x1 && b.y1 <= a.y1; }

// Same rows and overlapping or touching columns (or the same with the axes
// swapped): the two merge into one rectangle without covering anything new.
bool merge_into(Rect& q, const Rect& r) {
    // The +1 lets neighbours join, since corners are inclusive: columns 0..15 and 16..31 on the
    // same rows become 0..31.
    if (q.y0 == r.y0 && q.y1 == r.y1 && r.x0 <= q.x1 + 1 && q.x0 <= r.x1 + 1) {
        q.x0 = std::min(q.x0, r.x0);
        q.x1 = std::max(q.x1, r.x1);
        return true;
    }
    if (q.x0 == r.x0 && q.x1 == r.x1 && r.y0 <= q.y1 + 1 && q.y0 <= r.y1 + 1) {
        q.y0 = std::min(q.y0, r.y0);
        q.y1 = std::max(q.y1, r.y1);
        return true;
    }
    return false;
}

// Converts a rectangle of CPU words into RGBA bytes in the conversion
// buffer (rows packed): the 5-bit components shifted up, alpha from bit 15.
void convert_rect(const Rect& r) {
    const int w = r.x1 - r.x0 + 1;
    // The caller's rectangle must fit s_conv. Word 0x801F, full red with bit 15 set, becomes
    // 0xFF0000F8.
    u32* out = s_conv;
    for (int y = r.y0; y <= r.y1; y++) {
        const u16* row = s_vram + (size_t)y * kVramW + r.x0;
        for (int i = 0; i < w; i++) {
            const u32 c = row[i];
            *out++ = ((c & 31) << 3) | (((c >> 5) & 31) << 11) | (((c >> 10) & 31) << 19) |
                     ((c & 0x8000) ? 0xFF000000u : 0u);
        }
    }
}

void blit_quad(float x0, float y0, float x1, float y1) {
    // Two triangles in native VRAM units; the caller has already bound the program, vertex array
    // and scissor.
    const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

// Works in two stages: the words go into two 1x textures, the RGBA staging one and the raw one,
// and then the staging texture is drawn into the scaled target.
void upload_rects(const Rect* rects, int n) {
    const bool timed = perf_diag();
    if (timed) {
        s_rt_up_diag[0]++;
        s_rt_up_diag[1] += (u64)n;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    for (int i = 0; i < n; i++) {
        const Rect& r = rects[i];
        const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        coh_log(kCohFlush, r.x0, r.y0, r.x1, r.y1);
        present_dirty_mark(r.x0, r.y0, r.x1, r.y1);
        const u64 t0 = timed ? ticks() : 0;
        convert_rect(r);
        const u64 t1 = timed ? ticks() : 0;
        // The conversion buffer has its rows packed, unlike the VRAM array used below, so the row
        // length changes twice per rectangle.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindTexture(GL_TEXTURE_2D, s_up_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv);
        // The source is a window into the full array, so each row starts kVramW words after the
        // previous one.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, kVramW);
        glBindTexture(GL_TEXTURE_2D, s_raw_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                        s_vram + (size_t)r.y0 * kVramW + r.x0);
        if (timed) {
            s_rt_up_diag[2] += (u64)w * (u64)h;
            s_rt_up_diag[3] += t1 - t0;
            s_rt_up_diag[4] += ticks() - t1;
        }
    }
    // Back to GL's default unpack settings, which would otherwise leak into later texture uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);

    // Uploads overwrite whatever the GPU held there: alpha and stencil equal
    // bit 15 of the CPU word whatever the mask settings (the CPU array has
    // already applied them).
    const u64 t2 = timed ? ticks() : 0;
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, kVramW * s_scale, kVramH * s_scale);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glUseProgram(s_blit_prog.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    glUniform1i(s_blit_prog.u_maskset, 0);
    glUniform1i(s_blit_prog.u_src_div, s_scale);
    glUniform2i(s_blit_prog.u_src_off, 0, 0);
    glBindVertexArray(s_blit_vao);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    for (int i = 0; i < n; i++) {
        const Rect& r = rects[i];
        scissor_native(r.x0, r.y0, r.x1, r.y1);
        // One draw can write just one stencil reference value, so each rectangle is drawn twice:
        // pass 1 leaves 0 and pass 2 leaves 1, which together reproduce bit 15.
        glUniform1i(s_blit_prog.u_stp_pass, 1);
        glStencilFunc(GL_ALWAYS, 0, 1);
        // The +1 turns the inclusive corner into the quad's outer edge; without it the last column
        // and row would be missed.
        blit_quad((float)r.x0, (float)r.y0, (float)(r.x1 + 1), (float)(r.y1 + 1));
        glUniform1i(s_blit_prog.u_stp_pass, 2);
        glStencilFunc(GL_ALWAYS, 1, 1);
        blit_quad((float)r.x0, (float)r.y0, (float)(r.x1 + 1), (float)(r.y1 + 1));
    }
    // Undoes the scissor, stencil and program changes made for the blit.
    restore_state();
    if (timed) s_rt_up_diag[5] += ticks() - t2;
}

void read_raw(int x, int y, int w, int h, u16* out, int row_length) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    // Two-byte alignment keeps odd widths packed: three words take 6 bytes, which the default of 4
    // would pad to 8.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void invalidate_box(Box& b) { b = Box{}; }

void box_join(Box& b, int x0, int y0, int x1, int y1) {
    if (!b.valid) {
        // The first rectangle replaces the invalid box; joining with its zero corners would
        // stretch the result to the origin.
        b = Box{x0, y0, x1, y1, 1};
        return;
    }
    // The union also takes in the gap between two distant rectangles.
    b.x0 = std::min(b.x0, x0);
    b.y0 = std::min(b.y0, y0);
    b.x1 = std::max(b.x1, x1);
    b.y1 = std::max(b.y1, y1);
}

// Clears a rectangle of both GPU copies to 0 (colour, stencil and raw word).
void clear_gpu_rect(int x0, int y0, int x1, int y1) {
    glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, kVramW * s_scale, kVramH * s_scale);
    scissor_native(x0, y0, x1, y1);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    // A stencil clear obeys the write mask, so the mask is opened first.
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glViewport(0, 0, kVramW, kVramH);
    glScissor(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    const GLuint zero[4] = {0, 0, 0, 0};
    // The raw texture holds unsigned integers, for which glClear is undefined; this call clears
    // integer targets.
    glClearBufferuiv(GL_COLOR, 0, zero);
    restore_state();
}

void invalidate_presentation() {
    std::memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
    gl_renderer_invalidate_present();
}

}  // namespace

void coherence_reset() {
    invalidate_box(s_pack_dirty);
    // Dropping the old queue first leaves one rectangle for all of VRAM, so the next flush makes
    // the CPU array the source of both GPU copies.
    s_up_nrects = 0;
    up_add(0, 0, kVramW - 1, kVramH - 1);
    s_gpu_dirty = 0;
    s_stencil_stale = 0;
    std::memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
    s_last_present_path = -1;
}

void coh_log(u8 kind, int x0, int y0, int x1, int y1) {
    if (!s_coh_ring) {
        s_coh_ring = static_cast<GlCoherenceEvent*>(std::calloc(GL_COHERENCE_RING_CAPACITY, sizeof(GlCoherenceEvent)));
        // Without memory the event is dropped and not counted, and the next event tries the
        // allocation again.
        if (!s_coh_ring) return;
    }
    // Once the ring is full, the oldest event is overwritten.
    GlCoherenceEvent& e = s_coh_ring[s_coh_seq % GL_COHERENCE_RING_CAPACITY];
    e.frame = (u32)s_frame_count;
    e.kind = kind;
    e.x0 = (i16)x0;
    e.y0 = (i16)y0;
    e.x1 = (i16)x1;
    e.y1 = (i16)y1;
    s_coh_seq++;
}

void up_add(int x0, int y0, int x1, int y1) {
    if (x1 < x0 || y1 < y0) return;
    // Just the far corner is clamped, so callers pass a near corner that is already inside VRAM.
    Rect r{x0, y0, std::min(x1, kVramW - 1), std::min(y1, kVramH - 1)};
    for (int i = 0; i < s_up_nrects; i++) {
        Rect& q = s_up_rects[i];
        // The first match ends the search. Overlap left between entries costs a second upload but
        // does no harm, since each upload reads the current words from s_vram.
        if (contains(q, r)) return;
        if (contains(r, q)) {
            q = r;
            return;
        }
        if (merge_into(q, r)) return;
    }
    if (s_up_nrects == kMaxUpRects) {
        if (s_raster_ok) {
            // Empties the queue, so the new rectangle becomes its first entry below.
            flush_cpu_upload();
        } else {
            // No pipeline to upload into: keep one bounding rectangle.
            Rect& b = s_up_rects[0];
            for (int i = 1; i < s_up_nrects; i++) {
                b.x0 = std::min(b.x0, s_up_rects[i].x0);
                b.y0 = std::min(b.y0, s_up_rects[i].y0);
                b.x1 = std::max(b.x1, s_up_rects[i].x1);
                b.y1 = std::max(b.y1, s_up_rects[i].y1);
            }
            b = Rect{std::min(b.x0, r.x0), std::min(b.y0, r.y0), std::max(b.x1, r.x1), std::max(b.y1, r.y1)};
            s_up_nrects = 1;
            return;
        }
    }
    s_up_rects[s_up_nrects++] = r;
}

void up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    x &= kVramW - 1;
    y &= kVramH - 1;
    w = std::min(w, kVramW);
    h = std::min(h, kVramH);
    const int w0 = std::min(w, kVramW - x), h0 = std::min(h, kVramH - y);
    const bool wrap_x = x + w > kVramW, wrap_y = y + h > kVramH;
    // A transfer past an edge continues at the opposite one, giving up to four rectangles: with a
    // width of 1024, x = 1020 and w = 8 queue columns 1020..1023 and 0..3.
    up_add(x, y, x + w0 - 1, y + h0 - 1);
    if (wrap_x) up_add(0, y, x + w - kVramW - 1, y + h0 - 1);
    if (wrap_y) up_add(x, 0, x + w0 - 1, y + h - kVramH - 1);
    if (wrap_x && wrap_y) up_add(0, 0, x + w - kVramW - 1, y + h - kVramH - 1);
}

void flush_cpu_upload() {
    if (s_up_nrects == 0 || !s_raster_ok) return;
    // Waiting primitives are drawn first, so that the uploaded words land on top of them.
    draw_batches();
    // The queue is copied and emptied before the upload, so it is free to take new entries from
    // here on.
    Rect taken[kMaxUpRects];
    const int n = s_up_nrects;
    std::memcpy(taken, s_up_rects, sizeof(Rect) * (size_t)n);
    s_up_nrects = 0;
    upload_rects(taken, n);
}

void pack_join(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    if (x1 < x0 || y1 < y0) return;
    box_join(s_pack_dirty, x0, y0, x1, y1);
}

// Packs what has already reached the hi-res target, so callers that need the latest drawing call
// draw_batches first.
void pack_flush() {
    if (!s_raster_ok || !s_pack_dirty.valid) return;
    const Box b = s_pack_dirty;
    coh_log(kCohPack, b.x0, b.y0, b.x1, b.y1);
    invalidate_box(s_pack_dirty);
    glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glViewport(0, 0, kVramW, kVramH);
    glEnable(GL_SCISSOR_TEST);
    glScissor(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glUseProgram(s_pack_prog.id);
    glUniform1i(s_pack_prog.u_scale, s_scale);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    glBindVertexArray(s_empty_vao);
    // One triangle without vertex attributes covers the viewport, and the scissor limits the
    // writes to the pack box.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    restore_state();
}

void ensure_cpu() {
    if (!s_raster_ok || !s_gpu_dirty) return;
    // In dual mode the twin has drawn everything into the CPU array itself, so clearing the flag
    // is enough. An active netplay session takes the same exit, without a read-back.
    if (s_cpu_auth_dual || psx_netplay_active_if_armed()) {
        s_gpu_dirty = 0;
        return;
    }
    draw_batches();
    // Must come before the read: queued words are newer than the GPU's, and the full read-back
    // would overwrite them in s_vram with old ones.
    flush_cpu_upload();
    pack_flush();
    read_raw(0, 0, kVramW, kVramH, s_vram, 0);
    s_gpu_dirty = 0;
    coh_log(kCohEnsure, 0, 0, kVramW - 1, kVramH - 1);
}

void present_dirty_mark(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    if (x1 < x0 || y1 < y0) return;
    const int c0 = x0 / kTile, c1 = x1 / kTile;
    // Columns 20..50 touch tiles 1 to 3, giving ((1 << 3) - 1) << 1 = 14. Full width is handled
    // apart because shifting a 64-bit value by 64 is undefined.
    const u64 bits = (c1 - c0 == 63) ? ~0ull : (((1ull << (c1 - c0 + 1)) - 1) << c0);
    for (int r = y0 / kTile; r <= y1 / kTile; r++) s_present_dirty[r] |= bits;
    s_probe_dirty_marks++;
}

void present_dirty_clear(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    if (x1 < x0 || y1 < y0) return;
    const int c0 = x0 / kTile, c1 = x1 / kTile;
    // The same tile mask as in present_dirty_mark, so a partly covered tile is cleared whole.
    const u64 bits = (c1 - c0 == 63) ? ~0ull : (((1ull << (c1 - c0 + 1)) - 1) << c0);
    for (int r = y0 / kTile; r <= y1 / kTile; r++) s_present_dirty[r] &= ~bits;
}

void mark_prim_dirty(const int* xs, const int* ys, int n, bool subpixel) {
    s_scene_prims++;
    // Needs at least one vertex, since the box starts from the first.
    int x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < n; i++) {
        x0 = std::min(x0, xs[i]);
        x1 = std::max(x1, xs[i]);
        y0 = std::min(y0, ys[i]);
        y1 = std::max(y1, ys[i]);
    }
    // Fractional positions can reach into the next pixel, so the box grows by one at its far
    // edges.
    if (subpixel) {
        x1++;
        y1++;
    }
    x0 = std::max(x0, s_area_x1);
    y0 = std::max(y0, s_area_y1);
    x1 = std::min(x1, s_area_x2);
    y1 = std::min(y1, s_area_y2);
    // Logged after clipping to the draw area, so a primitive wholly outside it shows up as an
    // inverted box.
    coh_log(kCohDraw, x0, y0, x1, y1);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    if (x1 >= x0 && y1 >= y0) {
        box_join(s_pack_dirty, x0, y0, x1, y1);
        present_dirty_mark(x0, y0, x1, y1);
    }
    // In dual mode the twin has drawn the primitive too, and the CPU array is still current.
    if (!s_cpu_auth_dual) s_gpu_dirty = 1;
}

// Acts when the display enters or leaves 24-bit mode and returns the state it found on entry;
// s_depth24_skip_up then holds the new one. Runs before a CPU write, because ensure_cpu may
// replace the whole array.
int depth24_upload_policy() {
    const int now = gpu_display_is_depth24() ? 1 : 0;
    const int before = s_depth24_skip_up;
    int result = before;
    if (!before && now) {
        // The movie starts: the CPU array becomes current. Rectangles still
        // queued hold CPU words the GPU has not seen; they go up now rather
        // than being dropped, or their areas would stay stale on the GPU
        // after the movie.
        ensure_cpu();
        flush_cpu_upload();
        invalidate_box(s_d24_skip_fb);
        result = 0;
    } else if (before && !now) {
        // The movie ended: the band held 24-bit data never uploaded; blank
        // it on the GPU, then bring every queued rectangle up.
        if (s_raster_ok && s_d24_skip_fb.valid) {
            const Box b = s_d24_skip_fb;
            // Batches are drawn before the clear, which would otherwise be painted over, and
            // queued uploads follow it so that they survive.
            draw_batches();
            clear_gpu_rect(b.x0, b.y0, b.x1, b.y1);
            box_join(s_pack_dirty, b.x0, b.y0, b.x1, b.y1);
            present_dirty_mark(b.x0, b.y0, b.x1, b.y1);
            invalidate_box(s_d24_skip_fb);
        }
        flush_cpu_upload();
        gpu_depth24_upload_span_reset();
        // The whole picture changes with the display mode, so tiles outside the band must be
        // presented again too.
        invalidate_presentation();
    }
    s_depth24_skip_up = now;
    return result;
}

void depth24_mark_scanout_band() {
    if (!gpu_display_is_depth24()) return;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int x0 = info.x & (kVramW - 1), y0 = info.y & (kVramH - 1);
    // A 24-bit pixel takes three bytes and a VRAM word two, so 320 pixels span (960 + 1) / 2 = 480
    // words. The band is at least 8 words wide and is cut off at the VRAM edge instead of
    // wrapping.
    const int x1 = std::min(x0 + std::max((3 * info.width + 1) / 2, 8) - 1, kVramW - 1);
    const int y1 = std::min(y0 + std::max(info.height, 1) - 1, kVramH - 1);
    box_join(s_d24_skip_fb, x0, y0, x1, y1);
}

// Whether a transfer into a 24-bit display is one of the movie's frames,
// which stay on the CPU side.
static bool is_movie_frame(int tx, int ty, int tw, int th) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int dx = info.x & (kVramW - 1), dy = info.y & (kVramH - 1);
    const int dh = std::max(info.height, 1);
    const int bw = std::max((3 * info.width + 1) / 2, 8);
    tx &= kVramW - 1;
    ty &= kVramH - 1;
    // A block of at most 256 by 256 words counts as an ordinary upload, even inside the displayed
    // area.
    if (tw <= 256 && th <= 256) return false;
    if (!(tx < dx + bw && tx + tw > dx && ty < dy + dh && ty + th > dy)) return false;
    // Either nearly the display's height and three quarters of its width, or half its area. At
    // 320x240 the band is 480 words wide, so that means 232 to 256 lines and at least 360 words,
    // or 57600 words in total.
    return (dh - 8 <= th && th <= dh + 16 && tw >= (3 * bw) / 4) || (long)tw * th >= (long)bw * dh / 2;
}

void coherence_transfer_in(int x, int y, int w, int h) {
    coh_log(kCohUpload, x, y, x + w - 1, y + h - 1);
    // Relies on depth24_upload_policy having run for this transfer, as glb_vram_transfer_in does,
    // so that the flag matches the display.
    if (s_depth24_skip_up && gpu_display_is_depth24() && w > 0 && h > 0 && is_movie_frame(x, y, w, h)) {
        if (w >= kVramW && h >= kVramH) {
            // A whole-VRAM frame goes up all the same and restarts the band.
            invalidate_box(s_d24_skip_fb);
            up_add_transfer(x, y, w, h);
        }
        // The frame itself is not queued; its band is noted so that the GPU copy can be blanked
        // when the movie ends.
        depth24_mark_scanout_band();
        return;
    }
    up_add_transfer(x, y, w, h);
}

}  // namespace psxgl

using namespace psxgl;

extern "C" {

const char* gl_coherence_kind_name(int kind) {
    static const char* const kNames[] = {"?",    "flush",  "fill",    "copy_src", "copy", "draw",
                                         "pack", "ensure", "present", "upload",   "peek", "diff"};
    // The names are indexed by event kind, so a new kind needs its name at the same position and a
    // higher limit here.
    return (kind >= 1 && kind <= 11) ? kNames[kind] : "?";
}

void gl_renderer_flush_cpu_uploads(void) {
    if (!s_raster_ok) return;
    // Unlike flush_cpu_upload, this draws the batches even when no upload is queued.
    draw_batches();
    flush_cpu_upload();
}

void gl_renderer_sync_cpu(void) { ensure_cpu(); }

void gl_renderer_restage_vram_after_savestate(void) {
    if (!s_raster_ok || !s_vram) return;
    // The queue and movie state describe the VRAM from before the load. They are dropped, and the
    // whole loaded array goes up as one rectangle.
    s_up_nrects = 0;
    s_d24_skip_fb = Box{};
    s_depth24_skip_up = 0;
    up_add(0, 0, kVramW - 1, kVramH - 1);
    flush_cpu_upload();
    if (gpu_display_is_depth24()) {
        // Set directly, so that the next policy call sees no movie start and does not run
        // ensure_cpu over the loaded words.
        s_depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    if (s_cpu_auth_dual) s_gpu_dirty = 0;
}

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || !s_raster_ok) return 0;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w - 1, kVramW - 1), y1 = std::min(y + h - 1, kVramH - 1);
    if (x1 < x0 || y1 < y0) return 0;
    // The 16 here must stay equal to kTile, which the marking side uses. The answer is per tile,
    // so a change beside the rectangle but in the same tile also counts.
    const int c0 = x0 / 16, c1 = x1 / 16;
    const u64 bits = (c1 - c0 == 63) ? ~0ull : (((1ull << (c1 - c0 + 1)) - 1) << c0);
    for (int r = y0 / 16; r <= y1 / 16; r++)
        if (s_present_dirty[r] & bits) return 1;
    return 0;
}

u64 gl_renderer_coh_total(void) { return s_coh_seq; }

int gl_renderer_coh_get(u64 n, GlCoherenceEvent* out) {
    // An event can be read while it is among the last GL_COHERENCE_RING_CAPACITY logged; older
    // ones have been overwritten. A null out just tests for that.
    if (!s_coh_ring || n >= s_coh_seq || s_coh_seq - n > GL_COHERENCE_RING_CAPACITY) return 0;
    if (out) *out = s_coh_ring[n % GL_COHERENCE_RING_CAPACITY];
    return 1;
}

void gl_renderer_diag(int* gpu_dirty, int pending[5], int pack[5]) {
    if (gpu_dirty) *gpu_dirty = s_gpu_dirty;
    if (pending) {
        // An empty queue reports five zeros; otherwise the rectangle count comes first, then the
        // inclusive box around all entries.
        std::memset(pending, 0, sizeof(int) * 5);
        if (s_up_nrects > 0) {
            Rect u = s_up_rects[0];
            for (int i = 1; i < s_up_nrects; i++) {
                u.x0 = std::min(u.x0, s_up_rects[i].x0);
                u.y0 = std::min(u.y0, s_up_rects[i].y0);
                u.x1 = std::max(u.x1, s_up_rects[i].x1);
                u.y1 = std::max(u.y1, s_up_rects[i].y1);
            }
            pending[0] = s_up_nrects;
            pending[1] = u.x0;
            pending[2] = u.y0;
            pending[3] = u.x1;
            pending[4] = u.y1;
        }
    }
    if (pack) {
        // The four coordinates that follow mean something just when this is nonzero.
        pack[0] = s_pack_dirty.valid;
        pack[1] = s_pack_dirty.x0;
        pack[2] = s_pack_dirty.y0;
        pack[3] = s_pack_dirty.x1;
        pack[4] = s_pack_dirty.y1;
    }
}

int gl_renderer_fbo_peek(int x, int y, int w, int h, u16* out) {
    // A rectangle that leaves VRAM is refused, not clipped, because out must receive exactly w * h
    // words.
    if (!s_raster_ok || !s_ctx || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > kVramW || y + h > kVramH ||
        !out)
        return 0;
    // Primitives still batched belong to what the GPU holds.
    draw_batches();
    flush_cpu_upload();
    // Forces the area through the packing step even if it was not marked, so the words come from
    // the hi-res target itself.
    pack_join(x, y, x + w - 1, y + h - 1);
    pack_flush();
    coh_log(kCohPeek, x, y, x + w - 1, y + h - 1);
    read_raw(x, y, w, h, out, 0);
    return 1;
}

int gl_renderer_vram_diff(u32* count, int box[4], int samples_xy[16], u16 samples_val[16]) {
    if (!s_raster_ok || !s_ctx) return 0;
    // Reads into a separate buffer instead of calling ensure_cpu, which could overwrite s_vram and
    // hide the differences sought here.
    u16* gpu = static_cast<u16*>(std::malloc((size_t)kVramW * kVramH * sizeof(u16)));
    if (!gpu) return 0;
    draw_batches();
    // Words still queued would otherwise be counted as differences.
    flush_cpu_upload();
    pack_join(0, 0, kVramW - 1, kVramH - 1);
    pack_flush();
    coh_log(kCohDiff, 0, 0, kVramW - 1, kVramH - 1);
    read_raw(0, 0, kVramW, kVramH, gpu, 0);
    u32 n = 0;
    // Starts inverted, so the first difference sets all four edges; with none, the box is returned
    // as kVramW, kVramH, -1, -1.
    int bx0 = kVramW, by0 = kVramH, bx1 = -1, by1 = -1, samples = 0;
    for (int y = 0; y < kVramH; y++) {
        for (int x = 0; x < kVramW; x++) {
            const size_t i = (size_t)y * kVramW + x;
            if (gpu[i] == s_vram[i]) continue;
            n++;
            bx0 = std::min(bx0, x);
            by0 = std::min(by0, y);
            bx1 = std::max(bx1, x);
            by1 = std::max(by1, y);
            // Takes the 1st, 978th, 1955th difference and so on, up to eight, to spread the
            // samples out. Each value pair holds the GPU word, then the CPU word.
            if (n % kDiffSampleEvery == 1 && samples < kDiffSamples) {
                if (samples_xy) {
                    samples_xy[samples * 2] = x;
                    samples_xy[samples * 2 + 1] = y;
                }
                if (samples_val) {
                    samples_val[samples * 2] = gpu[i];
                    samples_val[samples * 2 + 1] = s_vram[i];
                }
                samples++;
            }
        }
    }
    std::free(gpu);
    if (count) *count = n;
    if (box) {
        box[0] = bx0;
        box[1] = by0;
        box[2] = bx1;
        box[3] = by1;
    }
    // One more than the number of samples, so that 0 can mean failure and 1 means the copies
    // agree.
    return samples + 1;
}

}  // extern "C"
