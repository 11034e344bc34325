// Whole-file replacement: a new file, a replaced file keeping its mode, a
// refusal to replace, and failures that leave the old file and no
// temporary file behind; the same for a file written through a stream;
// links kept as links for the user's files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <cerrno>
#include <chrono>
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

// With PSX_FILE_FOLLOW_LINK a link stays a link: the file its chain ends
// at gets the bytes, and a link that leads nowhere is refused and named.
// Without the flag a link is replaced by a file, as before.
TEST_F(FileWrite, FollowLinkWritesWhereALinkLeads) {
    fs::create_directories(dir / "elsewhere");
    std::ofstream(dir / "elsewhere/live.toml") << "old";
    std::ofstream(dir / "plain.toml") << "old";
    fs::create_symlink(dir / "elsewhere/live.toml", dir / "absolute.toml");
    fs::create_symlink("hop.toml", dir / "chain.toml");  // relative, through a second link
    fs::create_symlink("elsewhere/live.toml", dir / "hop.toml");
    fs::create_symlink("elsewhere/gone.toml", dir / "dangling.toml");
    fs::create_symlink("hop2.toml", dir / "dangling_chain.toml");
    fs::create_symlink(dir / "missing/gone.toml", dir / "hop2.toml");
    fs::create_symlink("loop_b.toml", dir / "loop_a.toml");
    fs::create_symlink("loop_a.toml", dir / "loop_b.toml");
    fs::create_symlink(dir / "elsewhere/live.toml", dir / "unfollowed.toml");
    struct Row {
        const char* name;
        unsigned flags;
        int rc, err;            // the call's result and errno when it fails
        const char* written;    // the file that must hold the new bytes, "" for none
        const char* named;      // the missing target the refusal names, "" for none
    };
    const std::string gone = (dir / "elsewhere/gone.toml").string(), gone2 = (dir / "missing/gone.toml").string();
    const Row rows[] = {
        {"plain.toml", PSX_FILE_FOLLOW_LINK, 0, 0, "plain.toml", ""},
        {"new.toml", PSX_FILE_FOLLOW_LINK, 0, 0, "new.toml", ""},
        {"absolute.toml", PSX_FILE_FOLLOW_LINK, 0, 0, "elsewhere/live.toml", ""},
        {"chain.toml", PSX_FILE_FOLLOW_LINK, 0, 0, "elsewhere/live.toml", ""},
        {"dangling.toml", PSX_FILE_FOLLOW_LINK, -1, PSX_FILE_DANGLING_LINK, "", gone.c_str()},
        {"dangling_chain.toml", PSX_FILE_FOLLOW_LINK, -1, PSX_FILE_DANGLING_LINK, "", gone2.c_str()},
        {"loop_a.toml", PSX_FILE_FOLLOW_LINK, -1, ELOOP, "", ""},
        {"unfollowed.toml", 0, 0, 0, "unfollowed.toml", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path p = dir / r.name;
        const bool was_link = fs::is_symlink(p);
        const fs::path link_text = was_link ? fs::read_symlink(p) : fs::path();
        std::ofstream(dir / "elsewhere/live.toml") << "old";
        testing::internal::CaptureStderr();
        errno = 0;
        const int rc = psx_file_write_atomic(p.c_str(), "new", 3, r.flags);
        const int err = errno;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, r.rc);
        if (r.rc != 0) {
            EXPECT_EQ(err, r.err) << psx_file_error_text(err);
        }
        if (*r.written) {
            EXPECT_EQ(read(dir / r.written), "new");
        }
        if (was_link && r.flags) {
            EXPECT_EQ(fs::read_symlink(p), link_text) << "the link stays as it was";
        }
        if (!r.flags) {
            EXPECT_FALSE(fs::is_symlink(p));
        }
        const std::string refusal =
            *r.named ? "psx: " + p.string() + " is a link to " + r.named + ", which does not exist; it is not replaced\n"
                     : "";
        EXPECT_EQ(said, refusal);
    }
    EXPECT_FALSE(fs::exists(dir / "elsewhere/gone.toml"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    for (const fs::path& d : {dir, dir / "elsewhere"})
        for (const auto& e : fs::directory_iterator(d))
            EXPECT_FALSE(psx_file_is_temp_name(e.path().filename().c_str())) << e.path();

    // The stream form follows the same rule.
    std::ofstream(dir / "elsewhere/live.toml") << "old";
    PsxAtomicFile af;
    ASSERT_EQ(psx_file_atomic_open_flags(&af, (dir / "chain.toml").c_str(), PSX_FILE_FOLLOW_LINK), 0);
    std::fputs("streamed", af.f);
    ASSERT_EQ(psx_file_atomic_commit(&af), 0);
    EXPECT_EQ(read(dir / "elsewhere/live.toml"), "streamed");
    EXPECT_TRUE(fs::is_symlink(dir / "chain.toml"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_file_atomic_open_flags(&af, (dir / "dangling.toml").c_str(), PSX_FILE_FOLLOW_LINK), -1);
    EXPECT_EQ(errno, PSX_FILE_DANGLING_LINK);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(gone), std::string::npos);
    EXPECT_EQ(af.f, nullptr);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.toml"));
}

// The temporary file is made beside the file a link leads to, so a link to
// a file on another file system (where no rename from the link's folder
// could reach) is written too.
TEST_F(FileWrite, FollowLinkAcrossFileSystems) {
    char tmpl[] = "/dev/shm/psx_file_write_XXXXXX";
    struct stat here, there;
    if (!mkdtemp(tmpl)) GTEST_SKIP() << "no /dev/shm to hold the link's target";
    const fs::path other = tmpl;
    if (::stat(dir.c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
        fs::remove_all(other);
        GTEST_SKIP() << "/dev/shm is on the test directory's file system";
    }
    std::ofstream(other / "card1.mcd") << "old";
    fs::create_symlink(other / "card1.mcd", dir / "card1.mcd");
    const int rc = write(dir / "card1.mcd", "new", PSX_FILE_FOLLOW_LINK);
    const std::string got = read(other / "card1.mcd");
    const size_t left = (size_t)std::distance(fs::directory_iterator(other), fs::directory_iterator());
    fs::remove_all(other);
    EXPECT_EQ(rc, 0) << std::strerror(errno);
    EXPECT_EQ(got, "new");
    EXPECT_EQ(left, 1u);
    EXPECT_TRUE(fs::is_symlink(dir / "card1.mcd"));
    EXPECT_EQ(entries(), 1u);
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

// Writes killed part-way leave their temporary files; the sweep removes
// those, and only those: nothing of another name or kind, nothing younger
// than a minute, nothing a writer still holds open.
TEST_F(FileWrite, StaleTemporaryFilesAreSwept) {
    // What a killed writer leaves: a temporary file from the writer itself.
    PsxAtomicFile killed;
    ASSERT_EQ(psx_file_atomic_open(&killed, (dir / "settings.toml").c_str()), 0);
    const fs::path left = killed.tmp;
    std::fclose(killed.f);
    const auto make = [this](const std::string& name, bool old) {
        const fs::path p = dir / name;
        std::ofstream(p) << "x";
        if (old) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
        return p;
    };
    fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const fs::path stale = make("card1.mcd.tmpAb3xZ9", true);
    const fs::path keep[] = {
        make("card1.mcd.tmpAb3xZ", true),     // five characters
        make("card1.mcd.tmpAb3xZ90", true),   // seven
        make("card1.mcd.tmpAb3-Z9", true),    // not a letter or digit
        make("card1.mcd.TMPAb3xZ9", true),    // another mark
        make(".tmpAb3xZ9", true),             // no final name
        make("notes.tmp", true),
        make("fresh.mcd.tmpQw1234", false),   // a writer may have just made it
    };
    const fs::path others = make("theirs.mcd.tmpAb3xZ9", true);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(others.c_str(), 12345, 12345), 0);  // another user's (when we may)
    }
    fs::create_directory(dir / "folder.tmpAbCdEf");
    fs::last_write_time(dir / "folder.tmpAbCdEf", fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::create_symlink(stale, dir / "link.mcd.tmpZzZzZz");
    // A write still in progress in this (or any) process holds its file.
    PsxAtomicFile busy;
    ASSERT_EQ(psx_file_atomic_open(&busy, (dir / "slot.pst").c_str()), 0);
    fs::last_write_time(busy.tmp, fs::file_time_type::clock::now() - std::chrono::hours(1));

    EXPECT_EQ(psx_file_remove_stale_temps(dir.c_str()), geteuid() == 0 ? 2 : 3);
    if (geteuid() == 0) {
        EXPECT_TRUE(fs::exists(others));
    }
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(stale));
    for (const fs::path& p : keep) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_directory(dir / "folder.tmpAbCdEf"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.mcd.tmpZzZzZz"));
    EXPECT_TRUE(fs::exists(busy.tmp));
    ASSERT_EQ(psx_file_atomic_commit(&busy), 0);
    EXPECT_EQ(read(dir / "slot.pst"), "");
    EXPECT_EQ(psx_file_remove_stale_temps((dir / "missing").c_str()), 0);
    EXPECT_EQ(psx_file_remove_stale_temps(nullptr), 0);
}

// A file written again takes the temporary files its own killed writes
// left first, whatever their age, so they never gather; those of other
// files, and one a writer holds, stay.
TEST_F(FileWrite, RewritingAFileRemovesItsOwnLeftovers) {
    const auto killed_write = [](const fs::path& p) {
        PsxAtomicFile af;
        EXPECT_EQ(psx_file_atomic_open(&af, p.c_str()), 0);
        std::fclose(af.f);  // the process dies: the file stays, unlocked
        return fs::path(af.tmp);
    };
    const fs::path mine = killed_write(dir / "card1.mcd");
    const fs::path other = killed_write(dir / "card2.mcd");
    const fs::path longer = killed_write(dir / "card1.mcd.bak");
    PsxAtomicFile busy;
    ASSERT_EQ(psx_file_atomic_open(&busy, (dir / "card1.mcd").c_str()), 0);
    EXPECT_FALSE(fs::exists(mine));
    ASSERT_EQ(write(dir / "card1.mcd", "card"), 0);
    EXPECT_TRUE(fs::exists(busy.tmp));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(longer));
    psx_file_atomic_abort(&busy);
    EXPECT_EQ(entries(), 3u) << "card1.mcd and the two leftovers of other files";
}

}  // namespace
