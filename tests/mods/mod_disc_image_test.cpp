// Image files for the mod session: fingerprints, the cue sheet's source
// file, stock range checks, the VCDIFF decoder on patches made at test time
// by xdelta3 -e and on damaged ones, and derived disc images with their
// refusals and the cache.
#include <sys/stat.h>

#include <chrono>

#include "mod_session_fixture.h"
#include "mods/mod_disc_image_cpp.h"
#include "mods/mod_session_cpp.h"
#include "mods/mod_vcdiff_cpp.h"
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

namespace {

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string decoded(const std::string& source, const std::string& patch, uint64_t bound, std::string& error) {
    std::vector<uint8_t> out;
    error.clear();
    if (!modvcdiff::decode(reinterpret_cast<const uint8_t*>(source.data()), source.size(),
                           reinterpret_cast<const uint8_t*>(patch.data()), patch.size(), bound, out, error))
        return "";
    return std::string(out.begin(), out.end());
}

}  // namespace

TEST(ModVcdiff, PatchesMadeByXdelta3) {
    TempDir dir;
    // Pseudo-random bytes that LZMA cannot shrink, so that the sections of a
    // large change come out compressed and copies come from the source.
    std::string source(400000, '\0');
    uint32_t x = 12345;
    for (char& c : source) c = (char)((x = x * 1103515245u + 12345u) >> 24);
    std::string target = source;
    for (size_t i = 0; i < target.size(); i += 997) target[i] ^= 0x5A;
    target.replace(5000, 4000, std::string(4000, 'r'));
    target += "tail bytes";
    write_text(dir / "s.bin", source);
    write_text(dir / "t.bin", target);
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"from a source", {"-s", (dir / "s.bin").string()}},
        {"small windows", {"-W", "16384", "-s", (dir / "s.bin").string()}},
        {"no secondary compression", {"-S", "none", "-s", (dir / "s.bin").string()}},
        {"without a source", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"xdelta3", "-e", "-f"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back((dir / "t.bin").string());
        args.push_back((dir / "p.vcdiff").string());
        ASSERT_EQ(run_quiet(args), 0) << c.name;
        std::string error;
        EXPECT_TRUE(decoded(source, read_text(dir / "p.vcdiff"), target.size(), error) == target) << c.name << ": " << error;
        // One byte less room than the image: refused, not cut.
        EXPECT_EQ(decoded(source, read_text(dir / "p.vcdiff"), target.size() - 1, error), "") << c.name;
        EXPECT_EQ(error, "the patch makes more than the image's size") << c.name;
    }
}

TEST(ModVcdiff, DamagedPatches) {
    const std::string source = "0123456789abcdef";
    // Header, no secondary compressor, then one window over the whole
    // source: COPY 16 from address 0 (code 19 with the size given), then ADD 2.
    const std::string head = std::string("\xD6\xC3\xC4\x00\x00", 5);
    auto window = [](const std::string& inst, const std::string& addr, const std::string& data, uint8_t target) {
        std::string body;
        body += (char)target;  // target window size
        body += '\0';          // nothing compressed
        body += (char)data.size();
        body += (char)inst.size();
        body += (char)addr.size();
        body += data + inst + addr;
        return std::string("\x01\x10\x00", 3) + (char)body.size() + body;
    };
    const std::string good = head + window(std::string("\x13\x10\x03", 3), std::string("\x00", 1), "xy", 18);
    std::string error;
    EXPECT_EQ(decoded(source, good, 100, error), source + "xy") << error;
    struct Case {
        const char* name;
        std::string patch;
        const char* error;
    } cases[] = {
        {"not VCDIFF", "PK\x03\x04 not a patch", "the patch is not VCDIFF"},
        {"own code table", std::string("\xD6\xC3\xC4\x00\x02", 5), "the patch's own code table is not supported"},
        {"cut short", good.substr(0, good.size() - 2), "the patch is cut short"},
        {"copy past what is made", head + window(std::string("\x13\x10\x03", 3), std::string("\x20", 1), "xy", 18),
         "a copy address is damaged"},
        {"source segment past the source", head + std::string("\x01\x20\x00", 3) + window("", "", "", 0).substr(3),
         "a window reads past the source image"},
        {"writes past its window", head + window(std::string("\x13\x10\x03", 3), std::string("\x00", 1), "xy", 17),
         "an instruction writes past its window"},
        {"target left short", head + window(std::string("\x13\x10", 2), std::string("\x00", 1), "", 18),
         "a window does not make its whole target"},
        {"compressed without a compressor",
         head + std::string("\x01\x10\x00\x05\x12\x01\x00\x00\x00", 9), "the patch's section compression is not supported"},
        {"length that does not add up", head + std::string("\x00\x09\x02\x00\x00\x00\x00", 7),
         "a window's length does not add up"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoded(source, c.patch, 100, error), "") << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST_F(Derived, BuildsReusesAndRebuildsTheImage) {
    package();
    start();
    testing::internal::CaptureStdout();
    ASSERT_EQ(commit(disc), "");
    std::string out = testing::internal::GetCapturedStdout();
    const fs::path image = mods / "cache" / (mod_runtime_fingerprint() + ".bin");
    EXPECT_EQ(out, "quorvane: building derived disc for legacy.disc...\nquorvane: cached derived disc " + image.native() + "\n");
    EXPECT_EQ(mod_runtime_effective_disc_path(), image);
    EXPECT_EQ(read_text(image), target);
    // The same plan again: reused, not built.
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
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(out, "building derived disc"), 2) << out;
    EXPECT_EQ(read_text(image), target);
    expect_no_leftovers();
}

TEST_F(Derived, RefusalsPublishNothing) {
    std::string damaged = read_text(patch);
    damaged[damaged.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        std::string patch_bytes;  // empty: the good patch
        std::string patch_sha, output_sha;
        int64_t size;
        std::string error;
    } cases[] = {
        {"patch hash", "", std::string(64, 'a'), "", -1, "legacy.disc: derived-disc patch checksum failed"},
        {"output hash", "", "", std::string(64, 'b'), -1, "legacy.disc: derived disc checksum failed"},
        {"output size", "", "", "", (int64_t)target.size() + 1, "legacy.disc: derived disc has the wrong output size"},
        {"output past its size", "", "", "", (int64_t)target.size() - 1,
         "legacy.disc: cannot apply derived-disc patch: the patch makes more than the image's size"},
        {"damaged patch with its own hash", damaged, sha_text(damaged), "", -1, ""},
    };
    for (const Case& c : cases) {
        if (!c.patch_bytes.empty()) write_text(patch, c.patch_bytes);
        package(c.patch_sha, c.output_sha, c.size);
        start();
        testing::internal::CaptureStdout();
        const std::string error = commit(disc);
        testing::internal::GetCapturedStdout();
        if (c.error.empty()) {
            EXPECT_EQ(error.rfind("legacy.disc: ", 0), 0u) << c.name << ": " << error;
            EXPECT_FALSE(error.empty()) << c.name;
        } else {
            EXPECT_EQ(error, c.error) << c.name;
        }
        EXPECT_TRUE(mod_runtime_effective_disc_path().empty()) << c.name;
        EXPECT_TRUE(cache_names(mods).empty()) << c.name << ": " << (cache_names(mods).empty() ? "" : cache_names(mods)[0]);
    }
}

TEST_F(Derived, CueSheetDiscsKeepTheirOtherTracks) {
    write_text(dir / "audio.bin", std::string(2352 * 3, '\x11'));
    write_text(dir / "game.cue",
               "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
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
