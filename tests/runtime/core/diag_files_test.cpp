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

}  // namespace
