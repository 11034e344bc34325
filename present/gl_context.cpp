// OpenGL context, render targets and vertex arrays, shutdown, the swap
// interval and the renderer's run-time settings.
//
// Entry points come from libepoxy; the functions the pipeline needs beyond
// OpenGL 1.x are checked by name against the context before anything is
// built, so a driver that lacks one fails initialisation cleanly.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "present/gl_internal_cpp.h"
#include "present/gpu_gl_renderer.h"

extern "C" {

// Backdrop-phase settings of the widescreen engine (the stretch settings live
// with the GPU backend switch, which the software rasteriser reads too).
int g_ws_bd_phase_thresh = 24;
int g_ws_bd_phase_mode = 1;

}  // extern "C"

namespace psxgl {

SDL_Window* s_win = nullptr;
SDL_GLContext s_ctx = nullptr;
// Set to 1 only as the last act of a successful init, and back to 0 at the start of init, on
// failure and at shutdown, so nonzero means every program, target and array exists.
int s_raster_ok = 0;
// The wanted scale. Init copies it into s_scale, so a change made while a context is live has no
// effect on the existing targets until the next init.
int s_req_scale = 1;
int s_scale = 1;
int s_cpu_auth_dual = 0;
// Passed to SDL as it stands: 0 swaps at once, 1 waits for vertical sync, and a negative value
// asks for adaptive sync, which apply_swap_interval may replace with 1.
int s_swap_interval = 1;
int s_aspect_num = 4, s_aspect_den = 3;
int s_scanline_on = 0;
float s_scanline_strength = 0.5f;
int s_fmv_filter_cfg = 0;
int s_wide_fast = 1;
int s_ws_ablate = 0;
u16* s_vram = nullptr;
// Heap buffer of kConvPixels words owned by this file: allocated in init, freed at shutdown or
// when init fails.
u32* s_conv = nullptr;

// In all the object names below, 0 means no object exists. They belong to the current context and
// mean nothing once it is deleted.
GLuint s_hr_tex = 0, s_hr_rb = 0, s_hr_fbo = 0;
GLuint s_scratch_tex = 0, s_scratch_fbo = 0;
GLuint s_up_tex = 0;
GLuint s_raw_tex = 0, s_raw_fbo = 0;
GLuint s_present_tex = 0;
int s_present_w = 0, s_present_h = 0;
GLuint s_interp_tex[2] = {0, 0};
GLuint s_geo_vao = 0, s_geo_vbo = 0, s_tex_vao = 0, s_tex_vbo = 0, s_blit_vao = 0, s_blit_vbo = 0;
GLuint s_empty_vao = 0, s_present_vao = 0;

namespace {

// The functions beyond OpenGL 1.x the pipeline calls; each must resolve.
constexpr const char* kRequiredEntryPoints[] = {
    "glCreateShader", "glShaderSource", "glCompileShader", "glGetShaderiv", "glGetShaderInfoLog",
    "glDeleteShader", "glCreateProgram", "glAttachShader", "glLinkProgram", "glGetProgramiv",
    "glGetProgramInfoLog", "glUseProgram", "glGetUniformLocation", "glUniform1i", "glUniform1f",
    "glUniform2i", "glUniform4i", "glUniform2f", "glUniform4f", "glBlendColor",
    "glBlendFuncSeparate", "glBlendEquationSeparate", "glGenVertexArrays", "glBindVertexArray",
    "glActiveTexture", "glGenBuffers", "glBindBuffer", "glBufferData", "glVertexAttribPointer",
    "glEnableVertexAttribArray", "glBindFragDataLocationIndexed", "glGenFramebuffers",
    "glBindFramebuffer", "glDeleteFramebuffers", "glFramebufferTexture2D", "glCheckFramebufferStatus",
    "glBlitFramebuffer", "glGenRenderbuffers", "glDeleteRenderbuffers", "glBindRenderbuffer",
    "glRenderbufferStorage", "glFramebufferRenderbuffer",
};
// Ties the list to a fixed length at compile time, so adding or dropping a name also means
// changing this count.
static_assert(sizeof kRequiredEntryPoints / sizeof kRequiredEntryPoints[0] == 42);

// 1024 x 512 = 524288 pixels, which makes s_conv 2 MiB at four bytes each.
constexpr size_t kConvPixels = (size_t)kVramW * kVramH;

// Needs a current context. libepoxy resolves functions on first use and by default aborts the
// process when one cannot be found, so the check has to come before any call beyond OpenGL 1.x.
bool entry_points_present() {
    // epoxy packs the version as major * 10 + minor, so 3.3 reads as 33 and a 2.1 context gives
    // 21, printed as 2.1.
    if (epoxy_gl_version() < 33) {
        std::fprintf(stderr, "quorvane: GL 3.3 required, context offers %d.%d\n", epoxy_gl_version() / 10,
                     epoxy_gl_version() % 10);
        return false;
    }
    for (const char* name : kRequiredEntryPoints) {
        if (!SDL_GL_GetProcAddress(name)) {
            std::fprintf(stderr, "quorvane: GL entry point %s missing\n", name);
            return false;
        }
    }
    return true;
}

// Leaves texture unit state with nothing bound. A filter of 0 keeps GL's default filters, whose
// minification expects mipmaps, and a zero size creates the name without storage; the present and
// history textures use both, so they need a size and a filter before they can be sampled.
GLuint make_texture(GLint internal, int w, int h, GLenum format, GLenum type, GLint filter) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (filter) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    // The null pointer allocates storage with undefined contents; the hi-res target only gets
    // defined pixels in clear_hires.
    if (w > 0 && h > 0) glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// Unbinds the framebuffer whatever the result, so a caller that goes on attaching must bind again.
bool framebuffer_complete(GLuint fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    const GLenum st = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (st == GL_FRAMEBUFFER_COMPLETE) return true;
    std::fprintf(stderr, "quorvane: GL FBO incomplete (0x%X)\n", (unsigned)st);
    return false;
}

// On failure the objects made so far are left in place, because pipeline_failed deletes the whole
// context. Hi-res and scratch share one scaled size, 4096 x 2048 at scale 4, while the upload and
// raw textures stay at 1024 x 512.
bool build_targets() {
    const int w = kVramW * s_scale, h = kVramH * s_scale;
    s_hr_tex = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    s_scratch_tex = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    s_up_tex = make_texture(GL_RGBA8, kVramW, kVramH, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    // An integer texture takes GL_RED_INTEGER as its transfer format and must be filtered with
    // GL_NEAREST; linear filtering would make it incomplete.
    s_raw_tex = make_texture(GL_R16UI, kVramW, kVramH, GL_RED_INTEGER, GL_UNSIGNED_SHORT, GL_NEAREST);

    // The stencil half carries the mask bit for the hi-res target, and the storage must match the
    // sample count and should match the size of the colour texture it is attached beside.
    glGenRenderbuffers(1, &s_hr_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, s_hr_rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    glGenFramebuffers(1, &s_hr_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hr_tex, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_hr_rb);
    if (!framebuffer_complete(s_hr_fbo)) return false;

    glGenFramebuffers(1, &s_raw_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_raw_tex, 0);
    if (!framebuffer_complete(s_raw_fbo)) return false;

    glGenFramebuffers(1, &s_scratch_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, s_scratch_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_scratch_tex, 0);
    return framebuffer_complete(s_scratch_fbo);
}

// One float attribute of a streamed vertex array.
void attrib(GLuint index, int floats, int stride, int offset) {
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, floats, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>((size_t)offset));
}

// glVertexAttribPointer records the buffer bound at that moment into the bound vertex array, so
// each block binds its array, then its buffer, and only then describes attributes. The buffers get
// no storage here. Strides and offsets must match the vertices the drawing code streams.
void build_vertex_arrays() {
    glGenVertexArrays(1, &s_geo_vao);
    glGenBuffers(1, &s_geo_vbo);
    glBindVertexArray(s_geo_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    // Two floats and then four make 6 x 4 = 24 bytes per vertex, with the second attribute
    // starting at byte 8.
    attrib(0, 2, 24, 0);
    attrib(1, 4, 24, 8);

    glGenVertexArrays(1, &s_tex_vao);
    glGenBuffers(1, &s_tex_vbo);
    glBindVertexArray(s_tex_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    // Twenty floats make the 80-byte stride. Each offset is the previous one plus four bytes per
    // float: the uv limits start at 56 and hold four floats, so the next attribute starts at 72.
    attrib(0, 2, 80, 0);   // position
    attrib(1, 2, 80, 8);   // uv
    attrib(2, 4, 80, 16);  // colour
    attrib(3, 2, 80, 32);  // texture-page base
    attrib(4, 2, 80, 40);  // CLUT base
    attrib(5, 1, 80, 48);  // depth
    attrib(6, 1, 80, 52);  // raw flag
    attrib(7, 4, 80, 56);  // uv limits
    attrib(8, 1, 80, 72);  // semi code
    attrib(9, 1, 80, 76);  // perspective weight q

    glGenVertexArrays(1, &s_blit_vao);
    glGenBuffers(1, &s_blit_vbo);
    glBindVertexArray(s_blit_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    attrib(0, 2, 8, 0);

    // These two have no attributes enabled. A core profile context still requires some vertex
    // array to be bound for a draw that reads no buffers.
    glGenVertexArrays(1, &s_empty_vao);
    glGenVertexArrays(1, &s_present_vao);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Uniform values are stored in the program in use and persist there, so each group follows its own
// glUseProgram. Must run after build_raster_programs has filled in the locations.
void set_constant_uniforms() {
    // Depends on the scale, so it holds for one init only: 0.5 - 0.015625 = 0.484375 at scale 1,
    // and 0.125 - 0.015625 = 0.109375 at scale 4.
    const float shift = 0.5f / (float)s_scale - 1.0f / 64.0f;
    glUseProgram(s_geo_prog.id);
    glUniform1f(s_geo_prog.u_xscale, 1.0f);
    glUniform1f(s_geo_prog.u_xcenter, 0.0f);
    glUniform1f(s_geo_prog.u_xoff, 0.0f);
    glUniform1f(s_geo_prog.u_xhalf, 512.0f);
    glUniform1f(s_geo_prog.u_shift, shift);
    glUseProgram(s_tex_prog.id);
    glUniform1f(s_tex_prog.u_xscale, 1.0f);
    glUniform1f(s_tex_prog.u_xcenter, 0.0f);
    glUniform1f(s_tex_prog.u_xoff, 0.0f);
    glUniform1f(s_tex_prog.u_xhalf, 512.0f);
    glUniform1f(s_tex_prog.u_shift, shift);
    glUniform1i(s_tex_prog.u_vram, 0);
    glUseProgram(s_blit_prog.id);
    glUniform1f(s_blit_prog.u_shift, shift);
    glUniform1i(s_blit_prog.u_src, 0);
    glUseProgram(s_pack_prog.id);
    glUniform1i(s_pack_prog.u_hr, 0);
    glUseProgram(s_stencil_prog.id);
    glUniform1i(s_stencil_prog.u_src, 0);
    glUseProgram(0);
}

void clear_hires() {
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, kVramW * s_scale, kVramH * s_scale);
    // glClear obeys the scissor box and the stencil write mask, so both are opened to reach the
    // whole target. Clearing alpha and stencil to 0 together keeps stencil bit 0 in step with the
    // mask bit held in alpha.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Makes no GL delete calls of its own: callers run it after the context, and the objects with it,
// is gone. Without the zeroing, a later init or a test for 0 would see names from a dead context.
void forget_objects() {
    s_hr_tex = s_hr_rb = s_hr_fbo = s_scratch_tex = s_scratch_fbo = s_up_tex = 0;
    s_raw_tex = s_raw_fbo = s_present_tex = 0;
    s_interp_tex[0] = s_interp_tex[1] = 0;
    s_geo_vao = s_geo_vbo = s_tex_vao = s_tex_vbo = s_blit_vao = s_blit_vbo = 0;
    s_empty_vao = s_present_vao = 0;
    for (auto& row : s_present_progs)
        for (PresentProgram& p : row) p = PresentProgram{};
    for (BlendProgram& b : s_interp_progs) b = BlendProgram{};
    s_geo_prog = GeoProgram{};
    s_tex_prog = TexProgram{};
    s_blit_prog = BlitProgram{};
    s_pack_prog = PackProgram{};
    s_stencil_prog = StencilProgram{};
    s_present_w = s_present_h = 0;
    wide_forget();
    interp_reset();
}

// Any failure after the context exists: the objects go with the context.
int pipeline_failed() {
    std::fprintf(stderr, "quorvane: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
    SDL_GL_DeleteContext(s_ctx);
    s_ctx = nullptr;
    s_raster_ok = 0;
    std::free(s_conv);
    s_conv = nullptr;
    forget_objects();
    return 0;
}

void apply_swap_interval() {
    // Only a refused negative interval is retried: -1 becomes 1, and the stored setting follows. A
    // refusal of 0 or a positive value is ignored and the setting kept.
    if (SDL_GL_SetSwapInterval(s_swap_interval) != 0 && s_swap_interval < 0) {
        SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }
}

}  // namespace

}  // namespace psxgl

using namespace psxgl;

extern "C" {

// Returns 1 when ready and 0 on any failure, with no context left behind. The window stays the
// caller's.
int gl_renderer_init_context(void* window) {
    if (s_ctx) gl_renderer_shutdown();
    s_raster_ok = 0;
    s_win = static_cast<SDL_Window*>(window);
    s_present_w = s_present_h = 0;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    s_ctx = s_win ? SDL_GL_CreateContext(s_win) : nullptr;
    if (!s_ctx) {
        std::fprintf(stderr, "quorvane: GL context creation failed (%s)\n",
                     s_win ? SDL_GetError() : "no window");
        return 0;
    }
    if (SDL_GL_MakeCurrent(s_win, s_ctx) != 0) {
        std::fprintf(stderr, "quorvane: MakeCurrent failed (%s)\n", SDL_GetError());
        SDL_GL_DeleteContext(s_ctx);
        s_ctx = nullptr;
        return 0;
    }
    // SDL applies the interval to the current context, so this waits until MakeCurrent has
    // succeeded.
    apply_swap_interval();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const GLubyte* version = glGetString(GL_VERSION);
    std::printf("quorvane: OpenGL context created (%s)\n", version ? reinterpret_cast<const char*>(version) : "?");
    std::fflush(stdout);
    if (!entry_points_present()) return pipeline_failed();

    s_present_tex = make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0);
    if (!build_present_programs()) return pipeline_failed();
    s_interp_tex[0] = make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0);
    s_interp_tex[1] = make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0);

    // Fixed here, before the targets, the shift uniform and the first clear, which all derive
    // their sizes from it and must agree.
    s_scale = s_req_scale;
    if (!build_raster_programs()) return pipeline_failed();
    s_conv = static_cast<u32*>(std::malloc(kConvPixels * sizeof(u32)));
    if (!s_conv) return pipeline_failed();
    if (!build_targets()) return pipeline_failed();
    set_constant_uniforms();
    build_vertex_arrays();
    clear_hires();

    coherence_reset();
    presenter_reset();
    interp_reset();
    raster_reset_state();
    // Set after the resets, so gl_renderer_ready answers 0 on every early return above.
    s_raster_ok = 1;
    if (s_cpu_auth_dual)
        std::printf("quorvane: GL GPU pipeline ready (dual-raster, internal scale %dx, SW@1x authority, no FBO "
                    "readback)\n",
                    s_scale);
    else
        std::printf("quorvane: GL GPU pipeline ready (internal scale %dx, mask-bit stencil, texture window, GPU "
                    "copy/upload)\n",
                    s_scale);
    std::fflush(stdout);
    return 1;
}

void gl_renderer_shutdown(void) {
    if (s_ctx) {
        // Must precede the deletion, since the GL objects it may need disappear with the context.
        ensure_cpu();
        SDL_GL_DeleteContext(s_ctx);
        s_ctx = nullptr;
    }
    // Runs without a context too; freeing null is harmless, so a repeated shutdown finds nothing
    // left to release.
    std::free(s_conv);
    s_conv = nullptr;
    s_raster_ok = 0;
    forget_objects();
    presenter_forget();
    s_depth24_skip_up = 0;
    s_d24_skip_fb = Box{};
}

int gl_renderer_ready(void) { return s_raster_ok; }

// Without a context the value is just stored, and init applies it later.
void gl_renderer_set_swap_interval(int n) {
    s_swap_interval = n;
    if (s_ctx) apply_swap_interval();
}

void gl_renderer_set_display_aspect(int num, int den) {
    // One bad term replaces both, so 16:0 becomes 4:3 rather than 16:3.
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    s_aspect_num = num;
    s_aspect_den = den;
}

void gl_renderer_set_scanlines(int on, float strength) {
    s_scanline_on = on ? 1 : 0;
    // The strength is kept even when scanlines are off; 1.7 is stored as 1.0.
    s_scanline_strength = std::clamp(strength, 0.0f, 1.0f);
}

int gl_renderer_get_scanlines(float* strength) {
    if (strength) *strength = s_scanline_strength;
    return s_scanline_on;
}

void gl_renderer_set_fmv_filter(int mode) {
    // A mode outside 0..3 leaves the present setting alone, unlike the ablate setter below, which
    // falls back to 0.
    if (mode >= 0 && mode <= 3) s_fmv_filter_cfg = mode;
}

void gl_renderer_set_wide_fast(int on) { s_wide_fast = on ? 1 : 0; }
int gl_renderer_get_wide_fast(void) { return s_wide_fast; }

void gl_renderer_set_ws_ablate(int mode) { s_ws_ablate = (mode >= 0 && mode <= 3) ? mode : 0; }
int gl_renderer_get_ws_ablate(void) { return s_ws_ablate; }

void gl_renderer_set_cpu_auth_dual(int on) {
    s_cpu_auth_dual = on ? 1 : 0;
    // With the software rasteriser as the authority on VRAM, no GPU pixels are owed to the CPU
    // copy, so the pending flag is dropped. Turning the mode off leaves the flag as it is.
    if (s_cpu_auth_dual) s_gpu_dirty = 0;
}
int gl_renderer_cpu_auth_dual(void) { return s_cpu_auth_dual; }

void gl_renderer_runtime_diag(u64 out[6]) {
    // The size comes from the source array because out is really a pointer; the caller must supply
    // room for six values, 48 bytes.
    if (out) std::memcpy(out, s_rt_up_diag, sizeof s_rt_up_diag);
}

int gl_renderer_perf_aggregate(int frame_class, GlPerfAggregate* out) {
    if (out) *out = GlPerfAggregate{};
    return 0;
}

}  // extern "C"
