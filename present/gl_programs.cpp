// The renderer's seven GLSL 330 programs: present and blend (each in
// variants), geometry, textured (dual-source), blit, pack and stencil, and
// the builder that compiles and links them.
#include <algorithm>
#include <cstdio>
#include <string>

#include "present/gl_internal_cpp.h"

namespace psxgl {

// The first index is the sharp mode and the second is 1 for the scanline variant. Entries stay
// zero until build_present_programs has run. present_program returns references into this array,
// so an id of 0 seen there means nothing has been linked for that pair.
PresentProgram s_present_progs[kPresentSharpModes][2]{};
// Indexed by scanline alone, because the blend body has no PSX_SHARP branch to vary.
BlendProgram s_interp_progs[2]{};
// This program and the four below are filled by build_raster_programs. An id of 0 marks one that
// is not built, and that function tests for it before looking up any uniform.
GeoProgram s_geo_prog{};
// Linked with two outputs on the same colour location, so that a fragment can supply its own
// destination factor; the other raster programs have a single output.
TexProgram s_tex_prog{};
BlitProgram s_blit_prog{};
PackProgram s_pack_prog{};
StencilProgram s_stencil_prog{};

namespace {

// A driver log longer than 1023 characters is cut there, with the last byte kept for the
// terminator, so a message that stops abruptly may have been truncated.
constexpr int kLogMax = 1024;

// A full-screen triangle from the vertex index; v_uv spans u_uv_rect with
// the top of the viewport sampling its y0.
const char* kFullscreenUvVs = R"(#version 330
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Needs no vertex attributes: vertex ids 0, 1 and 2 give p = (0,0), (2,0) and (0,2), hence clip
// positions (-1,-1), (3,-1) and (-1,3). That one triangle covers the whole viewport, so the caller
// draws exactly three vertices. The pack and stencil shaders pair with it because they address
// their source through gl_FragCoord and have no use for a v_uv.
const char* kFullscreenVs = R"(#version 330
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The scanline darkening shared by the present and blend programs; it fades
// in between 1x and 2x magnification. Without PSX_SCANLINE it is the
// identity: a program variant, not a uniform, because a software rasteriser
// (Mesa's llvmpipe) runs both sides of a branch on a uniform and would pay
// for the effect on every pixel of every present.
#define PSX_GL_SCANLINE_FN                                                       \
    "#if PSX_SCANLINE\n"                                                        \
    "uniform float u_scanline_strength;\n"                                      \
    "uniform float u_scanline_lines;\n"                                         \
    "uniform float u_scanline_scale;\n"                                         \
    "vec3 scanline(vec3 c, float v) {\n"                                        \
    "    float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"               \
    "    float p = fract(v * u_scanline_lines);\n"                              \
    "    float beam = sin(3.14159265 * p);\n"                                   \
    "    return c * (1.0 - u_scanline_strength * gate * (1.0 - beam));\n"       \
    "}\n"                                                                       \
    "#else\n"                                                                   \
    "vec3 scanline(vec3 c, float v) { return c; }\n"                            \
    "#endif\n"

// The present program's body; its variants define PSX_SHARP (0 plain,
// 1 sharp bilinear, 2 bicubic) and PSX_SCANLINE (0 or 1).
const char* kPresentFs =
    "uniform sampler2D u_tex;\n"
    "uniform vec4 u_uv_rect;\n"
    "uniform vec2 u_tex_size;\n"
    "uniform vec2 u_sharp_scale;\n"
    PSX_GL_SCANLINE_FN
    R"(in vec2 v_uv;
out vec4 frag;
// Catmull-Rom (a = -0.5) from nine bilinear taps.
vec4 bicubic(vec2 uv) {
    vec2 sp = uv * u_tex_size;
    vec2 t1 = floor(sp - 0.5) + 0.5;
    vec2 f = sp - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 p0 = (t1 - 1.0) / u_tex_size;
    vec2 p1 = (t1 + w2 / w12) / u_tex_size;
    vec2 p3 = (t1 + 2.0) / u_tex_size;
    vec4 c = vec4(0.0);
    c += texture(u_tex, vec2(p0.x, p0.y)) * w0.x * w0.y;
    c += texture(u_tex, vec2(p1.x, p0.y)) * w12.x * w0.y;
    c += texture(u_tex, vec2(p3.x, p0.y)) * w3.x * w0.y;
    c += texture(u_tex, vec2(p0.x, p1.y)) * w0.x * w12.y;
    c += texture(u_tex, vec2(p1.x, p1.y)) * w12.x * w12.y;
    c += texture(u_tex, vec2(p3.x, p1.y)) * w3.x * w12.y;
    c += texture(u_tex, vec2(p0.x, p3.y)) * w0.x * w3.y;
    c += texture(u_tex, vec2(p1.x, p3.y)) * w12.x * w3.y;
    c += texture(u_tex, vec2(p3.x, p3.y)) * w3.x * w3.y;
    return c;
}
// Sharp bilinear: flat around each texel centre, blended only in a band
// one output pixel wide at texel edges.
vec4 sharp_bilinear(vec2 uv) {
    vec2 scale = max(u_sharp_scale, vec2(1.0));
    vec2 sp = uv * u_tex_size;
    vec2 base = floor(sp);
    vec2 cd = sp - (base + 0.5);
    vec2 band = 0.5 - 0.5 / scale;
    vec2 f = (cd - clamp(cd, -band, band)) * scale + 0.5;
    vec2 suv = (base + f) / u_tex_size;
    vec2 lo = min(u_uv_rect.xy, u_uv_rect.zw);
    vec2 hi = max(u_uv_rect.xy, u_uv_rect.zw);
    return texture(u_tex, clamp(suv, lo, hi));
}
void main() {
#if PSX_SHARP == 2
    vec4 c = bicubic(v_uv);
#elif PSX_SHARP == 1
    vec4 c = sharp_bilinear(v_uv);
#else
    vec4 c = texture(u_tex, v_uv);
#endif
    frag = vec4(scanline(c.rgb, v_uv.y), 1.0);
}
)";

// The blend program's body; its variants define PSX_SCANLINE.
const char* kBlendFs =
    "uniform sampler2D u_prev;\n"
    "uniform sampler2D u_curr;\n"
    "uniform float u_alpha;\n"
    "uniform int u_blend_mode;\n"
    PSX_GL_SCANLINE_FN
    R"(in vec2 v_uv;
out vec4 frag;
void main() {
    vec4 p = texture(u_prev, v_uv);
    vec4 c = texture(u_curr, v_uv);
    float a = u_alpha;
    if (u_blend_mode == 1) {
        vec3 d = abs(p.rgb - c.rgb);
        float change = max(d.r, max(d.g, d.b));
        a = mix(step(0.5, a), a, 1.0 - smoothstep(0.08, 0.20, change));
    }
    vec4 m = mix(p, c, a);
    frag = vec4(scanline(m.rgb, v_uv.y), 1.0);
}
)";

