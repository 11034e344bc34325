// Applying the configuration at start-up: the game's game.toml, then the
// user's settings.toml, then the environment switches (lowest precedence
// first; the command line sits between the settings and the environment).
// Values with a runtime home go straight into it (process globals and
// setters); the rest are kept in StartupConfig for BIOS and disc selection
// and the session.
#ifndef PSX_APP_CONFIG_APPLY_H
#define PSX_APP_CONFIG_APPLY_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line_cpp.h"
#include "config/config_loader.h"
#include "hostinput/controller_map_cpp.h"

namespace fs = std::filesystem;

// What the overlay worker needs from the game configuration.
struct OverlayWorkerInputs {
    fs::path project_root;
    std::vector<uint32_t> native_block;
    uint32_t codegen_hash = 0;
    std::string backend;
    bool capture_history = false;
    std::string capture_persist_dir;
    // Commands come from the game's own game.toml (trusted build input),
    // never from settings or mods; the worker lets the user's own
    // PSX_OVERLAY_AUTOCOMPILE_CMD replace them.
    bool has_autocompile_cmd = false;
    std::string autocompile_cmd;
    bool has_autocompile_cmd_tcc = false;
    std::string autocompile_cmd_tcc;
};

struct StartupConfig {
    bool has_config = false;
    std::string name, id, region;
    int32_t players = 1;
    fs::path exe_path;
    uint32_t load_address = 0, entry_pc = 0, text_size = 0;
    std::vector<fs::path> discs;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;

    std::string language = "en";
    std::vector<QuorvaneV4::RuntimeConfig::LanguageOption> languages;
    bool has_disc_speed = false;
    std::string disc_speed;
    int32_t instant_max_per_frame = 0;
    std::vector<QuorvaneV4::RuntimeConfig::WarmCdRoute> warm_routes;

    bool fast_boot = false, bios_hle = true, bios_hle_keep_intro = false;
    bool openbios = true;  // the build's own BIOS may boot

    // Presentation values without a process global in this build.
    int32_t renderer = 1;
    bool renderer_named = false;  // settings.toml named a renderer
    int32_t texture_filter = 0, screen_kind = 0;
    bool geometry_correction = false, perspective_texturing = false, pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool offer_vulkan = false;
    bool spu_hq = false;
    int32_t audio_freq = 44100;
    int32_t fullscreen = 0;
    bool rewind = false;
    int32_t rewind_depth = 50, rewind_interval = 15;

    // Players 1 and 2 and the controller ports.
    std::string device[2] = {"keyboard", "none"};
    int32_t pad_mode[2] = {1, 1};
    // Stick dead zones: pN_deadzone, else the settings' shared one, else the
    // game's, else the default; 0 is a dead zone of its own (none at all).
    int32_t deadzone[2] = {kDefaultPlayerDeadzone, kDefaultPlayerDeadzone};
    int32_t game_deadzone = -1;  // the game's own, shown by the launcher; -1 none
    bool lock_mode = false, lock_device = false;
    bool multitap = true, multitap_analog = true;
    bool multitap_analog_permitted = true, multitap_analog_forced_off = false;
    bool legacy_pad_config = false;
    bool has_multitap_port = false;
    uint32_t multitap_port = 1;
    bool has_anti_deadzone = false;
    uint32_t anti_deadzone = 0;

    // Writable state and the disc choice. state_dir is the configured
    // directory (empty: none); writable_dir the one start-up settled on
    // (--memcard-dir, the configured one, else the executable's directory),
    // where the cards live under their standard names.
    fs::path state_dir;
    fs::path writable_dir;
    fs::path card1, card2;
    bool enable1 = true, enable2 = true;
    bool has_window_title = false;
    std::string window_title;
    std::string disc_path;
    int32_t disc_selected = 1;

    // Local split-screen aspect: 1 16:9, 2 21:9, 3 adaptive, 0 none.
    int32_t netplay_local_viewport_aspect = 0;

    bool skip_launcher = false;
    std::string player_name, lobby_url;

    bool overlay_cache = false;
    OverlayWorkerInputs overlay;
};

// The game configuration's opt-in to discarding audio while loads are
// accelerated ([runtime] turbo_audio_sink). The live switch starts from it
// and every session start puts it back, whatever a mod chose before.
extern int g_turbo_audio_sink_config_enabled;

// Pushes a loaded game configuration into the runtime and keeps the rest.
void apply_game_config(const QuorvaneV4::GameConfig& cfg, StartupConfig& sc);

// The user settings over the game's values; the command line (v) keeps
// the BIOS and disc it named.
void apply_user_settings(const QuorvaneV4::UserSettings& us, StartupValues& v, StartupConfig& sc);

// PSX_LOW_LATENCY_INPUT, PSX_VSYNC, PSX_SMOOTH_60FPS, PSX_FRAME_INTERPOLATION
// and PSX_FRAME_INTERPOLATION_FPS over everything else.
void apply_environment_overrides();

// The values file of the game options: the game id (or "game") followed by
// ".options", with path separators, NUL bytes and leading dots made
// harmless so that the file stays inside the writable-state directory.
std::string game_options_file_name(const std::string& id);

// The number (1-based) of the game's listed disc that start-up mounts, for
// the save states of a game with two or more discs; 0 for a game of one
// disc or none. A disc from the command line or disc.cfg need not be the
// selected one: it is matched to the list by its file (then, as the
// selection does, by its name without the extension); a disc that matches
// none keeps the selected number.
int32_t mounted_disc_number(const StartupConfig& sc, const fs::path& mounted);

// Pad hotkey codes the frame loop understands: 0, 1..26, 100..111, 1001
// and above; anything else gives the fallback.
int checked_pad_hotkey(int32_t code, int fallback);

// Reads game_options.toml beside game.toml and arms persistence of its
// fields in the writable-state directory. Errors are reported and leave
// persistence off.
void arm_game_option_persistence(const fs::path& config_path, const std::string& id, const fs::path& state_dir);

#endif
