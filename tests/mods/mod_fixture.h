// Shared helpers of the mod store tests: a private temporary directory,
// manifest texts built from a valid minimum, manifests installed into a mods
// root, and package archives made by Python's zipfile (argv spawn).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mods/mod_packages.h"

// Turns short C++ values into the files a mod store reads. Manifest text is joined from header,
// target, feature and option pieces, then written either into the packages/<id>/<version> layout
// or into a probe's own pkg directory. The header piece has to come first, because in TOML a key
// placed after a table heading belongs to that table. Archives take another route: the specs
// become one JSON file, a Python child process reads it, and the file is then removed. TempDir
// deletes its whole tree when destroyed, so paths built from it are useful only while it lives.
extern char** environ;

namespace modtest {

namespace fs = std::filesystem;
using QuorvaneV4::ModPackage;
using QuorvaneV4::ModPackageManager;

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/psx_mods_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        // The error_code overload reports a failed removal through ec. The throwing one could end
        // the whole test program, since destructors are noexcept by default.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Two copies would own one directory, and the first to be destroyed would delete it under the
    // other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path operator/(const std::string& s) const { return path / s; }
};

inline void write_text(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Top-level keys of a valid manifest; more top-level keys may follow.
inline std::string header(int format_version = 5, const std::string& id = "demo.pkg",
                          const std::string& version = "1.0.0", const std::string& more = "") {
    // The arguments go between the quotes unescaped, so they must be text that TOML accepts as it
    // stands.
    return "format_version = " + std::to_string(format_version) + "\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"Demo\"\nauthor = \"Ann\"\ndescription = \"A demo\"\n" + more;
}
inline const std::string kTarget = "\n[[target]]\ngame_id = \"*\"\n";
inline std::string feature(const std::string& id, const std::string& more = "") {
    return "\n[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\n" + more;
}
inline std::string int_option(const std::string& feature_id, const std::string& id, int64_t min, int64_t max,
                              int64_t def, int64_t step = 1) {
    std::string s = "\n[[option]]\n";
    // An empty feature_id leaves the key out altogether, which gives an option tied to no feature.
    if (!feature_id.empty()) s += "feature = \"" + feature_id + "\"\n";
    return s + "id = \"" + id + "\"\nlabel = \"Label " + id + "\"\ntype = \"integer\"\nmin = " + std::to_string(min) +
           "\nmax = " + std::to_string(max) + "\nstep = " + std::to_string(step) + "\ndefault = " + std::to_string(def) +
           "\n";
}
// The default is a quoted string here, so the parser sees default = "false", a TOML string and not
// a boolean. int_option writes its default as a bare number.
inline std::string bool_option(const std::string& feature_id, const std::string& id, const std::string& def = "false") {
    std::string s = "\n[[option]]\n";
    if (!feature_id.empty()) s += "feature = \"" + feature_id + "\"\n";
    return s + "id = \"" + id + "\"\nlabel = \"Label " + id + "\"\ntype = \"boolean\"\ndefault = \"" + def + "\"\n";
}

// Writes text as manifest.toml of packages/<id>/<version> under root.
inline fs::path install_manifest(const fs::path& root, const std::string& id, const std::string& version,
                                 const std::string& text) {
    // The id and version shape only the path. They are not compared with the text, so a test can
    // install a manifest that disagrees with its own directory.
    const fs::path p = root / "packages" / id / version / "manifest.toml";
    write_text(p, text);
    return p;
}

// Reads a manifest text written into its own directory; returns the error
// without its "<path>: " prefix, or "" when it was read.
struct ManifestProbe {
    TempDir dir;
    ModPackage package;
    std::string read(const std::string& text,
                     const std::vector<std::pair<std::string, std::string>>& files = {}) {
        const fs::path manifest = dir / "pkg" / "manifest.toml";
        // Clears what an earlier read left behind, so one probe can be used repeatedly without old
        // extra files affecting the next result.
        fs::remove_all(dir / "pkg");
        write_text(manifest, text);
        for (const auto& [name, bytes] : files) write_text(dir / "pkg" / name, bytes);
        std::string error;
        if (ModPackageManager::read_manifest(manifest, package, &error)) return "";
        const std::string prefix = manifest.native() + ": ";
        // rfind with position 0 can match only at the start, so this is a starts-with test. A
        // missing prefix is returned as a marked text, which makes the caller's comparison fail
        // visibly.
        if (error.rfind(prefix, 0) != 0) return "(no path prefix) " + error;
        return error.substr(prefix.size());
    }
};

// Runs argv with stdout and stderr discarded; returns the exit status.
inline int run_quiet(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers borrow from args, which outlives the spawn call. The const_cast is needed
    // because posix_spawnp takes char* const[].
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawnp returns its error number directly. A failed spawn and a child ended by a signal
    // both come back as -1.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string json_escape(const std::string& s) {
    std::string out;
    for (const char c : s) {
        const unsigned char u = (unsigned char)c;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out;
}

// Hex lets arbitrary bytes travel inside a JSON string: the byte 0x4F becomes "4f", high digit
// first.
inline std::string hex_of(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

struct ArchiveEntry {
    std::string name;
    std::string bytes;
    std::string method = "deflated";
    int level = 6;
};

// One archive for make_vellpak.py: mutations is the JSON text of its
// "mutate" list (empty for none).
struct ArchiveSpec {
    fs::path out;
    std::vector<ArchiveEntry> entries;
    std::string mutations = "";
    int comment_bytes = 0;
};

// Builds every archive with one run of make_vellpak.py.
inline void make_archives(const std::vector<ArchiveSpec>& archives) {
    std::string spec = "{\"archives\": [";
    for (size_t a = 0; a < archives.size(); ++a) {
        const ArchiveSpec& s = archives[a];
        if (a) spec += ", ";
        spec += "{\"out\": \"" + json_escape(s.out.string()) + "\", \"entries\": [";
        for (size_t i = 0; i < s.entries.size(); ++i) {
            const ArchiveEntry& e = s.entries[i];
            if (i) spec += ", ";
            spec += "{\"name\": \"" + json_escape(e.name) + "\", \"hex\": \"" + hex_of(e.bytes) + "\", \"method\": \"" +
                    e.method + "\", \"level\": " + std::to_string(e.level) + "}";
        }
        spec += "], \"comment_bytes\": " + std::to_string(s.comment_bytes);
        if (!s.mutations.empty()) spec += ", \"mutate\": " + s.mutations;
        spec += "}";
    }
    spec += "]}";
    // The spec file sits beside the first archive, so out.zip gives out.zip.json, and write_text
    // creates that directory. The list must not be empty, as at(0) would throw.
    const fs::path spec_path = archives.at(0).out.string() + ".json";
    write_text(spec_path, spec);
    const int rc = run_quiet({"python3", PSX_SOURCE_DIR "/tests/mods/make_vellpak.py", spec_path.string()});
    fs::remove(spec_path);
    // EXPECT records the failure but lets the test go on, so make_archive returns its path even
    // when no archive was made.
    EXPECT_EQ(rc, 0) << "make_vellpak.py failed";
}

inline fs::path make_archive(const fs::path& out, const std::vector<ArchiveEntry>& entries,
                             const std::string& mutations = "", int comment_bytes = 0) {
    make_archives({{out, entries, mutations, comment_bytes}});
    return out;
}

}  // namespace modtest
