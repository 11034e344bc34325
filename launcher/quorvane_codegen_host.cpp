// The setup host's apply step: find the project tree, decide whether the
// generated sources are complete, and fill the setup record's Generate,
// rebuild, toolchain and disc-roster entries.
//
// The project root comes from the configured environment variable or from
// the executable's own tree (a walk up from its directory, then the hub
// layout), else the working directory itself. Parents of the working
// directory are never searched: a game.toml and a script planted above it
// would otherwise be run as the recompiler.
//
// A project root holds the recompiler's command-line script and a game.toml:
// its own, or, for the source tree the running program was built in (a
// build directory inside the tree holds the program), the game.toml that
// build installed beside the program. Without one of its own, the project's
// game.toml is the one of the build directory the rebuild builds, when that
// has one: the tool reads it and records the generated disc in it, and the
// rebuilt program reads it at start-up.
//
// The build directory is the running program's own build tree when it is
// one of this project (whatever its name), else one of the usual names.
#include "launcher/quorvane_codegen_host.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "launcher/codegen_host_cpp.h"
#include "runtime/core/file_read_cpp.h"

namespace qvh {

namespace {

constexpr int kWalkUpLevels = 10;
constexpr int kHubLevels = 8;
constexpr size_t kTomlLineMax = 1599;
constexpr size_t kDiscPathLimit = 1024;

std::string executable_dir() {
    const std::string appimage = env_get("APPIMAGE");
    if (is_regular(appimage)) return parent_dir(appimage);
    const std::string exe = real_path("/proc/self/exe");
    return exe.empty() ? "" : parent_dir(exe);
}

// The game.toml that the build of the running program installed beside it,
// when the program lies inside dir; "" otherwise.
std::string installed_game_toml(const std::string& dir) {
    const std::string exe_dir = executable_dir();
    if (exe_dir.empty() || !path_inside(exe_dir, dir)) return "";
    const std::string toml = join(exe_dir, table_slot(6, "game.toml"));
    return is_regular(toml) ? toml : "";
}

bool is_project_root(const std::string& dir) {
    if (dir.size() > kRootMax || resolve_cli_script(dir).empty()) return false;
    return is_regular(join(dir, table_slot(5, "game.toml"))) || !installed_game_toml(dir).empty();
}

bool walk_up(const std::string& start, std::string* root) {
    std::string d = start;
    for (int i = 0; i < kWalkUpLevels; ++i) {
        if (is_project_root(d)) {
            *root = d;
            return true;
        }
        const std::string parent = parent_dir(d);
        if (parent == d) break;
        d = parent;
    }
    return false;
}

bool hub_layout(const std::string& start, std::string* root) {
    std::string d = start;
    for (int i = 0; i < kHubLevels; ++i) {
        const std::string parent = parent_dir(d);
        if (base_name(d) == "releases") {
            const std::string c = join(parent, "src/current");
            if (is_project_root(c)) return *root = c, true;
        }
        if (base_name(parent) == "releases") {
            const std::string c = join(parent_dir(parent), "src/current");
            if (is_project_root(c)) return *root = c, true;
        }
        if (parent == d) break;
        d = parent;
    }
    return false;
}

std::string current_dir() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

}  // namespace

bool find_project_root(std::string* root) {
    const std::string from_env = env_get(table_slot(1, "QUORVANE_PROJECT_ROOT"));
    if (!from_env.empty() && is_project_root(from_env)) return *root = from_env, true;
    const std::string exe_dir = executable_dir();
    if (!exe_dir.empty() && (walk_up(exe_dir, root) || hub_layout(exe_dir, root))) return true;
    const std::string cwd = current_dir();
    if (!cwd.empty() && is_project_root(cwd)) return *root = cwd, true;
    return false;
}

std::string project_game_toml(const std::string& root, const std::string& build_dir) {
    const std::string own = join(root, table_slot(6, "game.toml"));
    if (is_regular(own)) return own;
    const std::string built = build_game_toml(build_dir);
    if (is_regular(built)) return built;
    const std::string installed = installed_game_toml(root);
    return installed.empty() ? own : installed;
}

std::string build_game_toml(const std::string& build_dir) {
    return build_dir.empty() ? "" : join(build_dir, table_slot(6, "game.toml"));
}

std::string resolve_cli_script(const std::string& root) {
    const std::string configured = join(root, table_slot(4, "quorvane/quorvane_cli.py"));
    if (is_regular(configured)) return configured;
    const std::string fallback = join(root, "quorvane/quorvane_cli.py");
    return is_regular(fallback) ? fallback : "";
}

bool sources_missing_under(const std::string& root) {
    if (!is_regular(join(root, table_slot(7, "generated/QRVX_628.40_dispatch.c")))) return true;
    return !is_regular(join(root, "quorvane/generated/OpenBIOS_dispatch.c")) &&
           !is_regular(join(root, "quorvane/generated/SCPH1001_dispatch.c"));
}

namespace {

// The scan state of the disc array: the paths between double quotes up to
// the closing ']', '#' ending a line.
bool scan_disc_array(const char* p, std::vector<std::string>* out) {
    for (; *p; ++p) {
        if (*p == '#') return false;
        if (*p == ']') return true;
        if (*p != '"') continue;
        const char* end = std::strchr(p + 1, '"');
        if (!end) return false;  // a path left open at the end of the line is dropped
        const size_t len = (size_t)(end - p - 1);
        if (len < kDiscPathLimit && out->size() < (size_t)kMaxDiscs) out->emplace_back(p + 1, len);
        p = end;
    }
    return false;
}

bool absolute_like(const std::string& p) {
    if (!p.empty() && (p[0] == '/' || p[0] == '\\')) return true;
    return p.size() >= 2 && std::isalpha((unsigned char)p[0]) && p[1] == ':';
}

}  // namespace

std::vector<std::string> read_disc_list(const std::string& toml_path, const std::string& root) {
    std::vector<std::string> found;
    std::ifstream in;
    if (!psx_ifstream_open_regular(in, toml_path)) return {};
    bool in_game = false, in_array = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > kTomlLineMax) line.resize(kTomlLineMax);
        const char* p = line.c_str();
        while (*p == ' ' || *p == '\t') ++p;
        if (in_array) {
            if (scan_disc_array(p, &found)) break;
            continue;
        }
        if (*p == '[') {
            in_game = std::strncmp(p, "[game]", 6) == 0;
            continue;
        }
        if (!in_game || std::strncmp(p, "discs", 5) != 0) continue;
        const char* q = p + 5;
        while (*q == ' ' || *q == '\t') ++q;
        if (*q != '=') continue;
        in_array = true;
        if (scan_disc_array(q + 1, &found)) break;
    }
    std::vector<std::string> out;
    for (const std::string& d : found) {
        const std::string full = absolute_like(d) ? d : join(root, d);
        if (full.size() <= kRootMax) out.push_back(full);
    }
    if (out.size() < 2) out.clear();
    return out;
}

