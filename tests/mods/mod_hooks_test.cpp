// The runtime session and its patch hooks: commits and what a failed one
// keeps, the sector indexes, executable writes at the game's entry and after
// a state load, sector patching in both views of a disc, and the netplay
// clear.
#include "mod_session_fixture.h"
#include "mods/mod_session_cpp.h"
#include "runtime/core/hash.h"
#include "runtime/disc/disc_image.h"

using namespace QuorvaneV4;
using namespace modtest;

namespace {

// Takes the mod runtime through the stages of a run: install packages, enable features, start,
// commit, then call the hooks for dispatch, state load and disc reads. Results are checked in
// emulated memory, in sector bytes and in the exact console text. The disc content follows one
// formula shared by raw_image and user_bytes, so a guard built from user_bytes matches the image
// and another value is a deliberate mismatch. Order matters: a commit has no effect before a
// successful start, and sectors stay unpatched until mod_runtime_enable_disc_patches is called.
// kEntry is the program entry address that triggers the executable writes.
constexpr uint32_t kEntry = 0x80010000u;

// A raw image of n Mode 2 sectors (2352 bytes): Form 1 unless form2 lists
// the sector; user byte i of sector s is (s * 7 + i) & 0xFF.
std::string raw_image(uint32_t n, const std::vector<uint32_t>& form2 = {}) {
    // The ull suffix keeps the size and offset products in 64 bits. Bytes not set below, such as
    // the sync pattern and error codes, stay zero.
    std::string img(n * 2352ull, '\0');
    for (uint32_t s = 0; s < n; ++s) {
        char* sec = &img[s * 2352ull];
        sec[15] = 2;
        // Byte 18 is the submode of the CD-ROM XA subheader: bit 0x20 marks Form 2, and 0x08 marks
        // plain data.
        sec[18] = std::find(form2.begin(), form2.end(), s) != form2.end() ? 0x20 : 0x08;
        // User data starts at 24, after 12 sync, 4 header and 8 subheader bytes. A Form 2 sector
        // gets the same 2048 pattern bytes, so both kinds can be compared with user_bytes.
        for (int i = 0; i < 2048; ++i) sec[24 + i] = (char)((s * 7 + i) & 0xFF);
    }
    return img;
}

// Computes the expected content without reading the image: user_bytes(3, 10, 2) gives 3 * 7 + 10 =
// 31 and then 32, the bytes 1F 20. The range must stay within one sector, because the pattern
// restarts with a new base at the next one.
std::string user_bytes(uint32_t sector, uint32_t at, uint32_t n) {
    std::string out;
    for (uint32_t i = 0; i < n; ++i) out += (char)((sector * 7 + at + i) & 0xFF);
    return out;
}

std::string sha_text(const std::string& s) {
    u8 d[32];
    psx_sha256_compute(s.data(), s.size(), d);
    return hex_bytes(std::vector<uint8_t>(d, d + 32));
}

// The sha256 key is computed from payload, so the package must install these same bytes under the
// given file name. The feature is fixed to "f", which the manifest has to declare. An empty
// expected_sha leaves out the key for the stock range check.
std::string overlay_entry(const std::string& target, uint64_t offset, const std::string& file,
                          const std::string& payload, const std::string& expected_sha = "") {
    return "\n[[overlay]]\nfeature = \"f\"\ntarget = \"" + target + "\"\noffset = " + std::to_string(offset) +
           "\nfile = \"" + file + "\"\nsha256 = \"" + sha_text(payload) + "\"\n" +
           (expected_sha.empty() ? "" : "expected_sha256 = \"" + expected_sha + "\"\n");
}

const std::string kTargetAny = "\n[[target]]\ngame_id = \"*\"\n";

struct Hooks : SessionTest {
    fs::path disc;
    std::string image, disc_target;
    void SetUp() override {
        SessionTest::SetUp();
        disc = dir / "disc.bin";
        // Sector 5 is the only Form 2 sector, which the two-view test relies on.
        image = raw_image(16, {5});
        write_text(disc, image);
        // The hash covers the finished image, so packages using disc_target are bound to exactly
        // this disc content.
        disc_target = "\n[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + sha_text(image) + "\"\n";
    }
    void enable_all(const std::vector<std::string>& ids) {
        select([&](ModPackageManager& m) {
            // A failed ASSERT_TRUE returns only from this lambda: the remaining ids are skipped,
            // but the calling test continues.
            for (const std::string& id : ids) ASSERT_TRUE(m.set_feature_enabled(id, "f", true));
        });
    }
    // Reads through the disc layer and not straight from the file, so the result includes what the
    // patch hook changed. The image is opened anew for each read.
    std::vector<uint8_t> read_user(uint32_t lba) {
        std::vector<uint8_t> b(2048);
        void* r = iso_open(disc.c_str());
        EXPECT_NE(r, nullptr);
        EXPECT_EQ(iso_read_sector(r, lba, b.data()), 1);
        iso_close(r);
        return b;
    }
    // As read_user, but returns the whole 2352-byte sector, in which user byte n sits at 24 + n.
    std::vector<uint8_t> read_raw(uint32_t lba) {
        std::vector<uint8_t> b(2352);
        void* r = iso_open(disc.c_str());
        EXPECT_EQ(iso_read_raw_sector(r, lba, b.data(), 2352), 1);
        iso_close(r);
        return b;
    }
};

std::string text_at(const std::vector<uint8_t>& b, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data()) + at, n);
}

}  // namespace

