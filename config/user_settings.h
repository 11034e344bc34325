// The user's settings (settings.toml beside the executable), mostly chosen
// in the launcher. Every setting is optional: a has_ flag says whether the
// file gave it, and start-up applies only what it gave, over game.toml.
#ifndef PSX_CONFIG_USER_SETTINGS_H
#define PSX_CONFIG_USER_SETTINGS_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace QuorvaneV4 {

constexpr int kSettingsPlayers = 5;

struct UserSettings {
    bool syntax_error = false;  // the file exists but is not valid TOML (or cannot be read)
    bool unreadable = false;    // with syntax_error: it could not be read at all, so
                                // nothing says its text is broken
    std::string error;          // then why, naming the file

    bool has_renderer = false;
    int32_t renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
    bool has_supersampling = false;
    int32_t supersampling = 1;
    bool has_window_width = false;
    int32_t window_width = 1280;
    bool has_antialiasing = false;
    bool antialiasing = true;
    bool has_texture_filtering = false;
    int32_t texture_filtering = 0;
    bool has_fmv_filter = false;
    int32_t fmv_filter = 0;
    bool has_geometry_correction = false;
    bool geometry_correction = false;
    bool has_perspective_texturing = false;
    bool perspective_texturing = false;
    bool has_crt_filter = false;
    int32_t crt_filter = 0;
    bool has_scanlines = false;
    bool scanlines = false;
    bool has_scanline_strength = false;
    double scanline_strength = 0.5;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false;  // read only: never written back
    bool turbo_loads = false;
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    int32_t fullscreen = 0;
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_vsync = false;
    int32_t vsync = 1;  // 1 on, 0 immediate, -1 adaptive
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    int32_t frame_interpolation_fps = 0;
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;
    bool has_aspect = false;  // one flag for both numbers
    int32_t aspect_num = 4;
    int32_t aspect_den = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;
    bool has_rewind = false;
    bool rewind = false;
    bool has_rewind_depth = false;
    int32_t rewind_depth = 50;
    bool has_rewind_interval = false;
    int32_t rewind_interval = 15;
    bool has_rewind_pad = false;
    int32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    int32_t save_state_menu_pad = 2040;
    bool has_spu_hq = false;
    bool spu_hq = false;
    bool has_frequency = false;
    int32_t frequency = 44100;
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    int32_t disc_selected = 1;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_card1 = false;
    std::filesystem::path card1;
    bool has_card2 = false;
    std::filesystem::path card2;
    bool has_enable1 = false;
    bool enable1 = true;
    bool has_enable2 = false;
    bool enable2 = true;
    bool has_pad_device[kSettingsPlayers] = {};
    std::string pad_device[kSettingsPlayers] = {"keyboard", "none", "none", "none", "none"};
    bool has_pad_mode[kSettingsPlayers] = {};
    int32_t pad_mode[kSettingsPlayers] = {1, 1, 1, 1, 1};  // 1 analog, 2 digital
    bool has_pad_deadzone[kSettingsPlayers] = {};
    int32_t pad_deadzone[kSettingsPlayers] = {3277, 3277, 3277, 3277, 3277};
    bool has_deadzone = false;
    int32_t deadzone = 3277;
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_language = false;
    std::string language = "en";
    bool has_timing_mode = false;
    std::string timing_mode = "stock";
    bool has_extra_early = false;
    int32_t extra_early = 0;
    bool has_extra_late = false;
    int32_t extra_late = 0;
};

// Never throws: a missing file (or an empty path) gives the defaults, a file
// that is not valid TOML the defaults with syntax_error set, and one that
// cannot be read (not a regular file, permission denied, a link whose
// target does not exist) the defaults with syntax_error and unreadable set.
// Values of the wrong type or out of range are ignored, clamped or snapped
// per key.
UserSettings load_user_settings(const std::filesystem::path& path);

// Writes every set field (turbo_loads excepted) through a temporary file
// renamed over the old one; false (old file untouched) when that fails,
// with error (when given) naming the path and the system's reason.
// Missing parent directories are created first.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings,
                        std::string* error = nullptr);

// settings.toml pad modes: "analog" and "hybrid" 1, "digital" 2 (any letter
// case), anything else the fallback.
int32_t pad_mode_from_settings_string(const std::string& text, int32_t fallback);
// "digital" for 2, "analog" for every other value.
const char* pad_mode_to_string(int32_t mode);

}  // namespace QuorvaneV4

#endif
