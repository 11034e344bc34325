// Cue sheet parsing: an ordinary three-track sheet, and a 1 MiB sheet of FILE
// lines naming files missing from a directory of 2,000 files (each missing
// name is looked up ignoring case in a listing read once per parse).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/disc/cue_sheet.h"

namespace {

namespace fs = std::filesystem;

struct Sheets {
    fs::path dir;
    Sheets() {
        std::string tmpl = (fs::temp_directory_path() / "psx_cue_bench_XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        for (int i = 0; i < 2000; i++) std::ofstream(dir / ("other" + std::to_string(i) + ".dat")) << "x";
        std::ofstream(dir / "game.bin") << "x";
        std::ofstream(dir / "small.cue") << "FILE \"GAME.BIN\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                            "  TRACK 02 AUDIO\n    INDEX 00 10:00:00\n    INDEX 01 10:02:00\n"
                                            "  TRACK 03 AUDIO\n    INDEX 00 20:00:00\n    INDEX 01 20:02:00\n";
        std::string big;
        for (int i = 0; big.size() < (1u << 20); i++)
            big += "FILE \"missing" + std::to_string(i) + ".bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
        std::ofstream(dir / "big.cue") << big;
    }
    ~Sheets() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

Sheets& sheets() {
    static Sheets s;
    return s;
}

void BM_ParseSmallSheet(benchmark::State& state) {
    const fs::path cue = sheets().dir / "small.cue";
    for (auto _ : state) benchmark::DoNotOptimize(QuorvaneV4::parse_cue_sheet(cue));
}
BENCHMARK(BM_ParseSmallSheet)->Unit(benchmark::kMicrosecond);

void BM_ParseOneMebibyteSheet(benchmark::State& state) {
    const fs::path cue = sheets().dir / "big.cue";
    for (auto _ : state) benchmark::DoNotOptimize(QuorvaneV4::parse_cue_sheet(cue));
}
BENCHMARK(BM_ParseOneMebibyteSheet)->Unit(benchmark::kMillisecond);

}  // namespace
