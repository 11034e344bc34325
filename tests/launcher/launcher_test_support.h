// Shared helpers of the launcher tests: a temporary directory that becomes
// the working directory (sidecar files land there), file helpers, and a
// PlayStation setup record as start-up fills it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_testing_cpp.h"

namespace fs = std::filesystem;

// A fresh directory, made the working directory and the executable's
// directory as the launcher sees it; both restored and the directory removed
// at the end.
struct TempDir {
    fs::path path;
    fs::path old_cwd;
    TempDir() {
        char tmpl[] = "/tmp/psx_launcher_test_XXXXXX";
        path = mkdtemp(tmpl);
        old_cwd = fs::current_path();
        fs::current_path(path);
        launcher_set_exe_dir_for_test((path / "exe").c_str());
        fs::create_directories(path / "exe");
    }
    ~TempDir() {
        launcher_set_exe_dir_for_test(nullptr);
        std::error_code ec;
        fs::current_path(old_cwd, ec);
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& s) const { return (path / s).string(); }
};

inline void write_bytes(const std::string& p, const std::string& bytes) {
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

inline std::string read_bytes(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool exists(const std::string& p) { return fs::exists(p); }

// The setup record start-up fills for this console (no setup host).
inline VeskarLauncherCConfig psx_setup() {
    static const char* const kRenderers[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
    static const char* const kShortcuts[] = {"Rewind", "Save states"};
    VeskarLauncherCConfig c{};
    c.title = "Orrinvale";
    c.system_name = "PLAYSTATION";
    c.system_id = "psx";
    c.media_noun = "Disc";
    c.max_players = 2;
    c.offer_pad_mode = 1;
    c.analog_allowed = 1;
    c.offer_window_size = c.offer_renderer = c.offer_supersampling = c.offer_antialiasing = 1;
    c.offer_texture_filter = c.offer_screen_model = c.offer_hq_spu = 1;
    c.shared_deadzone = 1;
    c.renderer_labels = kRenderers;
    c.renderer_label_count = 2;
    c.offer_shortcuts = 1;
    c.shortcut_labels = kShortcuts;
    c.shortcut_count = 2;
    c.offer_perspective = c.offer_rewind = c.offer_vsync = c.offer_fmv_filter = 1;
    return c;
}