// The x remap of the widescreen engine (edge stretch when u_xscale < 0) and
// the native-pixel to clip-space mapping shared by geometry and textures.
#define PSX_GL_POSITION_FN                                                       \
    "uniform float u_shift;\n"                                                   \
    "uniform float u_xoff;\n"                                                    \
    "uniform float u_xhalf;\n"                                                   \
    "uniform float u_xscale;\n"                                                  \
    "uniform float u_xcenter;\n"                                                 \
    "float remap_x(float x) {\n"                                                 \
    "    if (u_xscale < 0.0) {\n"                                                \
    "        float s = -u_xscale;\n"                                             \
    "        float h = u_xhalf / s;\n"                                           \
    "        float l = u_xcenter - h;\n"                                         \
    "        float r = u_xcenter + h;\n"                                         \
    "        if (x < l) return l + (x - l) * s;\n"                               \
    "        if (x > r) return r + (x - r) * s;\n"                               \
    "        return x;\n"                                                        \
    "    }\n"                                                                    \
    "    return (x - u_xcenter) * u_xscale + u_xcenter;\n"                       \
    "}\n"                                                                        \
    "vec2 native_to_clip(vec2 p) {\n"                                            \
    "    float x = remap_x(p.x);\n"                                              \
    "    return vec2((x + u_shift + u_xoff) / u_xhalf - 1.0, (p.y + u_shift) / 256.0 - 1.0);\n" \
    "}\n"

