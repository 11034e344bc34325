// The program: start-up sequence, BIOS and disc selection, the emulation
// session and its end. main() only calls psx_app_main.
#ifndef PSX_APP_STARTUP_H
#define PSX_APP_STARTUP_H

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include <vector>

#include "app/command_line_cpp.h"
#include "config/runtime_config.h"
#include "config/user_settings.h"
#include "hostinput/controller_map_cpp.h"
#include "app/shutdown.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/core/cpu_state.h"

namespace fs = std::filesystem;

// Runs the whole program; returns the process exit status.
int psx_app_main(int argc, char** argv);

// The configuration path in use (empty when none), published for others.
extern std::string g_active_config_path;

// ---- Settings file ------------------------------------------------------

// Moves a settings.toml with a syntax error aside to settings.toml.bad (or
// settings.toml.bad.1, .2, ... when earlier copies are there; none is
// replaced) and prints the "Settings file ignored" message naming it.
void handle_broken_settings(const fs::path& settings_path);

// The user's settings for this session from settings_path. A file that is
// not valid TOML is named with its error and moved aside
// (handle_broken_settings); one that cannot be read at all is named with
// its read error only and left in place. Either gives the defaults.
QuorvaneV4::UserSettings load_session_settings(const fs::path& settings_path);

// The host hotkeys from the KeyMap section of config.ini beside the
// executable; the built-in keys when it does not exist or exe_dir is empty
// (a config.ini in the working directory is not the program's).
void load_host_hotkeys(const fs::path& exe_dir);

// ---- Game configuration -------------------------------------------------

struct StartupConfig;

// The game configuration of this run: the file --game names (a relative
// path stays relative to the working directory), else the game.toml beside
// or above the program; empty when there is none.
fs::path session_config_path(const StartupValues& v, const char* argv0);

// Loads the configuration at config_path (nothing when it is empty) into
// the runtime and sc, and makes the path the active one
// (g_active_config_path). False, with the reason printed, when the file
// cannot be loaded.
bool load_session_config(const fs::path& config_path, const char* argv0, StartupConfig& sc);

// ---- BIOS and disc selection -------------------------------------------

// What the build knows about its BIOS images.
struct BiosFacts {
    const PsxBiosBackend* const* registry = nullptr;
    uint32_t count = 0;
    bool builtin_allowed = true;
};
BiosFacts bios_facts_of_build();

// The BIOS to boot: command line (or bios.cfg), else the built-in image.
// Empty when none could be chosen (the reasons are printed); the chosen
// image's backend is active on return.
fs::path select_session_bios(const StartupValues& v, const char* argv0, const BiosFacts& facts);

struct DiscSelection {
    bool stop = false;  // start-up must end with status 1
    fs::path chosen;    // empty: empty drive
};
// The disc to mount: command line, else the configured disc, else disc.cfg.
DiscSelection select_session_disc(const StartupValues& v, const char* argv0, bool has_config,
                                  const std::string& configured_disc,
                                  const std::string& expected_serial);

// ---- Start-up waits -------------------------------------------------------

// Waits until done is set or a quit signal (SIGINT, SIGTERM) has arrived:
// true once done is set, false as soon as a quit signal is seen (done or
// not: start-up goes no further). Start-up's waits before the session (the
// overlay worker) go through it, so that one signal ends start-up there.
bool startup_wait_unless_quit(const std::atomic<bool>& done);

// ---- Session ------------------------------------------------------------

struct SessionPlan {
    fs::path bios;
    fs::path disc;      // chosen disc; empty = empty drive
    fs::path mounted;   // what the CD-ROM opens
    // Which of the game's discs is in the drive (1-based) when game.toml
    // lists two or more, else 0: the save states of each disc are its own.
    int32_t disc_number = 0;
    std::string expected_serial;
    bool has_config = false;
    uint32_t entry_pc = 0;
    fs::path exe_path;          // the game's executable (configuration)
    uint32_t load_address = 0;  // where its text is loaded (configuration)
    // The program's own directory, where the launcher keeps config.ini (the
    // host hotkeys); empty: the built-in hotkeys.
    fs::path program_dir;
    bool headless = false;
    int renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
    std::string window_title;
    int supersampling = 1;
    int texture_filter = 0;
    int screen_kind = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
    // Precision options; the PSX_ switches of the same names override them.
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool fast_boot = false;
    bool spu_hq = false;     // high-quality SPU mix (shadow mix with verifier)
    std::string disc_speed;  // "instant", "4x", "2x"; else 1x
    int instant_rate = 0;     // sectors per frame at instant speed; 0 = default
    std::vector<QuorvaneV4::RuntimeConfig::WarmCdRoute> warm_routes;
    fs::path memcard_dir;
    // Rewind: on, snapshots kept, frames between captures (settings.toml).
    bool rewind = false;
    int32_t rewind_depth = 50, rewind_interval = 15;
    std::string card1, card2;
    bool enable1 = true, enable2 = true;
    // The two players' devices ("keyboard", "none", "auto", a gamepad's
    // GUID, ...), pad modes (1 analog, 2 digital) and stick dead zones
    // (0..32767, 0 none at all), and the stick anti-dead zone.
    std::string pad_device[2] = {"keyboard", "none"};
    int32_t pad_mode[2] = {1, 1};
    int32_t pad_deadzone[2] = {kDefaultPlayerDeadzone, kDefaultPlayerDeadzone};
    int32_t anti_deadzone = 0;
    PsxNetConfig net{};
    const BiosFacts* facts = nullptr;  // null: the build's registry
    // Replaces the presenter's vblank callback (tools that drive a session
    // for a fixed number of frames); null: the presenter's frame work.
    void (*vblank_callback)(void) = nullptr;
};

// ---- Mods ----------------------------------------------------------------

// The mod session over the store beside the program; a failure is reported
// and start-up goes on without mods.
void mods_initialize(const fs::path& exe_dir, const std::string& game_id, uint32_t entry_pc, const fs::path& exe);
// Commits the selection for plan.disc (or clears it for netplay), resets
// every value a mod may set, activates the plan's plugins, sets the netplay
// split-screen view's aspect (or switches that view off without netplay) and
// applies what the plugins asked for to the plan (pad modes, mounted disc,
// renderer, load acceleration). False when start-up must end.
bool mods_commit_and_activate(bool netplay, SessionPlan& plan);
// The plan's last steps: the mods as above, then a --renderer choice
// replaces the renderer, a mod's OpenGL request included (a bezel is then
// not drawn on the software renderer). False when start-up must end.
bool finish_session_plan(const StartupValues& v, SessionPlan& plan);

// Sets up the machine, enters the guest at the BIOS reset vector and, when
// the run loop returns, ends the session. Returns the exit status.
int run_session(const SessionPlan& plan);

// The session's CPU record (valid from guest entry until the process ends).
CPUState* session_cpu();

// Number of sessions started in this process.
int session_count();

// Writes the exit trace (best effort; false when the file cannot be written).
bool write_exit_trace(const CPUState& cpu, const char* path);
inline constexpr const char* kExitTraceFile = "psx_cps_exit_trace.json";

#endif
