// Host front-end bring-up and release: SDL video, the window, the presenter
// (OpenGL when it is the chosen renderer and its context comes up, else the
// software renderer and streaming texture) and the staging buffer, and the
// line naming the present cadence.
#include "present/host_frontend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "hostinput/controller_map_cpp.h"
#include "hostinput/host_pads_cpp.h"
#include "runtime/core/netplay_hooks.h"
#include "diag/telemetry.h"
#include "mods/mod_host_settings.h"
#include "present/audio_pump.h"
#include "present/frame_pacing.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_osd.h"
#include "present/host_present.h"
#include "present/image_decode_cpp.h"
#include "present/sdl_host.h"
#include "present/sw_present.h"
#include "present/sw_scanlines.h"
#include "present/vk_renderer.h"
#include "present/window_icon.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/gpu/gpu_backend.h"

extern "C" {

void* sdl_window = nullptr;
void* sdl_renderer = nullptr;
void* sdl_texture = nullptr;
u32* sdl_pixel_buf = nullptr;
int g_sdl_present_scale = 0;
const char* g_host_argv0 = nullptr;

}  // extern "C"

namespace {

constexpr int kMinWindowWidth = 640;
constexpr int kDefaultWindowWidth = 1280;
constexpr int kTexW = 640, kTexH = 576;
constexpr int kLogicalH = 480;

// Makes the window's OpenGL context (a test puts in one that fails).
int (*s_make_gl_context)(void* window) = gl_renderer_init_context;

int aspect_num() { return g_video_aspect_num > 0 ? g_video_aspect_num : 4; }
int aspect_den() { return g_video_aspect_den > 0 ? g_video_aspect_den : 3; }

// The executable's directory: that of $APPIMAGE when set, else the one SDL
// reports for the running program.
std::filesystem::path host_exe_dir() {
    const char* appimage = std::getenv("APPIMAGE");  // set by the AppImage runtime, not a switch
    if (appimage && appimage[0]) return std::filesystem::path(appimage).parent_path();
    char base[4096];
    return sdlh_base_path(base, sizeof base) ? std::filesystem::path(base) : std::filesystem::path(".");
}

// No window can be shown: one line saying why, SDL video closed again, and
// the caller runs the session headless.
int no_window(const char* why) {
    std::fprintf(stderr, "quorvane: cannot open a window (%s); running headless\n", why);
    std::fflush(stderr);
    host_frontend_release();
    host_audio_release();  // a headless session opens no audio device
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    return HOST_FRONTEND_NO_WINDOW;
}

// The bezel artwork a mod chose, drawn around the picture by the OpenGL
// presenter; a file that cannot be read or decoded leaves the game without
// one, and the line after the refusal says why.
void load_bezel(const char* path) {
    psximg::Rgba art;
    std::string why;
    if (!psximg::decode_file(path, art, &why) || !gl_renderer_set_bezel(art.pixels.data(), art.width, art.height)) {
        std::printf("quorvane: bezel artwork not loaded: %s\n", path);
        if (!why.empty()) std::printf("quorvane: %s %s\n", path, why.c_str());
        return;
    }
    std::printf("quorvane: bezel artwork %dx%d from %s\n", art.width, art.height, path);
}

// OpenGL came up under netplay: it presents a second raster of the
// software rasteriser, which stays the authority at scale 1.
void keep_netplay_dual_raster() {
    gl_renderer_set_cpu_auth_dual(1);
    g_gl_fbo_present = 0;
    s_netplay_gl_present = s_netplay_sim_native_scale = 1;
}

// No OpenGL context: the session presents through software for good, and
// under netplay its simulation renders at scale 1.
void fall_back_to_software(bool netplay) {
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gl_renderer_set_cpu_auth_dual(0);
    g_gl_fbo_present = 1;
    s_netplay_gl_present = 0;
    if (!netplay) return;
    gr_set_scale(1);
    s_netplay_sim_native_scale = 1;
}

void print_cadence_line() {
    char line[160];
    host_present_cadence_line(line, sizeof line);
    std::fputs(line, stdout);
    std::fflush(stdout);
}

}  // namespace