// The two locations match the six floats written by flat_append. With u_shift at 0, y = 0 maps to
// -1 and y = 512 to 1, so native row 0 is framebuffer row 0 and nothing is flipped. As an example
// of the edge stretch, take u_xscale -2, u_xhalf 200 and u_xcenter 160: h is 100, x from 60 to 260
// stays put, and x = 40 moves to 60 + (40 - 60) * 2 = 20.
const char* kGeoVs = "#version 330\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec4 a_col;\n"
    PSX_GL_POSITION_FN
    R"(noperspective out vec4 v_col;
void main() {
    gl_Position = vec4(native_to_clip(a_pos), 0.0, 1.0);
    v_col = a_col;
}
)";

// Alpha must pass through unchanged: it carries the mask bit that flat_append stores as 1 or 0,
// and the pack shader turns it back into bit 15 of the raw word.
const char* kGeoFs = R"(#version 330
noperspective in vec4 v_col;
out vec4 frag;
void main() { frag = v_col; }
)";

// The locations follow the order of the 20 floats in tex_append. Integers travel as floats, and
// the added 0.5 guards the truncation against landing one too low. When a_q is positive, the
// position is multiplied by w = 1 / a_q and the hardware divides it out again. The triangle
// therefore stays put on screen while v_uv_p is interpolated with perspective; v_uv stays linear
// in screen space. Flat outputs come from one vertex, so the three vertices of a triangle must
// agree on page, CLUT, depth and limits.
const char* kTexVs = "#version 330\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "layout(location = 2) in vec4 a_col;\n"
    "layout(location = 3) in vec2 a_tpage;\n"
    "layout(location = 4) in vec2 a_clut;\n"
    "layout(location = 5) in float a_depth;\n"
    "layout(location = 6) in float a_raw;\n"
    "layout(location = 7) in vec4 a_limits;\n"
    "layout(location = 8) in float a_semi;\n"
    "layout(location = 9) in float a_q;\n"
    PSX_GL_POSITION_FN
    R"(noperspective out vec2 v_uv;
out vec2 v_uv_p;
noperspective out vec4 v_col;
flat out ivec2 v_tpage;
flat out ivec2 v_clut;
flat out int v_depth;
flat out int v_raw;
flat out ivec4 v_limits;
flat out int v_semi;
flat out int v_persp;
void main() {
    v_tpage = ivec2(a_tpage + 0.5);
    v_clut = ivec2(a_clut + 0.5);
    v_depth = int(a_depth + 0.5);
    v_raw = int(a_raw + 0.5);
    v_semi = int(a_semi + 0.5);
    v_limits = ivec4(floor(a_limits + 0.5));
    v_uv = a_uv;
    v_uv_p = a_uv;
    v_col = a_col;
    v_persp = a_q > 0.0 ? 1 : 0;
    float w = a_q > 0.0 ? 1.0 / a_q : 1.0;
    gl_Position = vec4(native_to_clip(a_pos) * w, 0.0, w);
}
)";

