// The overlay worker at start-up. Everything it configures stays for the
// rest of the run; nothing here runs a program (the autocompile command is
// only stored).
#include "overlay/overlay_worker_cpp.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "overlay/autocompile.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_host.h"
#include "overlay/overlay_loader.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/file_read_cpp.h"
#include "runtime/core/file_write.h"
#include "runtime/exec/dispatch.h"

namespace fs = std::filesystem;

namespace {

// An unset variable becomes an empty string, so callers test for emptiness alone and treat unset
// and set-but-empty alike.
std::string env_value(PsxEnvSwitch id) {
    const char* v = psx_env_text(id);
    return v ? v : "";
}

// A string of nothing but whitespace gives an empty string, which is how read_env_file recognises
// blank lines.
std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    const size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// Where captures should go, as configured so far. captures names a file and root names a
// directory; both empty means nothing has been configured. The single base serves both values.
struct CaptureSetting {
    std::string captures, root;
    fs::path base;
};

// Reads one environment file; a key found there also makes its directory
// the base that relative values resolve against.
void read_env_file(const fs::path& file, CaptureSetting& s) {
    std::ifstream in;
    // A file that cannot be opened leaves s as it was, so the caller simply moves on to the next
    // candidate.
    if (!psx_ifstream_open_regular(in, file, std::ios::in)) return;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        // One pair of matching quotes is removed after trimming, so spaces inside them survive: "
        // a " in quotes keeps both spaces. The size test leaves a lone quote character alone,
        // since it would otherwise match itself.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        // A repeated key overwrites the earlier one, so the last line in the file wins.
        if (key == "PSX_OVERLAY_CAPTURES") {
            s.captures = value;
            s.base = file.parent_path();
        } else if (key == "PSX_OVERLAY_CAPTURE_ROOT") {
            s.root = value;
            s.base = file.parent_path();
        }
    }
}

// A rooted value stands by itself; with base /p, "caps/a.json" becomes /p/caps/a.json.
fs::path against(const fs::path& base, const std::string& value) {
    const fs::path p(value);
    return p.has_root_directory() ? p : base / p;
}

// The normal form of p lies inside dir (both made absolute).
bool inside(const fs::path& p, const fs::path& dir) {
    if (dir.empty()) return false;
    // The comparison works on path text, so it also serves for files that do not exist yet.
    const fs::path a = fs::absolute(p).lexically_normal(), d = fs::absolute(dir).lexically_normal();
    const fs::path rel = a.lexically_relative(d);
    // Paths are compared by component, not by prefix. With dir /game, /game/x.json gives "x.json"
    // and passes, /game2/x.json gives "../game2/x.json" and fails, and /game itself gives "." and
    // fails. An empty result means the two have no common root to relate them.
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// The toolchain's Python interpreter, in a directory of its own beside the
// toolchain's tcc.
fs::path toolchain_python(const fs::path& toolchain) { return toolchain / "python" / "python.exe"; }

}  // namespace

fs::path resolve_overlay_capture_path(const OverlayWorkerArgs& a) {
    // The environment is read first, and its relative values resolve against the project root.
    CaptureSetting s{env_value(ENV_PSX_OVERLAY_CAPTURES), env_value(ENV_PSX_OVERLAY_CAPTURE_ROOT), a.project_root};
    // Environment files of the project and the program only: no search up
    // the directory tree.
    for (const fs::path& file : {a.project_root / ".quorvane.env", a.project_root / ".env",
                                 a.exe_dir / ".quorvane.env"}) {
        // The first source that sets either value ends the search, so settings from different
        // sources are never mixed.
        if (!s.captures.empty() || !s.root.empty()) break;
        // With an empty project_root or exe_dir the candidate has no parent; skipping it avoids
        // picking up a file from the current directory.
        if (!file.parent_path().empty()) read_env_file(file, s);
    }
    const fs::path fallback = a.exe_dir / "overlay_captures.json";
    fs::path path = fallback;
    // A captures value wins over a root. A root gets one subdirectory per game: base /p, root
    // "caps" and game id "G1" give /p/caps/G1/overlay_captures.json.
    if (!s.captures.empty()) path = against(s.base, s.captures);
    else if (!s.root.empty()) path = against(s.base, s.root) / a.game_id / "overlay_captures.json";
    path = path.lexically_normal();
    // This check comes before create_directories, so a refused location is never created on disk.
    if (!inside(path, a.project_root) && !inside(path, a.exe_dir)) {
        std::fprintf(stderr,
                     "quorvane: overlay capture path %s lies outside the project and the program's directory; "
                     "using %s\n",
                     path.c_str(), fallback.c_str());
        return fallback;
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "quorvane: cannot create overlay capture store %s: %s\n", path.parent_path().c_str(),
                     ec.message().c_str());
        return fallback;
    }
    return path;
}

// Builds one flat string; tier must not be null, as it is turned into a std::string.
std::string build_autocompile_command(const OverlayWorkerArgs& a, const fs::path& capture_path, const char* tier) {
    const fs::path tc = a.exe_dir / "overlay_toolchain";
    // Quotes keep a path containing spaces together as one argument.
    auto q = [](const fs::path& p) { return "\"" + p.string() + "\""; };
    std::string cmd = q(toolchain_python(tc)) + " " + q(tc / "compile_overlays.py");
    cmd += " --captures " + q(capture_path);
    cmd += " --game-toml " + q(a.game_toml.empty() ? fs::path("game.toml") : fs::path(a.game_toml));
    cmd += " --recompiler " + q(tc / "quorvane-game.exe");
    cmd += " --runtime-include " + q(tc / "include");
    // This is the same directory as cache_root in overlay_worker_main, which the loader is
    // initialised over; change the two together.
    cmd += " --out-dir " + q(a.exe_dir / "cache");
    if (g_psx_cps_mode) cmd += " --cps";
    cmd += std::string(" --compiler ") + tier;
    // Only the tcc tier is given a compiler path.
    if (std::string(tier) == "tcc") cmd += " --tcc " + q(tc / "tcc" / "tcc.exe");
    return cmd;
}

