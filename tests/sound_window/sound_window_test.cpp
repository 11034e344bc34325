// Sound end to end, in a window under a virtual X server with SDL's disk
// audio driver recording what the device is given:
// - the real program plays the demo disc; its recording must be the demo's
//   SPU output (as the guest runner renders it), through the resampler;
// - a session of the demo disc in this process plays for 60 seconds and its
//   own counters must show no underrun once the ring was primed, wherever
//   the guest kept up with the device.
// Each judges what it can without the wall clock and bounds its own time; a
// busy host gives more skips to explain, never a failure or a hang.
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
#include "runtime/core/psx_cycles.h"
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
                const std::function<bool()>& enough = {}, const std::vector<std::string>& extra_env = {}) {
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
    env.insert(env.end(), extra_env.begin(), extra_env.end());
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

// The least-squares gain of heard[i..i+n) on played[j..j+n): the level of
// what in the recording is the SPU's output.
double gain_on(const std::vector<float>& played, size_t j, const std::vector<float>& heard, size_t i, size_t n) {
    double hp = 0, pp = 0;
    for (size_t k = 0; k < n; ++k) {
        hp += (double)heard[i + k] * played[j + k];
        pp += (double)played[j + k] * played[j + k];
    }
    return pp > 0 ? hp / pp : 0;
}

double rms(const std::vector<float>& x, size_t i, size_t n) {
    double s = 0;
    for (size_t k = 0; k < n; ++k) s += (double)x[i + k] * x[i + k];
    return std::sqrt(s / n);
}

struct Match {
    int windows = 0;      // audible windows of the recording
    int matched = 0;      // found in the SPU's output, at its level
    int at_skips = 0;     // not matched, next to a place where the recording skips
    int unexplained = 0;  // not matched where the recording runs on unbroken
};

// Follows the recording through the SPU's output window by window (256
// frames), as the recording grows. A window matches when it correlates with
// the SPU's output at 0.98 or better and its level on it (the least-squares
// gain) is within 5 %: at equal rates the resampler only delays, and
// low-passes at 20 kHz, far above the tune. The lag between them moves a
// little with the ring's rate correction (at most 0.5 %, about a frame over
// a window) and jumps where the recording skips: a gap where the ring ran
// dry, or frames it dropped when full. Both happen whenever the program or
// the device falls behind real time, which on a busy host is often, and
// neither is a fault. Windows that fail between two matches are put down to
// a skip when the lag moved between the matches, or when the recording
// dipped where the SPU's output did not (a ring that ran dry and then, the
// late frames arriving at once, dropped as many: the lag comes back to
// where it was). Any other failure is counted as unexplained.
class RecordingMatcher {
public:
    static constexpr size_t kWindow = 256;

    // Judges windows until enough have matched, or twice as many were heard.
    RecordingMatcher(const std::vector<float>& played, size_t onset_played, int enough)
        : played_(played), onset_played_(onset_played), enough_(enough), energy_(played.size() + 1, 0.0) {
        for (size_t k = 0; k < played.size(); ++k) energy_[k + 1] = energy_[k] + (double)played[k] * played[k];
    }

    // Judges the whole windows of heard not judged yet.
    void feed(const std::vector<float>& heard) {
        if (!started_) {
            const size_t onset = first_sound(heard);
            if (onset == heard.size()) return;
            started_ = true;
            next_ = onset;
            lag_ = (long)onset - (long)onset_played_;
        }
        for (; next_ + kWindow <= heard.size() && !done(); next_ += kWindow) judge(heard, next_);
    }
    bool done() const { return m_.matched >= enough_ || m_.windows >= 2 * enough_; }
    // The counts so far; windows still failing at the end were cut off there.
    Match result() const {
        Match m = m_;
        m.at_skips += pending_;
        return m;
    }
    bool started() const { return started_; }

private:
    static constexpr long kNear = 8, kBack = 22050, kAhead = 44100, kSameLag = 2;
    static constexpr size_t kPiece = 64;

    // The lag in [lo, hi] at which the heard window at i correlates best
    // with the SPU's output, and that correlation.
    long best_lag(const std::vector<float>& heard, size_t i, long lo, long hi, double* best) const {
        lo = std::max(lo, (long)i - (long)(played_.size() - kWindow));
        hi = std::min(hi, (long)i);
        double hh = 0;
        for (size_t k = 0; k < kWindow; ++k) hh += (double)heard[i + k] * heard[i + k];
        long lag = lo;
        *best = -2;
        for (long l = lo; l <= hi && hh > 0; ++l) {
            const size_t j = (size_t)((long)i - l);
            const double pp = energy_[j + kWindow] - energy_[j];
            if (pp <= 0) continue;
            double hp = 0;
            for (size_t k = 0; k < kWindow; ++k) hp += (double)heard[i + k] * played_[j + k];
            const double c = hp / std::sqrt(hh * pp);
            if (c > *best) {
                *best = c;
                lag = l;
            }
        }
        return lag;
    }
    bool matches(const std::vector<float>& heard, size_t i, long l, double c) const {
        return c >= 0.98 && std::fabs(gain_on(played_, (size_t)((long)i - l), heard, i, kWindow) - 1.0) <= 0.05;
    }
    // Whether the window at i is found near the last lag or, failing that,
    // further afield; lag receives where it was looked for last.
    bool find(const std::vector<float>& heard, size_t i, long* lag) const {
        double c = 0;
        long l = best_lag(heard, i, lag_ - kNear, lag_ + kNear, &c);
        if (!matches(heard, i, l, c)) l = best_lag(heard, i, lag_ - kBack, lag_ + kAhead, &c);
        *lag = l;
        return matches(heard, i, l, c);
    }
    // A piece of the window at a quarter of the SPU output's level or less.
    bool dips(const std::vector<float>& heard, size_t i) const {
        for (size_t k = i; k < i + kWindow; k += kPiece) {
            const long j = (long)k - lag_;
            if (j >= 0 && (size_t)j + kPiece <= played_.size() && rms(heard, k, kPiece) < 0.25 * rms(played_, (size_t)j, kPiece))
                return true;
        }
        return false;
    }
    void judge(const std::vector<float>& heard, size_t i) {
        if (dips(heard, i)) dipped_ = true;
        if (rms(heard, i, kWindow) < 300.0) return;  // a gap, or a fade into one
        ++m_.windows;
        long lag = 0;
        if (!find(heard, i, &lag)) {
            ++pending_;
            return;
        }
        if (std::labs(lag - lag_) > kSameLag || dipped_) m_.at_skips += pending_;
        else m_.unexplained += pending_;
        pending_ = 0;
        dipped_ = false;
        ++m_.matched;
        lag_ = lag;
    }

    const std::vector<float>& played_;
    const size_t onset_played_;
    const int enough_;
    std::vector<double> energy_;  // energy_[k]: the sum of the squares of played_[0..k)
    bool started_ = false;
    size_t next_ = 0;
    long lag_ = 0;
    int pending_ = 0;      // failed windows since the last match
    bool dipped_ = false;  // the recording dipped since the last match
    Match m_;
};

// The program's own count of frames its ring ran dry and dropped, from its
// cadence lines.
struct RingCounts {
    unsigned long long underruns = 0, overflows = 0;
    int lines = 0;
};

RingCounts ring_counts(const fs::path& log) {
    RingCounts r;
    std::ifstream f(log);
    for (std::string line; std::getline(f, line);) {
        const size_t at = line.find("underruns=+");
        if (line.rfind("quorvane: runtime cadence:", 0) != 0 || at == std::string::npos) continue;
        unsigned long long u = 0, o = 0;
        if (std::sscanf(line.c_str() + at, "underruns=+%llu, overflows=+%llu", &u, &o) != 2) continue;
        r.underruns += u;
        r.overflows += o;
        ++r.lines;
    }
    return r;
}

}  // namespace