TEST_F(Hooks, EntryApplyWithGuards) {
    // The first patch expects 11 22 33 44 and replaces all four bytes. The second guards three
    // bytes but replaces only the one at offset 2, through its fields list.
    add("a", "1.0.0",
        feature_package("a", "1.0.0",
                        feature("f") + patch_entry("f", "main_exe", kEntry + 0x100, "11223344", "aabbccdd") +
                            patch_entry("f", "main_exe", kEntry + 0x200, "000000", "",
                                        "fields = [{offset = 2, replace = \"ee\"}]\n")));
    enable_all({"a"});
    start(kEntry);
    ASSERT_EQ(commit(), "");
    // Words are little-endian, so 0x44332211 lies in memory as 11 22 33 44 and meets the guard.
    // The replacement AA BB CC DD later reads back as 0xDDCCBBAA.
    psx_write_word(kEntry + 0x100, 0x44332211u);
    // Memory holds 00 00 00 99. The guard covers the three zeros, and the 99 lies just past the
    // patch, so it shows an overrun.
    psx_write_word(kEntry + 0x200, 0x99000000u);
    mod_runtime_on_dispatch(0x80020000u);  // not the entry
    EXPECT_EQ(psx_read_word(kEntry + 0x100), 0x44332211u);
    testing::internal::CaptureStdout();
    // 0xA0010000 and 0x80010000 differ only in the segment bits and name the same physical
    // address, 0x00010000.
    mod_runtime_on_dispatch(0xA0010000u);  // the entry in another segment
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quorvane: applied mod plan " + mod_runtime_fingerprint() + "\n");
    EXPECT_EQ(psx_read_word(kEntry + 0x100), 0xDDCCBBAAu);
    EXPECT_EQ(psx_read_word(kEntry + 0x200), 0x99EE0000u);  // only the field's byte is written
    // Puts the guarded bytes back, so that only the applied-once rule can stop a second write.
    psx_write_word(kEntry + 0x100, 0x44332211u);
    mod_runtime_on_dispatch(kEntry);  // applied once only
    EXPECT_EQ(psx_read_word(kEntry + 0x100), 0x44332211u);
}