// The capture path is settled first because history, temporary-file clean-up and autocompile all
// derive from it. Autocapture is switched on only at the end, once a command exists.
void overlay_worker_main(const OverlayWorkerArgs& a) {
    const fs::path cache_root = a.exe_dir / "cache";
    fs::path capture = resolve_overlay_capture_path(a);
    if (!overlay_capture_set_path(capture.c_str())) {
        // capture itself is replaced, not just the path handed over, so that every later step uses
        // the location actually accepted.
        capture = a.exe_dir / "overlay_captures.json";
        if (!overlay_capture_set_path(capture.c_str()))
            throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    overlay_capture_set_enabled(1);
    std::printf("quorvane: additive overlay capture store = %s (+ .d history)\n", capture.c_str());

    // Stays empty when history is off, no directory is configured or creating it fails;
    // overlay_capture_configure_history then receives null and start-up continues.
    fs::path persist;
    if (a.history_enabled && !a.persist_dir.empty()) {
        persist = (a.project_root / a.persist_dir).lexically_normal();
        std::error_code ec;
        fs::create_directories(persist, ec);
        if (ec) {
            std::fprintf(stderr, "quorvane: cannot create overlay capture history %s: %s\n", persist.c_str(),
                         ec.message().c_str());
            persist.clear();
        }
    }
    overlay_capture_configure_history(a.history_enabled, persist.empty() ? nullptr : persist.c_str(),
                                      a.game_id.c_str());
    // Writes of captures killed part-way leave their temporary files behind.
    for (const fs::path& dir : {capture.parent_path(), fs::path(capture.native() + ".d"), persist})
        if (!dir.empty()) psx_file_remove_stale_temps(dir.c_str());

    overlay_loader_init(cache_root.c_str(), a.game_id.c_str(), a.codegen_hash);
    for (uint32_t addr : a.native_block) overlay_loader_native_block_add(addr);
    if (!a.native_block.empty())
        std::printf("quorvane: overlay native blocklist seeded with %zu entr%s\n", a.native_block.size(),
                    a.native_block.size() == 1 ? "y" : "ies");
    // Off until a compile command has been configured below; without one, or with the off switch
    // set, it stays off.
    overlay_autocapture_set_enabled(0);

    const fs::path tc = a.exe_dir / "overlay_toolchain";
    std::error_code ec;
    const fs::file_status st = fs::status(toolchain_python(tc), ec);
    // A missing file reports not_found and a failed query reports none; both count as no bundled
    // toolchain. The error_code overload keeps either from throwing.
    const bool python = st.type() != fs::file_type::none && st.type() != fs::file_type::not_found;
    // gcc is probed only when something could use it: the bundled Python or a configured gcc
    // command. Otherwise it counts as unavailable.
    const int gcc = (python || a.gcc_command_set) ? autocompile_toolchain_available() : 0;
    const u32 backend = overlay_backend_resolve(a.backend.empty() ? nullptr : a.backend.c_str(), gcc);

    // Empty means no autocompile. Within the resolved tier a configured command beats the bundled
    // toolchain, and the other tier's command is ignored: under tcc, a gcc_command has no effect.
    std::string command;
    if (backend == OVERLAY_BACKEND_TCC) {
        if (a.tcc_command_set) {
            command = a.tcc_command;
        } else if (python) {
            command = build_autocompile_command(a, capture, "tcc");
            std::printf("quorvane: tcc tier using bundled toolchain (%s)\n", tc.c_str());
        } else {
            std::printf("quorvane: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                        tc.c_str());
        }
    } else if (a.gcc_command_set) {
        command = a.gcc_command;
    } else if (python) {
        command = build_autocompile_command(a, capture, "gcc");
        std::printf("quorvane: gcc tier using bundled toolchain (%s) with gcc from PATH\n", tc.c_str());
    }
    // The user's own override, like the command line: honoured whatever tier
    // was found, and said so.
    const std::string override_command = env_value(ENV_PSX_OVERLAY_AUTOCOMPILE_CMD);
    if (!override_command.empty()) {
        command = override_command;
        std::printf("quorvane: overlay autocompile command overridden by environment\n");
    }
    // The off switch is tested last, so it also beats the environment's own command.
    if (psx_env_on(ENV_PSX_OVERLAY_AUTOCOMPILE_OFF)) {
        std::printf("quorvane: overlay autocompile disabled by environment\n");
    } else if (!command.empty()) {
        autocompile_set_cache_paths(cache_root.c_str(), capture.c_str());
        const std::string cwd = env_value(ENV_PSX_OVERLAY_AUTOCOMPILE_CWD);
        // The command's working directory defaults to the project root.
        autocompile_configure(command.c_str(), cwd.empty() ? a.project_root.c_str() : cwd.c_str());
        overlay_autocapture_set_enabled(1);
        std::printf("quorvane: overlay autocompile enabled (%s); cache=%s; captures=%s\n",
                    overlay_backend_name(backend), cache_root.c_str(), capture.c_str());
    }
    // Runs whether or not autocompile was enabled, and takes the configured backend name, not the
    // resolved one, with the same gcc result.
    code_provider_init(a.backend.empty() ? nullptr : a.backend.c_str(), gcc);
}
