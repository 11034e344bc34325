// Configuration records that start-up reads: the per-game configuration
// (game.toml), its runtime block and the user settings (settings.toml).
//
// This build has no TOML reader yet: the records carry their built-in
// defaults, load_user_settings returns them, and load_game_config refuses
// with an error that names the file, so a configuration is never half-read.
#ifndef PSX_CONFIG_CONFIG_LOADER_H
#define PSX_CONFIG_CONFIG_LOADER_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuorvaneV4 {

struct RuntimeConfig {
    std::string language = "en";
    bool has_window_title = false;
    std::string window_title;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_disc_speed = false;
    std::string disc_speed;
    bool has_instant_max_per_frame = false;
    uint32_t instant_max_per_frame = 0;
    bool fast_boot = false;
    bool openbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool idle_skip = false;
    uint32_t supersampling = 1;
    uint32_t texture_filtering = 0;
    uint32_t renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool spu_hq = false;
};

struct GameConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::string region;
    std::filesystem::path exe_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    RuntimeConfig runtime;
};

struct UserSettings {
    bool syntax_error = false;
    bool has_bios_path = false;
    std::string bios_path;
    bool has_disc_path = false;
    std::string disc_path;
    bool has_memcard_dir = false;
    std::string memcard_dir;
};

// Throws std::runtime_error whose text names the file.
GameConfig load_game_config(const std::filesystem::path& path);

// Never throws; a file that cannot be read gives the defaults.
UserSettings load_user_settings(const std::filesystem::path& path);

}  // namespace QuorvaneV4

#endif
