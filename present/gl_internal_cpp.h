// Shared state of the OpenGL renderer's files: the context and the pipeline
// (gl_context.cpp, gl_programs.cpp), the drawing backend (gl_backend.cpp,
// gl_raster.cpp), VRAM coherence (gl_coherence.cpp) and the presenter
// (gl_presenter.cpp). One instance of everything; main thread only.
//
// The drawing paths run inside GP0 writes, which the guest may leave by
// longjmp: nothing here holds an object with a destructor.
#pragma once

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include "runtime/core/psx_types.h"

namespace psxgl {

constexpr int kVramW = 1024, kVramH = 512;
constexpr int kMaxScale = 4;

// ---- Context and settings (gl_context.cpp) ----
extern SDL_Window* s_win;
extern SDL_GLContext s_ctx;
extern int s_raster_ok;
extern int s_req_scale;
extern int s_scale;
extern int s_cpu_auth_dual;
extern int s_swap_interval;
extern int s_aspect_num, s_aspect_den;
extern int s_scanline_on;
extern float s_scanline_strength;
extern int s_fmv_filter_cfg;
extern int s_wide_fast;
extern int s_ws_ablate;
extern u16* s_vram;
extern u32* s_conv;

// ---- Render targets and vertex arrays ----
extern GLuint s_hr_tex, s_hr_rb, s_hr_fbo;
extern GLuint s_scratch_tex, s_scratch_fbo;
extern GLuint s_up_tex;
extern GLuint s_raw_tex, s_raw_fbo;
extern GLuint s_present_tex;
extern int s_present_w, s_present_h;
extern GLuint s_interp_tex[2];
extern GLuint s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo;
extern GLuint s_empty_vao, s_present_vao;

// ---- Programs and their uniform locations (gl_programs.cpp) ----
// The present and blend programs come in variants (sharp mode, scanlines)
// rather than branching on uniforms.
struct PresentProgram {
    GLuint id;
    GLint u_tex, u_uv_rect, u_tex_size, u_sharp_scale;
    GLint u_scanline_strength, u_scanline_lines, u_scanline_scale;
};
struct BlendProgram {
    GLuint id;
    GLint u_prev, u_curr, u_alpha, u_blend_mode, u_uv_rect;
    GLint u_scanline_strength, u_scanline_lines, u_scanline_scale;
};
struct GeoProgram {
    GLuint id;
    GLint u_shift, u_xoff, u_xhalf, u_xscale, u_xcenter;
};
struct TexProgram {
    GLuint id;
    GLint u_shift, u_xoff, u_xhalf, u_xscale, u_xcenter;
    GLint u_vram, u_semipass, u_semimode, u_twin, u_maskset, u_filter;
};
struct BlitProgram {
    GLuint id;
    GLint u_shift, u_src, u_stp_pass, u_maskset, u_src_div, u_src_off;
};
struct PackProgram {
    GLuint id;
    GLint u_hr, u_scale;
};
struct StencilProgram {
    GLuint id;
    GLint u_src;
};
constexpr int kPresentSharpModes = 3;  // plain, sharp bilinear, bicubic
extern PresentProgram s_present_progs[kPresentSharpModes][2];  // [sharp][scanlines]
extern BlendProgram s_interp_progs[2];                        // [scanlines]
extern GeoProgram s_geo_prog;
extern TexProgram s_tex_prog;
extern BlitProgram s_blit_prog;
extern PackProgram s_pack_prog;
extern StencilProgram s_stencil_prog;

// Compiles and links one program; 0 (after printing why) on failure.
GLuint build_program_ex(const char* vertex, const char* fragment, int dual_source);
// Builds each program and looks up its uniforms; false on the first failure.
bool build_present_programs();
// The present variant for a sharp mode (0..2) with or without scanlines.
const PresentProgram& present_program(int sharp, bool scanline);
bool build_raster_programs();

// ---- Drawing state (gl_backend.cpp / gl_raster.cpp) ----
extern int s_tex_filter;
extern int s_semi_en, s_semi_mode;
extern int s_mask_set, s_mask_check;
extern int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern int s_area_x1, s_area_y1, s_area_x2, s_area_y2;
extern int s_pc_valid;
extern float s_pc_x[3], s_pc_y[3];
extern int s_pq_valid;
extern float s_pq[3];
extern int s_stencil_stale;
// Primitives marked dirty, and the textured triangles among them (only grow).
extern u64 s_scene_prims, s_scene_prims_tex;
// Textured batch draws and the seven reasons for drawing one early.
extern u64 s_batch_total;
extern u64 s_batch_reason[7];

// The GPU side of the drawing operations (the pipeline is ready).
void gl_fill_rect(int x, int y, int w, int h, u16 colour);
void gl_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void gl_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, u16 colour);
void gl_draw_gouraud_triangle(int x0, int y0, u16 c0, int x1, int y1, u16 c1, int x2, int y2, u16 c2);
void gl_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, int clut_x, int clut_y, int page);
void gl_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, u32 c0, int x1, int y1, int u1, int v1,
                                      u32 c1, int x2, int y2, int u2, int v2, u32 c2, int clut_x, int clut_y,
                                      int page, int raw);