// A 4-bit texel at u = 5 is read from word 1 with a shift of 4; an 8-bit one from word 2 with a
// shift of 8. Raw value 0 is transparent and discarded. When filtering, transparent neighbours get
// weight 0 and the rest is divided by the sum, which cannot reach zero: f is at most 0.5 per axis,
// so w00 is at least 0.25. u_semipass 1 keeps texels with bit 15 clear, 2 keeps those with it set,
// and 0 keeps both.
const char* kTexFs = R"(#version 330
uniform usampler2D u_vram;
uniform int u_semipass;
uniform int u_semimode;
uniform ivec4 u_twin;
uniform int u_maskset;
uniform int u_filter;
uniform float u_shift;
noperspective in vec2 v_uv;
in vec2 v_uv_p;
noperspective in vec4 v_col;
flat in ivec2 v_tpage;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in ivec4 v_limits;
flat in int v_semi;
flat in int v_persp;
out vec4 frag;
out vec4 blend_factor;

uint vram(int x, int y) { return texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r; }

uint texel(int u, int v) {
    u &= 255;
    v &= 255;
    if (u_twin.x != 0 || u_twin.y != 0) {
        u = (u & ~(u_twin.x * 8)) | ((u_twin.z & u_twin.x) * 8);
        v = (v & ~(u_twin.y * 8)) | ((u_twin.w & u_twin.y) * 8);
    } else {
        u = clamp(u, v_limits.x, v_limits.z);
        v = clamp(v, v_limits.y, v_limits.w);
    }
    if (v_depth == 0) {
        uint w = vram(v_tpage.x + (u >> 2), v_tpage.y + v);
        uint index = (w >> uint((u & 3) * 4)) & 0xFu;
        return vram(v_clut.x + int(index), v_clut.y);
    }
    if (v_depth == 1) {
        uint w = vram(v_tpage.x + (u >> 1), v_tpage.y + v);
        uint index = (w >> uint((u & 1) * 8)) & 0xFFu;
        return vram(v_clut.x + int(index), v_clut.y);
    }
    return vram(v_tpage.x + u, v_tpage.y + v);
}

// A texel's 5-bit channels widened as uploads and flat colours are (c * 8
// of 255): the neutral modulation 0x80 then leaves every texel as it was.
vec3 rgb_of(uint t) {
    return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)) * (8.0 / 255.0);
}

void main() {
    vec2 uv = v_persp != 0 ? v_uv_p : v_uv;
    vec3 colour;
    float stp;
    if (u_filter == 0) {
        uint t = texel(int(floor(uv.x)), int(floor(uv.y)));
        if (t == 0u) discard;
        colour = rgb_of(t);
        stp = float((t >> 15) & 1u);
    } else {
        uv += u_shift;
        vec2 i = floor(uv);
        vec2 f = uv - i - 0.5;
        ivec2 s = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
        f = abs(f);
        int iu = int(i.x), iv = int(i.y);
        uint c00 = texel(iu, iv);
        if (c00 == 0u) discard;
        uint c10 = texel(iu + s.x, iv);
        uint c01 = texel(iu, iv + s.y);
        uint c11 = texel(iu + s.x, iv + s.y);
        float w00 = (1.0 - f.x) * (1.0 - f.y);
        float w10 = c10 == 0u ? 0.0 : f.x * (1.0 - f.y);
        float w01 = c01 == 0u ? 0.0 : (1.0 - f.x) * f.y;
        float w11 = c11 == 0u ? 0.0 : f.x * f.y;
        float sum = w00 + w10 + w01 + w11;
        colour = (rgb_of(c00) * w00 + rgb_of(c10) * w10 + rgb_of(c01) * w01 + rgb_of(c11) * w11) / sum;
        float m = (float((c00 >> 15) & 1u) * w00 + float((c10 >> 15) & 1u) * w10 +
                   float((c01 >> 15) & 1u) * w01 + float((c11 >> 15) & 1u) * w11) / sum;
        stp = m >= 0.5 ? 1.0 : 0.0;
    }
    if (u_semipass == 1 && stp == 1.0) discard;
    if (u_semipass == 2 && stp == 0.0) discard;
    if (v_raw == 0) colour = clamp(colour * v_col.rgb * 2.0, 0.0, 1.0);
    float dst = 0.0;
    if (u_semimode == 4 && v_semi != 0 && stp == 1.0) {
        dst = v_semi == 1 ? 0.5 : 1.0;
        if (v_semi == 1) colour *= 0.5;
        else if (v_semi == 4) colour *= 0.25;
    }
    frag = vec4(colour, (stp == 1.0 || u_maskset == 1) ? 1.0 : 0.0);
    blend_factor = vec4(0.0, 0.0, 0.0, dst);
}
)";

