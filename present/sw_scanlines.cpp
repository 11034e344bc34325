// Scanlines on the software present path: the same darkening as the OpenGL
// present program's, drawn as one column of black whose alpha changes row
// by row, stretched over the picture so that each of its rows lands on one
// row of the window's pixels.
#include "present/sw_scanlines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "present/gpu_gl_renderer.h"
#include "present/sdl_host.h"

namespace {

SDL_Texture* s_tex = nullptr;
SDL_Renderer* s_owner = nullptr;
int s_rows = 0, s_lines = 0;
float s_depth = -1.0f;  // strength x gate the column was filled for

// Fills the column: row i of rows darkens by depth x (1 - beam) at its
// position within its source line, as the shader does per pixel.
bool fill_column(int rows, int lines, float depth) {
    // Plain memory: the present runs inside the guest's vblank.
    u32* px = static_cast<u32*>(std::malloc((size_t)rows * sizeof(u32)));
    if (!px) return false;
    for (int i = 0; i < rows; ++i) {
        const float v = ((float)i + 0.5f) / (float)rows;
        const float p = v * (float)lines - std::floor(v * (float)lines);
        const float beam = std::sin(3.14159265f * p);
        const float dim = std::clamp(depth * (1.0f - beam), 0.0f, 1.0f);
        px[i] = (u32)std::lround(dim * 255.0f) << 24;  // black, alpha = dim
    }
    const bool ok = SDL_UpdateTexture(s_tex, nullptr, px, 4) == 0;
    std::free(px);
    return ok;
}

bool ensure_column(SDL_Renderer* r, int rows, int lines, float depth) {
    if (s_tex && s_owner == r && rows == s_rows && lines == s_lines && depth == s_depth) return true;
    if (s_tex && s_owner == r && rows == s_rows) {
        if (!fill_column(rows, lines, depth)) return false;
    } else {
        if (s_owner != r) s_tex = nullptr;  // went away with its renderer
        sw_scanlines_release();
        s_tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, rows);
        if (!s_tex) return false;
        s_owner = r;
        SDL_SetTextureBlendMode(s_tex, SDL_BLENDMODE_BLEND);
        sdlh_set_texture_scale_linear(s_tex, 0);
        if (!fill_column(rows, lines, depth)) return false;
    }
    s_rows = rows, s_lines = lines, s_depth = depth;
    return true;
}

}  // namespace

extern "C" {

void sw_scanlines_draw(void* renderer, const PsxRect* dst, int lines) {
    SDL_Renderer* r = static_cast<SDL_Renderer*>(renderer);
    float strength = 0.0f;
    if (!r || !dst || dst->w <= 0 || dst->h <= 0 || lines <= 0 || !gl_renderer_get_scanlines(&strength)) return;
    // The picture's height in the window's pixels (the renderer scales its
    // logical size up to them).
    float sx = 1.0f, sy = 1.0f;
    SDL_RenderGetScale(r, &sx, &sy);
    const int rows = (int)std::lround((float)dst->h * (sy > 0.0f ? sy : 1.0f));
    // Like the shader: no lines at 1x, full strength from 2x on.
    const float gate = std::clamp((float)rows / (float)lines - 1.0f, 0.0f, 1.0f);
    if (rows <= 0 || gate <= 0.0f || strength <= 0.0f) return;
    if (!ensure_column(r, rows, lines, strength * gate)) return;
    const SDL_FRect d{(float)dst->x, (float)dst->y, (float)dst->w, (float)dst->h};
    sdlh_render_texture(r, s_tex, nullptr, &d);
}

void sw_scanlines_release(void) {
    if (s_tex) SDL_DestroyTexture(s_tex);
    s_tex = nullptr;
    s_owner = nullptr;
    s_rows = s_lines = 0;
    s_depth = -1.0f;
}

}  // extern "C"
