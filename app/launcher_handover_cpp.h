// Handing control to the launcher before the session: whether it runs, the
// settings block and setup record it works on, running its window, and what
// its result means (play with the edited settings, exit, go on without it,
// or restart into a rebuilt executable).
#ifndef PSX_APP_LAUNCHER_HANDOVER_H
#define PSX_APP_LAUNCHER_HANDOVER_H

#include <filesystem>

#include "app/command_line_cpp.h"
#include "app/config_apply_cpp.h"
#include "config/user_settings.h"
#include "launcher/launcher_ng_capi.h"

namespace fs = std::filesystem;

using LauncherWindowFn = int (*)(const char* title, VeskarLauncherCSettings* settings,
                                 const VeskarLauncherCConfig* cfg, const void* unused, const char* initial,
                                 char* out, size_t out_size);
using LauncherRelaunchFn = void (*)(const char* disc_path);

struct HandoverInputs {
    const char* argv0 = nullptr;
    fs::path settings_path;  // settings.toml beside the executable
    fs::path config_path;    // game.toml; empty: none
    const QuorvaneV4::UserSettings* file = nullptr;  // settings.toml as start-up read it
    // The launcher window and the restart after a rebuild (tests pass fakes).
    LauncherWindowFn window = nullptr;
    LauncherRelaunchFn relaunch = nullptr;
    // Waits for the overlay worker that runs while the launcher is open; called
    // before a closed launcher ends start-up and before a restart. null: none.
    void (*join_overlay_worker)() = nullptr;
    // SDL video and gamepads are brought up first; false skips that (tests).
    bool init_sdl = true;
};

enum class HandoverOutcome {
    Continue,  // go on to BIOS and disc selection (after Play, or without the launcher)
    Exit       // the launcher was closed: start-up ends with status 0
};

// --launcher always asks for it; otherwise PSX_NO_LAUNCHER (any value),
// --no-launcher, headless runs and [launcher] skip_launcher keep it away.
bool launcher_should_run(const StartupValues& v, const QuorvaneV4::UserSettings& file);

// Prepares the records, runs the window and takes its result. A relaunch
// does not come back (the relaunch function ends the process).
HandoverOutcome run_launcher_handover(const HandoverInputs& in, StartupValues& v, StartupConfig& sc);

// The retail BIOS images looked for beside and above the executable when no
// bios.cfg exists; the first one a registered retail backend (or, in a
// build without backends, the validated dump's size and CRC-32) accepts.
// Empty when none is found. accept replaces that check (tests).
fs::path discover_retail_bios(const fs::path& exe_dir, bool (*accept)(const fs::path&) = nullptr);

#endif
