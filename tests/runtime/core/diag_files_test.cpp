// Diagnostics files: names are confined to the diagnostics directory, and a
// file appears under its name only when written whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/core/diag_files.h"

namespace fs = std::filesystem;

namespace {

class DiagFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/diag_files_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(psx_diag_dir_set(dir_.c_str()), 1);
    }
    void TearDown() override {
        psx_diag_dir_set(nullptr);
        fs::remove_all(dir_);
    }
    size_t entries() const { return (size_t)std::distance(fs::directory_iterator(dir_), fs::directory_iterator()); }
    std::string dir_;
};

TEST_F(DiagFiles, NamesStayInsideTheDirectory) {
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {
        {"trace.json", true},  {"a/b.csv", true},   {"./x", true},      {"..x", true},   {"x..", true},
        {"/etc/passwd", false}, {"..", false},     {"../x", false},    {"a/../b", false}, {"a/..", false},
        {"", false},           {"a/", false},       {nullptr, false},
    };
    for (const Case& c : cases) {
        char path[PSX_DIAG_PATH_MAX], err[128] = "";
        EXPECT_EQ(psx_diag_file_path(c.name, path, sizeof path, err, sizeof err), c.ok ? 1 : 0)
            << (c.name ? c.name : "(null)");
        if (c.ok)
            EXPECT_EQ(std::string(path), dir_ + "/" + c.name);
        else
            EXPECT_STRNE(err, "") << (c.name ? c.name : "(null)");
    }
    // A path that does not fit is refused, not cut.
    char tiny[8];
    EXPECT_EQ(psx_diag_file_path("trace.json", tiny, sizeof tiny, nullptr, 0), 0);
    const std::string long_dir(PSX_DIAG_PATH_MAX, 'd');
    EXPECT_EQ(psx_diag_dir_set(long_dir.c_str()), 0);
    EXPECT_EQ(std::string(psx_diag_dir()), dir_);
    psx_diag_dir_set("");
    EXPECT_STREQ(psx_diag_dir(), ".");
}

TEST_F(DiagFiles, AFileAppearsOnlyWhenCommitted) {
    std::ofstream(dir_ + "/out.txt") << "old";
    PsxAtomicFile af;
    char err[256];
    ASSERT_EQ(psx_diag_file_open(&af, "out.txt", err, sizeof err), 1) << err;
    std::fputs("new", af.f);
    EXPECT_EQ(entries(), 2u);  // the old file and the temporary one
    std::ifstream before(dir_ + "/out.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(before), {}), "old");
    ASSERT_EQ(psx_file_atomic_commit(&af), 0);
    std::ifstream after(dir_ + "/out.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), "new");
    EXPECT_EQ(entries(), 1u);

    // Abandoned, or failing to take the name: the old file stays, no temporary is left.
    ASSERT_EQ(psx_diag_file_open(&af, "out.txt", err, sizeof err), 1);
    std::fputs("lost", af.f);
    psx_file_atomic_abort(&af);
    fs::create_directory(dir_ + "/taken");
    ASSERT_EQ(psx_diag_file_open(&af, "taken", err, sizeof err), 1);
    std::ofstream(dir_ + "/taken/keep") << "x";  // a non-empty directory cannot be replaced
    EXPECT_EQ(psx_file_atomic_commit(&af), -1);
    EXPECT_EQ(entries(), 2u);
    std::ifstream kept(dir_ + "/out.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "new");

    // A directory that does not exist: refused with the reason.
    EXPECT_EQ(psx_diag_file_open(&af, "missing/out.txt", err, sizeof err), 0);
    EXPECT_NE(std::strstr(err, "missing/out.txt"), nullptr) << err;
}

TEST_F(DiagFiles, NamesDoNotPassThroughLinks) {
    const std::string outside = dir_ + "_outside";
    fs::create_directory(outside);
    fs::create_directory_symlink(outside, dir_ + "/lnkdir");
    fs::create_directory(dir_ + "/real");
    fs::create_directory_symlink(outside, dir_ + "/real/deep");
    fs::create_symlink(outside + "/target.json", dir_ + "/real/file.json");
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {
        {"lnkdir/x.json", false}, {"lnkdir", false},        {"real/deep/x.json", false}, {"real/file.json", false},
        {"real/x.json", true},    {"missing/x.json", true}, {"./real/x.json", true},
    };
    for (const Case& c : cases) {
        char path[PSX_DIAG_PATH_MAX], err[128] = "";
        EXPECT_EQ(psx_diag_file_path(c.name, path, sizeof path, err, sizeof err), c.ok ? 1 : 0) << c.name;
        if (!c.ok) {
            EXPECT_STREQ(err, "the name must not pass through a symbolic link") << c.name;
        }
    }
    PsxAtomicFile af;
    char err[256];
    EXPECT_EQ(psx_diag_file_open(&af, "lnkdir/x.json", err, sizeof err), 0);
    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove_all(outside);
}

TEST_F(DiagFiles, DumpsStayWithinTheLimit) {
    psx_diag_usage_reset_for_test(100);
    auto write = [&](const char* name, size_t size) {
        PsxAtomicFile af;
        char err[256] = "";
        if (psx_diag_file_open(&af, name, err, sizeof err) != 1) return std::string("open: ") + err;
        std::fputs(std::string(size, 'x').c_str(), af.f);
        const int r = psx_diag_file_commit(&af, err, sizeof err);
        return r == 1 ? std::string("ok") : std::to_string(r) + ": " + err;
    };
    EXPECT_EQ(write("a", 60), "ok");
    EXPECT_EQ(write("b", 60), "-1: refused: dumps may take at most 100 bytes in the diagnostics directory");
    EXPECT_FALSE(fs::exists(dir_ + "/b"));
    EXPECT_EQ(write("a", 90), "ok");  // replacing a dump counts only the difference
    EXPECT_EQ(psx_diag_usage(), 90u);

    // A finished temporary file published by name is held to the same limit.
    std::ofstream(dir_ + "/c.tmp") << std::string(20, 'y');
    char err[256] = "";
    EXPECT_EQ(psx_diag_file_publish((dir_ + "/c.tmp").c_str(), (dir_ + "/c").c_str(), err, sizeof err), -1);
    EXPECT_STREQ(err, psx_diag_limit_message());
    EXPECT_EQ(entries(), 1u);  // only "a": no temporary file is left
    std::ofstream(dir_ + "/c.tmp") << std::string(10, 'y');
    EXPECT_EQ(psx_diag_file_publish((dir_ + "/c.tmp").c_str(), (dir_ + "/c").c_str(), err, sizeof err), 1);
    EXPECT_EQ(psx_diag_usage(), 100u);

    psx_diag_usage_reset_for_test(0);
    EXPECT_STREQ(psx_diag_limit_message(), "refused: dumps may take at most 256 MiB in the diagnostics directory");
}

}  // namespace