void gl_draw_flat_rect(int x, int y, int w, int h, u16 colour);
void gl_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page);
void gl_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                  int clut_y, int page);
void gl_draw_line(int x0, int y0, int x1, int y1, u16 colour);
void gl_draw_shaded_line(int x0, int y0, u16 c0, int x1, int y1, u16 c1);

// Resets the drawing state and empties both batches (backend init).
void raster_reset_state();
// Draws the untextured and the textured batch when they hold vertices.
void draw_flat_batch();
void draw_tex_batch();
inline void draw_batches() {
    draw_flat_batch();
    draw_tex_batch();
}
// Rebuilds stencil bit 0 of a w x h target from its alpha (the mask bit),
// through a copy in the scratch texture; ends with restore_state().
void stencil_rebuild_target(GLuint fbo, int w, int h);
// The same for the hi-res target.
void stencil_rebuild_hires();

// ---- Coherence (gl_coherence.cpp) ----
enum CohKind : u8 {
    kCohFlush = 1,
    kCohFill,
    kCohCopySrc,
    kCohCopy,
    kCohDraw,
    kCohPack,
    kCohEnsure,
    kCohPresent,
    kCohUpload,
    kCohPeek,
    kCohDiff,
};
extern int s_gpu_dirty;
struct Box {
    int x0, y0, x1, y1;
    int valid;
};
extern Box s_pack_dirty;
extern int s_up_nrects;
extern u64 s_present_dirty[32];
extern int s_depth24_skip_up;
extern Box s_d24_skip_fb;

void coherence_reset();
void coh_log(u8 kind, int x0, int y0, int x1, int y1);
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
void pack_flush();
void ensure_cpu();
// Joins an inclusive rectangle (clipped to VRAM) to the pack box.
void pack_join(int x0, int y0, int x1, int y1);
// Sets the present-dirty tiles of an inclusive rectangle clipped to VRAM.
void present_dirty_mark(int x0, int y0, int x1, int y1);
void present_dirty_clear(int x0, int y0, int x1, int y1);
// Records a primitive of n (2 or 3) vertices drawn on the GPU; its box grows
// by one pixel right and down when it was drawn at sub-pixel positions.
void mark_prim_dirty(const int* xs, const int* ys, int n, bool subpixel);
int depth24_upload_policy();
void depth24_mark_scanout_band();
// A CPU-to-VRAM transfer after the 24-bit policy has run: queued for
// upload, or only marked when it is a movie frame of a 24-bit display.
void coherence_transfer_in(int x, int y, int w, int h);
extern u64 s_rt_up_diag[6];

// ---- Presenter (gl_presenter.cpp) ----
extern int s_last_present_path;
extern int s_force_present_remaining;
extern u64 s_probe_dirty_marks;
void presenter_reset();
void presenter_forget();
void hold_drop();
// One blended present of the two frames in the blending history at weight
// alpha (frame blending's source interval calls it for every slot).
void present_blended(float alpha);

