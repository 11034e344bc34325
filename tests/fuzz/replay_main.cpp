// Replays inputs through a fuzz target without libFuzzer: the target's seeds
// first, then every file named on the command line (a directory stands for
// the files in it, in name order). With --write-seeds DIR it writes the seeds
// there instead, as the starting corpus of a fuzzing run; a seed longer than
// the fuzzer's longest input (one past a size limit) is only replayed, as the
// fuzzer would cut it short and spend its time on it.
//
// The inputs run in a temporary working directory, so that whatever a
// target's code writes beside itself (reports of a stop) stays out of the
// build tree.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFuzzerMaxInput = 1 << 20;  // libFuzzer's longest input unless told otherwise

std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int write_seeds(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    int n = 0;
    bool ok = true;
    fuzz_seeds([&](const std::string& name, const std::vector<uint8_t>& bytes) {
        if (bytes.size() > kFuzzerMaxInput) return;
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
        ok = ok && (bool)out;
        ++n;
    });
    if (!ok) {
        std::fprintf(stderr, "fuzz replay: cannot write the seeds into %s\n", dir.c_str());
        return 1;
    }
    std::printf("fuzz replay: %d seeds written to %s\n", n, dir.c_str());
    return 0;
}

// The inputs a path stands for, absolute (the working directory changes).
std::vector<fs::path> inputs_of(const fs::path& arg) {
    std::error_code ec;
    const fs::path p = fs::absolute(arg, ec);
    std::vector<fs::path> out;
    if (fs::is_directory(p, ec)) {
        for (const auto& e : fs::directory_iterator(p, ec))
            if (e.is_regular_file()) out.push_back(e.path());
        std::sort(out.begin(), out.end());
    } else if (fs::exists(p, ec)) {
        out.push_back(p);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-seeds") return write_seeds(argv[2]);

    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::vector<fs::path> more = inputs_of(argv[i]);
        files.insert(files.end(), more.begin(), more.end());
    }

    std::string work = (fs::temp_directory_path() / "psx_fuzz_replay_XXXXXX").string();
    if (!mkdtemp(work.data()) || chdir(work.c_str()) != 0) {
        std::perror("fuzz replay: cannot enter a temporary directory");
        return 1;
    }

    int seeds = 0;
    fuzz_seeds([&](const std::string&, const std::vector<uint8_t>& bytes) {
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++seeds;
    });
    for (const fs::path& f : files) {
        const std::vector<uint8_t> bytes = read_all(f);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }

    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(work, ec);
    std::printf("fuzz replay: %d seeds and %zu files ran\n", seeds, files.size());
    return seeds > 0 ? 0 : 1;
}
