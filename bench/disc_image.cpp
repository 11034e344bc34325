// Disc image reads: sequential user-data reads from a raw track file and from
// CHD images (one hunk decode per eight sectors when reads run in order), and
// reads that jump between hunks (one decode per read).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/disc/iso_reader.h"

// Times ReadSector on one synthetic track stored three ways, as raw sectors and as two CHD files
// with different codecs. The first benchmark to run builds them through images(), before its timed
// loop starts; later ones reuse them, and the temporary directory goes away at exit. Each
// benchmark hands read_in_order an image name and a stride.
extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kSectors = 1200;

struct Images {
    fs::path dir;
    bool have_chd = false;
    Images() {
        std::string tmpl = (fs::temp_directory_path() / "psx_disc_bench_XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        // Mode 2 sectors of varied data with a zero stretch, like a real data track.
        std::string bin(kSectors * 2352, '\0');
        // The fixed seed makes the track identical in every run. Keeping six bits per byte limits
        // values to 0..63, which leaves the codecs something to compress; sectors 9, 19, 29 and so
        // on stay zero.
        uint32_t x = 12345;
        for (size_t i = 0; i < bin.size(); i++) {
            x = x * 1103515245u + 12345u;
            if ((i / 2352) % 10 != 9) bin[i] = (char)((x >> 16) & 0x3F);
        }
        // Byte 15, after 12 sync and 3 address bytes, is the sector's mode. It is set after the
        // fill, which would overwrite it.
        for (uint32_t s = 0; s < kSectors; s++) bin[s * 2352 + 15] = 2;
        std::ofstream(dir / "b.bin", std::ios::binary).write(bin.data(), (std::streamsize)bin.size());
        std::ofstream(dir / "b.cue") << "FILE \"b.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        have_chd = make_chd("cdlz") && make_chd("cdzl");
    }
    ~Images() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    bool make_chd(const std::string& codec) {
        const std::string in = (dir / "b.cue").string(), out = (dir / (codec + ".chd")).string();
        const char* argv[] = {"chdman", "createcd", "-i", in.c_str(), "-o", out.c_str(), "-c", codec.c_str(), "-f",
                              nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        // Must follow the open above: stderr becomes a copy of descriptor 1, already on /dev/null.
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "chdman", &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        int status = 0;
        // posix_spawnp returns an error number rather than -1, so the child is waited for only
        // when rc is 0.
        return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

Images& images() {
    static Images img;
    return img;
}

void read_in_order(benchmark::State& state, const std::string& name, uint32_t stride) {
    Images& img = images();
    // Only the CHD images depend on chdman; the cue sheet benchmark runs without it.
    if (name != "b.cue" && !img.have_chd) {
        state.SkipWithError("chdman is not available");
        return;
    }
    PS1::ISOReader reader;
    if (!reader.Open((img.dir / name).string())) {
        state.SkipWithError("image did not open");
        return;
    }
    uint8_t buf[2048];
    uint32_t lba = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.ReadSector(lba, buf));
        lba = (lba + stride) % kSectors;
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_DiscReadSequentialBin(benchmark::State& s) { read_in_order(s, "b.cue", 1); }
void BM_DiscReadSequentialChdLzma(benchmark::State& s) { read_in_order(s, "cdlz.chd", 1); }
void BM_DiscReadSequentialChdDeflate(benchmark::State& s) { read_in_order(s, "cdzl.chd", 1); }
// Nine exceeds the eight sectors of a hunk, so consecutive reads never share one: 0, 9, 18, up to
// 1197, then 6 after the wrap.
void BM_DiscReadJumpingChdLzma(benchmark::State& s) { read_in_order(s, "cdlz.chd", 9); }
BENCHMARK(BM_DiscReadSequentialBin);
BENCHMARK(BM_DiscReadSequentialChdLzma);
BENCHMARK(BM_DiscReadSequentialChdDeflate);
BENCHMARK(BM_DiscReadJumpingChdLzma);

}  // namespace
