// Environment switches, read the same way everywhere.
#include "runtime/core/env_switch.h"

#include <cstdlib>

extern "C" {

int psx_env_flag(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return v[0] != '0';
}

int psx_env_on_if_1(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '1';
}

long psx_env_long(const char* name, long fallback, long min, long max) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    long n = std::strtol(v, nullptr, 10);
    if (n < min) n = min;
    if (n > max) n = max;
    return n;
}

}  // extern "C"
