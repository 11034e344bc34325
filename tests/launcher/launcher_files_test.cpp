// The launcher's digests, the memory-card formatter's byte layout and its
// refusal to replace a card, and the sidecar writer.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "../support/card_layout.h"
#include "launcher/launcher_files.h"
#include "launcher_test_support.h"

namespace {

// Gives two lower-case digits per byte with no separator, so a 32-byte SHA-256 digest becomes 64
// characters. An n of 0 gives an empty string.
std::string hex(const u8* d, int n) {
    std::string s;
    // Two digits and the terminator fit exactly, because a u8 never prints as more than ff.
    char b[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

TEST(LauncherHashes, KnownVectors) {
    EXPECT_EQ(tessui_crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(tessui_crc32_compute(nullptr, 0), 0u);

    u8 sha1[20];
    // A SHA-1 digest is 20 bytes, so its text needs 40 digits plus the terminator.
    char text[41];
    // A null pointer with length 0 counts as the empty message and must give that message's
    // digest.
    tessui_sha1_compute(nullptr, 0, sha1);
    tessui_sha1_hex(sha1, text);
    EXPECT_STREQ(text, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(std::strlen(text), 40u);
    tessui_sha1_compute("abc", 3, sha1);
    tessui_sha1_hex(sha1, text);
    EXPECT_STREQ(text, "a9993e364706816aba3e25717850c26c9cd0d89d");

    u8 sha256[32];
    tessui_sha256_compute("abc", 3, sha256);
    EXPECT_EQ(hex(sha256, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    tessui_sha256_compute(nullptr, 0, sha256);
    EXPECT_EQ(hex(sha256, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(MemcardFormatter, ByteLayout) {
    TempDir dir;
    // The formatter returns 0 for success and -1 for failure, while the lm_ file functions below
    // return 1 for success and 0 for failure.
    ASSERT_EQ(tessui_memcard_format_file((dir / "card.mcd").c_str()), 0);
    const std::string card = read_bytes(dir / "card.mcd");
    ASSERT_EQ(card.size(), 131072u);
    struct stat st;
    ASSERT_EQ(::stat((dir / "card.mcd").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // not the private mode of a temporary file
    // An empty string means that the layout matches; other text would show up in the failure
    // output.
    EXPECT_EQ(card_layout::mismatch(reinterpret_cast<const u8*>(card.data()), card.size()), "");
}

// A new card never replaces an existing file.
TEST(MemcardFormatter, NeverReplacesSilently) {
    TempDir dir;
    const std::string saves = dir / "card1.mcd";
    write_bytes(saves, "precious saves");
    // Cleared first, so that the EEXIST checked below must come from this call and not from an
    // earlier one.
    errno = 0;
    EXPECT_EQ(tessui_memcard_format_file(saves.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_bytes(saves), "precious saves");

    EXPECT_EQ(tessui_memcard_format_file((dir / "missing/card.mcd").c_str()), -1);
    EXPECT_EQ(tessui_memcard_format_file(""), -1);
    EXPECT_EQ(tessui_memcard_format_file(nullptr), -1);
    // No temporary file is left behind.
    int files = 0;
    // Only the card written at the start may remain; a temporary file left beside it would raise
    // the count to 2.
    for (const auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(LauncherFiles, PathHelpers) {
    // A dot in a directory name does not start an extension: /g.d/game falls back to .rom, and its
    // target just gets .msu1 appended. An overlong extension also reads as .rom, yet the target
    // path keeps it in full. With several dots only the last one splits the name.
    const struct {
        const char* path;
        const char* extension;
        const char* msu1;
    } cases[] = {
        {"/g/game.sfc", ".sfc", "/g/game.msu1.sfc"},
        {"/g.d/game", ".rom", "/g.d/game.msu1"},
        {"game.averylongextension", ".rom", "game.msu1.averylongextension"},
        {"C:\\roms\\a.b.smc", ".smc", "C:\\roms\\a.b.msu1.smc"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(lm_path_extension(c.path), c.extension) << c.path;
        char out[600];
        lm_msu1_target_path(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.msu1) << c.path;
    }
}

TEST(LauncherFiles, ReadAndCopy) {
    TempDir dir;
    write_bytes(dir / "empty", "");
    // Starts non-zero, so the 0 expected below must have been stored by the call.
    size_t size = 99;
    u8* data = lm_read_whole_file((dir / "empty").c_str(), &size);
    // An empty file still yields a buffer, which lets callers tell it from a failed read, where
    // the result is null. The caller frees the buffer.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    std::free(data);
    EXPECT_EQ(lm_read_whole_file((dir / "none").c_str(), &size), nullptr);
    EXPECT_EQ(lm_read_whole_file(dir.path.c_str(), &size), nullptr);  // a directory

    std::string big(20000, '\0');
    // The pattern runs through all 256 byte values, including zero, so a copy that treats the data
    // as text would be caught.
    for (size_t i = 0; i < big.size(); ++i) big[i] = (char)(i * 7);
    write_bytes(dir / "big", big);
    EXPECT_EQ(lm_copy_file((dir / "big").c_str(), (dir / "copy").c_str()), 1);
    EXPECT_EQ(read_bytes(dir / "copy"), big);
    EXPECT_EQ(lm_copy_file((dir / "none").c_str(), (dir / "copy2").c_str()), 0);
}

TEST(Sidecars, WriteRemoveAndReportFailures) {
    TempDir dir;
    EXPECT_EQ(lm_write_sidecar_in_dir(dir.path.c_str(), "disc.cfg", "/g/a.cue"), 1);
    EXPECT_EQ(read_bytes(dir / "disc.cfg"), "/g/a.cue\n");
    EXPECT_EQ(lm_write_sidecar_in_dir((dir.path.string() + "/").c_str(), "disc.cfg", "/g/b.cue"), 1);
    EXPECT_EQ(read_bytes(dir / "disc.cfg"), "/g/b.cue\n");
    // The file is then read back from dir, so this step relies on dir being the working directory.
    EXPECT_EQ(lm_write_sidecar_in_dir("", "rom.cfg", "x"), 1);  // the working directory
    EXPECT_EQ(read_bytes(dir / "rom.cfg"), "x\n");
    // An empty value removes the sidecar instead of writing an empty line.
    EXPECT_EQ(lm_write_sidecar_in_dir(dir.path.c_str(), "disc.cfg", ""), 1);
    EXPECT_FALSE(exists(dir / "disc.cfg"));
    EXPECT_EQ(lm_write_sidecar_in_dir(dir.path.c_str(), "disc.cfg", nullptr), 1);  // already gone
    EXPECT_EQ(lm_write_sidecar_in_dir(dir.path.c_str(), nullptr, "x"), 1);          // nothing to do

    // A directory that cannot be written is reported, and the old file kept.
    fs::create_directories(dir / "ro");
    write_bytes(dir / "ro/bios.cfg", "/old\n");
    ::chmod((dir / "ro").c_str(), 0555);
    // Root ignores the permission bits, so the write would succeed and the checks would not apply.
    if (::geteuid() != 0) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(lm_write_sidecar_in_dir((dir / "ro").c_str(), "bios.cfg", "/new"), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
        EXPECT_EQ(read_bytes(dir / "ro/bios.cfg"), "/old\n");
    }
    ::chmod((dir / "ro").c_str(), 0755);
    write_bytes(dir / "file", "x");  // a directory name that is a file
    testing::internal::CaptureStderr();
    // This fails for root as well, since a regular file cannot hold entries, so it needs no user
    // check.
    EXPECT_EQ(lm_write_sidecar_in_dir((dir / "file").c_str(), "bios.cfg", "/new"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
    // A single name of 1200 characters is over the 255-byte limit of common Linux file systems, so
    // the call must report failure.
    EXPECT_EQ(lm_write_sidecar_in_dir(std::string(1200, 'd').c_str(), "rom.cfg", "x"), 0);
}

}  // namespace
