// Shared helpers of the setup-host tests: environment variables restored at
// the end of a test, executable scripts, a project tree, and a recorder of
// progress callbacks.
#pragma once

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/codegen_host_cpp.h"
#include "launcher_test_support.h"

// Sets variables for one test and puts the old values back afterwards.
struct EnvGuard {
    std::map<std::string, std::optional<std::string>> saved;
    void set(const std::string& name, const std::string& value) {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        unsetenv(name.c_str());
    }
    void remember(const std::string& name) {
        if (saved.count(name)) return;
        const char* v = getenv(name.c_str());
        saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    ~EnvGuard() {
        for (const auto& [k, v] : saved) {
            if (v)
                setenv(k.c_str(), v->c_str(), 1);
            else
                unsetenv(k.c_str());
        }
    }
};

inline void write_script(const std::string& path, const std::string& body) {
    write_bytes(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

// The variables the host reads, cleared so the machine's own settings do
// not leak into a test; HOME points into the test's directory.
inline void isolate_host_env(EnvGuard& env, const TempDir& dir) {
    for (const char* v : {"ORRINVALEVESKAR_PROJECT_ROOT", "ORRINVALEVESKAR_BUILD_DIR", "ORRINVALEVESKAR_FORCE_SETUP",
                          "APPIMAGE", "BRINMOOR_TOOLCHAIN_CACHE", "BRINMOOR_DATA_HOME", "XDG_DATA_HOME",
                          "BRINMOOR_TOOLCHAIN_DIR", "QUORVANE_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "ZEV_TOOLCHAIN_DIR",
                          "BRINMOOR_PYTHON", "PYTHON", "CMAKE", "BRINMOOR_TOOLCHAIN_MIN_VERSION",
                          "BRINMOOR_TOOLCHAIN_SKIP_UPDATE", "BRINMOOR_RELEASES_WEB", "BRINMOOR_RELEASES_API",
                          "BRINMOOR_TOOLCHAIN_REPO", "BRINMOOR_TOOLCHAIN_SHA256"})
        env.unset(v);
    env.set("HOME", dir / "home");
}

// A project tree: game.toml and a command-line script (a shell script
// standing in for the tool, which reads its arguments from "$@").
inline std::string make_project(const std::string& root, const std::string& tool_body = "exit 0\n",
                                const std::string& toml = "[game]\nname = \"T\"\n") {
    write_bytes(root + "/game.toml", toml);
    write_script(root + "/quorvane/quorvane_cli.py", tool_body);
    return root;
}

inline void make_generated(const std::string& root, bool game, bool bios) {
    if (game) write_bytes(root + "/generated/QRVX_517.29_dispatch.c", "/* game */\n");
    if (bios) write_bytes(root + "/quorvane/generated/OpenBIOS_dispatch.c", "/* bios */\n");
}

struct ProgressLog {
    std::vector<std::pair<std::string, float>> calls;  // text ("<null>" for none), fraction
    static void record(void* user, const char* text, float fraction) {
        static_cast<ProgressLog*>(user)->calls.emplace_back(text ? text : "<null>", fraction);
    }
};

inline VeskarLauncherCConfig applied_record() {
    VeskarLauncherCConfig r{};
    psx_game_codegen_setup_apply(&r);
    return r;
}
