// Replays a fuzz target without libFuzzer: its seeds, then every file named
// on the command line (a directory stands for the files in it, in name
// order). With --write-seeds DIR it writes the seeds there instead, as the
// starting corpus of a fuzzing run.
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
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
        ok = ok && (bool)out;
        ++n;
    });
    if (!ok || n == 0) {
        std::fprintf(stderr, "fuzz replay: cannot write the seeds into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-seeds") return write_seeds(argv[2]);
    int inputs = 0;
    fuzz_seeds([&](const std::string&, const std::vector<uint8_t>& bytes) {
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++inputs;
    });
    const int seeds = inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        std::vector<fs::path> files;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto& e : fs::directory_iterator(argv[i], ec))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(argv[i]);
        }
        for (const fs::path& f : files) {
            const std::vector<uint8_t> bytes = read_all(f);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++inputs;
        }
    }
    std::printf("fuzz replay: %d seeds and %d other inputs ran\n", seeds, inputs - seeds);
    return seeds > 0 ? 0 : 1;
}
