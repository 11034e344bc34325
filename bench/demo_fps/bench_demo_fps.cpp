// bench_demo_fps [FRAMES]
// Plays the demo disc in a window, unthrottled (no pacer, no vsync), with the
// software renderer and with OpenGL, in a 960x720 window and full screen at
// 1920x1080, and prints for each over FRAMES vblanks (600 by default), after
// a warm-up that covers the boot: frames per second, the wall time of the
// vblank's work (the present and the frame work around it) per frame, and
// the CPU time of the whole process (every thread, Mesa's included) per
// frame. Without a display it runs itself under xvfb-run, where Mesa's
// llvmpipe draws the OpenGL frames. CPU time holds on a busy machine where
// the wall-clock figures do not.
#include <unistd.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/demo_session.h"
#include "app/runtime_paths_cpp.h"
#include "app/startup_cpp.h"
#include "present/frame_pacing.h"
#include "present/host_frontend.h"
#include "present/host_present.h"
#include "runtime/core/env_switch.h"
#include "runtime/exec/scheduler.h"

namespace {

constexpr int kWarmupFrames = 180;

using Clock = std::chrono::steady_clock;

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

struct Window {
    const char* name;
    int width;       // windowed width (the height follows at 4:3); 0 for full screen
    int fullscreen;  // 1: the whole screen
};

struct Result {
    double fps = -1.0;
    double vblank_ms = 0.0;  // wall time in the vblank's work, per frame
    double cpu_ms = 0.0;     // process CPU time per frame
    int w = 0, h = 0;        // the drawable's size
};

int s_frames = 0, s_budget = 0;
Clock::time_point s_start, s_end;
double s_cpu_start = 0.0, s_cpu_end = 0.0, s_vblank_seconds = 0.0;
int s_w = 0, s_h = 0;

void on_vblank() {
    // Unthrottled: nothing waits for the wall clock or the display.
    g_frame_period_ms = 0.0;
    g_video_vsync = 0;
    const bool measured = s_frames >= kWarmupFrames;
    const Clock::time_point t0 = Clock::now();
    sdl_vblank_present();
    if (measured) s_vblank_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    ++s_frames;
    if (s_frames == kWarmupFrames) {
        s_start = Clock::now();
        s_cpu_start = process_cpu_seconds();
        s_vblank_seconds = 0.0;
        if (sdl_window) SDL_GetWindowSize(static_cast<SDL_Window*>(sdl_window), &s_w, &s_h);
    }
    if (s_frames == kWarmupFrames + s_budget) {
        s_end = Clock::now();
        s_cpu_end = process_cpu_seconds();
        psx_request_return_to_lobby();
    }
}

int s_no_window = 0;  // sessions that got no window and were played again

// One session's figures; fps is negative when it failed.
Result run_once(int renderer, const Window& win, const std::filesystem::path& dir) {
    s_frames = 0;
    s_w = s_h = 0;
    SessionPlan plan = demo_session_plan(dir, on_vblank);
    plan.renderer = renderer;
    g_video_window_width = win.width;
    g_video_fullscreen = win.fullscreen;
    const int rc = run_session(plan);
    Result r;
    if (rc != 0 || s_frames < kWarmupFrames + s_budget) return r;
    const double seconds = std::chrono::duration<double>(s_end - s_start).count();
    r.fps = s_budget / seconds;
    r.vblank_ms = s_vblank_seconds * 1000.0 / s_budget;
    r.cpu_ms = (s_cpu_end - s_cpu_start) * 1000.0 / s_budget;
    r.w = s_w;
    r.h = s_h;
    return r;
}

// A session that could not open its window (SDL now and then falls back to
// its offscreen driver when a session brings video up again in the same
// process) ran headless and says nothing of presenting: it is played once
// more.
Result run(int renderer, const Window& win, const std::filesystem::path& dir) {
    Result r = run_once(renderer, win, dir);
    if (r.fps > 0 && r.w == 0) {
        ++s_no_window;
        r = run_once(renderer, win, dir);
    }
    return r;
}

void print_row(const char* renderer, const Window& win, const Result& r) {
    if (r.fps < 0 || r.w == 0) {
        std::printf("  %-9s %-10s failed\n", renderer, win.name);
        return;
    }
    std::printf("  %-9s %-10s %4dx%-4d %8.1f fps %8.2f ms vblank work %8.2f ms CPU per frame\n", renderer, win.name,
                r.w, r.h, r.fps, r.vblank_ms, r.cpu_ms);
}

}  // namespace

int main(int argc, char** argv) {
    s_budget = argc > 1 ? std::atoi(argv[1]) : 600;
    if (s_budget <= 0) s_budget = 600;
    // DISPLAY: the X server's, not a switch.
    if (!std::getenv("DISPLAY") && !psx_env_on(ENV_PSX_BENCH_UNDER_XVFB)) {
        if (!XVFB_RUN[0]) {
            std::printf("bench_demo_fps: no display and no xvfb-run; skipped\n");
            return 0;
        }
        setenv(psx_env_row(ENV_PSX_BENCH_UNDER_XVFB)->name, "1", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const std::string budget = std::to_string(s_budget);
        execl(XVFB_RUN, XVFB_RUN, "-a", "-s", "-screen 0 1920x1080x24", argv[0], budget.c_str(), (char*)nullptr);
        std::perror("bench_demo_fps: xvfb-run");
        return 1;
    }
    char tmpl[] = "/tmp/bench_demo_fps_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir || chdir(dir) != 0) return 1;
    const Window windows[] = {{"960x720", 960, 0}, {"full", 0, 1}};
    struct Row {
        const char* renderer;
        const Window* win;
        Result r;
    } rows[4];
    int n = 0;
    // The session's progress lines go to a log; only the results are printed.
    const std::string log = std::string(dir) + "/session.log";
    std::fflush(stdout);
    const int saved = dup(1);
    if (!std::freopen(log.c_str(), "w", stdout)) return 1;
    for (const Window& w : windows) {
        rows[n++] = {"software", &w, run(0, w, dir)};
        rows[n++] = {"opengl", &w, run(1, w, dir)};
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const bool gl_ran = text.str().find("quorvane: GL GPU pipeline ready") != std::string::npos;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::printf("Demo frames, unthrottled, %d frames after %d of boot%s:\n", s_budget, kWarmupFrames,
                psx_env_on(ENV_PSX_BENCH_UNDER_XVFB) ? " (Xvfb; OpenGL on Mesa llvmpipe)" : "");
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        if (!gl_ran && rows[i].renderer[0] == 'o') {
            std::printf("  %-9s %-10s unavailable (no OpenGL 3.3 context)\n", rows[i].renderer, rows[i].win->name);
            continue;
        }
        print_row(rows[i].renderer, *rows[i].win, rows[i].r);
        ok = ok && rows[i].r.fps > 0 && rows[i].r.w > 0;
    }
    if (s_no_window) std::printf("  (%d session(s) got no window and were played again)\n", s_no_window);
    return ok ? 0 : 1;
}
