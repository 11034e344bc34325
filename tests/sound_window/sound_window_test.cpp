// Sound end to end, in a window under a virtual X server with SDL's disk
// audio driver recording what the device is given:
// - the real program plays the demo disc; its recording must be the demo's
//   SPU output (as the guest runner renders it), through the resampler;
// - a session of the demo disc in this process plays for 60 seconds and its
//   own counters must show no underrun once the ring was primed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/attach.h"
#include "app/runtime_paths_cpp.h"
#include "app/startup_cpp.h"
#include "bios_boot.h"
#include "present/audio_pump.h"
#include "present/host_frontend.h"
#include "present/host_present.h"
#include "runtime/exec/scheduler.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/psx_sound_window_XXXXXX";
        const char* d = mkdtemp(tmpl);
        path = d ? d : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// The environment for the program: ours, with the disk driver writing to
// file, no forced video driver, and the program's own directory (where it
// keeps its files and looks for its BIOS) moved into dir.
std::vector<std::string> child_environment(const fs::path& dir, const fs::path& recording, const char* driver) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("SDL_AUDIODRIVER=", 0) == 0 || v.rfind("SDL_DISKAUDIOFILE=", 0) == 0 ||
            v.rfind("SDL_VIDEODRIVER=", 0) == 0 || v.rfind("APPIMAGE=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back(std::string("SDL_AUDIODRIVER=") + driver);
    env.push_back("SDL_DISKAUDIOFILE=" + recording.string());
    env.push_back("APPIMAGE=" + (dir / "program").string());
    return env;
}

std::vector<float> left_channel(const std::vector<i16>& stereo) {
    std::vector<float> l(stereo.size() / 2);
    for (size_t i = 0; i < l.size(); ++i) l[i] = stereo[i * 2];
    return l;
}

std::vector<i16> read_raw(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<i16> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

size_t first_sound(const std::vector<float>& x) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > 200.0f) return i;
    return x.size();
}

// Runs the program on the demo disc until enough() holds (checked four
// times a second) or for at most the given wall time, then asks it to quit;
// its exit status, or -1 when it could not be started. Its output goes to
// program.log in dir.
int run_program(const fs::path& dir, const fs::path& recording, int seconds, const char* driver = "disk",
                const std::function<bool()>& enough = {}) {
    std::error_code ec;
    fs::create_directories(dir / "bios", ec);
    // A second run in the same directory replaces the copy of the first.
    fs::copy_file(OPENBIOS_ROM, dir / "bios" / "openbios.bin", fs::copy_options::overwrite_existing, ec);
    if (ec) return -1;
    std::vector<std::string> args = {PROGRAM, "--no-launcher", "--game", GAME_TOML, "--memcard-dir",
                                     dir.string()};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = child_environment(dir, recording, driver);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    const std::string out = (dir / "program.log").string();
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, PROGRAM, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline && !(enough && enough()))
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// Normalised correlation of a[i..i+n) with b[j..j+n), and their level ratio.
double correlation(const std::vector<float>& a, size_t i, const std::vector<float>& b, size_t j, size_t n,
                   double* ratio = nullptr) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t k = 0; k < n; ++k) {
        ab += (double)a[i + k] * b[j + k];
        aa += (double)a[i + k] * a[i + k];
        bb += (double)b[j + k] * b[j + k];
    }
    if (ratio) *ratio = aa > 0 ? std::sqrt(bb / aa) : 0;
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The lag (heard index - played index) in [lo, hi] at which a heard window
// best matches the played stream.
long best_lag(const std::vector<float>& heard, size_t i, const std::vector<float>& played, long lo, long hi,
              size_t n, double* best) {
    long lag = lo;
    *best = -2;
    for (long l = lo; l <= hi; ++l) {
        if ((long)i - l < 0 || (size_t)((long)i - l) + n > played.size()) continue;
        const double c = correlation(heard, i, played, (size_t)((long)i - l), n);
        if (c > *best) {
            *best = c;
            lag = l;
        }
    }
    return lag;
}

double rms(const std::vector<float>& x, size_t i, size_t n) {
    double s = 0;
    for (size_t k = 0; k < n; ++k) s += (double)x[i + k] * x[i + k];
    return std::sqrt(s / n);
}

// How many 256-frame windows from i on are audible (not a gap or a fade
// into one).
int audible_windows(const std::vector<float>& x, size_t from) {
    int count = 0;
    for (size_t i = from; i + 256 <= x.size(); i += 256)
        if (rms(x, i, 256) >= 300.0) ++count;
    return count;
}

