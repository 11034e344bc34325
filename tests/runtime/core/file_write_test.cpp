// Whole-file replacement: a new file, a replaced file keeping its mode, a
// refusal to replace, and failures that leave the old file and no
// temporary file behind; the same for a file written through a stream.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/core/file_write.h"

namespace fs = std::filesystem;

namespace {

class FileWrite : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/psx_file_write_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string read(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    int write(const fs::path& p, const std::string& text, unsigned flags = 0) {
        return psx_file_write_atomic(p.c_str(), text.data(), text.size(), flags);
    }
    // Every entry of the directory, so a stray temporary file shows.
    size_t entries() { return (size_t)std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }
    fs::path dir;
};

TEST_F(FileWrite, NewAndReplacedFiles) {
    const fs::path f = dir / "a.txt";
    ASSERT_EQ(write(f, "one"), 0);
    EXPECT_EQ(read(f), "one");
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms(0644));
    ASSERT_EQ(chmod(f.c_str(), 0600), 0);
    ASSERT_EQ(write(f, "two, longer"), 0);
    EXPECT_EQ(read(f), "two, longer");
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms(0600)) << "the replaced file's mode";
    ASSERT_EQ(write(f, ""), 0);
    EXPECT_EQ(fs::file_size(f), 0u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FileWrite, KeepExistingNeverReplaces) {
    const fs::path f = dir / "card.mcd";
    ASSERT_EQ(write(f, "new", PSX_FILE_KEEP_EXISTING), 0);
    errno = 0;
    EXPECT_EQ(write(f, "other", PSX_FILE_KEEP_EXISTING), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read(f), "new");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FileWrite, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    const fs::path f = dir / "keep.txt";
    ASSERT_EQ(write(f, "old"), 0);
    // A directory under the final name cannot be replaced by a file.
    const fs::path d = dir / "a_directory";
    fs::create_directory(d);
    errno = 0;
    EXPECT_EQ(write(d, "x"), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_directory(d));
    // No directory to put the temporary file in.
    errno = 0;
    EXPECT_EQ(write(dir / "missing" / "f.txt", "x"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(psx_file_write_atomic(nullptr, "x", 1, 0), -1);
    EXPECT_EQ(psx_file_write_atomic("", "x", 1, 0), -1);
    EXPECT_EQ(read(f), "old");
    EXPECT_EQ(entries(), 2u) << "keep.txt and a_directory only";
}

TEST_F(FileWrite, StreamedFilesAppearWholeOrNotAtAll) {
    const fs::path f = dir / "dump.csv";
    PsxAtomicFile af;
    ASSERT_EQ(psx_file_atomic_open(&af, f.c_str()), 0);
    std::fputs("a,b\n", af.f);
    EXPECT_FALSE(fs::exists(f));
    ASSERT_EQ(psx_file_atomic_commit(&af), 0);
    EXPECT_EQ(read(f), "a,b\n");
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms(0644));
    ASSERT_EQ(chmod(f.c_str(), 0600), 0);
    ASSERT_EQ(psx_file_atomic_open(&af, f.c_str()), 0);
    std::fputs("c,d\n", af.f);
    ASSERT_EQ(psx_file_atomic_commit(&af), 0);
    EXPECT_EQ(read(f), "c,d\n");
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms(0600)) << "the replaced file's mode";

    // Dropped, or written with an error: the old file stays, nothing else is left.
    ASSERT_EQ(psx_file_atomic_open(&af, f.c_str()), 0);
    std::fputs("lost", af.f);
    psx_file_atomic_abort(&af);
    ASSERT_EQ(psx_file_atomic_open(&af, f.c_str()), 0);
    std::fputs("lost", af.f);
    std::fgetc(af.f);  // reading a write-only stream sets its error flag
    EXPECT_EQ(psx_file_atomic_commit(&af), -1);
    EXPECT_EQ(read(f), "c,d\n");
    EXPECT_EQ(entries(), 1u);
    errno = 0;
    EXPECT_EQ(psx_file_atomic_open(&af, (dir / "missing" / "f.csv").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(af.f, nullptr);
}

}  // namespace
