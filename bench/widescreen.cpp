// Widescreen engine costs that grow with a frame's HUD: the prepass over an
// ordering table full of HUD candidates (read, classify, group every pair
// of the kept items), the grouping alone, and the anchor lookup each
// squashed packet makes.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/run_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_linked_list.h"

namespace {

constexpr u32 kList = 0x00100000u;

u32 V(int x, int y) { return ((u32)x & 0x7FF) | (((u32)y & 0x7FF) << 16); }

// An empty node, then `n` 8 x 8 tiles in nodes of 127, scattered over the
// screen so that the grouping finds many small groups. Returns the start.
u32 build_list(int n) {
    u32 at = kList;
    std::vector<u32> headers;
    psx_write_word(0x80000000u | at, 0);
    headers.push_back(at);
    at += 4;
    for (int done = 0; done < n;) {
        const u32 node = at;
        u32 w = node + 4;
        int k = 0;
        for (; k < 127 && done < n; k++, done++) {
            psx_write_word(0x80000000u | w, 0x70000000u);
            psx_write_word(0x80000000u | (w + 4), V((done * 37) % 312, (done * 11) % 232));
            w += 8;
        }
        psx_write_word(0x80000000u | node, (u32)(2 * k) << 24);
        headers.push_back(node);
        at = w;
    }
    for (size_t i = 0; i < headers.size(); i++) {
        const u32 next = i + 1 < headers.size() ? headers[i + 1] : 0xFFFFFFu;
        const u32 h = psx_read_word(0x80000000u | headers[i]);
        psx_write_word(0x80000000u | headers[i], (h & 0xFF000000u) | next);
    }
    return kList;
}

void setup() {
    gpu_init();
    s_frame_count = 100;
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000000u);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_gte_game_mode(1);  // no dense shortcut: every pair is compared
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
}

void BM_HudPrepass(benchmark::State& state) {
    setup();
    const u32 start = build_list((int)state.range(0));
    for (auto _ : state) gpu_ws_prepass_linked_list(start);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HudPrepass)->Arg(64)->Arg(512)->Arg(2048);

void BM_HudGrouping(benchmark::State& state) {
    const int n = (int)state.range(0);
    std::vector<WsUiGroupRecord> base((size_t)n);
    for (int i = 0; i < n; i++) base[(size_t)i] = WsUiGroupRecord{(u32)(i % 7), (i * 37) % 312, 8, (i * 11) % 232, 8, 0, 0};
    std::vector<WsUiGroupRecord> r;
    for (auto _ : state) {
        r = base;
        ws_ui_group_assign(r.data(), n, 320, 0);
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_HudGrouping)->Arg(64)->Arg(2048);

void BM_HudAnchorLookup(benchmark::State& state) {
    setup();
    const int n = (int)state.range(0);
    gpu_ws_prepass_linked_list(build_list(n));
    u32 src = kList + 8;
    int anchor = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ws_ui_prepass_anchor(src, &anchor));
        src = src + 8 < kList + 8 * (u32)n ? src + 8 : kList + 8;
    }
}
BENCHMARK(BM_HudAnchorLookup)->Arg(64)->Arg(2048);

}  // namespace