namespace {

// The value of an entry ("NAME:TYPE=value") of a CMakeCache.txt; "" when
// the file or the entry is missing.
std::string cmake_cache_value(const std::string& cache, const std::string& name) {
    std::ifstream in;
    if (!psx_ifstream_open_regular(in, cache)) return "";
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() <= name.size() || line[name.size()] != ':' || line.compare(0, name.size(), name) != 0)
            continue;
        const size_t eq = line.find('=', name.size());
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        while (!value.empty() && value.back() == '\r') value.pop_back();
        return value;
    }
    return "";
}

// The build tree the running program is the program of: its directory, when
// the CMakeCache.txt there was configured from the sources of root; "" else.
std::string running_build_tree(const std::string& root) {
    const std::string exe_dir = executable_dir();
    if (exe_dir.empty()) return "";
    const std::string source = real_path(cmake_cache_value(join(exe_dir, "CMakeCache.txt"), "CMAKE_HOME_DIRECTORY"));
    return !source.empty() && source == real_path(root) ? exe_dir : "";
}

std::string build_directory(const std::string& root) {
    const std::string from_env = env_get(table_slot(2, "QUORVANE_BUILD_DIR"));
    if (!from_env.empty()) return from_env;
    // A program built in a tree of its own name (make's BUILD=...) rebuilds
    // that tree: the fixed names below would build another one, or a new
    // one, and restart the user there.
    const std::string own_tree = running_build_tree(root);
    if (!own_tree.empty()) return own_tree;
    const char* first = table_slot(8, "build");
    for (const char* name : {first, "build-release", "build", "build-ci"}) {
        const std::string c = join(root, name);
        if (is_dir(c)) return c;
    }
    return join(root, table_slot(8, "build-release"));
}

std::string executable_name(const std::string& build_dir) {
    char file[600];
    std::snprintf(file, sizeof file, "quorvane_exe_name-%s.txt", host().target.c_str());
    std::string name = read_first_line(join(build_dir, file), 4096);
    if (!name.empty() && name.size() <= 255) return name;
    return host().exe_base;
}

// The build directory as the help texts name it: relative to the project
// root when it lies below it, and with a trailing "/".
std::string shown_build_dir(const std::string& root, const std::string& build) {
    const std::string below = join(root, "");
    std::string shown = build;
    if (build.size() > below.size() && build.compare(0, below.size(), below) == 0) shown = build.substr(below.size());
    if (shown.empty() || shown.back() != '/') shown += '/';
    return shown;
}

// A help text of the setup table with the build directory in place of each
// mark; it lives in the host state until the next apply.
const char* help_naming_build_dir(const char* text, const std::string& build) {
    static const std::string mark = QUORVANE_BUILD_DIR_MARK;
    std::string& out = host().action_help;
    out = text;
    const std::string dir = shown_build_dir(host().root, build);
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + dir.size()))
        out.replace(at, mark.size(), dir);
    return out.c_str();
}

