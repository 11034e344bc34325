// The runtime blocks of game.toml ([localization], [runtime],
// [velmora_timing], [video], [audio], [controller]) as one record. Every
// field carries its built-in default until a block sets it; a has_ flag
// beside a value tells a key the file gives from one it leaves out.
#ifndef PSX_CONFIG_RUNTIME_CONFIG_H
#define PSX_CONFIG_RUNTIME_CONFIG_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuorvaneV4 {

struct RuntimeConfig {
    struct LanguageOption {
        std::string code;
        std::string label;
    };
    // A warm CD route: arming LBA, the LBAs it covers, sectors per frame.
    struct WarmCdRoute {
        uint32_t arm_lba = 0;
        std::vector<uint32_t> lbas;
        uint32_t instant_max_per_frame = 32;
    };

    bool has_debug_port = false;
    uint16_t debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;
    bool has_window_title = false;
    std::string window_title;
    bool has_controller = false;
    std::string controller;  // "digital" or "dualshock"
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_disc_speed = false;
    std::string disc_speed;
    bool has_instant_max_per_frame = false;
    uint32_t instant_max_per_frame = 0;
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool openbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    std::string overlay_capture_persist_dir;  // project-relative
    bool turbo_loads = false;  // deprecated: read, reported, ignored
    bool has_turbo_loads = false;
    bool offer_turbo_loads = false;
    bool has_offer_turbo_loads = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    bool has_overlay_autocompile_cmd = false;
    std::string overlay_autocompile_cmd;
    bool has_overlay_autocompile_cmd_tcc = false;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    bool has_overlay_region_floor = false;
    uint32_t overlay_region_floor = 0;  // as written, segment bits kept
    std::vector<uint32_t> overlay_native_block;

    bool has_velmora_timing = false;
    std::string velmora_mode = "stock";
    int32_t velmora_extra_early = 0;
    int32_t velmora_extra_late = 0;

    uint32_t supersampling = 1;
    uint32_t window_width = 0;
    bool antialiasing = true;
    uint32_t texture_filtering = 0;  // 0 nearest, 1 bilinear
    uint32_t fmv_filter = 0;         // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    uint32_t renderer = 1;           // 0 software, 1 OpenGL, 2 Vulkan
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool offer_vulkan = false;
    bool low_latency_input = true;
    int32_t vsync = 1;  // 1 on, 0 immediate, -1 adaptive
    bool frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;
    bool offer_frame_interpolation = true;
    uint32_t crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool scanlines = false;
    double scanline_strength = 0.5;
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    uint32_t fmv_skip_total_table = 0;
    uint32_t fmv_skip_movie_id = 0;
    uint32_t fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    int32_t fmv_skip_no_xa_hold = 4;
    int32_t aspect_w = 4;
    int32_t aspect_h = 3;

    uint32_t audio_buffer_ms = 180;
    bool spu_hq = false;

    bool has_pad_modes = false;
    int32_t p1_pad_mode = 1;  // 1 analog, 2 digital
    int32_t p2_pad_mode = 1;
    bool has_p1_device = false;
    bool has_p2_device = false;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    bool has_deadzone = false;
    uint32_t deadzone = 0;
    bool has_multitap_port = false;
    uint32_t multitap_port = 1;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool legacy_pad_config = false;
    bool has_anti_deadzone = false;
    uint32_t anti_deadzone = 0;
};

// "W:H" with W and H in 1..99, no narrower than 4:3 and no wider than 32:9.
// Writes both outputs only when the text is valid.
bool parse_aspect_ratio(const std::string& text, int32_t& width, int32_t& height);

// A pad-mode text of game.toml: "analog" 1, "digital" 2 (any letter case),
// anything else the fallback. Throws for "hybrid", which is not a game.toml
// value.
int32_t pad_mode_from_string(const std::string& text, int32_t fallback);

}  // namespace QuorvaneV4

#endif