// Maps the whole 1024 by 512 native area to clip space without the x remap of the geometry shader,
// since a copy inside VRAM has to move pixels one for one.
const char* kBlitVs = R"(#version 330
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() {
    gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// The source texel comes from the fragment's own position. For a copy from x = 100 to x = 300 at
// scale 2, gl_copy_rect sets u_src_off.x to -400, so fragment 600 reads texel 200. The two values
// of u_stp_pass split the pixels by mask bit, because the stencil operation differs between the
// halves and is fixed for a draw call. u_maskset forces the written alpha to 1 whatever the source
// held.
const char* kBlitFs = R"(#version 330
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_src_div + u_src_off, 0);
    bool stp = c.a >= 0.5;
    if (u_stp_pass == 1 && stp) discard;
    if (u_stp_pass == 2 && !stp) discard;
    frag = vec4(c.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// Each raw word takes the top-left hi-res sample of its block.
const char* kPackFs = R"(#version 330
uniform sampler2D u_hr;
uniform int u_scale;
out uint o_pix;
void main() {
    vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
    uvec3 q = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
    o_pix = q.r | (q.g << 5) | (q.b << 10) | (c.a >= 0.5 ? 0x8000u : 0u);
}
)";

// The useful result is which fragments survive, not their colour: stencil_rebuild_target draws
// with colour writes off and lets the survivors write stencil 1. Source and target are addressed
// by the same coordinates, so the pixel to be rebuilt must sit at the same place in u_src.
const char* kStencilFs = R"(#version 330
uniform sampler2D u_src;
out vec4 frag;
void main() {
    if (texelFetch(u_src, ivec2(gl_FragCoord.xy), 0).a < 0.5) discard;
    frag = vec4(0.0);
}
)";

// Returns 0 on failure, after the log has gone to stderr; otherwise the caller owns the shader
// object and has to delete it.
GLuint compile(GLenum type, const char* source) {
    GLuint sh = glCreateShader(type);
    // A null length array tells GL that the source is zero-terminated, which holds for the
    // literals here and for the c_str built in build_variant.
    glShaderSource(sh, 1, &source, nullptr);
    glCompileShader(sh);
    // Starting at 0 makes a status query that writes nothing count as a failure.
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (ok) return sh;
    // The empty initial value keeps the print below well defined when the driver supplies no log.
    char log[kLogMax] = "";
    glGetShaderInfoLog(sh, kLogMax, nullptr, log);
    std::fprintf(stderr, "quorvane: GL shader compile failed: %s\n", log);
    glDeleteShader(sh);
    return 0;
}

// Gives -1 for a name that is not active in the linked program, and GL silently ignores uploads to
// location -1. That lets the variants share one structure although the compiler drops uniforms
// some of them never read.
GLint loc(GLuint prog, const char* name) { return glGetUniformLocation(prog, name); }

}  // namespace

