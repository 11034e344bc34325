// Shared helpers of the built-in enhancement plugins: reading an option of
// the plugin's package feature as a flag or a positive number. Internal to
// the mods module.
#ifndef PSX_MODS_BUILTIN_PLUGINS_CPP_H
#define PSX_MODS_BUILTIN_PLUGINS_CPP_H

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "mods/mod_plugin_api.h"

namespace QuorvaneV4::builtin {

// Whether the option reads as exactly "true".
inline bool option_flag(const char* package, const char* feature, const char* option) {
    char text[16];
    if (!psx_mod_option_value(package, feature, option, text, sizeof text)) return false;
    return text[0] == 't' && text[1] == 'r' && text[2] == 'u' && text[3] == 'e' && text[4] == '\0';
}

// The option as a base-10 number above 0 (leading blanks allowed, nothing
// after it), or fallback. Values beyond 32 bits come out as the largest
// 32-bit value, which every host setter refuses.
inline u32 option_number(const char* package, const char* feature, const char* option, u32 fallback) {
    char text[32];
    if (!psx_mod_option_value(package, feature, option, text, sizeof text)) return fallback;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v <= 0) return fallback;
    return errno == ERANGE || (unsigned long)v > UINT32_MAX ? UINT32_MAX : (u32)v;
}

}  // namespace QuorvaneV4::builtin

#endif
