// The session's disc fingerprint: read only when an installed package can
// use it, kept per disc path, and given up at the quit request without being
// taken for a fingerprint.
#include <signal.h>

#include <thread>

#include "../diag/child_process.h"
#include "diag/debug_server.h"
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

std::string disc_target(const std::string& sha) {
    return "\n[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + sha + "\"\n";
}

// On by default, with one executable write of its own ("plain" and "picky"
// write different words).
std::string exe_patch_package(const std::string& id, const std::string& targets = kTarget) {
    const uint32_t at = id == "plain" ? 0x80010100u : 0x80010200u;
    return header(5, id, "1.0.0") + targets + feature("f", "default_enabled = true\n") +
           patch_entry("f", "main_exe", at, "11", "aa");
}

struct DiscFingerprint : SessionTest {
    fs::path disc;
    std::string image;
    void SetUp() override {
        SessionTest::SetUp();
        disc = dir / "disc.bin";
        image = std::string(3 * 2352, '\x5a');
        write_text(disc, image);
    }
    void TearDown() override {
        g_psx_quit_requested = 0;
        SessionTest::TearDown();
    }
    // Bytes read for fingerprints while the step runs.
    template <typename Step>
    uint64_t hashed_by(Step step) {
        const uint64_t before = moddisc::image_bytes_hashed();
        step();
        return moddisc::image_bytes_hashed() - before;
    }
    bool takes_part(const std::string& id) {
        for (const ModPackage* p : state().active.packages)
            if (p->id == id) return true;
        return false;
    }
};

}  // namespace

TEST_F(DiscFingerprint, ReadOnlyWhenAPackageNamesOne) {
    // Nothing installed, then a package without a disc target: the disc is
    // not read, and the plan is made without its fingerprint.
    start();
    EXPECT_EQ(hashed_by([&] { EXPECT_EQ(commit(disc), ""); }), 0u);
    add("plain", "1.0.0", exe_patch_package("plain"));
    start();
    EXPECT_EQ(hashed_by([&] {
                  EXPECT_EQ(commit(disc), "");
                  mod_runtime_select_disc(dir / "other.bin");
              }),
              0u);
    EXPECT_TRUE(takes_part("plain"));
    EXPECT_EQ(state().disc_sha256, "");

    // A package that names a fingerprint, even one the user never selected,
    // has the disc read once for its path, and matches it.
    add("picky", "1.0.0", exe_patch_package("picky", disc_target(sha_text(image))));
    start();
    EXPECT_EQ(hashed_by([&] { EXPECT_EQ(commit(disc), ""); }), image.size());
    EXPECT_EQ(state().disc_sha256, sha_text(image));
    EXPECT_TRUE(takes_part("picky"));
    EXPECT_EQ(hashed_by([&] { EXPECT_EQ(commit(disc), ""); }), 0u);

    // Another disc does not match it.
    write_text(dir / "other.bin", "other");
    EXPECT_EQ(commit(dir / "other.bin"), "package does not target this game/image: picky");
}

TEST_F(DiscFingerprint, SkippedHashIsTakenWhenAPackageArrives) {
    add("plain", "1.0.0", exe_patch_package("plain"));
    start();
    ASSERT_EQ(commit(disc), "");
    // Installed after the disc was chosen: the preview of the next edit and
    // the next commit of the same path fingerprint it then.
    add("picky", "1.0.0", exe_patch_package("picky", disc_target(sha_text(image))));
    ASSERT_TRUE(state().manager.scan());
    EXPECT_EQ(hashed_by([&] { refresh_preview(state()); }), image.size());
    EXPECT_TRUE(state().preview.ok);
    ASSERT_EQ(commit(disc), "");
    EXPECT_TRUE(takes_part("picky"));
}

