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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/host_load.h"
#include "app/attach.h"
#include "app/runtime_paths_cpp.h"
#include "app/startup_cpp.h"
#include "bios_boot.h"
#include "present/audio_pump.h"
#include "present/host_frontend.h"
#include "present/host_present.h"
#include "runtime/audio/audio_trace.h"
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

// Starts a program with its own environment, its output in out and its
// errors in err (out as well when err is empty), in cwd when given; its
// pid, or 0.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& out,
            const fs::path& err = {}, const fs::path& cwd = {}) {
    std::vector<std::string> a = args, e = env;
    std::vector<char*> argv, envp;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err.empty()) posix_spawn_file_actions_adddup2(&fa, 1, 2);
    else posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : 0;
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
    std::vector<std::string> env = child_environment(dir, recording, driver);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    const pid_t pid = spawn({PROGRAM, "--no-launcher", "--game", GAME_TOML, "--memcard-dir", dir.string()}, env,
                            dir / "program.log", {}, dir);
    if (!pid) return -1;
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

// The fewest audible windows (256 frames each, 0.6 s in all) a recording is
// judged on; the most seconds a test spends matching after its run.
constexpr int kFewestJudged = 100;
constexpr int kMatchSeconds = 60;

struct Match {
    int windows = 0;      // audible windows of the recording
    int matched = 0;      // found in the SPU's output, at its level
    int at_skips = 0;     // not matched, next to a place where the recording skips
    int unexplained = 0;  // not matched where the recording runs on unbroken
    int skips = 0;         // places where the recording skips
    long longest_gap = 0;  // the most frames the recording fell behind at one skip (see gaps_from)
    bool cut_off = false;  // the matching ran out of time (see stop_at) before the recording's end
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
        for (; next_ + kWindow <= heard.size() && !done(); next_ += kWindow) {
            if (std::chrono::steady_clock::now() > deadline_) {
                m_.cut_off = true;
                return;
            }
            judge(heard, next_);
        }
    }
    bool done() const { return m_.matched >= enough_ || m_.windows >= 2 * enough_; }
    // The counts so far; windows still failing at the end were cut off there.
    Match result() const {
        Match m = m_;
        m.at_skips += pending_;
        return m;
    }
    bool started() const { return started_; }
    // Gaps before the window at i (the device's start) are not measured.
    void gaps_from(size_t i) { gaps_from_ = i; }
    // The ring dropped up to this many frames before the device started, so
    // the recording's onset may lie that much further into the SPU's output
    // than the SPU's own onset: until the first match the lag is looked for
    // that much further back as well (else the search wanders over look-alike
    // bars of the tune and counts each step as a skip).
    void dropped_before_start(size_t frames) { dropped_ = (long)frames; }
    // Judges no window after t: a window the lag is lost in is searched for
    // across a second and a half of the SPU's output, which a busy host can
    // make slow enough to run a test into its time limit.
    void stop_at(std::chrono::steady_clock::time_point t) { deadline_ = t; }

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
        if (!matches(heard, i, l, c)) l = best_lag(heard, i, lag_ - kBack - dropped_, lag_ + kAhead, &c);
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
        const long jump = lag - lag_;  // frames the recording played besides the SPU's output
        if (std::labs(jump) > kSameLag || dipped_) {
            ++m_.skips;
            if (i >= gaps_from_) m_.longest_gap = std::max(m_.longest_gap, jump);
            m_.at_skips += pending_;
        } else {
            m_.unexplained += pending_;
        }
        pending_ = 0;
        dipped_ = false;
        dropped_ = 0;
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
    size_t gaps_from_ = 0;
    long dropped_ = 0;  // see dropped_before_start; 0 once a window matched
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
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
// 400 windows have matched, and at most kRunSeconds; the matching stops
// kMatchSeconds after that: both well inside the test's time-out. A host too
// busy to play or match that much of the tune by then has what was judged
// judged alike, and fails, saying what it saw, when that is too little.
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
    matcher.stop_at(std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds + kMatchSeconds));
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
    std::printf("%.1f s recorded, %d audible windows, %d matched, %d failed at skips, %d unexplained%s; "
                "the ring ran dry for %llu frames and dropped %llu (%d cadence lines)\n",
                heard.size() / 44100.0, m.windows, m.matched, m.at_skips, m.unexplained,
                m.cut_off ? " (the matching ran out of time there)" : "", ring.underruns, ring.overflows,
                ring.lines);
    std::fflush(stdout);
    ASSERT_TRUE(matcher.started()) << "no sound was recorded in " << kRunSeconds << " s";
    ASSERT_GE(m.windows, kFewestJudged) << "the host ran or matched too little of the tune to judge";
    EXPECT_GE(m.matched, m.windows / 2) << "the recording is the SPU's output";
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