// The tune the demo plays, heard through the device, is the SPU's output:
// window by window the recording is found in the guest runner's rendering of
// the same disc, at its level; where it is not, the recording skips there
// (see RecordingMatcher), and elsewhere at most one window in a hundred
// fails. Nothing here depends on how fast the host runs the program: a busy
// host makes more skips, not more unexplained windows. The run lasts until
// 400 windows have matched, and at most kRunSeconds, well inside the
// test's time-out; a host too busy to play that much of the tune by then is
// reported, with what was recorded.
TEST(SoundWindow, TheRealProgramPlaysTheSpuOutputThroughTheDevice) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    constexpr int kRunSeconds = 120;
    constexpr int kEnough = 400;
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const fs::path recording = dir.path / "device.raw";
    BiosBootRun spu;  // the same disc booted through the BIOS, headless
    bios_boot(OPENBIOS_ROM, DEMO_CUE, 60 * 25, spu);  // the demo never ends: its budget ends it
    ASSERT_GT(spu.frames, 0);
    const std::vector<float> played = left_channel(spu.audio);
    const size_t onset_played = first_sound(played);
    ASSERT_LT(onset_played, played.size());

    // The BIOS boots the disc in about five seconds and the demo reads its
    // memory card; then the tune plays.
    RecordingMatcher matcher(played, onset_played, kEnough);
    const auto judged = [&] {
        matcher.feed(left_channel(read_raw(recording)));
        return matcher.done();
    };
    // Its cadence lines count the frames its ring ran dry and dropped.
    const std::vector<std::string> cadence = {"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=1000"};
    ASSERT_EQ(run_program(dir.path, recording, kRunSeconds, "disk", judged, cadence), 0)
        << "see " << (dir.path / "program.log");
    const std::vector<float> heard = left_channel(read_raw(recording));
    matcher.feed(heard);
    const Match m = matcher.result();
    const RingCounts ring = ring_counts(dir.path / "program.log");
    std::printf("%.1f s recorded, %d audible windows, %d matched, %d failed at skips, %d unexplained; "
                "the ring ran dry for %llu frames and dropped %llu (%d cadence lines)\n",
                heard.size() / 44100.0, m.windows, m.matched, m.at_skips, m.unexplained, ring.underruns,
                ring.overflows, ring.lines);
    std::fflush(stdout);
    ASSERT_TRUE(matcher.started()) << "no sound was recorded in " << kRunSeconds << " s";
    if (!matcher.done())
        GTEST_SKIP() << "the host ran too little of the tune in " << kRunSeconds << " s to judge";
    EXPECT_GE(m.matched, kEnough / 2) << "the recording is the SPU's output";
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

