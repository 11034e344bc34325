// The overlay worker that start-up runs on a thread of its own before the
// game starts, when the game configuration turns the overlay cache on: it
// decides where capture files go, configures capture and its history,
// initialises the overlay loader over the cache beside the program, seeds
// the native blocklist, and configures autocompile (game.toml's command, the
// bundled toolchain's, or PSX_OVERLAY_AUTOCOMPILE_CMD over either) and
// autocapture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct OverlayWorkerArgs {
    std::filesystem::path exe_dir;       // the program's directory
    std::filesystem::path project_root;  // where game.toml's relative paths resolve
    std::string game_id;
    bool history_enabled = false;
    std::string persist_dir;  // project-relative
    uint32_t codegen_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend;    // may be empty
    std::string game_toml;  // empty when none
    bool gcc_command_set = false, tcc_command_set = false;
    std::string tcc_command, gcc_command;
};

// The thread body. Throws std::runtime_error("overlay capture path exceeds
// runtime limit") when no capture path is accepted.
void overlay_worker_main(const OverlayWorkerArgs& args);

// The latest capture file: PSX_OVERLAY_CAPTURES or PSX_OVERLAY_CAPTURE_ROOT
// from the environment, else from ".quorvane.env" / ".env" in the project
// root or ".quorvane.env" in the program's directory, else the program's
// directory. A location outside the project root and the program's
// directory is refused with a message; so is one whose directory cannot be
// created. Both fall back to exe_dir/overlay_captures.json.
std::filesystem::path resolve_overlay_capture_path(const OverlayWorkerArgs& args);

// The autocompile command line for a tier ("gcc" or "tcc").
std::string build_autocompile_command(const OverlayWorkerArgs& args, const std::filesystem::path& capture_path,
                                      const char* tier);
