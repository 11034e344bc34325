// The user settings on their way through the launcher: the record start-up
// fills from the values it settled on, the launcher's settings block made
// from it, and what "Play" hands back (settings, process values, sidecars,
// netplay), ending with settings.toml written beside the executable.
#ifndef PSX_APP_LAUNCHER_SETTINGS_H
#define PSX_APP_LAUNCHER_SETTINGS_H

#include <filesystem>
#include <string>

#include "app/command_line_cpp.h"
#include "app/config_apply_cpp.h"
#include "config/user_settings.h"
#include "launcher/launcher_ng_capi.h"

namespace fs = std::filesystem;

// The user settings as the process holds them now (game, settings file,
// command line and environment applied), every value marked as set except
// the two mod-owned ones (skip FMVs, turbo loads), which are never saved.
// file is what settings.toml gave: its skip-launcher switch and the
// renderer's "named" flag come from it.
QuorvaneV4::UserSettings launcher_user_settings(const StartupConfig& sc, const QuorvaneV4::UserSettings& file);

// The launcher's settings block for these settings (zero-filled first).
void fill_launcher_settings_block(const QuorvaneV4::UserSettings& us, const StartupConfig& sc,
                                  VeskarLauncherCSettings& block);

// What "Play" needs besides the block.
struct PlayContext {
    const char* argv0 = nullptr;  // locates bios.cfg and disc.cfg
    fs::path settings_path;       // settings.toml beside the executable
    fs::path config_path;         // game.toml (for the multitap-analog key); empty: none
    bool bios_selectable = false;  // a retail BIOS may be chosen
};

// Takes the block back after "Play": the settings record, the process
// values, bios.cfg and disc.cfg, the launcher's netplay choice, then writes
// settings.toml. out_path is the medium the launcher returned (may be
// empty). False when settings.toml could not be written (the message names
// the file); everything else has been applied by then.
bool apply_play_settings(const VeskarLauncherCSettings& block, const char* out_path, const PlayContext& ctx,
                         QuorvaneV4::UserSettings& us, StartupValues& v, StartupConfig& sc);

#endif