// The ring, primed at its target (180 ms), cannot run dry while the device
// has played less than the guest made since, give or take what the ring's
// rate correction takes (at most 0.5 %, and only while the ring is fuller
// than its target), one frame's burst (17 ms), one device buffer (20 ms, as
// the recording is written after the device pulled it) and a margin: while
// the guest is less than kKeptUpMs behind the device. The device's own
// clock is read from its recording, not from the wall.
constexpr double kKeptUpMs = 100.0;

// What the vblank callback sees of a session's audio.
struct MinuteWatch {
    fs::path recording;
    int frames = 0, budget = 0;
    // Judged: each stretch from a vblank that finds the ring at its target to
    // the last one before the guest fell more than kKeptUpMs behind the
    // device. The first such vblank is the ring's priming.
    bool primed = false, judging = false;
    u64 base_made = 0, base_played = 0;  // at the stretch's start
    u64 last_played = 0, last_underruns = 0;
    u64 underruns_judged = 0;
    double judged_seconds = 0, behind_ms = 0;
    int fell_behind = 0;  // stretches ended so
    // At the end of the session.
    double fill = 0, target = 0, correction = 0;
    u64 underruns = 0, overflows = 0;
    int stats_ok = 0;
};
MinuteWatch s_watch;

// Stereo 16-bit frames the device has written to its recording.
u64 device_frames(const fs::path& recording) {
    std::error_code ec;
    const uintmax_t bytes = fs::file_size(recording, ec);
    return ec ? 0 : (u64)bytes / 4;
}

