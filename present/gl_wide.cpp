// Native-wide surfaces of the OpenGL renderer: up to four surfaces, one per
// framebuffer base x, each holding the canonical framebuffer in its middle
// with a margin on each side; every draw into the hi-res target is repeated
// into the current surface (translated so that VRAM column base lands at
// surface column margin), backdrops optionally stretched over the margins;
// the canonical middle reaches a surface by one copy per present instead
// (the fast path).
//
// Surface column s shows VRAM column s - margin + base; rows are VRAM rows.
// Colour, alpha and stencil follow the hi-res target's conventions.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "present/gl_internal_cpp.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_present.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_debug_gate.h"

extern "C" {

// The diagnostics' view of the backdrop counters, taken at every present.
int g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_clearx = -999999, g_bdg_cur = 0;
int g_bdg_base = 0, g_bdg_w = 0, g_bdg_off = 0;

}  // extern "C"

namespace psxgl {

int g_wide_w = 0, g_wide_off = 0;
int s_wide_suppress = 0;

namespace {

constexpr int kSlots = 4;
constexpr int kNoClearX = -999999;

GLuint s_wide_tex[kSlots] = {}, s_wide_rb[kSlots] = {}, s_wide_fbo[kSlots] = {};
int s_wide_base[kSlots] = {-1, -1, -1, -1};
GLuint g_wide_cur = 0;  // framebuffer of the current surface, 0 none
int g_wide_cur_base = 0;
int s_bdg_applied = 0, s_bdg_prims = 0;

bool ready() { return s_ctx && s_raster_ok; }
int surface_w() { return g_wide_w * s_scale; }
int surface_h() { return kVramH * s_scale; }
int inner_w() { return g_wide_w - 2 * g_wide_off; }

void free_slot(int i) {
    if (s_ctx) {
        if (s_wide_fbo[i]) glDeleteFramebuffers(1, &s_wide_fbo[i]);
        if (s_wide_tex[i]) glDeleteTextures(1, &s_wide_tex[i]);
        if (s_wide_rb[i]) glDeleteRenderbuffers(1, &s_wide_rb[i]);
    }
    s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
    s_wide_base[i] = -1;
}

void wide_free_all() {
    for (int i = 0; i < kSlots; i++) free_slot(i);
    g_wide_cur = 0;
}

// The surface for a base, created in the first free slot when none exists;
// 0 when the width is not positive, all four slots are in use or the
// framebuffer is incomplete.
GLuint wide_fbo_for(int base) {
    if (g_wide_w <= 0) return 0;
    for (int i = 0; i < kSlots; i++)
        if (s_wide_fbo[i] && s_wide_base[i] == base) return s_wide_fbo[i];
    int i = 0;
    while (i < kSlots && s_wide_fbo[i]) i++;
    if (i == kSlots) return 0;
    const int w = surface_w(), h = surface_h();
    glGenTextures(1, &s_wide_tex[i]);
    glBindTexture(GL_TEXTURE_2D, s_wide_tex[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenRenderbuffers(1, &s_wide_rb[i]);
    glBindRenderbuffer(GL_RENDERBUFFER, s_wide_rb[i]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &s_wide_fbo[i]);
    glBindFramebuffer(GL_FRAMEBUFFER, s_wide_fbo[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_wide_tex[i], 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_wide_rb[i]);
    const GLenum st = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (st != GL_FRAMEBUFFER_COMPLETE) {
        std::printf("quorvane: GL FBO incomplete (0x%X)\n", (unsigned)st);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        free_slot(i);
        return 0;
    }
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_wide_base[i] = base;
    return s_wide_fbo[i];
}

// Clears rows y .. y+h-1 (native) of columns c0 .. c1-1 (hi-res) of a surface
// to a VRAM colour word: bit 15 gives alpha and stencil.
void clear_surface_rows(GLuint fbo, int y, int h, int c0, int c1, u16 colour) {
    const int s = s_scale;
    const int r0 = std::max(y * s, 0), r1 = std::min((y + h) * s, surface_h());
    if (r1 <= r0 || c1 <= c0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, surface_w(), surface_h());
    glEnable(GL_SCISSOR_TEST);
    glScissor(c0, r0, c1 - c0, r1 - r0);
    // c * 8 as every other path stores a 5-bit channel, so a margin cleared
    // to a colour shows the same shade as the framebuffer beside it.
    const float r = (float)((colour & 31) * 8) / 255.0f, g = (float)(((colour >> 5) & 31) * 8) / 255.0f,
                b = (float)(((colour >> 10) & 31) * 8) / 255.0f;
    glClearColor(r, g, b, (colour & 0x8000) ? 1.0f : 0.0f);
    glClearStencil((colour & 0x8000) ? 1 : 0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    restore_state();
}

// Reads rows of a surface as 0xAARRGGBB words (alpha forced opaque), top row
// first, stride bytes apart.
void read_rows(GLuint fbo, int row0, int rows, u32* out, int stride) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, stride / 4);
    glReadPixels(0, row0, surface_w(), rows, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int j = 0; j < rows; j++) {
        u32* row = reinterpret_cast<u32*>(reinterpret_cast<u8*>(out) + (ptrdiff_t)j * stride);
        for (int i = 0; i < surface_w(); i++) row[i] |= 0xFF000000u;
    }
}

// Starts a second draw: the surface bound with the native-wide transform.
void wide_target_begin(const XformUniforms& u) {
    const int s = s_scale;
    if (s_ws_ablate != 3) glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, surface_w(), surface_h());
    glEnable(GL_SCISSOR_TEST);
    const int y0 = std::max(s_area_y1, 0), y1 = std::min(s_area_y2, kVramH - 1);
    glScissor(0, y0 * s, surface_w(), std::max(y1 - y0 + 1, 0) * s);
    glUniform1f(u.u_xoff, (float)(g_wide_off - g_wide_cur_base));
    glUniform1f(u.u_xhalf, (float)g_wide_w / 2.0f);
}

void wide_target_end(const XformUniforms& u) {
    glUniform1f(u.u_xscale, 1.0f);
    glUniform1f(u.u_xcenter, 0.0f);
    glUniform1f(u.u_xoff, 0.0f);
    glUniform1f(u.u_xhalf, 512.0f);
    if (s_ws_ablate != 3) bind_hires_for_drawing();
}

// The horizontal stretch of a backdrop class: 1 for none.
float stretch_for(int cls) {
    if (g_wide_w <= 0 || !g_ws_bd_stretch_on || cls == 0 || 2 * g_wide_off >= g_wide_w) return 1.0f;
    const float fill = (float)g_wide_w / (float)inner_w();
    const float f = g_ws_bd_stretch_pct < 1 ? fill : (float)g_ws_bd_stretch_pct / 100.0f;
    if (cls == 1) return f;
    return -(g_ws_tex_edge_pct >= 1 ? (float)g_ws_tex_edge_pct / 100.0f : f);
}

}  // namespace

// ---- Backend operations ----

void glb_wide_configure(int width, int margin) {
    if (!ready()) return;
    draw_tex_batch();
    if (width <= 0) {
        wide_free_all();
        g_wide_w = g_wide_off = 0;
        return;
    }
    if (width != g_wide_w) wide_free_all();
    g_wide_w = width;
    g_wide_off = margin;
}

void* glb_wide_set_target(int base) {
    if (!ready()) {
        g_wide_cur = 0;
        return nullptr;
    }
    draw_tex_batch();
    g_wide_cur = wide_fbo_for(base);
    g_wide_cur_base = base;
    return g_wide_cur ? reinterpret_cast<void*>((uintptr_t)g_wide_cur) : nullptr;
}

void glb_wide_disable_target() {
    if (ready()) draw_tex_batch();
    g_wide_cur = 0;
}

void glb_wide_clear(int base, int y, int h, u16 colour) {
    if (!ready() || s_ws_ablate == 1) return;
    draw_tex_batch();
    const GLuint fbo = wide_fbo_for(base);
    if (fbo) clear_surface_rows(fbo, y, h, 0, surface_w(), colour);
}

void glb_wide_clear_margins(int base, int y, int h, u16 colour, int sides) {
    if (!ready() || s_ws_ablate == 1 || g_wide_off <= 0) return;
    draw_tex_batch();
    const GLuint fbo = wide_fbo_for(base);
    if (!fbo || h <= 0 || 2 * g_wide_off >= g_wide_w) return;
    const int m = g_wide_off * s_scale;
    if (sides & 1) clear_surface_rows(fbo, y, h, 0, m, colour);
    if (sides & 2) clear_surface_rows(fbo, y, h, surface_w() - m, surface_w(), colour);
}

namespace {

// Everything drawn so far reaches the surface before it is read.
GLuint surface_for_readout(int base) {
    if (!ready() || g_wide_w <= 0) return 0;
    const GLuint fbo = wide_fbo_find(base, nullptr);
    if (!fbo) return 0;
    draw_batches();
    flush_cpu_upload();
    wide_fast_copy(fbo, base);
    glFinish();
    return fbo;
}

}  // namespace

int glb_render_wide_display(u32* out, int stride, int base, int y, int h) {
    if (!out) return 0;
    const GLuint fbo = surface_for_readout(base);
    if (!fbo) return 0;
    const int row0 = std::max(y * s_scale, 0);
    const int rows = std::min(h * s_scale, surface_h() - row0);
    if (rows <= 0) return 0;
    read_rows(fbo, row0, rows, out, stride);
    return surface_w() * rows;
}

int glb_wide_dump_full(u32* out, int capacity, int* w, int* h, int base) {
    if (!out) return 0;
    const GLuint fbo = surface_for_readout(base);
    if (!fbo) return 0;
    int rows = surface_h();
    if (capacity > 0 && (long long)capacity < (long long)surface_w() * rows) rows = capacity / surface_w();
    if (rows <= 0) return 0;
    read_rows(fbo, 0, rows, out, surface_w() * 4);
    if (w) *w = surface_w();
    if (h) *h = rows;
    return surface_w() * rows;
}

GLuint wide_fbo_find(int base, GLuint* tex) {
    for (int i = 0; i < kSlots; i++)
        if (s_wide_fbo[i] && s_wide_base[i] == base) {
            if (tex) *tex = s_wide_tex[i];
            return s_wide_fbo[i];
        }
    return 0;
}

void wide_fast_copy(GLuint fbo, int base) {
    if (!s_wide_fast || g_wide_w <= 0 || 2 * g_wide_off >= g_wide_w) return;
    const int s = s_scale;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(base * s, 0, (base + inner_w()) * s, surface_h(), g_wide_off * s, 0,
                      (g_wide_w - g_wide_off) * s, surface_h(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void wide_gate_snapshot() {
    g_bdg_applied = s_bdg_applied;
    g_bdg_prims = s_bdg_prims;
    g_bdg_clearx = kNoClearX;
    g_bdg_cur = g_wide_cur ? 1 : 0;
    g_bdg_base = g_wide_cur_base;
    g_bdg_w = g_wide_w;
    g_bdg_off = g_wide_off;
    s_bdg_applied = s_bdg_prims = 0;
    psx_ws_dbg_gate_frame_snapshot();
}

void wide_forget() {
    for (int i = 0; i < kSlots; i++) {
        s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
        s_wide_base[i] = -1;
    }
    g_wide_cur = 0;
    g_wide_w = g_wide_off = 0;
}

void wide_stencil_rebuild() {
    const int w = std::min(surface_w(), kVramW * s_scale), h = surface_h();
    for (int i = 0; i < kSlots; i++)
        if (s_wide_fbo[i]) stencil_rebuild_target(s_wide_fbo[i], w, h);
}

int wide_backdrop_class(int xmin, int xmax) {
    if (g_wide_w < 1 || !g_ws_bd_stretch_on) return 0;
    if (g_ws_bd_phase_mode) return psx_ws_prim_in_backdrop();
    if (2 * g_wide_off >= g_wide_w || psx_ws_prim_is_tagged()) return 0;
    const int t = g_ws_bd_phase_thresh, base = g_wide_cur_base;
    return (xmin >= base - t && xmax <= base + inner_w() + t) ? 1 : 0;
}

void wide_note_marked() { s_bdg_prims++; }

void wide_second_draw(WideDrawKind kind, int cls, float xmin, float xmax, const XformUniforms& u,
                      void (*passes)()) {
    if (!g_wide_cur || s_ws_ablate == 1) return;
    const bool untextured = kind != kWideTex;
    if (untextured && s_wide_suppress) return;
    // The fast path copies the canonical middle at present time: a draw that
    // stays inside it and is not stretched need not be repeated.
    const bool candidate = untextured ? g_ws_bd_stretch_on != 0 : cls != 0;
    if (s_wide_fast && 2 * g_wide_off < g_wide_w && !candidate) {
        const int base = g_wide_cur_base, end = base + inner_w();
        const bool inside = kind == kWideLine ? (xmin >= base && xmax < end)
                                              : (std::floor(xmin) >= base && std::ceil(xmax) < end);
        if (inside) return;
    }
    wide_target_begin(u);
    const float f = stretch_for(cls);
    if (f != 1.0f) {
        glUniform1f(u.u_xscale, f);
        glUniform1f(u.u_xcenter, (float)inner_w() / 2.0f + (float)g_wide_cur_base);
        s_bdg_applied++;
    } else {
        glUniform1f(u.u_xscale, 1.0f);
        glUniform1f(u.u_xcenter, 0.0f);
    }
    if (s_ws_ablate != 2) {
        reset_draw_state();
        passes();
    }
    wide_target_end(u);
}

bool wide_full_backdrop_rect(int x, int w) {
    return g_wide_cur && 2 * g_wide_off < g_wide_w && x <= g_wide_cur_base && x + w - g_wide_cur_base >= inner_w();
}

void wide_backdrop_fill(int y, int h, u16 colour, int semi) {
    if (!g_wide_cur || s_ws_ablate == 1 || h <= 0) return;
    const float r = (float)((colour & 31) * 8) / 255.0f, g = (float)(((colour >> 5) & 31) * 8) / 255.0f,
                b = (float)(((colour >> 10) & 31) * 8) / 255.0f, a = s_mask_set ? 1.0f : 0.0f;
    const float x0 = 0.0f, x1 = (float)g_wide_w, y0 = (float)y, y1 = (float)(y + h);
    const float v[36] = {x0, y0, r, g, b, a, x1, y0, r, g, b, a, x0, y1, r, g, b, a,
                         x1, y0, r, g, b, a, x0, y1, r, g, b, a, x1, y1, r, g, b, a};
    glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, surface_w(), surface_h());
    glDisable(GL_SCISSOR_TEST);  // the drawing area does not clip it
    if (semi >= 0) blend_for_mode(semi);
    stencil_for_write(s_mask_check, s_mask_set);
    glUseProgram(s_geo_prog.id);
    glUniform1f(s_geo_prog.u_xoff, 0.0f);
    glUniform1f(s_geo_prog.u_xhalf, (float)g_wide_w / 2.0f);
    glBindVertexArray(s_geo_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glUniform1f(s_geo_prog.u_xoff, 0.0f);
    glUniform1f(s_geo_prog.u_xhalf, 512.0f);
    restore_state();
}

}  // namespace psxgl
