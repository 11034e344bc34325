// What a test may change in its process and must not hand to the next test:
// the environment and the working directory. Taken when a test starts and
// put back when it ends, also after a failed assertion returned early.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

class ProcessStateGuard {
public:
    void take() {
        env_ = current_env();
        std::error_code ec;
        cwd_ = std::filesystem::current_path(ec);
    }

    void restore() const {
        for (const std::string& entry : current_env())
            unsetenv(entry.substr(0, entry.find('=')).c_str());
        for (const std::string& entry : env_) {
            const size_t eq = entry.find('=');
            setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
        }
        std::error_code ec;
        if (!cwd_.empty()) std::filesystem::current_path(cwd_, ec);
    }

private:
    static std::vector<std::string> current_env() {
        std::vector<std::string> env;
        for (char** e = environ; e && *e; ++e)
            if (std::strchr(*e, '=')) env.emplace_back(*e);
        return env;
    }

    std::vector<std::string> env_;
    std::filesystem::path cwd_;
};
