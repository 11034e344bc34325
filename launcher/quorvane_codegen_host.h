/* The setup host ("Generate & rebuild") as start-up and the launcher use it:
 * it finds the project tree (game.toml, the recompiler's command-line script
 * and the generated sources), fills the setup record's Generate, rebuild,
 * toolchain and disc-roster entries, drives the recompiler tool and the
 * portable toolchain packs, records the wizard's choices in sidecar files
 * and restarts into the rebuilt executable. */
#ifndef PSX_LAUNCHER_QUORVANE_CODEGEN_HOST_H
#define PSX_LAUNCHER_QUORVANE_CODEGEN_HOST_H

#include "launcher/launcher_ng_capi.h"

PSX_EXTERN_C_BEGIN

/* The game's setup table: 14 text slots (display name, environment
 * variables of the project root, build directory and forced setup, the
 * command-line script, the root marker, the configuration file, the
 * generated game marker, the build directory name, the CMake target, the
 * executable base name and three help texts). Apply replaces each
 * QUORVANE_BUILD_DIR_MARK in the help texts of slots 11 and 13 with the build
 * directory it resolved, relative to the project root when it lies below it
 * ("build/"). */
#define QUORVANE_SETUP_SLOTS 14
#define QUORVANE_BUILD_DIR_MARK "{build_dir}"
extern const char* const g_psx_game_codegen_setup[QUORVANE_SETUP_SLOTS];

/* The game module's entries, called by start-up. */
void psx_game_codegen_forward_if_built(int argc, char** argv);
void psx_game_codegen_setup_apply(VeskarLauncherCConfig* record);
/* After the launcher returned 3: sidecars, then the rebuilt executable
 * replaces this process. Never returns. */
void psx_game_codegen_relaunch_or_exit(const char* disc_path);

/* The host proper. */
void quorvane_codegen_host_forward_if_built(const char* const* table, int argc, char** argv);
void quorvane_codegen_host_apply(VeskarLauncherCConfig* record, const char* const* table);
/* 1 when the generated sources are missing; 0 when present or when no
 * project root can be found. */
int quorvane_codegen_host_sources_missing(const char* const* table);
void quorvane_codegen_host_relaunch_or_exit(const char* disc_path);

/* The setup record's callbacks (also called directly by tests). */
int host_prepare_generate(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                          VeskarLauncherCProgressFn progress, void* user);
int host_rebuild_game(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      VeskarLauncherCProgressFn progress, void* user);
int host_pgo_optimize(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      VeskarLauncherCProgressFn progress, void* user);
int host_toolchain_is_ready(void);
const char* host_toolchain_repair_note(void);
int host_ensure_toolchain_with_progress(i32 mode, const char* zip_path, char* err, size_t err_size,
                                        VeskarLauncherCProgressFn progress, void* user);
int host_toolchain_update_available(char* installed, size_t installed_size, char* latest, size_t latest_size);
int host_persist_setup(void* user, const char* disc_path, const char* bios_path);
int host_persist_setup_discs(void* user, const char* const* paths, i32 count, const char* bios_path);

PSX_EXTERN_C_END

#endif