// Guest audio frames made so far: one per 768 cycles.
u64 guest_frames() { return psx_get_cycle_count() / PSX_AUDIO_CYCLES_PER_FRAME; }

void watch_audio() {
    MinuteWatch& w = s_watch;
    double fill = 0, target = 0;
    u64 underruns = 0;
    if (!psx_audio_out_stats(&fill, &target, &underruns, nullptr, nullptr, nullptr, nullptr)) return;
    const u64 played = device_frames(w.recording), made = guest_frames();
    if (!w.judging) {
        if (target <= 0 || fill < target) return;
        w.primed = w.judging = true;
        w.base_made = made;
        w.base_played = w.last_played = played;
        w.last_underruns = underruns;
        return;
    }
    const double behind = ((double)(played - w.base_played) - (double)(made - w.base_made)) / 44.1;
    w.behind_ms = std::max(w.behind_ms, behind);
    if (behind > kKeptUpMs) {
        w.judging = false;
        ++w.fell_behind;
        return;
    }
    w.underruns_judged += underruns - w.last_underruns;
    w.judged_seconds += (double)(played - w.last_played) / 44100.0;
    w.last_underruns = underruns;
    w.last_played = played;
}

void on_vblank() {
    MinuteWatch& w = s_watch;
    sdl_vblank_present();
    watch_audio();
    if (++w.frames == w.budget) {
        int legacy = 0, rate = 0;
        w.stats_ok = psx_audio_out_stats(&w.fill, &w.target, &w.underruns, &w.overflows, &w.correction, &legacy,
                                         &rate);
        psx_request_return_to_lobby();
    }
}

}  // namespace

// A minute of the demo in a window: the ring is fed in bursts once a frame
// and drained by the device on its own clock; after priming it never runs
// dry while the guest keeps up with the device, which the ring's own
// underrun counter shows (it counts only once the ring is primed). Where a
// busy host holds the guest back further, the rest of the minute is
// reported, not judged: the ring cannot play what the guest has not made.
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
    s_watch = MinuteWatch{};
    s_watch.recording = dir.path / "device.raw";
    s_watch.budget = 60 * 60;
    const auto started = std::chrono::steady_clock::now();
    const int rc = run_session(plan);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    fs::current_path(cwd);
    const MinuteWatch& w = s_watch;
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(w.frames, w.budget);
    ASSERT_EQ(w.stats_ok, 1) << "the ring was in use";
    ASSERT_TRUE(w.primed) << "the ring never reached its target";
    std::printf("%.1f s: %.1f s of play judged (the guest up to %.0f ms behind the device; %d times further), "
                "%llu underruns there; %llu underruns and %llu frames dropped in all, fill %.0f ms at the end\n",
                seconds, w.judged_seconds, w.behind_ms, w.fell_behind,
                (unsigned long long)w.underruns_judged, (unsigned long long)w.underruns,
                (unsigned long long)w.overflows, w.fill);
    std::fflush(stdout);
    EXPECT_LE(std::fabs(w.correction), 0.005);
    // The device played all along (the disk driver runs slow on a busy host,
    // never fast, as it sleeps a buffer's length after each one).
    EXPECT_GT(fs::file_size(dir.path / "device.raw"), (uintmax_t)(44100 * 4 * seconds / 2));
    EXPECT_EQ(w.underruns_judged, 0u) << "the ring ran dry while the guest kept up with the device";
}
