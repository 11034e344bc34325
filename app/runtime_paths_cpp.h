// Where the program finds its own files (relative to the executable, not the
// working directory) and the one-line sidecar files bios.cfg and disc.cfg
// that remember the last BIOS and disc choice beside the executable.
#ifndef PSX_APP_RUNTIME_PATHS_H
#define PSX_APP_RUNTIME_PATHS_H

#include <filesystem>
#include <string>

#include "runtime/disc/disc_path.h"

namespace fs = std::filesystem;

// The executable's directory: the directory of $APPIMAGE when it is set and
// not empty, else that of argv0 made absolute, else ".".
fs::path exe_dir_from_argv(const char* argv0);

// The executable directory joined with name.
fs::path sidecar_cfg_path(const char* argv0, const char* name);

// Line 1 of the sidecar file without trailing CR/LF; empty when the file is
// missing, unreadable, not a small regular file or its first line is empty.
fs::path read_cached_path(const char* argv0, const char* name);

// Stores path plus "\n" in the sidecar file: written to a temporary file in
// the same directory and renamed over the old one. When that fails the old
// file is untouched, a line on stderr names the file and the reason, and the
// result is false; callers may ignore it.
bool write_cached_path(const char* argv0, const char* name, const fs::path& path);

// The nearest directory at or above start that holds an entry name; empty
// when none does. The search stops at a project root (a directory holding
// .git or CMakeLists.txt), so nothing above the project's tree is found.
// A link on the way that leads to no file is passed over; the first such
// one is kept in broken_link when that is given (and still empty).
fs::path find_upward(const fs::path& start, const fs::path& name, fs::path* broken_link = nullptr);

// The project the program belongs to: the nearest of the executable's
// directory and its ancestors that holds .git or CMakeLists.txt, else the
// executable's directory. Relative paths in game.toml never resolve against
// a directory above it.
fs::path program_project_root(const char* argv0);

// An existing runtime file as an absolute path: beside the executable, or in
// the nearest ancestor of the executable's directory that holds it, up to the
// project's root; never in the working directory. An absolute name is taken
// as it is when it exists and never searched for. Empty when not found.
// broken_link as for find_upward.
fs::path resolve_existing_runtime_path(const char* name, const char* argv0, fs::path* broken_link = nullptr);

// The absolute disc path to record and launch (a single-file cue sheet
// becomes its .bin); it lives with the disc path resolution, where the setup
// host's relaunch uses it too.
using QuorvaneV4::normalize_disc_path_for_launch;

// True when dir holds one of the project-root markers (.git, CMakeLists.txt).
bool is_project_root(const fs::path& dir);

// True when a status query on p succeeds and reports anything but not-found.
bool path_exists(const fs::path& p);

#endif
