// Boot-timing marks.
#include "launcher/boot_timing.h"
#include "runtime/core/env_switch.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Prints how long start-up takes between marks, with the on/off answer and the first and latest
// clock readings kept in these statics from one call to the next.
int s_timing_on = -1;  // -1 until the first mark reads the switch
double s_first_ms = 0.0, s_prev_ms = 0.0;

bool now_ms(double* ms) {
    timespec ts;
    // The monotonic clock is not moved by a change of the system time, so differences stay
    // meaningful.
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
    *ms = (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
    return true;
}

bool is_set(const char* v) { return v && *v; }

}  // namespace

extern "C" {

int launcher_boot_timing_switch(const char* psx_value, const char* lng_value) {
    const char* v = is_set(psx_value) ? psx_value : lng_value;
    return is_set(v) && v[0] != '0' ? 1 : 0;
}

void launcher_boot_timing_mark(const char* text) {
    if (s_timing_on < 0) {
        s_timing_on = launcher_boot_timing_switch(psx_env_text(ENV_PSX_LAUNCHER_BOOT_TIMING),
                                                  psx_env_text(ENV_LNG_BOOT_TIMING));
        // The first mark sets both origins and so prints a total near 0; if the clock fails here,
        // timing stays off for good.
        if (s_timing_on && !now_ms(&s_first_ms)) s_timing_on = 0;
        s_prev_ms = s_first_ms;
    }
    double t = 0.0;
    if (!s_timing_on || !now_ms(&t)) return;
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", t - s_prev_ms, t - s_first_ms,
                 text && *text ? text : "?");
    std::fflush(stderr);
    s_prev_ms = t;
}

}  // extern "C"