// The ring, when at its target (180 ms), cannot run dry before the device
// has played more than the guest made since, by the target less what the
// ring's rate correction takes (at most 0.5 %, and only while the ring is
// fuller than its target), one frame's burst (17 ms), one device buffer
// (20 ms, as the recording is written after the device pulled it) and a
// margin: while the guest stays within kKeptUpMs of the device. The
// device's own clock is read from its recording, not from the wall. (The
// guest's frames beyond the ring's capacity are dropped, so the count
// starts again at every vblank that finds the ring at its target.)
constexpr double kKeptUpMs = 100.0;

// What the vblank callback sees of a session's audio.
struct MinuteWatch {
    fs::path recording;
    int frames = 0, budget = 0;
    // Judged: from each vblank that finds the ring at its target to the last
    // one before the guest fell more than kKeptUpMs behind the device. The
    // first such vblank is the ring's priming.
    bool primed = false, judging = false;
    u64 primed_played = 0;               // device frames at the priming
    u64 primed_overflows = 0;            // frames the ring had dropped by then
    u64 base_made = 0, base_played = 0;  // at the last vblank at the target
    u64 last_played = 0, last_underruns = 0;
    u64 underruns_judged = 0;
    double judged_seconds = 0, behind_ms = 0;
    int fell_behind = 0;  // judged stretches ended so
    std::chrono::steady_clock::time_point deadline;  // the session ends then at the latest
    std::string spu_output;  // where the SPU's output goes, when wanted
    bool tracing = false;    // the audio taps were armed for it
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
    u64 underruns = 0, overflows = 0;
    if (!psx_audio_out_stats(&fill, &target, &underruns, &overflows, nullptr, nullptr, nullptr)) return;
    const u64 played = device_frames(w.recording), made = guest_frames();
    if (w.judging) {
        const double behind = ((double)(played - w.base_played) - (double)(made - w.base_made)) / 44.1;
        w.behind_ms = std::max(w.behind_ms, behind);
        if (behind <= kKeptUpMs) {
            w.underruns_judged += underruns - w.last_underruns;
            w.judged_seconds += (double)(played - w.last_played) / 44100.0;
        } else {
            w.judging = false;
            ++w.fell_behind;
        }
    }
    if (target > 0 && fill >= target) {
        if (!w.primed) {
            w.primed_played = played;
            w.primed_overflows = overflows;
        }
        w.primed = w.judging = true;
        w.base_made = made;
        w.base_played = played;
    }
    w.last_underruns = underruns;
    w.last_played = played;
}

void on_vblank() {
    MinuteWatch& w = s_watch;
    sdl_vblank_present();
    if (w.frames == 0 && !w.spu_output.empty()) w.tracing = audio_trace_arm(1) != 0;
    watch_audio();
    ++w.frames;
    const bool out_of_time = std::chrono::steady_clock::now() > w.deadline;
    if (w.frames == w.budget || out_of_time) {
        int legacy = 0, rate = 0;
        w.stats_ok = psx_audio_out_stats(&w.fill, &w.target, &w.underruns, &w.overflows, &w.correction, &legacy,
                                         &rate);
        if (w.tracing) audio_trace_dump_wav(AUDIO_TAP_SPU_OUT, w.spu_output.c_str(), -1, 0);
        psx_request_return_to_lobby();
    }
}

// Plays the demo disc for a minute in a 640-pixel window in dir, with the
// audio device the environment names, and watches it (s_watch): its device
// records into recording; with spu_output, the SPU's own output goes there
// as a WAV file. The session ends early, and says so, once it has taken
// kMinuteWallSeconds. Its exit status; the seconds it took in *seconds.
constexpr int kMinuteWallSeconds = 150;

int play_a_minute(const fs::path& dir, const fs::path& recording, const fs::path& spu_output, double* seconds) {
    setenv("APPIMAGE", (dir / "program").c_str(), 1);  // input.ini goes there
    g_video_window_width = 640;  // a small window: less to present each frame
    unsetenv("SDL_VIDEODRIVER");
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    psx_attach_all();  // the machine and the renderers, as start-up wires them
    SessionPlan plan;
    plan.bios = OPENBIOS_ROM;
    plan.disc = plan.mounted = normalize_disc_path_for_launch(DEMO_CUE);
    plan.memcard_dir = dir;
    plan.vblank_callback = on_vblank;
    s_watch = MinuteWatch{};
    s_watch.recording = recording;
    s_watch.spu_output = spu_output.string();
    s_watch.budget = 60 * 60;
    const auto started = std::chrono::steady_clock::now();
    s_watch.deadline = started + std::chrono::seconds(kMinuteWallSeconds);
    const int rc = run_session(plan);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (s_watch.tracing) audio_trace_arm(0);
    fs::current_path(cwd);
    return rc;
}

