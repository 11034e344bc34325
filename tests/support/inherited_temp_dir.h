// A temporary directory removed at the end of the test. A threadsafe death
// test's child runs the test again from the start and ends without removing
// anything: it finds the parent's directory in the environment variable
// named var and works there, so that what it writes goes with the parent's
// directory instead of being left behind.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

struct InheritedTempDir {
    std::filesystem::path path;

    InheritedTempDir(const char* var, const char* prefix) : var_(var) {
        if (const char* inherited = std::getenv(var)) {
            path = inherited;
            return;
        }
        std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
        path = mkdtemp(tmpl.data());
        owner_ = true;
        setenv(var, path.c_str(), 1);
    }
    ~InheritedTempDir() {
        if (!owner_) return;
        unsetenv(var_);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    InheritedTempDir(const InheritedTempDir&) = delete;
    InheritedTempDir& operator=(const InheritedTempDir&) = delete;

private:
    const char* var_;
    bool owner_ = false;
};
