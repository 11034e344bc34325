// Helpers of the disc tests: temporary directories, running the disc builder,
// sox and chdman (argv spawn, no shell), and small file utilities.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Handed to posix_spawnp in run, so that child programs inherit this process's environment, PATH
// included.
extern char** environ;

namespace disc_test {

namespace fs = std::filesystem;

// Owns one directory from construction to destruction. Copying is deleted because two owners would
// remove the same tree. The path stays empty if the directory could not be created.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "psx_disc_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable string.
        char* p = mkdtemp(tmpl.data());
        if (p) path = p;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Runs a program with its standard output and error discarded; returns its exit status.
inline int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the spawn call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // Has to follow the open above: descriptor 2 becomes a copy of 1, which by then points at
    // /dev/null.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    // A child ended by a signal has no exit status and is reported as -1, like a failed spawn.
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so the
// bytes are flushed and the file closed before the function returns.
inline void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Deterministic filler bytes.
inline std::string pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the low bits of such a generator repeat after short periods.
        s[i] = (char)(x >> 16);
    }
    return s;
}

inline std::string discbuild_script() {
    return std::string(PSX_SOURCE_DIR) + "/tools/discbuild/discbuild.py";
}

// Builds root into cue (track files beside it); extra arguments are passed on.
inline bool build_disc(const fs::path& root, const fs::path& cue, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"python3", discbuild_script(), "--root", root.string(), "--out",
                                     cue.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args) == 0;
}

inline bool make_wav(const fs::path& wav, const std::string& seconds, const std::string& freq) {
    return run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", seconds, "sine",
                freq}) == 0;
}

// The -f option lets chdman replace an output file that already exists.
inline bool make_chd(const fs::path& cue, const fs::path& chd, const std::string& codec) {
    return run({"chdman", "createcd", "-i", cue.string(), "-o", chd.string(), "-c", codec, "-f"}) == 0;
}

}  // namespace disc_test