// The line every minute-long test prints of what it saw.
void report_minute(const MinuteWatch& w, double seconds) {
    std::printf("%.1f s for %d of %d frames: %.1f s of play judged (the guest up to %.0f ms behind the device; %d "
                "times further), %llu underruns there; %llu underruns and %llu frames dropped in all (%llu after "
                "priming), fill %.0f ms at the end\n",
                seconds, w.frames, w.budget, w.judged_seconds, w.behind_ms, w.fell_behind,
                (unsigned long long)w.underruns_judged, (unsigned long long)w.underruns,
                (unsigned long long)w.overflows, (unsigned long long)(w.overflows - w.primed_overflows), w.fill);
    std::fflush(stdout);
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
    const fs::path recording = dir.path / "device.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);
    double seconds = 0;
    ASSERT_EQ(play_a_minute(dir.path, recording, {}, &seconds), 0);
    const MinuteWatch& w = s_watch;
    report_minute(w, seconds);
    ASSERT_EQ(w.stats_ok, 1) << "the ring was in use";
    ASSERT_TRUE(w.primed) << "the ring never reached its target";
    EXPECT_LE(std::fabs(w.correction), 0.005);
    // The device played all along (the disk driver runs slow on a busy host,
    // never fast, as it sleeps a buffer's length after each one).
    EXPECT_GT(fs::file_size(recording), (uintmax_t)(44100 * 4 * seconds / 2));
    EXPECT_EQ(w.underruns_judged, 0u) << "the ring ran dry while the guest kept up with the device";
}

namespace {

// A program of that name on PATH, or an empty path.
fs::path on_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(at, end - at)) / name;
        if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return {};
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// A sound server of the test's own: pulseaudio with one null sink (a device
// that plays in real time to nowhere), everything in dir, and parec
// recording the sink's monitor (what it played) into dir/monitor.raw.
class NullSinkServer {
public:
    explicit NullSinkServer(const fs::path& dir) : dir_(dir) {}
    ~NullSinkServer() {
        stop(recorder_);
        stop(server_);
    }
    NullSinkServer(const NullSinkServer&) = delete;
    NullSinkServer& operator=(const NullSinkServer&) = delete;

    std::string address() const { return "unix:" + (dir_ / "native").string(); }
    fs::path recording() const { return dir_ / "monitor.raw"; }
    fs::path log() const { return dir_ / "pulse.log"; }

    // Empty when the server runs and records; else what went wrong.
    std::string start(const fs::path& pulseaudio, const fs::path& parec) {
        {
            std::ofstream pa(dir_ / "null.pa");
            pa << "load-module module-null-sink sink_name=psx_null rate=44100 channels=2\n"
               << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << (dir_ / "native").string()
               << "\nset-default-sink psx_null\n";
        }
        // Its own home and runtime directory; high priority (a nice level
        // root may take) so that it keeps time on a busy host.
        const std::vector<std::string> env = {"HOME=" + dir_.string(), "XDG_RUNTIME_DIR=" + dir_.string(),
                                              "XDG_CONFIG_HOME=" + dir_.string(), "PATH=/usr/bin:/bin"};
        server_ = spawn({pulseaudio.string(), "-n", "-F", (dir_ / "null.pa").string(), "--daemonize=no",
                         "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes", "--high-priority=yes",
                         "--realtime=no", "--log-target=stderr"},
                        env, log());
        if (!server_) return "pulseaudio could not be started";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(dir_ / "native")) {
            if (std::chrono::steady_clock::now() > deadline) return "pulseaudio did not open its socket in 20 s";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::vector<std::string> recorder_env = env;
        recorder_env.push_back("PULSE_SERVER=" + address());
        recorder_ = spawn({parec.string(), "--device=psx_null.monitor", "--raw", "--format=s16le", "--rate=44100",
                           "--channels=2", "--latency-msec=10"},
                          recorder_env, recording(), dir_ / "parec.log");
        if (!recorder_) return "parec could not be started";
        // The recording's growth is the device clock the test reads: the
        // recorder keeps up with the server on a busy host too (root may
        // raise a priority; elsewhere this fails and changes nothing).
        setpriority(PRIO_PROCESS, (id_t)recorder_, -10);
        return {};
    }

