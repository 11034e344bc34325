// The CD-ROM's per-service cost (the scheduler's event query and an idle
// advance, both called at every device service point) and the CD audio
// ring's push and take.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/audio/cd_audio.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/psx_cycles.h"

namespace {

void BM_CdromServiceIdle(benchmark::State& state) {
    cdrom_init(nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cdrom_cycles_to_irq(0xFFFFFFFFu));
        psx_cycle_count += 64;
        cdrom_advance(64);
    }
}
BENCHMARK(BM_CdromServiceIdle);

void BM_CdAudioPushTakeSector(benchmark::State& state) {
    spu_cd_audio_reset();
    std::vector<i16> sector(588 * 2, 1234);
    for (auto _ : state) {
        spu_cd_audio_push(sector.data(), 588);
        i16 l, r;
        for (int i = 0; i < 588; ++i) spu_cd_audio_take(&l, &r, 1);
        benchmark::DoNotOptimize(l);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 588);
}
BENCHMARK(BM_CdAudioPushTakeSector);

}  // namespace
