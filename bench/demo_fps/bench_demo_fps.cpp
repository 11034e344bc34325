// bench_demo_fps [FRAMES]
// Plays the demo disc in a window, unthrottled (no pacer, no vsync), once
// with the software renderer and once with OpenGL, and prints the frames per
// second of each over FRAMES vblanks (600 by default) after a warm-up that
// covers the boot. Without a display it runs itself under xvfb-run.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/attach.h"
#include "app/runtime_paths_cpp.h"
#include "app/startup_cpp.h"
#include "present/frame_pacing.h"
#include "present/host_frontend.h"
#include "present/host_present.h"
#include "runtime/exec/scheduler.h"

namespace {

constexpr int kWarmupFrames = 180;
constexpr const char* kUnderXvfb = "PSX_BENCH_UNDER_XVFB";

using Clock = std::chrono::steady_clock;
int s_frames = 0, s_budget = 0;
Clock::time_point s_start, s_end;

void on_vblank() {
    // Unthrottled: nothing waits for the wall clock or the display.
    g_frame_period_ms = 0.0;
    g_video_vsync = 0;
    sdl_vblank_present();
    ++s_frames;
    if (s_frames == kWarmupFrames) s_start = Clock::now();
    if (s_frames == kWarmupFrames + s_budget) {
        s_end = Clock::now();
        psx_request_return_to_lobby();
    }
}

// Frames per second of one session, or a negative value when it failed.
double run(int renderer, const std::filesystem::path& dir) {
    s_frames = 0;
    psx_attach_all();  // the machine and the renderers, as start-up wires them
    SessionPlan plan;
    plan.bios = OPENBIOS_ROM;
    plan.disc = plan.mounted = normalize_disc_path_for_launch(DEMO_CUE);
    plan.renderer = renderer;
    plan.memcard_dir = dir;
    plan.vblank_callback = on_vblank;
    g_video_window_width = 640;
    const int rc = run_session(plan);
    if (rc != 0 || s_frames < kWarmupFrames + s_budget) return -1.0;
    return s_budget / std::chrono::duration<double>(s_end - s_start).count();
}

}  // namespace

int main(int argc, char** argv) {
    s_budget = argc > 1 ? std::atoi(argv[1]) : 600;
    if (s_budget <= 0) s_budget = 600;
    if (!std::getenv("DISPLAY") && !std::getenv(kUnderXvfb)) {
        if (!XVFB_RUN[0]) {
            std::printf("bench_demo_fps: no display and no xvfb-run; skipped\n");
            return 0;
        }
        setenv(kUnderXvfb, "1", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const std::string budget = std::to_string(s_budget);
        execl(XVFB_RUN, XVFB_RUN, "-a", "-s", "-screen 0 1920x1080x24", argv[0], budget.c_str(), (char*)nullptr);
        std::perror("bench_demo_fps: xvfb-run");
        return 1;
    }
    char tmpl[] = "/tmp/bench_demo_fps_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir || chdir(dir) != 0) return 1;
    // The session's progress lines go to a log; only the results are printed.
    const std::string log = std::string(dir) + "/session.log";
    std::fflush(stdout);
    const int saved = dup(1);
    if (!std::freopen(log.c_str(), "w", stdout)) return 1;
    const double sw = run(0, dir);
    const double gl = run(1, dir);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const bool gl_ran = text.str().find("quorvane: GL GPU pipeline ready") != std::string::npos;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::printf("Demo frames per second, unthrottled, %d frames after %d of boot:\n", s_budget, kWarmupFrames);
    std::printf("  %-10s %10.1f fps\n", "software", sw);
    if (gl_ran)
        std::printf("  %-10s %10.1f fps%s\n", "opengl", gl, std::getenv(kUnderXvfb) ? "  (Mesa llvmpipe under Xvfb)" : "");
    else
        std::printf("  %-10s unavailable (no OpenGL 3.3 context)\n", "opengl");
    return sw > 0 && gl > 0 ? 0 : 1;
}