TEST_F(Hooks, FailedGuardBootsUnmodified) {
    add("a", "1.0.0",
        feature_package("a", "1.0.0",
                        feature("f") + patch_entry("f", "main_exe", kEntry + 0x100, "11", "aa") +
                            patch_entry("f", "main_exe", kEntry + 0x200, "2233", "bbcc")));
    enable_all({"a"});
    start(kEntry);
    ASSERT_EQ(commit(), "");
    psx_write_byte(kEntry + 0x100, 0x11);
    psx_write_byte(kEntry + 0x200, 0x22);
    // The second guard wants 22 33. Its first byte matches and its second does not, so the message
    // names the failing byte, 0x80010201, and not the start of the patch at 0x80010200.
    psx_write_byte(kEntry + 0x201, 0x99);
    testing::internal::CaptureStderr();
    // The third way to write the entry address, this time without segment bits.
    mod_runtime_on_dispatch(0x00010000u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quorvane: mod plan " + mod_runtime_fingerprint() +
                  " rejected at 0x80010201 (expected-byte guard failed; booting unmodified)\n");
    EXPECT_EQ(psx_read_byte(kEntry + 0x100), 0x11);  // the first write is not applied either
    // A state load after the rejection writes and prints nothing.
    psx_write_byte(kEntry + 0x201, 0x33);
    // Both guards would hold by now, so the silence comes from the remembered rejection and not
    // from another mismatch.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(psx_read_byte(kEntry + 0x100), 0x11);
}

TEST_F(Hooks, StateLoadsReapplyWhereGuardsHold) {
    add("a", "1.0.0",
        feature_package("a", "1.0.0",
                        feature("f") + patch_entry("f", "main_exe", kEntry + 0x100, "11", "aa") +
                            patch_entry("f", "main_exe", kEntry + 0x200, "22", "bb")));
    enable_all({"a"});
    start(kEntry);
    ASSERT_EQ(commit(), "");
    // Pending: a snapshot of an earlier run that holds the plan's own bytes
    // passes the guards and is patched again.
    psx_write_byte(kEntry + 0x100, 0xaa);
    // The two writes are in different states: 0x100 already holds its replacement AA, while 0x200
    // still holds the original 22. Either value is accepted for a write, so the whole plan goes
    // in.
    psx_write_byte(kEntry + 0x200, 0x22);
    testing::internal::CaptureStdout();
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quorvane: reapplied mod plan " + mod_runtime_fingerprint() + " after savestate restore\n");
    EXPECT_EQ(psx_read_byte(kEntry + 0x200), 0xbb);
    // A successful state load counts as the entry having been reached.
    EXPECT_EQ(state().entry_state, ModEntryState::applied);

    // Applied: a snapshot whose RAM holds something else at one write keeps
    // that write unapplied and restores the others.
    psx_write_byte(kEntry + 0x100, 0x11);
    // 0x77 is neither the guarded 22 nor the replacement BB, so this write is skipped. At 0x100
    // the original 11 is back and gets patched again.
    psx_write_byte(kEntry + 0x200, 0x77);
    testing::internal::CaptureStderr();
    mod_runtime_on_savestate_loaded();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("left a write unapplied after savestate restore at 0x80010200"),
              std::string::npos);
    EXPECT_EQ(psx_read_byte(kEntry + 0x100), 0xaa);
    EXPECT_EQ(psx_read_byte(kEntry + 0x200), 0x77);

    // Pending with a foreign snapshot: nothing is written and the entry
    // checks again later.
    ASSERT_EQ(commit(), "");
    // The new commit made the plan pending again, and 0x55 is neither 11 nor AA. While pending,
    // the writes are all or nothing, unlike the write-by-write restore of an applied plan.
    psx_write_byte(kEntry + 0x100, 0x55);
    testing::internal::CaptureStderr();
    mod_runtime_on_savestate_loaded();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("rejected after savestate restore at 0x80010100"),
              std::string::npos);
    EXPECT_EQ(psx_read_byte(kEntry + 0x200), 0x77);
    // A mismatch found at a state load is not final, whereas one found at the entry ends the plan
    // for that run.
    EXPECT_EQ(state().entry_state, ModEntryState::pending);
}