void fill_build_mode(VeskarLauncherCConfig* r, const std::string& build) {
    r->setup_action_label = "Generate & rebuild\xE2\x80\xA6";
    r->setup_action_help = help_naming_build_dir(
        table_slot(11, "Uses your disc with the local quorvane SDK to regenerate generated/, then runs cmake --build "
                       "and restarts."),
        build);
    r->rebuild = host_rebuild_game;
    r->chain_rebuild = 1;
    r->relaunch_after_build = 1;
    r->building_text = "Building\xE2\x80\xA6";
    r->build_complete_text = "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6";
    r->pgo_optimize = host_pgo_optimize;
    r->pgo_progress_text = "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6";
    r->pgo_complete_text = "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6";
    r->offer_toolchain_step = 1;
    r->toolchain_ready = host_toolchain_is_ready;
    r->ensure_toolchain = host_ensure_toolchain_with_progress;
    r->toolchain_update_available = host_toolchain_update_available;
    r->toolchain_repair_note = host_toolchain_repair_note;
}

void fill_manual_mode(VeskarLauncherCConfig* r, const std::string& build) {
    r->setup_action_label = "Generate sources\xE2\x80\xA6";
    r->setup_action_help = help_naming_build_dir(table_slot(13,
                                                            "Regenerates generated/ with the local quorvane SDK. Build "
                                                            "dir could not be resolved \xE2\x80\x94 rebuild manually, "
                                                            "then relaunch."),
                                                 build);
    r->sources_ready_text = "Sources generated. Rebuild manually, then relaunch.";
}

void fill_disc_roster(VeskarLauncherCConfig* r) {
    HostState& h = host();
    h.discs = read_disc_list(h.game_toml, h.root);
    if (h.discs.size() < 2) return;
    h.roster.clear();
    for (size_t i = 0; i < h.discs.size(); ++i)
        h.roster.push_back(VeskarLauncherCDiscRosterEntry{(i32)(i + 1), nullptr, h.discs[i].c_str()});
    r->disc_roster = h.roster.data();
    r->disc_count = (i32)h.roster.size();
    r->persist_discs = host_persist_setup_discs;
}

void require_setup(VeskarLauncherCConfig* r) {
    r->setup_required = 1;
    r->generation_required = 1;
}

}  // namespace

}  // namespace qvh

using namespace qvh;

extern "C" void quorvane_codegen_host_forward_if_built(const char* const* table, int argc, char** argv) {
    // This platform has no separate setup executable to forward from.
    (void)table;
    (void)argc;
    (void)argv;
}

extern "C" void quorvane_codegen_host_apply(VeskarLauncherCConfig* r, const char* const* table) {
    if (!r || !table || !table[9] || !table[10]) return;
    host_reset_for_apply();
    HostState& h = host();
    h.table = table;
    h.target = table[9];
    h.exe_base = table[10];
    const bool forced = env_flag(table_slot(3, "QUORVANE_FORCE_SETUP"));
    r->codegen_host = 1;
    r->bios_selectable = 1;

    std::string root;
    if (!find_project_root(&root)) {
        if (forced) require_setup(r);
        return;
    }
    h.root = root;
    std::fprintf(stderr, "quorvane-codegen: project root %s\n", root.c_str());
    h.cli_path = resolve_cli_script(root);
    if (h.cli_path.empty()) {
        if (forced || sources_missing_under(root)) require_setup(r);
        return;
    }
    const std::string build = build_directory(root);
    const bool build_fits = build.size() <= kPathMax;
    h.game_toml = project_game_toml(root, build_fits ? build : "");
    if (h.game_toml.size() > kPathMax || !is_regular(h.game_toml)) return;

    h.ready = true;
    activate_toolchain_path();
    find_python();
    r->persist_setup = host_persist_setup;
    r->setup_user = nullptr;
    fill_disc_roster(r);
    r->prepare_generate = host_prepare_generate;
    r->setup_uses_selected_disc = 1;
    r->generate_step_title = "Generate BIOS + game C & rebuild";
    r->generating_text = "Generating BIOS + game sources\xE2\x80\xA6";
    r->sources_ready_text = "Sources ready \xE2\x80\x94 building\xE2\x80\xA6";

    if (build_fits) {
        h.build_dir = build;
        const std::string exe = join(build, executable_name(build));
        if (exe.size() <= kPathMax) h.exe_path = exe;
    }
    if (!h.exe_path.empty())
        fill_build_mode(r, build);
    else
        fill_manual_mode(r, build);

    if (!forced && !sources_missing_under(root)) {
        host_clear_generate_stamp();
        return;
    }
    require_setup(r);
    if (!forced) {
        const char* note = host_loop_breaker_note();
        if (note) r->setup_action_help = note;
    }
}

extern "C" int quorvane_codegen_host_sources_missing(const char* const* table) {
    if (!table || !table[9] || !table[10]) return 0;
    const char* const* saved = host().table;
    host().table = table;
    std::string root;
    const int missing = find_project_root(&root) && sources_missing_under(root) ? 1 : 0;
    host().table = saved;
    return missing;
}
