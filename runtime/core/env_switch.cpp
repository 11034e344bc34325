// Environment switches: the table's rows and the one reader of each kind.
#include "runtime/core/env_switch.h"

#include <cstdlib>
#include <cstring>

namespace {

#define PSX_ENV_ROW(name, kind, def, min, max, meaning) {#name, kind, def, min, max, meaning},
// Rows are looked up by enum value, so their order here must match PsxEnvSwitch.
constexpr PsxEnvRow kRows[PSX_ENV_SWITCH_COUNT] = {PSX_ENV_SWITCH_ROWS(PSX_ENV_ROW)};
#undef PSX_ENV_ROW

bool is_empty(const char* v) { return !v || !*v; }

bool below(long long n, long long min) { return min != PSX_ENV_NO_BOUND && n < min; }
bool above(long long n, long long max) { return max != PSX_ENV_NO_BOUND && n > max; }

long long clamp(long long n, long long min, long long max) { return below(n, min) ? min : above(n, max) ? max : n; }

// Bounds are cast to unsigned before comparing, so a row of this kind needs non-negative ones.
unsigned long long clamp_unsigned(unsigned long long n, long long min, long long max) {
    if (min != PSX_ENV_NO_BOUND && n < (unsigned long long)min) return (unsigned long long)min;
    if (max != PSX_ENV_NO_BOUND && n > (unsigned long long)max) return (unsigned long long)max;
    return n;
}

// There is no range check here, so the id must be below PSX_ENV_SWITCH_COUNT; psx_env_row is the
// checked lookup.
const PsxEnvRow& row(PsxEnvSwitch id) { return kRows[id]; }

}  // namespace

extern "C" {

const PsxEnvRow* psx_env_row(PsxEnvSwitch id) {
    // The unsigned cast makes a negative id fail the same test as one that is too large.
    return (unsigned)id < (unsigned)PSX_ENV_SWITCH_COUNT ? &kRows[id] : nullptr;
}

// A null or unknown name yields PSX_ENV_SWITCH_COUNT, which psx_env_row turns into a null pointer.
PsxEnvSwitch psx_env_find(const char* name) {
    int i = 0;
    while (i < PSX_ENV_SWITCH_COUNT && !(name && std::strcmp(kRows[i].name, name) == 0)) ++i;
    return (PsxEnvSwitch)i;
}

// The one place that reads a switch from the environment.
const char* psx_env_text(PsxEnvSwitch id) { return std::getenv(row(id).name); }

int psx_env_given(PsxEnvSwitch id) { return !is_empty(psx_env_text(id)); }

// The kind decides what counts as on: "10" is on for FIRST_1 but off for EXACT_1, and SET accepts
// even "0". Numeric kinds are on when the parsed value is nonzero, with bounds left out so that
// clamping cannot turn a 0 into a 1.
int psx_env_parse_on(PsxEnvKind kind, const char* v, int fallback) {
    switch (kind) {
    case PSX_ENV_FIRST_1: return v ? v[0] == '1' : fallback;
    case PSX_ENV_EXACT_1: return v ? std::strcmp(v, "1") == 0 : fallback;
    case PSX_ENV_SET: return v ? 1 : fallback;
    case PSX_ENV_INT:
    case PSX_ENV_UINT:
    case PSX_ENV_NUMBER:
    case PSX_ENV_SLOT:
        return v ? psx_env_parse_number(kind, v, 0, PSX_ENV_NO_BOUND, PSX_ENV_NO_BOUND) != 0 : fallback;
    case PSX_ENV_FLAG:
    case PSX_ENV_TEXT: break;
    }
    // Only the first character counts, so "no" is on and "0x1" is off.
    return is_empty(v) ? fallback : v[0] != '0';
}

// With bounds 1 to 8, "9" gives 8 for INT but the fallback for SLOT. NUMBER ignores the bounds and
// takes its base from the prefix, so "0x10" is 16 and "010" is 8.
long long psx_env_parse_number(PsxEnvKind kind, const char* v, long long fallback, long long min, long long max) {
    switch (kind) {
    case PSX_ENV_INT: return is_empty(v) ? fallback : clamp(std::strtoll(v, nullptr, 10), min, max);
    case PSX_ENV_UINT: return is_empty(v) ? fallback : (long long)clamp_unsigned(std::strtoull(v, nullptr, 10), min, max);
    case PSX_ENV_NUMBER: return is_empty(v) ? fallback : (long long)std::strtoull(v, nullptr, 0);
    case PSX_ENV_SLOT: {
        if (!v) return fallback;
        const long long n = std::strtoll(v, nullptr, 10);
        return below(n, min) || above(n, max) ? fallback : n;
    }
    case PSX_ENV_FLAG:
    case PSX_ENV_FIRST_1:
    case PSX_ENV_EXACT_1:
    case PSX_ENV_SET:
    case PSX_ENV_TEXT: break;
    }
    // The two parsers call each other, but only with kinds the callee settles itself, so the
    // recursion stops after one hop.
    return psx_env_parse_on(kind, v, (int)fallback);
}

int psx_env_on_or(PsxEnvSwitch id, int fallback) { return psx_env_parse_on(row(id).kind, psx_env_text(id), fallback); }

int psx_env_on(PsxEnvSwitch id) {
    const long long def = row(id).def;
    // A row marked PSX_ENV_BY_CALLER has no default of its own, so the marker is replaced by 0 and
    // never returned as a value.
    return psx_env_on_or(id, def == PSX_ENV_BY_CALLER ? 0 : (int)def);
}

long long psx_env_number_or(PsxEnvSwitch id, long long fallback) {
    const PsxEnvRow& r = row(id);
    return psx_env_parse_number(r.kind, psx_env_text(id), fallback, r.min, r.max);
}

long long psx_env_number(PsxEnvSwitch id) {
    const long long def = row(id).def;
    return psx_env_number_or(id, def == PSX_ENV_BY_CALLER ? 0 : def);
}

}  // extern "C"
