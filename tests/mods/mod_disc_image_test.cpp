// Image files for the mod session: fingerprints, the cue sheet's source
// file, stock range checks, and derived disc images built with xdelta3 from
// VCDIFF patches made at test time (xdelta3 -e), with the decoder's lookup,
// its failures, its limits and the cache.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

#include "mod_session_fixture.h"
#include "mods/mod_disc_image_cpp.h"
#include "mods/mod_session_cpp.h"
#include "runtime/core/fatal.h"
#include "runtime/core/hash.h"

using namespace QuorvaneV4;
using namespace modtest;

namespace {

std::string sha_text(const std::string& s) {
    u8 d[32];
    psx_sha256_compute(s.data(), s.size(), d);
    return hex_bytes(std::vector<uint8_t>(d, d + 32));
}

// n raw Mode 2 Form 1 sectors whose user bytes count from seed.
std::string raw_image(uint32_t n, int seed) {
    std::string img(n * 2352ull, '\0');
    for (uint32_t s = 0; s < n; ++s) {
        img[s * 2352ull + 15] = 2;
        for (int i = 0; i < 2048; ++i) img[s * 2352ull + 24 + i] = (char)((seed + s * 3 + i) & 0xFF);
    }
    return img;
}

// A shell script that stands in for the decoder.
fs::path script(const fs::path& p, const std::string& body) {
    write_text(p, "#!/bin/bash\n" + body + "\n");
    chmod(p.c_str(), 0755);
    return p;
}

// An environment variable set (or, with no value, removed) for a scope.
struct EnvVar {
    std::string name;
    std::optional<std::string> old;
    EnvVar(const std::string& n, const std::optional<std::string>& value) : name(n) {
        if (const char* v = std::getenv(n.c_str())) old = v;
        if (value) setenv(n.c_str(), value->c_str(), 1);
        else unsetenv(n.c_str());
    }
    ~EnvVar() {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// The decoder named through QUORVANE_XDELTA3.
struct Decoder : EnvVar {
    explicit Decoder(const fs::path& p) : EnvVar("QUORVANE_XDELTA3", p.native()) {}
};

std::vector<std::string> cache_names(const fs::path& mods) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(mods / "cache", ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Derived : SessionTest {
    std::string stock, target;
    fs::path disc, patch;
    void SetUp() override {
        SessionTest::SetUp();
        stock = raw_image(100, 1);  // big enough for chdman to write a map
        target = raw_image(104, 1);
        for (int i = 0; i < 64; ++i) target[5 * 2352 + 24 + i] = 'D';  // the derived disc's own bytes
        disc = dir / "disc.bin";
        write_text(disc, stock);
        write_text(dir / "target.bin", target);
        patch = dir / "p.vcdiff";
        ASSERT_EQ(run_quiet({"xdelta3", "-e", "-f", "-s", disc.string(), (dir / "target.bin").string(), patch.string()}), 0);
    }
    // A legacy package whose derived disc is the target image.
    void package(const std::string& patch_sha = "", const std::string& output_sha = "", int64_t size = -1) {
        const std::string bytes = read_text(patch);
        fs::remove_all(mods / "packages");
        add("legacy.disc", "1.0.0",
            header(1, "legacy.disc") + kTarget + "\n[[derived_disc]]\npatch = \"p.vcdiff\"\npatch_sha256 = \"" +
                (patch_sha.empty() ? sha_text(bytes) : patch_sha) + "\"\noutput_size = " +
                std::to_string(size < 0 ? (int64_t)target.size() : size) + "\noutput_sha256 = \"" +
                (output_sha.empty() ? sha_text(target) : output_sha) + "\"\n",
            {{"p.vcdiff", bytes}});
        select([](ModPackageManager& m) { ASSERT_TRUE(m.set_enabled("legacy.disc", true)); });
    }
    // Nothing but finished images and their cue sheets in the cache.
    void expect_no_leftovers() {
        for (const std::string& n : cache_names(mods))
            EXPECT_TRUE(n.size() == 68 && (n.ends_with(".bin") || n.ends_with(".cue"))) << n;
    }
};

}  // namespace

TEST(ModDiscImage, Fingerprints) {
    TempDir dir;
    std::string out;
    write_text(dir / "empty.bin", "");
    ASSERT_TRUE(moddisc::sha256_file(dir / "empty.bin", out, nullptr));
    EXPECT_EQ(out, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    ASSERT_TRUE(moddisc::sha256_file("", out, nullptr));
    EXPECT_EQ(out, "");
    std::string error;
    EXPECT_FALSE(moddisc::sha256_file(dir / "absent.bin", out, &error));
    EXPECT_EQ(error, "cannot fingerprint image: " + (dir / "absent.bin").native());

    // A cue sheet is fingerprinted by its data track; a CHD by its decoded
    // sectors, 2352 bytes each, whatever the track's sector format.
    const std::string image = raw_image(100, 9);
    write_text(dir / "d" / "track 01.bin", image);
    write_text(dir / "d" / "disc.cue", "FILE \"track 01.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    ASSERT_TRUE(moddisc::sha256_file(dir / "d" / "disc.cue", out, nullptr));
    EXPECT_EQ(out, sha_text(image));
    ASSERT_EQ(run_quiet({"chdman", "createcd", "-i", (dir / "d" / "disc.cue").string(), "-o", (dir / "disc.chd").string(), "-c", "cdzl"}), 0);
    ASSERT_TRUE(moddisc::sha256_file(dir / "disc.chd", out, &error)) << error;
    EXPECT_EQ(out, sha_text(image));
}

TEST(ModDiscImage, FingerprintStopsAtTheQuitRequest) {
    TempDir dir;
    const std::string image = raw_image(100, 3);
    write_text(dir / "d" / "track 01.bin", image);
    write_text(dir / "d" / "disc.cue", "FILE \"track 01.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(run_quiet({"chdman", "createcd", "-i", (dir / "d" / "disc.cue").string(), "-o", (dir / "disc.chd").string(), "-c", "cdzl"}), 0);
    struct Case {
        fs::path image, named;  // named: the file the stop message names
    } cases[] = {{dir / "d" / "track 01.bin", dir / "d" / "track 01.bin"},
                 {dir / "d" / "disc.cue", dir / "d" / "track 01.bin"},
                 {dir / "disc.chd", dir / "disc.chd"}};
    struct QuitFlag {
        ~QuitFlag() { g_psx_quit_requested = 0; }
    } lowered_at_exit;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.native());
        std::string out, error;
        g_psx_quit_requested = 0;
        ASSERT_EQ(moddisc::sha256_file_until_quit(c.image, out, &error), moddisc::HashOutcome::done) << error;
        EXPECT_EQ(out, sha_text(image));
        g_psx_quit_requested = 1;
        EXPECT_EQ(moddisc::sha256_file_until_quit(c.image, out, &error), moddisc::HashOutcome::stopped);
        EXPECT_EQ(out, "");
        EXPECT_EQ(error, "quit requested while fingerprinting image: " + c.named.native());
        // The checks of derived images and patches do not stop.
        ASSERT_TRUE(moddisc::sha256_file(c.image, out, nullptr));
        EXPECT_EQ(out, sha_text(image));
    }
    g_psx_quit_requested = 0;
    std::string out, error;
    EXPECT_EQ(moddisc::sha256_file_until_quit(dir / "absent.bin", out, &error), moddisc::HashOutcome::failed);
    EXPECT_EQ(error, "cannot fingerprint image: " + (dir / "absent.bin").native());
}

TEST(ModDiscImage, CueSheetSourceFile) {
    TempDir dir;
    std::string error;
    EXPECT_EQ(moddisc::raw_image_path(dir / "x.bin", error), dir / "x.bin");
    write_text(dir / "a.cue", "REM x\n  file \"track 01.bin\" BINARY\nFILE second.bin BINARY\n");
    EXPECT_EQ(moddisc::raw_image_path(dir / "a.cue", error), dir / "track 01.bin");
    write_text(dir / "b.cue", "REM FILE in a remark\nTRACK 01 MODE1/2048\n");
    EXPECT_EQ(moddisc::raw_image_path(dir / "b.cue", error), fs::path());
    EXPECT_EQ(error, "disc CUE has no source file: " + (dir / "b.cue").native());
    EXPECT_EQ(moddisc::raw_image_path(dir / "c.cue", error), fs::path());
    EXPECT_EQ(error, "cannot open disc CUE: " + (dir / "c.cue").native());
}

TEST(ModDiscImage, StockRanges) {
    TempDir dir;
    const std::string raw = raw_image(4, 5);
    std::string flat;  // the same user bytes as a 2048-byte-sector image
    for (int s = 0; s < 4; ++s) flat += raw.substr(s * 2352 + 24, 2048);
    write_text(dir / "raw.bin", raw);
    write_text(dir / "flat.iso", flat);
    auto overlay = [](ModPatchTarget t, uint64_t offset, size_t n, const std::string& expected) {
        ModResolution::Overlay o;
        o.target = t;
        o.offset = offset;
        o.payload.assign(n, 0);
        o.expected_sha256 = sha_text(expected);
        o.package = "p";
        o.feature = "f";
        return o;
    };
    std::string error;
    // A user range across a sector boundary of the raw image comes from the
    // user data of both sectors; the flat image has it at the offset itself.
    const std::string across = flat.substr(2000, 100);
    EXPECT_TRUE(moddisc::check_stock_overlay(dir / "raw.bin", overlay(ModPatchTarget::disc_user, 2000, 100, across), error)) << error;
    EXPECT_TRUE(moddisc::check_stock_overlay(dir / "flat.iso", overlay(ModPatchTarget::disc_user, 2000, 100, across), error)) << error;
    EXPECT_TRUE(moddisc::check_stock_overlay(dir / "raw.bin", overlay(ModPatchTarget::disc_raw, 2000, 100, raw.substr(2000, 100)), error));
    EXPECT_FALSE(moddisc::check_stock_overlay(dir / "raw.bin", overlay(ModPatchTarget::disc_raw, 2000, 100, "x"), error));
    EXPECT_EQ(error, "p/f: stock overlay range checksum failed");
    // The range may end at the end of the image, not one byte further.
    const std::string tail = flat.substr(flat.size() - 10);
    EXPECT_TRUE(moddisc::check_stock_overlay(dir / "flat.iso", overlay(ModPatchTarget::disc_user, flat.size() - 10, 10, tail), error));
    EXPECT_FALSE(moddisc::check_stock_overlay(dir / "flat.iso", overlay(ModPatchTarget::disc_user, flat.size() - 9, 10, tail), error));
    EXPECT_EQ(error, "overlay expected range exceeds stock image");
}

TEST_F(Derived, BuildsReusesAndRebuildsTheImage) {
    // The decoder beside the program (the mods root's parent) is preferred to
    // the one on PATH; this one logs its runs and hands over to xdelta3.
    const fs::path log = dir / "runs.log";
    EnvVar unset("QUORVANE_XDELTA3", std::nullopt);
    script(dir / "xdelta3", "echo run >> '" + log.native() + "'\nexec xdelta3 \"$@\"");
    package();
    start();
    testing::internal::CaptureStdout();
    ASSERT_EQ(commit(disc), "");
    const std::string out = testing::internal::GetCapturedStdout();
    const fs::path image = mods / "cache" / (mod_runtime_fingerprint() + ".bin");
    EXPECT_EQ(out, "quorvane: building derived disc for legacy.disc...\nquorvane: cached derived disc " + image.native() + "\n");
    EXPECT_EQ(mod_runtime_effective_disc_path(), image);
    EXPECT_EQ(read_text(image), target);
    EXPECT_EQ(read_text(log), "run\n");
    // The same plan again: reused, the decoder does not run.
    testing::internal::CaptureStdout();
    ASSERT_EQ(commit(disc), "");
    // A cached image whose bytes changed (same size) or that was cut short is
    // built again.
    std::string bytes = read_text(image);
    bytes[100] ^= 1;
    write_text(image, bytes);
    ASSERT_EQ(commit(disc), "");
    write_text(image, bytes.substr(0, 1000));
    ASSERT_EQ(commit(disc), "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_text(log), "run\nrun\nrun\n");
    EXPECT_EQ(read_text(image), target);
    expect_no_leftovers();
}

TEST_F(Derived, RefusalsPublishNothing) {
    std::string damaged = read_text(patch);
    damaged[damaged.size() / 2] ^= 0x55;
    const std::string failed = "trusted xdelta3 decoder failed: ";
    const std::string on_patch = " (patch " + (mods / "packages/legacy.disc/1.0.0/p.vcdiff").native() + ")";
    struct Case {
        const char* name;
        std::string decoder;      // script body; empty: xdelta3 from PATH
        std::string patch_bytes;  // empty: the good patch
        std::string patch_sha, output_sha;
        int64_t size;
        std::string error;
    } cases[] = {
        {"patch hash", "", "", std::string(64, 'a'), "", -1, "legacy.disc: derived-disc patch checksum failed"},
        {"output hash", "", "", "", std::string(64, 'b'), -1, "legacy.disc: derived disc checksum failed"},
        {"output size", "", "", "", "", (int64_t)target.size() + 1, "legacy.disc: derived disc has the wrong output size"},
        {"damaged patch with its own hash", "", damaged, sha_text(damaged), "", -1, failed + "exit status 1" + on_patch},
        {"patch makes more than the image", "", "", "", "", (int64_t)target.size() - 1,
         failed + "its output grew past " + std::to_string(target.size() - 1) + " bytes" + on_patch},
        {"decoder fails", "exit 3", "", "", "", -1, failed + "exit status 3" + on_patch},
        {"decoder killed", "kill -9 $$", "", "", "", -1, failed + "ended by signal 9" + on_patch},
        {"decoder writes on past the bound", "exec head -c " + std::to_string(target.size() + 4096) + " /dev/zero > \"${@: -1}\"",
         "", "", "", -1, failed + "its output grew past " + std::to_string(target.size()) + " bytes" + on_patch},
    };
    const std::string good = read_text(patch);
    for (const Case& c : cases) {
        std::optional<Decoder> decoder;
        if (!c.decoder.empty()) decoder.emplace(script(dir / "fake", c.decoder));
        write_text(patch, c.patch_bytes.empty() ? good : c.patch_bytes);
        package(c.patch_sha, c.output_sha, c.size);
        start();
        testing::internal::CaptureStdout();
        EXPECT_EQ(commit(disc), c.error) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(mod_runtime_effective_disc_path().empty()) << c.name;
        EXPECT_TRUE(cache_names(mods).empty()) << c.name << ": " << (cache_names(mods).empty() ? "" : cache_names(mods)[0]);
    }
}

TEST_F(Derived, MissingDecoderIsNamed) {
    package();
    start();
    {
        Decoder configured(dir / "no-such-decoder");
        EXPECT_EQ(commit(disc), "this mod needs the trusted xdelta3 decoder, but it is missing: " +
                                    (dir / "no-such-decoder").native());
    }
    {
        // There, but not a program that can run.
        write_text(dir / "not-a-program", "plain text");
        Decoder configured(dir / "not-a-program");
        testing::internal::CaptureStdout();
        EXPECT_EQ(commit(disc), "trusted xdelta3 decoder failed: could not run " + (dir / "not-a-program").native() +
                                    " (patch " + (mods / "packages/legacy.disc/1.0.0/p.vcdiff").native() + ")");
        testing::internal::GetCapturedStdout();
    }
    // Neither beside the program nor on PATH.
    fs::create_directories(dir / "empty");
    EnvVar unset("QUORVANE_XDELTA3", std::nullopt);
    EnvVar path("PATH", (dir / "empty").native());
    EXPECT_EQ(commit(disc), "this mod needs the trusted xdelta3 decoder, but it is missing: " + (dir / "xdelta3").native() +
                                " (and there is no xdelta3 on PATH)");
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
    EXPECT_TRUE(cache_names(mods).empty());
}

namespace {

// Whether a process has ended (gone, or a zombie waiting for its parent).
bool ended(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

}  // namespace

TEST_F(Derived, HangingDecoderIsStoppedAtTheLimit) {
    // The xdelta3 on PATH starts a child of its own and waits: both are
    // stopped when the limit is reached.
    const fs::path pid_file = dir / "child.pid";
    fs::create_directories(dir / "bin");
    script(dir / "bin" / "xdelta3", "/bin/sleep 60 &\necho $! > '" + pid_file.native() + "'\nwait");
    EnvVar unset("QUORVANE_XDELTA3", std::nullopt);
    EnvVar path("PATH", (dir / "bin").native());
    package();
    start();
    const int old = moddisc::set_decoder_time_limit(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(commit(disc), "trusted xdelta3 decoder failed: no result within 1 seconds (patch " +
                                (mods / "packages/legacy.disc/1.0.0/p.vcdiff").native() + ")");
    testing::internal::GetCapturedStdout();
    moddisc::set_decoder_time_limit(old);
    EXPECT_TRUE(cache_names(mods).empty());
    const pid_t child = (pid_t)std::stol(read_text(pid_file));
    bool stopped = false;
    for (int i = 0; i < 200 && !(stopped = ended(child)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(stopped) << "the decoder's own child " << child << " still runs";
    if (!stopped) kill(child, SIGKILL);
}

TEST_F(Derived, DecoderArguments) {
    // Paths that begin with '-' reach the decoder as ./paths, never as options.
    const fs::path args = dir / "args.txt";
    script(dir / "echo", "printf '%s\\n' \"$@\" > '" + args.native() + "'\nexit 1");
    std::string error;
    EXPECT_FALSE(moddisc::run_xdelta_decode(dir / "echo", "-source.bin", "/p/-patch", "-out", 1 << 20, error));
    EXPECT_EQ(error, "trusted xdelta3 decoder failed: exit status 1 (patch /p/-patch)");
    EXPECT_EQ(read_text(args), "-f\n-n\n-d\n-s\n./-source.bin\n/p/-patch\n./-out\n");
}

// The sheet begins with the byte-order mark some editors write; the derived
// sheet names the derived image in its first FILE line all the same.
TEST_F(Derived, CueSheetDiscsKeepTheirOtherTracks) {
    write_text(dir / "audio.bin", std::string(2352 * 3, '\x11'));
    write_text(dir / "game.cue",
               "\xEF\xBB\xBF" "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    package();
    start();
    testing::internal::CaptureStdout();
    ASSERT_EQ(commit(dir / "game.cue"), "");
    testing::internal::GetCapturedStdout();
    const fs::path cue = mod_runtime_effective_disc_path();
    EXPECT_EQ(cue, mods / "cache" / (mod_runtime_fingerprint() + ".cue"));
    EXPECT_EQ(read_text(cue), "FILE \"" + (mods / "cache" / (mod_runtime_fingerprint() + ".bin")).native() +
                                  "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                  "FILE \"" + (dir / "audio.bin").native() +
                                  "\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
}

TEST_F(Derived, ChdDiscsAreDecodedFirst) {
    write_text(dir / "c" / "disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    fs::copy_file(disc, dir / "c" / "disc.bin");
    ASSERT_EQ(run_quiet({"chdman", "createcd", "-i", (dir / "c" / "disc.cue").string(), "-o", (dir / "disc.chd").string(), "-c", "cdzl"}), 0);
    package();
    start();
    testing::internal::CaptureStdout();
    ASSERT_EQ(commit(dir / "disc.chd"), "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_text(mod_runtime_effective_disc_path()), target);
    expect_no_leftovers();
}

TEST_F(Derived, CacheKeepsTheNewestImages) {
    // Old images of other plans, oldest first.
    fs::create_directories(mods / "cache");
    for (int i = 0; i < 6; ++i) {
        const fs::path old = mods / "cache" / (std::string(63, 'a') + (char)('0' + i) + ".bin");
        write_text(old, "old");
        fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    write_text(mods / "cache" / "notes.txt", "kept");
    package();
    start();
    testing::internal::CaptureStdout();
    ASSERT_EQ(commit(disc), "");
    testing::internal::GetCapturedStdout();
    std::vector<std::string> kept = {std::string(63, 'a') + "3.bin", std::string(63, 'a') + "4.bin",
                                     std::string(63, 'a') + "5.bin", mod_runtime_fingerprint() + ".bin", "notes.txt"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(cache_names(mods), kept);
}