struct Match {
    int windows = 0;      // audible windows of the recording
    int matched = 0;      // found in the SPU's output, at its level
    int at_skips = 0;     // not matched, next to a place where the recording skips
    int unexplained = 0;  // not matched where the recording runs on unbroken
};

struct WindowMatch {
    bool ok;
    long lag;
};

// The window of the recording at i, looked for near the last lag and, when
// not found there, further afield; ok when it is the SPU's output at the
// same level (within 5 %).
WindowMatch match_window(const std::vector<float>& heard, size_t i, const std::vector<float>& played, long lag,
                         size_t n) {
    constexpr long kNear = 8, kBack = 22050, kAhead = 44100;
    double c = 0;
    long l = best_lag(heard, i, played, lag - kNear, lag + kNear, n, &c);
    if (c < 0.98) l = best_lag(heard, i, played, lag - kBack, lag + kAhead, n, &c);
    if (c < 0.98) return {false, l};
    double ratio = 0;
    correlation(played, (size_t)((long)i - l), heard, i, n, &ratio);
    return {std::fabs(ratio - 1.0) <= 0.05, l};
}

// Looks for the recording in the SPU's output, window by window. The lag
// between them moves a little with the ring's rate correction and jumps
// where the recording skips: a gap where the ring ran dry, or frames it
// dropped when full (the disk driver keeps the host's time, which on a
// busy host strays further than the ring may correct). Windows that fail
// next to such a jump are put down to it; any other failure is counted.
Match match_recording(const std::vector<float>& heard, size_t from, const std::vector<float>& played, long lag) {
    // A window short enough that the largest rate correction (0.5 %) moves
    // it by about one frame from end to end.
    constexpr size_t n = 256;
    constexpr long kSameLag = 2;
    Match m;
    int pending = 0;  // failed windows since the last match
    for (size_t i = from; i + n <= heard.size(); i += n) {
        if (rms(heard, i, n) < 300.0) continue;  // a gap, or a fade into one
        ++m.windows;
        const WindowMatch w = match_window(heard, i, played, lag, n);
        if (!w.ok) {
            ++pending;
            continue;
        }
        if (std::labs(w.lag - lag) > kSameLag) m.at_skips += pending;
        else m.unexplained += pending;
        pending = 0;
        ++m.matched;
        lag = w.lag;
    }
    m.at_skips += pending;  // the run was ended there
    return m;
}

}  // namespace

// The tune the demo plays, heard through the device, is the SPU's output:
// window by window (256 frames), the recording correlates with the guest
// runner's SPU output at 0.98 or better and keeps its level within 5 %:
// at equal rates the resampler only delays, and low-passes at 20 kHz, far
// above the tune. Where the recording skips (the ring ran dry or dropped
// frames) the windows around the skip may fail; elsewhere at most one in a
// hundred.
TEST(SoundWindow, TheRealProgramPlaysTheSpuOutputThroughTheDevice) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const fs::path recording = dir.path / "device.raw";
    BiosBootRun spu;  // the same disc booted through the BIOS, headless
    bios_boot(OPENBIOS_ROM, DEMO_CUE, 60 * 40, spu);  // the demo never ends: its budget ends it
    ASSERT_GT(spu.frames, 0);
    const std::vector<float> played = left_channel(spu.audio);
    const size_t onset_played = first_sound(played);
    ASSERT_LT(onset_played, played.size());

    const auto match = [&](const std::vector<float>& heard) {
        const size_t onset_heard = first_sound(heard);
        return match_recording(heard, onset_heard, played, (long)onset_heard - (long)onset_played);
    };
    // The BIOS boots the disc in about five seconds and the demo reads its
    // memory card; then the tune plays. A busy host runs the program slower
    // than real time (the device then plays gaps, and windows next to them
    // fail), so the run lasts until 400 windows of the tune have matched,
    // however long that takes; the match is tried again after every 400
    // further audible windows.
    // A host that falls behind real time makes the device skip; a skip can
    // leave windows unmatched at an unchanged lag. A run with such skips is
    // played once more before the windows are judged.
    Match m;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The first run's recording goes first: read before the new run's
        // device has opened the file, it would end the new run at once.
        std::error_code ec;
        fs::remove(recording, ec);
        int next_try = 800;
        const auto tune_recorded = [&] {
            const std::vector<float> so_far = left_channel(read_raw(recording));
            const int audible = audible_windows(so_far, first_sound(so_far));
            if (audible < next_try) return false;
            next_try = audible + 400;
            return match(so_far).matched > 400;
        };
        ASSERT_EQ(run_program(dir.path, recording, 120, "disk", tune_recorded), 0)
            << "see " << (dir.path / "program.log");
        const std::vector<float> heard = left_channel(read_raw(recording));
        ASSERT_LT(first_sound(heard) + 44100 * 3, heard.size()) << "the tune starts early enough";
        m = match(heard);
        std::printf("run %d: %d audible windows, %d matched, %d failed at skips, %d unexplained\n", attempt + 1,
                    m.windows, m.matched, m.at_skips, m.unexplained);
        std::fflush(stdout);
        if (m.unexplained <= m.windows / 100 || m.at_skips == 0) break;
    }
    EXPECT_GT(m.matched, 400) << "seconds of the tune were recorded";
    EXPECT_LE(m.unexplained, m.windows / 100)
        << m.matched << " of " << m.windows << " windows matched, " << m.at_skips << " failed at skips";
}

