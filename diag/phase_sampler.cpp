// The phase sampler: a thread that wakes every millisecond and counts where
// execution is (interpreter, native overlay code, generated code, GPU),
// per second over the last 64 seconds, with the hottest addresses of native
// and generated code. It reads the runtime's counters without locks; a torn
// value costs one sample.
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "diag/diag_reset_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "diag/frame_recorder.h"

namespace {

constexpr u32 kHotHashMul = 2481;

PhaseSampler* s_sampler = nullptr;
std::atomic<bool> s_started{false};

u64 monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000u + (u64)ts.tv_nsec / 1000000u;
}

void* phase_sampler_main(void*) {
    const timespec tick{0, 1000000};
    for (;;) {
        nanosleep(&tick, nullptr);
        phase_sampler_sample(monotonic_ms(), psx_exec_phase(), psx_get_in_exception(),
                             psx_diag::overlay_native_inprogress(), g_psx_last_fn_entry);
    }
    return nullptr;
}

}  // namespace

extern "C" {

const PhaseSampler* phase_sampler(void) { return s_sampler; }

void phot_add_to(u32* addrs, u64* counts, u64* drops, u32 address) {
    if (address == 0) return;
    const u32 h = ((address >> 2) * kHotHashMul) % PHASE_HOT_SLOTS;
    for (u32 i = 0; i < PHASE_HOT_PROBES; ++i) {
        const u32 s = (h + i) % PHASE_HOT_SLOTS;
        if (addrs[s] == address) {
            ++counts[s];
            return;
        }
        if (addrs[s] == 0) {
            addrs[s] = address;
            counts[s] = 1;
            return;
        }
    }
    ++*drops;
}

void phase_sampler_sample(u64 now_ms, u32 phase, int in_exception, u32 native_addr, u32 compiled_addr) {
    if (!s_sampler) {
        s_sampler = static_cast<PhaseSampler*>(std::calloc(1, sizeof(PhaseSampler)));
        if (!s_sampler) return;
    }
    PhaseSampler& p = *s_sampler;
    const u64 second = now_ms / 1000;
    PhaseBucket& b = p.buckets[second % PHASE_BUCKETS];
    if (b.second != second) b = PhaseBucket{second, 0, 0, 0, 0, 0, 0};
    ++b.total;
    ++p.samples_total;
    switch (phase) {
        case PSX_PHASE_INTERP:
            ++b.interp;
            ++p.interp_total;
            break;
        case PSX_PHASE_OVERLAY:
            ++b.native;
            ++p.native_total;
            phot_add_to(p.native_hot.addr, p.native_hot.count, &p.native_hot.drops, native_addr);
            break;
        case PSX_PHASE_COMPILED_NESTED:
            ++b.compiled;
            ++p.compiled_total;
            phot_add_to(p.compiled_hot.addr, p.compiled_hot.count, &p.compiled_hot.drops, compiled_addr);
            break;
        case PSX_PHASE_GP0:
            ++b.gpu;
            break;
        default:
            break;
    }
    if (in_exception) ++b.exc;
}

void phase_sampler_start(void) {
    if (s_started.exchange(true)) return;
    if (!s_sampler) s_sampler = static_cast<PhaseSampler*>(std::calloc(1, sizeof(PhaseSampler)));
    pthread_t t;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&t, &attr, phase_sampler_main, nullptr) == 0) pthread_setname_np(t, "psx-phase");
    pthread_attr_destroy(&attr);
}

}  // extern "C"

// The sampling thread writes the record without a lock, so once it runs the
// record stays.
void psx_diag::reset_phase_sampler() {
    if (s_started.load()) return;
    std::free(s_sampler);
    s_sampler = nullptr;
}
