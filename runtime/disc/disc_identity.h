/* Disc identity: whether a chosen disc image is a readable PlayStation disc,
 * which disc it is (volume identifier, boot serial, region), its track layout
 * condensed into a TOC fingerprint, optionally its CRC-32, and whether it is
 * the dump a netplay session requires. C++ only; empty when compiled as C. */
#ifndef PSX_CDROM_DISC_IDENTITY_H
#define PSX_CDROM_DISC_IDENTITY_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace QuorvaneV4 {

struct DiscIdentity {
    bool opened = false;           // the scanned image file (or CHD) could be opened
    bool iso_header_found = false; // a primary volume descriptor was found
    std::string volume_id;         // trailing spaces and tabs removed
    std::string boot_serial;       // ABCD-12345 form; empty when not found
    std::string region;            // "NTSC-U", "PAL", "NTSC-J" or empty
    bool serial_check_requested = false;
    bool serial_ok = false;
    bool crc_computed = false;     // crc32 holds a complete CRC-32
    uint32_t crc32 = 0;
    bool crc_check_requested = false;
    bool crc_ok = false;
    bool used_cue = false;
    bool fell_back_from_cue = false;
    bool redirected_to_cue = false;
    bool toc_mounted = false;      // the disc image reader opened the mount path
    int32_t track_count = 0;
    uint32_t leadout_lba = 0;
    std::string toc_fingerprint;   // 64 lowercase hex digits; empty when not mounted
    bool netplay_ok = true;
    std::string netplay_message;
    std::string message;           // the last problem met; empty when none
};

// The disc a netplay session requires.
struct NetplayDiscExpect {
    bool require_cue = false;
    int32_t required_tracks = 0;  // 0 or less: any
    bool check_leadout = false;
    uint32_t required_leadout_lba = 0;
    std::string required_toc_fingerprint;  // empty: any
};

// Never throws or prints; see DiscIdentity for what is reported.
DiscIdentity identify_disc(const std::filesystem::path& chosen, const std::string& expected_serial,
                           uint32_t expected_crc, bool has_expected_crc, bool compute_crc,
                           const NetplayDiscExpect* expect);

// Sets netplay_ok and netplay_message from the first requirement not met.
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

// Region of a serial's four-letter prefix; empty when unknown.
std::string region_from_serial(const std::string& serial);

// The boot executable's serial after a "cdrom:" marker, as ABCD-12345; empty
// when no marker yields one.
std::string scan_boot_serial(const uint8_t* data, size_t size);

}  // namespace QuorvaneV4
#endif

#endif