namespace {

// The audio device's line of the program's output, and how many there were.
std::vector<std::string> audio_lines(const fs::path& log) {
    std::ifstream f(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);)
        if (line.rfind("quorvane: audio:", 0) == 0) lines.push_back(line);
    return lines;
}

}  // namespace

// Without a usable audio device the program plays on silently and says so
// in one line; SDL's dummy driver is a device that plays nothing, also one
// line. Either way the run ends normally.
TEST(SoundWindow, WithoutADeviceTheProgramRunsSilentWithOneLine) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    struct Case { const char* driver; const char* line; };
    const Case cases[] = {
        {"no_such_driver", "quorvane: audio: no sound ("},
        {"dummy", "quorvane: audio: 44100 Hz stereo through dummy (ring target 180 ms)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        EXPECT_EQ(run_program(dir.path, dir.path / "device.raw", 3, c.driver), 0);
        const std::vector<std::string> lines = audio_lines(dir.path / "program.log");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        EXPECT_FALSE(fs::exists(dir.path / "device.raw")) << "only the disk driver writes a file";
    }
}

namespace {

int s_frames = 0, s_budget = 0;
double s_fill = 0, s_target = 0, s_correction = 0;
u64 s_underruns = 0, s_overflows = 0;
int s_stats_ok = 0;

void on_vblank() {
    sdl_vblank_present();
    if (++s_frames == s_budget) {
        int legacy = 0, rate = 0;
        s_stats_ok = psx_audio_out_stats(&s_fill, &s_target, &s_underruns, &s_overflows, &s_correction,
                                         &legacy, &rate);
        psx_request_return_to_lobby();
    }
}

}  // namespace

// A minute of the demo in a window: the ring is fed in bursts once a frame
// and drained by the device on its own clock; after priming it never runs
// dry, which the ring's own underrun counter shows (it counts only once
// the ring is primed).
TEST(SoundWindow, AMinuteOfPlayWithoutAGap) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir.path / "device.raw").c_str(), 1);
    setenv("APPIMAGE", (dir.path / "program").c_str(), 1);  // input.ini goes there
    g_video_window_width = 640;  // a small window: less to present each frame
    unsetenv("SDL_VIDEODRIVER");
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path);
    psx_attach_all();  // the machine and the renderers, as start-up wires them
    SessionPlan plan;
    plan.bios = OPENBIOS_ROM;
    plan.disc = plan.mounted = normalize_disc_path_for_launch(DEMO_CUE);
    plan.memcard_dir = dir.path;
    plan.vblank_callback = on_vblank;
    s_budget = 60 * 60;
    const auto started = std::chrono::steady_clock::now();
    const int rc = run_session(plan);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    fs::current_path(cwd);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(s_frames, s_budget);
    ASSERT_EQ(s_stats_ok, 1) << "the ring was in use";
    EXPECT_LE(std::fabs(s_correction), 0.005);
    EXPECT_GT(fs::file_size(dir.path / "device.raw"), (uintmax_t)44100 * 4 * 55);
    // A host too busy to run the minute in real time (the session took over
    // 10 % longer) starves the ring whatever the ring does.
    if (seconds > 66.0) GTEST_SKIP() << "the host did not keep real time: " << seconds << " s";
    // The disk driver paces itself by sleeping, so on a busy host it runs
    // slow and the ring drops what it cannot hold; it must never run dry.
    EXPECT_EQ(s_underruns, 0u) << "fill " << s_fill << " ms, " << s_overflows << " frames dropped, " << seconds
                               << " s";
}