TEST_F(DiscFingerprint, DerivedDiscNeedsTheFingerprint) {
    // The cached derived image is named by the plan fingerprint, which holds
    // the disc's: a legacy package with a derived disc has it read.
    const std::string patch = "patch bytes";
    add("legacy", "1.0.0",
        header(1, "legacy", "1.0.0") + kTarget + "\n[[derived_disc]]\npatch = \"p.vcdiff\"\npatch_sha256 = \"" +
            sha_text(patch) + "\"\noutput_size = 4\noutput_sha256 = \"" + sha_text("four") + "\"\n",
        {{"p.vcdiff", patch}});
    start();
    EXPECT_EQ(hashed_by([&] { mod_runtime_select_disc(disc); }), image.size());
    EXPECT_EQ(state().disc_sha256, sha_text(image));
}

TEST_F(DiscFingerprint, StoppedHashIsNoFingerprint) {
    add("picky", "1.0.0", exe_patch_package("picky", disc_target(sha_text(image))));
    start();
    g_psx_quit_requested = 1;
    EXPECT_EQ(commit(disc), "quit requested while fingerprinting image: " + disc.native());
    EXPECT_EQ(state().disc_sha256, "");
    EXPECT_FALSE(state().active.ok);
    // Had the stopped hash been kept, the same path would not be read again
    // and the package would not match.
    g_psx_quit_requested = 0;
    EXPECT_EQ(hashed_by([&] { EXPECT_EQ(commit(disc), ""); }), image.size());
    EXPECT_EQ(state().disc_sha256, sha_text(image));
    EXPECT_TRUE(takes_part("picky"));
}

TEST_F(DiscFingerprint, OneQuitSignalEndsTheHashOfAHugeImage) {
    // A sparse 4 GiB image costs no disk but takes many seconds to hash
    // whole; one SIGTERM, as a user sends it, must end the commit early.
    const fs::path huge = dir / "huge.bin";
    write_text(huge, "");
    fs::resize_file(huge, 4ull << 30);
    add("picky", "1.0.0", exe_patch_package("picky", disc_target(std::string(64, 'a'))));
    start();
    const ChildResult r = run_in_child([&] {
        psx_diag_attach();
        psx_crash_trace_install_handlers();
        std::thread signaller([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(getpid(), SIGTERM);
        });
        const uint64_t before = moddisc::image_bytes_hashed();
        const std::string error = commit(huge);
        const uint64_t read = moddisc::image_bytes_hashed() - before;
        signaller.join();
        const bool stopped = error == "quit requested while fingerprinting image: " + huge.native() &&
                             read < fs::file_size(huge) && state().disc_sha256.empty();
        _exit(stopped ? 0 : 1);
    });
    EXPECT_TRUE(r.exited(0)) << r.status;
}

// A fingerprint that the start will wait on for a while is announced first;
// a small disc is hashed without a word. The quit request keeps the hash
// itself from reading the sparse images.
TEST_F(DiscFingerprint, ALongFingerprintIsAnnounced) {
    add("picky", "1.0.0", exe_patch_package("picky", disc_target(std::string(64, 'a'))));
    start();
    testing::internal::CaptureStdout();
    EXPECT_EQ(commit(disc), "package does not target this game/image: picky");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    const struct {
        const char* name;
        uint64_t size;
        const char* line;  // "" for none
    } cases[] = {
        {"below.bin", moddisc::kSlowFingerprintBytes - 1, ""},
        {"at.bin", moddisc::kSlowFingerprintBytes, "(128 MiB)"},
        {"huge.bin", 4ull << 30, "(4096 MiB)"},
    };
    g_psx_quit_requested = 1;
    for (const auto& c : cases) {
        const fs::path image = dir / c.name;
        write_text(image, "");
        fs::resize_file(image, c.size);
        testing::internal::CaptureStdout();
        EXPECT_EQ(commit(image), "quit requested while fingerprinting image: " + image.native()) << c.name;
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string line =
            *c.line ? "quorvane: fingerprinting " + image.native() + " " + c.line + " for the mod package's disc check\n"
                    : "";
        EXPECT_EQ(out, line) << c.name;
    }
}