extern "C" {

void host_present_cadence_line(char* out, size_t size) {
    const bool interp = g_frame_interpolation != 0;
    const bool matched =
        g_host_refresh_hz > 0.0 && g_guest_frame_period_ms > 0.0 &&
        std::abs(g_host_refresh_hz - 1000.0 / g_guest_frame_period_ms) <= 0.02 * (1000.0 / g_guest_frame_period_ms);
    const bool unreliable = host_driver_vsync_unreliable() != 0;
    if (g_video_vsync && !g_present_vsync_disabled && !unreliable && g_frame_period_ms > 0.0 && !interp &&
        !g_netplay_vsync_forced_off && !psx_netplay_active_if_armed() && matched) {
        std::snprintf(out, size,
                      "quorvane: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                      g_host_refresh_hz, g_frame_period_ms);
    } else if (g_frame_period_ms <= 0.0) {
        std::snprintf(out, size, "quorvane: present cadence: uncapped (no pacer, no vsync)\n");
    } else if (!g_video_vsync || interp || g_netplay_vsync_forced_off) {
        std::snprintf(out, size, "quorvane: present cadence: wall-clock pacer (%.4f ms/frame)\n", g_frame_period_ms);
    } else if (unreliable) {
        std::snprintf(out, size,
                      "quorvane: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off under WSL\n",
                      g_frame_period_ms);
    } else if (g_host_refresh_hz > 0.0) {
        std::snprintf(
            out, size,
            "quorvane: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
            g_frame_period_ms, g_host_refresh_hz);
    } else {
        std::snprintf(
            out, size,
            "quorvane: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh unknown)\n",
            g_frame_period_ms);
    }
}

int host_window_width_for(int configured, int usable_known, int usable_w, int usable_h, int num, int den) {
    if (usable_known && usable_w > 0 && usable_h > 0) {
        int w = configured > 0 ? configured : usable_w;
        w = std::max(w, kMinWindowWidth);
        w = std::min(w, usable_w);
        if ((long long)w * den / num > usable_h) w = (int)((long long)usable_h * num / den);
        return w;
    }
    return configured > 0 ? std::max(configured, kMinWindowWidth) : kDefaultWindowWidth;
}

int host_frontend_bring_up(void) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, g_video_aa ? "1" : "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
    sdlh_set_enhanced_reports_hint();
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");

    if (!sdlh_init_video_gamepad()) return no_window(SDL_GetError());
    if (sdlh_video_driver_shows_nothing()) {
        const char* display = std::getenv("DISPLAY");  // the X server's, not a switch
        std::string why = "no display server answered";
        if (display && display[0]) why += std::string(" at DISPLAY=") + display;
        return no_window(why.c_str());
    }

    // The gamepad and keyboard bindings beside the executable, then the
    // players' gamepads. input.ini's dead zone gives way to player 1's
    // (start-up filled the players before the window came up): the gamepads
    // that are no player's own use it, and input.ini's value never reaches
    // play.
    load_input_ini(host_exe_dir());
    controller_deadzone = player_deadzone(g_players[0]);
    refresh_player_devices();

    // Audio: the device and its ring (or none: the session then runs
    // silent), the mid-frame pump and its cycle baseline.
    host_audio_bring_up();

    const int num = aspect_num(), den = aspect_den();
    int uw = 0, uh = 0;
    const int usable = sdlh_primary_usable_bounds(&uw, &uh);
    const int width = host_window_width_for(g_video_window_width, usable, uw, uh, num, den);
    const int height = width * den / num;
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    const bool want_gl = gr_backend() == GR_BACKEND_OPENGL;
    if (want_gl) {
        flags |= SDL_WINDOW_OPENGL;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    }
    if (g_video_fullscreen == 1 || g_video_fullscreen == 2) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* win =
        SDL_CreateWindow(g_window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!win) return no_window(SDL_GetError());
    sdl_window = win;
    psx_apply_window_icon(win, g_host_argv0);
    if (!(flags & SDL_WINDOW_FULLSCREEN_DESKTOP) && g_video_window_width <= 0) SDL_MaximizeWindow(win);
    refresh_host_display_cadence(1, 1);

    g_gl_active = 0;
    g_vk_active = 0;
    // Start-up's renderer choice for a netplay session has set the netplay
    // presentation flags already: the session is under netplay while one is.
    const bool netplay = netplay_lock() != 0;
    if (want_gl) {
        gl_renderer_set_swap_interval(present_effective_swap_interval());
        g_gl_active = s_make_gl_context(win) ? 1 : 0;
        if (g_gl_active && g_bezel_path[0]) load_bezel(g_bezel_path);
        if (g_gl_active && netplay)
            keep_netplay_dual_raster();
        else if (!g_gl_active)
            fall_back_to_software(netplay);
        const double guest_hz = g_frame_period_ms > 0.0 ? 1000.0 / g_frame_period_ms : 59.94;
        gl_renderer_set_interpolation(g_frame_interpolation, g_frame_interpolation_blend, g_host_refresh_hz,
                                      g_frame_interpolation_fps, guest_hz);
    } else if (gr_backend() != GR_BACKEND_SOFTWARE) {
        gr_set_backend(GR_BACKEND_SOFTWARE);
    }
    // Under the netplay locks the simulation runs at scale 1 and the video
    // scale keeps the setting (the OpenGL present's); the logical size and
    // the staging buffer are those of scale 1.
    if (!netplay_lock()) g_video_scale = std::clamp(gr_scale(), 1, 4);
    const int s = netplay_lock() ? 1 : g_video_scale;
    latency_ring_set_backend(g_vk_active ? "vulkan" : g_gl_active ? "opengl" : "software");
    latency_ring_set_present_mode(present_effective_swap_interval());

    if (g_gl_active) {
        sdl_pixel_buf = static_cast<u32*>(std::calloc((size_t)s * s * kTexW * kTexH, sizeof(u32)));
        if (!sdl_pixel_buf) {
            std::fprintf(stderr, "failed to allocate %dx staging buffer\n", s);
            return 1;
        }
        g_sdl_present_scale = s;
        print_cadence_line();
        return 0;
    }

    SDL_Renderer* r = SDL_CreateRenderer(win, -1, 0);
    if (r && present_effective_swap_interval() != 0) sdlh_set_render_vsync(r, 1);
    if (!r) r = SDL_CreateRenderer(win, -1, 0);
    if (!r) {
        std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", SDL_GetError());
        return 1;
    }
    sdl_renderer = r;
    const int lh = kLogicalH * s;
    g_logical_w = num * lh / den;
    sdlh_set_render_logical_presentation(r, g_logical_w, lh);

    sdl_pixel_buf = static_cast<u32*>(std::calloc((size_t)s * s * kTexW * kTexH, sizeof(u32)));
    if (!sdl_pixel_buf) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", s);
        return 1;
    }
    SDL_Texture* tex =
        SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kTexW * s, kTexH * s);
    if (!tex) {
        std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", SDL_GetError());
        return 1;
    }
    sdl_texture = tex;
    g_sdl_present_scale = s;
    sdlh_set_texture_scale_linear(tex, g_video_aa);

    print_cadence_line();
    return 0;
}

}  // extern "C"