    std::vector<pid_t> pids() const { return {server_, recorder_}; }

private:
    fs::path dir_;
    pid_t server_ = 0, recorder_ = 0;
};

}  // namespace

// A minute of the demo played through a sound server with a null sink,
// which keeps real time on its own clock as a sound card does, recorded from
// the sink's monitor. After priming the ring never runs dry while the guest
// keeps up with the server; what the sink played is the SPU's output, and it
// has no gap longer than one window (256 frames) while nothing held the
// guest back. A busy host is reported, not failed: the stretches where the
// guest fell behind are left out of the judgement.
TEST(SoundWindow, ANullSinkServerPlaysAMinuteWithoutAGap) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    const fs::path pulseaudio = on_path("pulseaudio"), parec = on_path("parec");
    if (pulseaudio.empty() || parec.empty())
        GTEST_SKIP() << "no sound server: pulseaudio and parec are not installed (scripts/install-deps installs "
                        "pulseaudio and pulseaudio-utils)";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    NullSinkServer server(dir.path);
    const std::string failed = server.start(pulseaudio, parec);
    ASSERT_TRUE(failed.empty()) << failed << "; see " << server.log();
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    const fs::path spu_output = dir.path / "spu.wav";
    double seconds = 0;
    const HostCpu cpu_before = host_cpu(server.pids());
    StallWatch stalls;
    const int rc = play_a_minute(dir.path, server.recording(), spu_output, &seconds);
    const double longest_stall_ms = stalls.stop();
    const HostCpu cpu_after = host_cpu(server.pids());
    unsetenv("PULSE_SERVER");
    ASSERT_EQ(rc, 0);
    const MinuteWatch& w = s_watch;
    report_minute(w, seconds);
    ASSERT_EQ(w.stats_ok, 1) << "the ring was in use (see " << server.log() << ")";
    ASSERT_TRUE(w.primed) << "the ring never reached its target";
    EXPECT_EQ(w.underruns_judged, 0u) << "the ring ran dry while the guest kept up with the device";

    ASSERT_TRUE(w.tracing) << "no memory for the audio taps";
    std::vector<i16> spu = read_raw(spu_output);
    ASSERT_GT(spu.size(), 22u);
    spu.erase(spu.begin(), spu.begin() + 22);  // the WAV header
    const std::vector<float> played = left_channel(spu), heard = left_channel(read_raw(server.recording()));
    const size_t onset = first_sound(played);
    ASSERT_LT(onset, played.size());
    RecordingMatcher matcher(played, onset, 1 << 20);  // every window
    // Before the ring was primed the device played silence, and the ring
    // dropped what it could not hold while the device had not started.
    matcher.gaps_from(w.primed_played + 44100 / 2);
    matcher.dropped_before_start(w.primed_overflows);
    matcher.stop_at(std::chrono::steady_clock::now() + std::chrono::seconds(kMatchSeconds));
    matcher.feed(heard);
    const Match m = matcher.result();
    std::printf("the sink played %.1f s: %d audible windows, %d matched, %d failed at %d skips (the longest gap "
                "after priming %ld frames), %d unexplained%s\n",
                heard.size() / 44100.0, m.windows, m.matched, m.at_skips, m.skips, m.longest_gap, m.unexplained,
                m.cut_off ? " (the matching ran out of time there)" : "");
    std::fflush(stdout);
    ASSERT_GE(m.windows, kFewestJudged) << "the host ran or matched too little of the minute to judge";
    EXPECT_GE(m.matched, m.windows / 2) << "what the sink played is the SPU's output";
    EXPECT_LE(m.unexplained, m.windows / 100);
    // The sound server is a process of its own: on a host busy with other
    // jobs it can stall and leave gaps that say nothing of the program, so
    // the gaps are judged only when no other job kept as much as half a core
// busy through the minute and the host never stopped the test for a window.
    const double others = other_jobs_cores(cpu_before, cpu_after, seconds);
    std::printf("other jobs kept %.2f cores busy through the minute; the host stopped the test for %.1f ms at the "
                "longest\n", others, longest_stall_ms);
    const double window_ms = 1000.0 * RecordingMatcher::kWindow / 44100;
    if (w.fell_behind == 0 && w.frames == w.budget && others < 0.5 && longest_stall_ms < window_ms) {
        EXPECT_LE(m.longest_gap, (long)RecordingMatcher::kWindow) << "a gap while the guest kept up";
    } else {
        std::printf("gaps reported, not judged: the host was busy\n");
    }
}
