// Boot-timing marks.
#include "launcher/boot_timing.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

int s_timing_on = -1;
double s_first_ms = 0.0, s_prev_ms = 0.0;

double now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

bool switch_on(const char* v) { return v && *v && v[0] != '0'; }

}  // namespace

extern "C" {

void launcher_boot_timing_mark(const char* text) {
    if (s_timing_on < 0) {
        const char* v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
        if (!v) v = std::getenv("LNG_BOOT_TIMING");
        s_timing_on = switch_on(v) ? 1 : 0;
        s_first_ms = s_prev_ms = now_ms();
    }
    if (!s_timing_on) return;
    const double t = now_ms();
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", t - s_prev_ms, t - s_first_ms,
                 text ? text : "?");
    std::fflush(stderr);
    s_prev_ms = t;
}

}  // extern "C"