namespace {

// The presenters are shut down in the order of the way out: the normal end
// takes OpenGL first, the return to the netplay lobby Vulkan first.
void release_front_end(bool vulkan_first) {
    if (vulkan_first && g_vk_active) vk_renderer_shutdown();
    if (g_gl_active) gl_renderer_shutdown();
    if (!vulkan_first && g_vk_active) vk_renderer_shutdown();
    g_gl_active = 0;
    g_vk_active = 0;
    host_osd_forget_renderer();
    sw_scanlines_release();
    if (sdl_texture) SDL_DestroyTexture(static_cast<SDL_Texture*>(sdl_texture));
    sdl_texture = nullptr;
    if (sdl_renderer) SDL_DestroyRenderer(static_cast<SDL_Renderer*>(sdl_renderer));
    sdl_renderer = nullptr;
    if (sdl_window) SDL_DestroyWindow(static_cast<SDL_Window*>(sdl_window));
    sdl_window = nullptr;
    std::free(sdl_pixel_buf);
    sdl_pixel_buf = nullptr;
    g_sdl_present_scale = 0;
    host_present_dispatch_reset();
}

}  // namespace

extern "C" {

void host_frontend_release(void) { release_front_end(false); }

void host_frontend_release_to_lobby(void) { release_front_end(true); }

void host_frontend_set_gl_context_init(int (*init)(void* window)) {
    s_make_gl_context = init ? init : gl_renderer_init_context;
}

}  // extern "C"
