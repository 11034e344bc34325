// The setup host's shared state and helpers ("Generate & rebuild"): project
// discovery and apply, the recompiler tool's protocol, the portable
// toolchain packs, sidecars and the relaunch. Launcher-internal; start-up
// and the setup record see only quorvane_codegen_host.h.
//
// Child programs: every external program runs from an argument vector with
// an environment built for it (the process environment with the toolchain's
// exports laid over it); the host never changes its own environment.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "launcher/launcher_ng_capi.h"
#include "launcher/quorvane_codegen_host.h"
#include "runtime/core/env_switch.h"

namespace qvh {

// Longest paths the host keeps; a longer one counts as not found.
constexpr size_t kRootMax = 1023;
constexpr size_t kPathMax = 1099;
constexpr size_t kBinMax = 1399;
constexpr size_t kCommandMax = 511;
constexpr int kMaxDiscs = VESKAR_LAUNCHER_MAX_DISCS;

// Where the toolchain bin directory was found: only a pack the host itself
// installed in the shared cache may be repaired or removed.
enum class BinOrigin { None, CliResult, Environment, PointerFile, ProjectToolchain, Cache };

struct HostState {
    const char* const* table = nullptr;
    bool ready = false;
    std::string root, exe_path, cli_path, game_toml, build_dir, python, cmake;
    std::string target, exe_base;
    // The setup record's help text, naming the resolved build directory.
    std::string action_help;
    std::vector<std::string> discs;
    std::vector<VeskarLauncherCDiscRosterEntry> roster;
    // Toolchain (rebuilt by every activation).
    std::string toolchain_bin, cli_toolchain_bin;
    BinOrigin bin_origin = BinOrigin::None;
    std::string repair_note;
    // Exports for child programs (name -> value), laid over the process
    // environment.
    std::map<std::string, std::string> child_env;
    // The wizard's choices: they outlive apply.
    std::string staged_bios;
    bool bios_explicit = false;
    std::vector<std::string> staged_discs;
    int staged_count = 0;
};

HostState& host();
// Clears what apply rebuilds (not the staged choices).
void host_reset_for_apply();

// Setup table slot text, or def when the slot is null or empty.
const char* table_slot(int index, const char* def);

// ---- paths and files -------------------------------------------------------
std::string join(const std::string& a, const std::string& b);
std::string parent_dir(const std::string& path);
std::string base_name(const std::string& path);
bool is_regular(const std::string& path);
bool is_dir(const std::string& path);
bool exists_or_link(const std::string& path);
std::string real_path(const std::string& path);  // "" when it cannot be resolved
// True when path (resolved) lies inside dir (resolved), dir itself excluded.
bool path_inside(const std::string& path, const std::string& dir);
bool mkdir_p(const std::string& path);
// First line without trailing blanks, tabs, CR and LF; "" when unreadable.
std::string read_first_line(const std::string& path, size_t max);
// Writes line and a line feed through a temporary file renamed over the
// old one; an empty line removes the file.
bool write_line_atomic(const std::string& path, const std::string& line);
// Non-empty and not starting with '0'.
bool env_flag(PsxEnvSwitch id);
bool env_flag(const char* name);
// The value a child would see: the toolchain exports, else the process
// environment; "" when unset. By name for the names the game's setup table
// gives and the host's own variables (HOME, PATH, XDG_DATA_HOME, ...).
std::string env_get(PsxEnvSwitch id);
std::string env_get(const char* name);
bool env_set_nonempty(const char* name);

// ---- child programs -----------------------------------------------------------
// The environment of a child: the process environment with the exports (and
// extra) laid over it.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& extra = {});
// name itself when it holds a '/', else the first executable regular file
// of that name on the child's PATH; "" when none.
std::string find_program(const std::string& name);
// Runs argv (argv[0] looked up on the child's PATH); standard output and
// error go nowhere. The exit status, 1 for a signal, -1 when it could not
// be started.
int run_quiet(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra = {});
// Runs argv with standard output and error on one pipe, handing each line
// (CR and LF removed, at most 16,383 bytes) to on_line. False with a
// message in error when the child could not be started; else status holds
// the exit status (1 for a signal).
bool run_lines(const std::vector<std::string>& argv, const std::function<void(const std::string&)>& on_line,
               int* status, std::string* error, const char* label);

// ---- project ------------------------------------------------------------------
bool find_project_root(std::string* root);
// The game.toml of a project root: its own, else the one in the build
// directory (the file the rebuilt program reads), else the one the build of
// the running program installed beside the program inside it.
std::string project_game_toml(const std::string& root, const std::string& build_dir);
// The game.toml in a build directory, whether it exists or not; "" for none.
std::string build_game_toml(const std::string& build_dir);
std::string resolve_cli_script(const std::string& root);
bool sources_missing_under(const std::string& root);
std::vector<std::string> read_disc_list(const std::string& toml_path, const std::string& root);

// ---- the recompiler tool --------------------------------------------------------
int find_python();
int run_cli_posix(const std::vector<std::string>& argv, VeskarLauncherCProgressFn progress, void* user,
                  char* err, size_t err_size, const char* label);
void host_record_generate_ok();
void host_clear_generate_stamp();
const char* host_loop_breaker_note();

// ---- toolchain packs --------------------------------------------------------------
std::vector<std::string> collect_toolchain_cache_bases();
std::string shared_toolchain_cache();
std::string resolve_toolchain_bin_under(const std::string& dir);
std::string unwrap_toolchain_pack_root(const std::string& dir);
std::string resolve_toolchain_bin();
void activate_toolchain_path();
std::string find_cmake();
bool toolchain_bin_is_healthy(const std::string& bin);
bool host_portable_cmake_ready();
void heal_broken_toolchain_pointers();
void migrate_legacy_quorvane_toolchain();
std::string read_pack_version(const std::string& pack_root);
// True when installed is older than other.
bool version_older(const std::string& installed, const std::string& other);
bool min_version_applies(std::string* minimum);
void forget_toolchain();
std::string project_pointer_file();
bool activate_installed_pack_root(const std::string& dir);
void write_project_toolchain_stamp(const std::string& bin);
// Removes a pack directory or a "latest" entry, but only one that lies in
// the shared cache; false (nothing touched) for anything else.
bool remove_cache_entry(const std::string& path);
// The CLI-reported bin directory came from the tool's result line.
void note_cli_result_bin();

// ---- toolchain install ------------------------------------------------------------
int host_install_toolchain_from_zip(const char* zip, VeskarLauncherCProgressFn progress, void* user, char* err,
                                    size_t err_size);
int host_download_and_install_toolchain(VeskarLauncherCProgressFn progress, void* user, char* err, size_t err_size);
// The version tag directory name for a pack version.
std::string sanitize_pack_tag(const std::string& version);
// https, or http/file to this machine only; false for anything else.
bool download_url_allowed(const std::string& url);

// ---- sidecars ---------------------------------------------------------------------
bool absolutize_existing_file(std::string* out, const std::string& path);
int resolve_bios_arg(std::string* out);

void set_text(char* buf, size_t size, const std::string& text);
void report(VeskarLauncherCProgressFn progress, void* user, const char* text, float fraction);

}  // namespace qvh
