// Runtime paths and the bios.cfg / disc.cfg sidecar files.
#include "app/runtime_paths_cpp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <system_error>

#include "runtime/core/file_read.h"
#include "runtime/core/file_write.h"
#include "runtime/core/text_lines_cpp.h"

namespace {

// Entries that mark the root of a project tree: upward searches stop there.
constexpr const char* kProjectMarkers[] = {".git", "CMakeLists.txt"};

// A sidecar holds one path; anything larger is not one of ours.
constexpr std::uintmax_t kSidecarMaxBytes = 64 * 1024;

fs::path absolute_or_empty(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec) return {};
    return a;
}

fs::path absolute_or_self(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

// Keeps the first link met that leads to no file, when one is asked for.
void note_broken_link(const fs::path& p, fs::path* broken_link) {
    std::error_code ec;
    if (broken_link && broken_link->empty() && fs::is_symlink(fs::symlink_status(p, ec)))
        *broken_link = p.lexically_normal();
}

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

bool path_exists(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    if (ec) return false;
    return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool is_project_root(const fs::path& dir) {
    for (const char* marker : kProjectMarkers)
        if (path_exists(dir / marker)) return true;
    return false;
}

fs::path exe_dir_from_argv(const char* argv0) {
    fs::path dir;
    const char* appimage = std::getenv("APPIMAGE");  // set by the AppImage runtime, not a switch
    if (appimage && *appimage) {
        fs::path a = absolute_or_empty(appimage);
        if (!a.empty()) dir = a.parent_path();
    } else if (argv0 && *argv0) {
        fs::path a = absolute_or_empty(argv0);
        if (!a.empty()) dir = a.parent_path();
    }
    if (dir.empty()) dir = ".";
    return dir;
}

fs::path sidecar_cfg_path(const char* argv0, const char* name) {
    return exe_dir_from_argv(argv0) / (name ? name : "");
}

fs::path read_cached_path(const char* argv0, const char* name) {
    const fs::path file = sidecar_cfg_path(argv0, name);
    std::error_code ec;
    fs::file_status st = fs::status(file, ec);
    if (ec || st.type() != fs::file_type::regular) return {};
    std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kSidecarMaxBytes) return {};
    std::FILE* f = psx_file_fopen_regular(file.c_str());  // the kind is checked again on the open file
    if (!f) return {};
    PsxTextLines lines(f, file.c_str());
    const char* line = lines.next();
    std::string named = line ? line : "";
    std::fclose(f);
    // Editors on other systems leave carriage returns; no path ends in one.
    while (!named.empty() && named.back() == '\r') named.pop_back();
    return named;
}

bool write_cached_path(const char* argv0, const char* name, const fs::path& path) {
    const fs::path file = sidecar_cfg_path(argv0, name);
    const std::string text = path.native() + "\n";
    if (psx_file_write_atomic(file.c_str(), text.data(), text.size(), 0) == 0) return true;
    std::fprintf(stderr, "quorvane: could not write %s: %s\n", file.c_str(), psx_file_error_text(errno));
    return false;
}

fs::path find_upward(const fs::path& start_in, const fs::path& name, fs::path* broken_link) {
    std::error_code ec;
    fs::path start = fs::absolute(start_in, ec);
    if (ec) {
        start = fs::current_path(ec);
        if (ec) return {};
    }
    if (!is_dir(start)) start = start.parent_path();
    for (;;) {
        if (path_exists(start / name)) return start;
        note_broken_link(start / name, broken_link);
        if (is_project_root(start)) break;  // never search above the project's own tree
        fs::path parent = start.parent_path();
        if (parent.empty() || parent == start) break;
        start = parent;
    }
    return {};
}

fs::path program_project_root(const char* argv0) {
    const fs::path exe_dir = absolute_or_self(exe_dir_from_argv(argv0)).lexically_normal();
    for (fs::path dir = exe_dir;;) {
        if (is_project_root(dir)) return dir;
        const fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    return exe_dir;
}

// The runtime's own files are looked for beside the program and up its
// project tree only: a file of the same name that happens to lie in the
// directory the program was started from is never taken (a game.toml names
// commands the program runs).
fs::path resolve_existing_runtime_path(const char* name, const char* argv0, fs::path* broken_link) {
    if (!name || !*name) return {};
    const fs::path n(name);
    if (n.has_root_directory()) {
        if (path_exists(n)) return n;
        note_broken_link(n, broken_link);
        return {};
    }
    const fs::path dir = exe_dir_from_argv(argv0);
    if (path_exists(dir / n)) return absolute_or_self(dir / n);
    fs::path found = find_upward(dir, n, broken_link);
    if (!found.empty()) return absolute_or_self(found / n);
    return {};
}
