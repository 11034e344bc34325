// The host callbacks start-up hands to the launcher in its setup record:
// check a BIOS file, check a disc image, summarise a memory card and convert
// a 2448-byte-per-sector dump, each by the runtime's own rules, plus the
// device-name normaliser start-up applies to the launcher's answers.
#ifndef PSX_APP_LAUNCHER_BRIDGE_H
#define PSX_APP_LAUNCHER_BRIDGE_H

#include <cstdint>
#include <string>

#include "launcher/launcher_ng_capi.h"

// CRC-32 of the validated SCPH1001 retail dump.
inline constexpr uint32_t kValidatedBiosCrc32 = 0x37157331u;
// The disc-preparation script, looked for upward from the executable, the
// directory (beside the script's tools/ folder) it writes into and the stem
// of the cue sheet and image it leaves there.
inline constexpr const char* kPrepareDiscScript = "tools/prepare_disc.py";
inline constexpr const char* kPreparedDiscDir = "prepared_disc";
inline constexpr const char* kPreparedDiscStem = "prepared";

// The time disc preparation may take before the script (and whatever it
// started) is stopped: 15 minutes. Tests shorten it; returns the old value.
inline constexpr int kPrepareDiscSeconds = 15 * 60;
int zb_prepare_disc_set_time_limit(int seconds);

// Values start-up records before the launcher runs; the callbacks read them.
extern const char* g_lnch_argv0;
extern std::string g_lnch_expected_serial;
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_has_crc;
// Whether the built-in BIOS may be used ([runtime] openbios).
extern bool g_lnch_openbios_allowed;

extern "C" {
int zb_bios_verify(const char* path, VeskarLauncherCBiosVerify* out);
int zb_disc_verify(const char* path, VeskarLauncherCDiscVerify* out);
int zb_memcard_inspect(const char* path, VeskarLauncherCMemcard* out);
int zb_prepare_disc(const char* source, char* out, size_t out_size, char* error, size_t error_size);
}

namespace QuorvaneV4 {
// White space trimmed from both ends, the rest lower-cased byte by byte.
std::string normalize_launcher_device(const std::string& text);
}  // namespace QuorvaneV4

#endif
