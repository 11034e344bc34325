// A temporary working directory for the length of a test: a stop writes its
// crash and last-run reports into the working directory, and those belong in
// no source or build folder. The death test's child inherits the directory;
// the test itself removes it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

struct TempWorkDir {
    std::filesystem::path old, dir;
    TempWorkDir() {
        std::error_code ec;
        old = std::filesystem::current_path(ec);
        char tmpl[] = "/tmp/psx_qv_test_XXXXXX";
        if (mkdtemp(tmpl)) {
            dir = tmpl;
            std::filesystem::current_path(dir, ec);
        }
    }
    ~TempWorkDir() {
        std::error_code ec;
        std::filesystem::current_path(old, ec);
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};