// ---- Frame blending (gl_interp.cpp) ----
// The two-frame history: textures of s_interp_w x s_interp_h hi-res pixels,
// the slots of the current and the previous frame, how many it holds.
extern int s_interp_w, s_interp_h, s_interp_valid, s_interp_cur, s_interp_prev;
extern int s_interp_linear, s_interp_force_4_3, s_interp_blend_mode;
// Empties the history (and the schedule).
void interp_reset();
// A context exists, blending is configured and not suspended.
bool interp_active();
// Copies the area (x, y, w, h) of a VRAM-space target (native pixels, times
// the scale) into the history; source path 0 VRAM, 1 wide. 1 when captured.
int interp_capture(GLuint fbo, int x, int y, int w, int h, int linear, int force_4_3, int source_path);
// Shows the blended presents of one source frame at the target rate,
// sleeping between them, and waits for the end of the source interval.
void interp_present_source_interval();

// ---- Native-wide surfaces (gl_wide.cpp) ----
// Surface width and margin per side in native pixels (0 when not configured).
extern int g_wide_w, g_wide_off;
// The surface's framebuffer and colour texture for a framebuffer base x
// (0 when none exists; never creates one).
GLuint wide_fbo_find(int base, GLuint* tex);
// Copies the canonical middle of the hi-res target into a surface (fast path).
void wide_fast_copy(GLuint fbo, int base);
// The diagnostics' snapshot of the backdrop counters at every present.
void wide_gate_snapshot();
// The context is gone: forget every surface without deleting it.
void wide_forget();
// Rebuilds every surface's stencil from its alpha (mask checking turned on).
void wide_stencil_rebuild();
// Backdrop class of a primitive spanning native x xmin..xmax (textured
// primitives and lines): 0 none, 1 backdrop, 2 textured edge.
int wide_backdrop_class(int xmin, int xmax);
// Counts a primitive marked as backdrop since the last present.
void wide_note_marked();
// Set while a full-width backdrop rectangle goes into the hi-res target.
extern int s_wide_suppress;
// What a draw is, for its second draw into the current surface.
enum WideDrawKind { kWideFlat, kWideTex, kWideLine };
// The transform uniforms of the program in use.
struct XformUniforms {
    GLint u_xoff, u_xhalf, u_xscale, u_xcenter;
};
// After a draw into the hi-res target (program, vertex array and buffer still
// bound): repeats it into the current surface when one is current and the
// draw reaches it. passes issues the draw calls with their own blend and
// stencil state; xmin/xmax is the x range of the vertices.
void wide_second_draw(WideDrawKind kind, int backdrop_class, float xmin, float xmax, const XformUniforms& u,
                      void (*passes)());
// Whether a flat rectangle from x, w wide, covers the whole canonical width
// of the current surface (a full-screen background colour).
bool wide_full_backdrop_rect(int x, int w);
// Fills the current surface's full width over rows y .. y+h-1 with a flat
// colour under the drawing state (semi: blend mode, -1 none).
void wide_backdrop_fill(int y, int h, u16 colour, int semi);
// The wide slots of the backend table.
void glb_wide_configure(int width, int margin);
void* glb_wide_set_target(int base);
void glb_wide_disable_target();
void glb_wide_clear(int base, int y, int h, u16 colour);
void glb_wide_clear_margins(int base, int y, int h, u16 colour, int sides);
int glb_render_wide_display(u32* out, int stride, int base, int y, int h);
int glb_wide_dump_full(u32* out, int capacity, int* w, int* h, int base);

// ---- Common GL state helpers (gl_raster.cpp) ----
// Binds the hi-res target with the full viewport and the drawing-area scissor.
void bind_hires_for_drawing();
// Back to blending off, GL_FUNC_ADD, no stencil or scissor test, nothing bound.
void restore_state();
// Blending off, GL_FUNC_ADD, no stencil test, every colour channel written;
// program, vertex array, textures and targets stay bound.
void reset_draw_state();
void blend_for_mode(int mode);
// Stencil for a draw that writes mask bit b, per the mask-check setting.
void stencil_for_write(int check, int bit);

// Clamps a rectangle of native pixels scaled into the hi-res target.
inline void scissor_native(int x0, int y0, int x1, int y1) {
    const int s = s_scale;
    if (x1 < x0 || y1 < y0) {
        glScissor(0, 0, 0, 0);
        return;
    }
    glScissor(x0 * s, y0 * s, (x1 - x0 + 1) * s, (y1 - y0 + 1) * s);
}

}  // namespace psxgl
