// This game's setup table and the three entries start-up calls around the
// launcher: the forwarder at entry, apply before the launcher, and the
// relaunch after a rebuild.
#include "launcher/quorvane_codegen_host.h"

extern "C" {

const char* const g_psx_game_codegen_setup[QUORVANE_SETUP_SLOTS] = {
    "Orrinvale",
    "ORRINVALEVESKAR_PROJECT_ROOT",
    "ORRINVALEVESKAR_BUILD_DIR",
    "ORRINVALEVESKAR_FORCE_SETUP",
    "quorvane/quorvane_cli.py",
    "game.toml",
    "game.toml",
    "generated/QRVX_517.29_dispatch.c",
    "build-release",
    "psx-runtime",
    "Orrinvale_Recompiled",
    "Uses your legal disc with the local quorvane SDK to generate BIOS + game C, then cmake --build "
    "in " QUORVANE_BUILD_DIR_MARK " and restarts.",
    "Uses your legal disc with the local quorvane SDK to generate BIOS + game C, then quits and rebuilds via a "
    "helper. Afterward, this setup exe forwards to build-release/ (bios, mods, settings).",
    "Uses your legal disc with the local quorvane SDK to generate BIOS + game C. Rebuild "
    "into " QUORVANE_BUILD_DIR_MARK ", then start the program built there.",
};

void psx_game_codegen_forward_if_built(int argc, char** argv) {
    quorvane_codegen_host_forward_if_built(g_psx_game_codegen_setup, argc, argv);
}

void psx_game_codegen_setup_apply(VeskarLauncherCConfig* record) {
    quorvane_codegen_host_apply(record, g_psx_game_codegen_setup);
}

void psx_game_codegen_relaunch_or_exit(const char* disc_path) { quorvane_codegen_host_relaunch_or_exit(disc_path); }

}  // extern "C"
