// The runtime blocks of game.toml ([runtime], [video], ...) as one record.
// Every field carries the built-in default until a block sets it.
#ifndef PSX_CONFIG_RUNTIME_CONFIG_H
#define PSX_CONFIG_RUNTIME_CONFIG_H

#include <cstdint>
#include <filesystem>
#include <string>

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
    bool offer_vulkan = false;
    bool spu_hq = false;
};

}  // namespace QuorvaneV4

#endif