TEST_F(Hooks, SectorPatchingInBothViews) {
    // The second payload is exactly two raw sectors long. Placed at byte 5 of sector 10, it fills
    // the rest of 10, all of 11 and the first 5 bytes of 12.
    const std::string p = std::string(100, 'P'), q = std::string(2 * 2352, 'Q');
    // Offsets count bytes in the view the target names, so disc_user divides by 2048 and disc_raw
    // by 2352. The raw patch at 4 * 2352 + 30 hits user byte 6 of sector 4, since 30 - 24 = 6, and
    // its guard is taken from there. The 100-byte overlay at 7 * 2048 - 50 puts 50 bytes at the
    // end of sector 6 and 50 at the start of sector 7.
    add("a", "1.0.0",
        header(5, "a") + disc_target + feature("f") +
            patch_entry("f", "disc_user", 3 * 2048 + 10, hex_of(user_bytes(3, 10, 2)), "abcd") +
            patch_entry("f", "disc_raw", 4 * 2352 + 30, hex_of(user_bytes(4, 6, 1)), "ef") +
            patch_entry("f", "disc_user", 5 * 2048, hex_of(user_bytes(5, 0, 1)), "11") +
            overlay_entry("disc_user", 7 * 2048 - 50, "p.bin", p) +
            overlay_entry("disc_raw", 10 * 2352 + 5, "q.bin", q),
        {{"p.bin", p}, {"q.bin", q}});
    enable_all({"a"});
    start();
    ASSERT_EQ(commit(disc), "");
    const RuntimeMods& s = state();
    auto keys = [](const ModSectorIndex& index) {
        std::vector<uint32_t> k;
        for (const auto& e : index) k.push_back(e.first);
        return k;
    };
    // The indexes follow from offsets alone. Sector 5 is listed although it is Form 2, because the
    // form is looked at only when a sector is read.
    EXPECT_EQ(keys(s.user_write_index), (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(keys(s.raw_write_index), (std::vector<uint32_t>{4}));
    EXPECT_EQ(keys(s.user_overlay_index), (std::vector<uint32_t>{6, 7}));
    EXPECT_EQ(keys(s.raw_overlay_index), (std::vector<uint32_t>{10, 11, 12}));

    EXPECT_EQ(text_at(read_user(3), 10, 2), user_bytes(3, 10, 2));  // patching is not on yet
    mod_runtime_enable_disc_patches();
    EXPECT_EQ(text_at(read_user(3), 10, 2), "\xab\xcd");
    EXPECT_EQ(text_at(read_raw(3), 24 + 10, 2), "\xab\xcd");  // a raw Form 1 read has the user view too
    EXPECT_EQ(text_at(read_raw(4), 30, 1), "\xef");
    EXPECT_EQ(text_at(read_user(4), 6, 1), user_bytes(4, 6, 1));  // raw writes stay in the raw view
    EXPECT_EQ(text_at(read_user(5), 0, 1), "\x11");
    EXPECT_EQ(text_at(read_raw(5), 24, 1), user_bytes(5, 0, 1));  // Form 2: only the raw view
    std::vector<uint8_t> mode1 = read_raw(3);
    // Replaces the patched bytes with the stock sector, so the guard would hold and the mode byte
    // alone decides the outcome.
    std::copy(image.begin() + 3 * 2352, image.begin() + 4 * 2352, mode1.begin());
    mode1[15] = 1;
    // The second argument selects the view: 1 with 2352 bytes is raw, 0 with 2048 bytes is user
    // data.
    mod_runtime_patch_disc_sector(3, 1, mode1.data(), 2352);
    EXPECT_EQ(text_at(mode1, 24 + 10, 2), user_bytes(3, 10, 2));  // Mode 1: only the raw view

    // The overlay split over two sectors.
    EXPECT_EQ(text_at(read_user(6), 1998, 50), std::string(50, 'P'));
    // The bytes next to the overlay must keep their stock values, which pins both of its ends
    // exactly.
    EXPECT_EQ(text_at(read_user(6), 1997, 1), user_bytes(6, 1997, 1));
    EXPECT_EQ(text_at(read_user(7), 0, 50), std::string(50, 'P'));
    EXPECT_EQ(text_at(read_user(7), 50, 1), user_bytes(7, 50, 1));
    // A raw overlay replaces the entire sector, header and subheader included.
    EXPECT_EQ(text_at(read_raw(11), 0, 2352), std::string(2352, 'Q'));
    EXPECT_EQ(text_at(read_raw(12), 0, 5), std::string(5, 'Q'));
}

TEST_F(Hooks, DiscGuardsTurnPatchingOffForTheRun) {
    add("a", "1.0.0",
        header(5, "a") + disc_target + feature("f") +
            patch_entry("f", "disc_user", 3 * 2048 + 10, hex_of(user_bytes(3, 10, 2)), "abcd") +
            overlay_entry("disc_user", 9 * 2048, "p.bin", "PPPP"),
        {{"p.bin", "PPPP"}});
    enable_all({"a"});
    start();
    // The image itself satisfies the guard, so the commit accepts the plan. The mismatch below
    // exists only in the buffer handed to the hook.
    ASSERT_EQ(commit(disc), "");
    mod_runtime_enable_disc_patches();
    // A sector that differs from its guard when read: nothing of it is
    // patched, and no sector after it either, overlays included.
    std::vector<uint8_t> sector(image.begin() + 3 * 2352 + 24, image.begin() + 3 * 2352 + 24 + 2048);
    // Spoils user byte 10, the first guarded byte, which the message reports as LBA 3+10.
    sector[10] ^= 0xFF;
    testing::internal::CaptureStderr();
    mod_runtime_patch_disc_sector(3, 0, sector.data(), 2048);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quorvane: disc mod plan " + mod_runtime_fingerprint() +
                  " rejected at LBA 3+10 (expected-byte guard failed; disc overlay disabled)\n");
    // Byte 11 still matched its guard and would have become CD, but one bad byte blocks the whole
    // patch.
    EXPECT_EQ(sector[11], (uint8_t)user_bytes(3, 11, 1)[0]);
    EXPECT_EQ(text_at(read_user(9), 0, 4), user_bytes(9, 0, 4));
    // On the disc, sector 3 still meets its guard, so only the lasting switch-off explains the
    // stock bytes here.
    EXPECT_EQ(text_at(read_user(3), 10, 2), user_bytes(3, 10, 2));
}

TEST_F(Hooks, DiscGuardsAreCheckedAgainstTheImageAtCommit) {
    // The image holds 1F 20 at this place, so the guard 00 00 fails at its first byte, user byte
    // 10.
    add("a", "1.0.0",
        header(5, "a") + disc_target + feature("f") + patch_entry("f", "disc_user", 3 * 2048 + 10, "0000", "abcd") +
            overlay_entry("disc_user", 9 * 2048, "p.bin", "PPPP"),
        {{"p.bin", "PPPP"}});
    enable_all({"a"});
    start();
    testing::internal::CaptureStderr();
    // A failed byte guard is not a commit error: the commit returns no message, and only disc
    // patching is turned off.
    ASSERT_EQ(commit(disc), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quorvane: disc mod plan " + mod_runtime_fingerprint() +
                  " rejected at LBA 3+10 (expected-byte guard failed; disc overlay disabled)\n");
    // Enabling does not override the rejection made at commit.
    mod_runtime_enable_disc_patches();
    EXPECT_EQ(text_at(read_user(9), 0, 4), user_bytes(9, 0, 4));  // not even the overlay's sector

    // A later commit of a plan whose guards hold patches again.
    fs::remove_all(mods);
    add("a", "1.0.0",
        header(5, "a") + disc_target + feature("f") + patch_entry("f", "disc_user", 3 * 2048 + 10, "0000", "abcd"));
    // Package b patches the same two bytes as a, but with a guard that matches the image.
    add("b", "1.0.0",
        header(5, "b") + disc_target + feature("f") +
            patch_entry("f", "disc_user", 3 * 2048 + 10, hex_of(user_bytes(3, 10, 2)), "abcd"));
    enable_all({"a"});
    start();
    testing::internal::CaptureStderr();
    ASSERT_EQ(commit(disc), "");
    // Confirms that a's plan was rejected in this session, so the success below has a rejection to
    // recover from.
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    // Changes the selection in the live manager without a new start, so the next commit alone has
    // to clear the rejection.
    ASSERT_TRUE(state().manager.set_feature_enabled("a", "f", false));
    ASSERT_TRUE(state().manager.set_feature_enabled("b", "f", true));
    ASSERT_EQ(commit(disc), "");
    mod_runtime_enable_disc_patches();
    EXPECT_EQ(text_at(read_user(3), 10, 2), "\xab\xcd");
}

TEST_F(Hooks, StockOverlayRangesAreCheckedAtCommit) {
    // Eight bytes, the length of the payload, since the checksum covers the range that the overlay
    // will replace.
    const std::string stock = user_bytes(2, 100, 8);
    add("a", "1.0.0",
        header(5, "a") + disc_target + feature("f") + overlay_entry("disc_user", 2 * 2048 + 100, "p.bin", "PPPPPPPP", sha_text(stock)),
        {{"p.bin", "PPPPPPPP"}});
    enable_all({"a"});
    start();
    EXPECT_EQ(commit(disc), "");
    fs::remove_all(mods);
    add("a", "1.0.0",
        header(5, "a") + disc_target + feature("f") + overlay_entry("disc_user", 2 * 2048 + 100, "p.bin", "PPPPPPPP", sha_text("other")),
        {{"p.bin", "PPPPPPPP"}});
    enable_all({"a"});
    start();
    // Unlike a byte guard, a wrong stock checksum makes the commit itself fail, and the error
    // names package and feature.
    EXPECT_EQ(commit(disc), "a/f: stock overlay range checksum failed");
}

TEST_F(Hooks, FailedCommitsKeepThePlanInForce) {
    // a's second target names the disc, so the disc is fingerprinted.
    add("a", "1.0.0",
        feature_package("a", "1.0.0",
                        disc_target + feature("f") + patch_entry("f", "disc_user", 2048, hex_of(user_bytes(1, 0, 1)), "ff")));
    // Package b cannot be enabled together with a, and c needs a package that is not installed, so
    // enabling both yields two separate errors.
    add("b", "1.0.0", feature_package("b", "1.0.0", feature("f"), "conflicts = [\"a\"]\n"));
    add("c", "1.0.0", feature_package("c", "1.0.0", feature("f") + "\n[[dependency]]\nid = \"zz\"\n"));
    enable_all({"a"});
    // Before a successful initialisation a commit does nothing.
    write_text(dir / "broken" / "packages", "a file");
    std::string error;
    // A regular file stands where the packages directory belongs, which makes the initialisation
    // fail.
    EXPECT_FALSE(mod_runtime_initialize(dir / "broken", "GAME-1", 0, "", &error));
    // The commit reports success, but the empty fingerprint shows that no plan came into force.
    EXPECT_TRUE(mod_runtime_commit(disc, &error));
    EXPECT_TRUE(mod_runtime_fingerprint().empty());

    start();
    ASSERT_EQ(commit(disc), "");
    const std::string fingerprint = mod_runtime_fingerprint();
    const std::string disc_hash = state().disc_sha256;
    ASSERT_EQ(disc_hash, sha_text(image));
    // A reference to the session's own manager, so changes made through it are what the next
    // commit sees.
    ModPackageManager& m = state().manager;
    ASSERT_TRUE(m.set_feature_enabled("b", "f", true));
    ASSERT_TRUE(m.set_feature_enabled("c", "f", true));
    // The problems are collected and joined by newlines, not cut off after the first.
    EXPECT_EQ(commit(disc), "b conflicts with a\nc requires enabled package zz");
    EXPECT_EQ(mod_runtime_fingerprint(), fingerprint);
    // The index still holds sector 1 from a's patch at offset 2048, so the earlier plan stays in
    // force.
    EXPECT_EQ(state().user_write_index.size(), 1u);
    // The preview and error describe the failed attempt, while the fingerprint and indexes
    // describe the plan in force.
    EXPECT_FALSE(state().preview.ok);
    EXPECT_EQ(state().error, "b conflicts with a\nc requires enabled package zz");
    // The same disc path is not fingerprinted again.
    write_text(disc, raw_image(17));
    ASSERT_TRUE(m.set_feature_enabled("b", "f", false));
    ASSERT_TRUE(m.set_feature_enabled("c", "f", false));
    // The disc file now has 17 sectors and thus another hash, but byte 0 of sector 1 is still 7,
    // so a's guard holds and the kept hash still meets its target.
    ASSERT_EQ(commit(disc), "");
    EXPECT_EQ(state().disc_sha256, disc_hash);
    // The commit saved the selection.
    ModPackageManager saved(mods);
    // A second manager reads the selection from disk, which shows that it was stored and not
    // merely held in memory.
    ASSERT_TRUE(saved.scan() && saved.load_state());
    EXPECT_TRUE(saved.feature_enabled("a", "f"));
    EXPECT_FALSE(saved.feature_enabled("b", "f"));
}

TEST_F(Hooks, NetplayClearRunsTheGameUnmodified) {
    add("a", "1.0.0",
        feature_package("a", "1.0.0", feature("f") + patch_entry("f", "main_exe", kEntry, "00", "01") +
                                          patch_entry("f", "disc_user", 2048, hex_of(user_bytes(1, 0, 1)), "ff")));
    enable_all({"a"});
    start(kEntry);
    ASSERT_EQ(commit(disc), "");
    mod_runtime_enable_disc_patches();
    testing::internal::CaptureStdout();
    // Starts non-empty so that the check below proves a successful clear empties the text.
    std::string error = "x";
    EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quorvane: mods cleared for netplay (vanilla session)\n");
    EXPECT_EQ(error, "");
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
    // With the plan gone, turning disc patching on again has nothing to apply.
    mod_runtime_enable_disc_patches();
    EXPECT_EQ(text_at(read_user(1), 0, 1), user_bytes(1, 0, 1));
    // Zero is the byte the guard expects, so a plan still in force would change it to 01 at the
    // dispatch below.
    psx_write_byte(kEntry, 0);
    mod_runtime_on_dispatch(kEntry);
    EXPECT_EQ(psx_read_byte(kEntry), 0);
    ModPackageManager saved(mods);
    ASSERT_TRUE(saved.scan() && saved.load_state());
    EXPECT_TRUE(saved.feature_enabled("a", "f"));  // the selection stays
}

TEST_F(Hooks, CommitWithoutAnySelectionWritesNothing) {
    start();
    ASSERT_EQ(commit(disc), "");
    EXPECT_FALSE(fs::exists(mods));  // a program that never had mods leaves no mods directory
    add("a", "1.0.0", feature_package("a", "1.0.0", feature("f")));
    enable_all({"a"});  // writes state.toml
    select([](ModPackageManager& m) { ASSERT_TRUE(m.set_feature_enabled("a", "f", false)); });
    start();
    // Removed after start has loaded it, so if the file exists at the end, the commit must have
    // written it.
    fs::remove(mods / "state.toml");
    // Marks the feature as explicitly chosen although its value is off, which separates an all-off
    // selection from none at all.
    state().manager.selections["a"].features["f"].enabled_set = true;
    ASSERT_EQ(commit(disc), "");
    EXPECT_TRUE(fs::exists(mods / "state.toml"));  // a selection is saved, even one that is all off
}