// Both sources must be complete, version line included. The caller owns the returned program; 0
// means that a compile or the link failed and its log was printed.
GLuint build_program_ex(const char* vertex, const char* fragment, int dual_source) {
    // Both stages are compiled before either result is tested, so one run reports the errors of
    // both.
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
    if (!vs || !fs) {
        // Either shader may have succeeded alone, and it has no program to belong to yet, so it is
        // released here.
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    // Output bindings take effect at link time, so they must be set before glLinkProgram. Index 0
    // is the colour and index 1 the second source that GL_SRC1_ALPHA reads in tex_batch_passes.
    // Left unbound, the linker would give the two outputs separate colour locations. The strings
    // must match the output names in kTexFs.
    if (dual_source) {
        glBindFragDataLocationIndexed(prog, 0, 0, "frag");
        glBindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
    }
    glLinkProgram(prog);
    // An attached shader is only flagged for deletion, so the program stays usable and the shader
    // objects go away together with it.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok) return prog;
    char log[kLogMax] = "";
    glGetProgramInfoLog(prog, kLogMax, nullptr, log);
    std::fprintf(stderr, "quorvane: GL program link failed: %s\n", log);
    return 0;
}

namespace {

// One variant of a full-screen program: the version line, the variant's
// defines, then the body.
GLuint build_variant(const char* body, int sharp, int scanline) {
    // The expanded text takes 56 characters with one-digit values, well inside the buffer.
    char head[96];
    std::snprintf(head, sizeof head, "#version 330\n#define PSX_SHARP %d\n#define PSX_SCANLINE %d\n", sharp,
                  scanline);
    // GLSL wants the version directive ahead of everything but comments and white space, and the
    // defines ahead of the code that tests them. That is why the bodies of the present and blend
    // shaders carry no version line of their own.
    const std::string fs = std::string(head) + body;
    return build_program_ex(kFullscreenUvVs, fs.c_str(), 0);
}

// On failure p.id is left at 0 and the locations are not touched. Several of them are -1 by
// design: u_tex_size is read by the sharp and bicubic variants, u_sharp_scale by the sharp one,
// and the scanline uniforms exist only where PSX_SCANLINE is 1.
bool build_present_program(PresentProgram& p, int sharp, int scanline) {
    p.id = build_variant(kPresentFs, sharp, scanline);
    if (!p.id) return false;
    p.u_tex = loc(p.id, "u_tex");
    p.u_uv_rect = loc(p.id, "u_uv_rect");
    p.u_tex_size = loc(p.id, "u_tex_size");
    p.u_sharp_scale = loc(p.id, "u_sharp_scale");
    p.u_scanline_strength = loc(p.id, "u_scanline_strength");
    p.u_scanline_lines = loc(p.id, "u_scanline_lines");
    p.u_scanline_scale = loc(p.id, "u_scanline_scale");
    return true;
}

bool build_blend_program(BlendProgram& b, int scanline) {
    // The sharp argument only fills a define that kBlendFs does not test, so 0 serves both
    // variants.
    b.id = build_variant(kBlendFs, 0, scanline);
    if (!b.id) return false;
    b.u_prev = loc(b.id, "u_prev");
    b.u_curr = loc(b.id, "u_curr");
    b.u_alpha = loc(b.id, "u_alpha");
    b.u_blend_mode = loc(b.id, "u_blend_mode");
    // Declared in the shared vertex shader rather than in kBlendFs; renaming it there breaks this
    // lookup without any compile error.
    b.u_uv_rect = loc(b.id, "u_uv_rect");
    b.u_scanline_strength = loc(b.id, "u_scanline_strength");
    b.u_scanline_lines = loc(b.id, "u_scanline_lines");
    b.u_scanline_scale = loc(b.id, "u_scanline_scale");
    return true;
}

}  // namespace

// Needs a current GL context. It stops at the first failure and returns false, so the programs
// after that point have not been built and the present path must not be used.
bool build_present_programs() {
    for (int scan = 0; scan < 2; scan++) {
        // The loop index is both the array slot and the value of PSX_SHARP, so the mode order has
        // to stay in step with the #if chain in kPresentFs. A value without a branch of its own
        // there gets plain sampling.
        for (int sharp = 0; sharp < kPresentSharpModes; sharp++)
            if (!build_present_program(s_present_progs[sharp][scan], sharp, scan)) return false;
        if (!build_blend_program(s_interp_progs[scan], scan)) return false;
    }
    return true;
}

// Out-of-range modes are clamped instead of rejected: -1 selects mode 0 and a value that is too
// large selects the last one. The reference points to static storage, so it does not expire, but
// its id is 0 until the programs are built.
const PresentProgram& present_program(int sharp, bool scanline) {
    return s_present_progs[std::clamp(sharp, 0, kPresentSharpModes - 1)][scanline ? 1 : 0];
}

// Builds the five programs first and tests them together, so one failed start logs the errors of
// each broken shader. Uniform locations are looked up after that test, when the five ids are known
// to be valid.
bool build_raster_programs() {
    GeoProgram& g = s_geo_prog;
    g.id = build_program_ex(kGeoVs, kGeoFs, 0);
    TexProgram& t = s_tex_prog;
    // The one program built with dual_source set. For batch code 4 the shader scales the colour
    // itself and puts the destination factor in blend_factor: mode 0 gives half the colour and
    // 0.5, mode 1 the full colour and 1, mode 3 a quarter and 1. An opaque texel gives 0 and so
    // replaces the pixel. Subtraction has no such form and is kept away from this path by
    // textured_triangle.
    t.id = build_program_ex(kTexVs, kTexFs, 1);
    BlitProgram& b = s_blit_prog;
    b.id = build_program_ex(kBlitVs, kBlitFs, 0);
    PackProgram& p = s_pack_prog;
    // Pack and stencil use the vertex shader without v_uv, as both fetch whole texels by fragment
    // position.
    p.id = build_program_ex(kFullscreenVs, kPackFs, 0);
    StencilProgram& st = s_stencil_prog;
    st.id = build_program_ex(kFullscreenVs, kStencilFs, 0);
    if (!g.id || !t.id || !b.id || !p.id || !st.id) return false;

    // The last four of these feed geo_xform, through which the wide second draw can reposition the
    // same vertices.
    g.u_shift = loc(g.id, "u_shift");
    g.u_xoff = loc(g.id, "u_xoff");
    g.u_xhalf = loc(g.id, "u_xhalf");
    g.u_xscale = loc(g.id, "u_xscale");
    g.u_xcenter = loc(g.id, "u_xcenter");

    // Both stages of the textured program declare u_shift. Uniforms of one name are shared across
    // a program, so this single location moves the vertices and also corrects the texture
    // coordinate in the filtered path.
    t.u_shift = loc(t.id, "u_shift");
    t.u_xoff = loc(t.id, "u_xoff");
    t.u_xhalf = loc(t.id, "u_xhalf");
    t.u_xscale = loc(t.id, "u_xscale");
    t.u_xcenter = loc(t.id, "u_xcenter");
    t.u_vram = loc(t.id, "u_vram");
    t.u_semipass = loc(t.id, "u_semipass");
    t.u_semimode = loc(t.id, "u_semimode");
    t.u_twin = loc(t.id, "u_twin");
    t.u_maskset = loc(t.id, "u_maskset");
    t.u_filter = loc(t.id, "u_filter");

    // These are set by gl_copy_rect, which draws with this program twice, once for each value of
    // u_stp_pass.
    b.u_shift = loc(b.id, "u_shift");
    b.u_src = loc(b.id, "u_src");
    b.u_stp_pass = loc(b.id, "u_stp_pass");
    b.u_maskset = loc(b.id, "u_maskset");
    b.u_src_div = loc(b.id, "u_src_div");
    b.u_src_off = loc(b.id, "u_src_off");

    // u_scale is the side of the hi-res block behind one raw word; at 4, output pixel (10, 3)
    // fetches sample (40, 12).
    p.u_hr = loc(p.id, "u_hr");
    p.u_scale = loc(p.id, "u_scale");
    st.u_src = loc(st.id, "u_src");
    return true;
}

}  // namespace psxgl
