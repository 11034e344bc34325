/*
 * Identifies a disc image in two passes. The first mounts it through the sector reader and
 * condenses the track layout into a hash; the second looks for the ISO 9660 volume descriptor,
 * scans the start of the data for the boot serial, derives the region and optionally computes a
 * CRC-32. The second pass has one path for plain files and one for CHD images, and both fill the
 * same result object. The netplay check reads what the first pass stored, so it has to come after
 * it.
 */
#include "runtime/disc/disc_identity.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "runtime/core/file_read_cpp.h"
#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/core/hash.h"

namespace fs = std::filesystem;

namespace QuorvaneV4 {
namespace {

constexpr size_t kUserData = 2048;
constexpr size_t kRawSector = 2352;
// 16 * 2352 + 24 = 37656. The 24 bytes skipped are the sync pattern (12), header (4) and subheader
// (8) of a Mode 2 sector.
constexpr uint64_t kRawHeaderProbe = 16 * kRawSector + 24;  // sector 16 of a 2352-byte image
constexpr uint64_t kCookedHeaderProbe = 16 * kUserData;     // sector 16 of a 2048-byte image
constexpr size_t kScanWindow = 16u * 1024 * 1024;
// 8192 sectors of 2048 bytes are 16 MiB, the same amount as kScanWindow.
constexpr uint32_t kChdScanSectors = 8192;
constexpr size_t kCrcBlock = 1024 * 1024;
constexpr size_t kSerialTokenMax = 33;

const char* const kMsgTocMount =
    "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
const char* const kMsgOpenFile = "Could not open the disc image or its CUE-referenced BIN file.";
const char* const kMsgNoHeader = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
const char* const kMsgScanFile = "The ISO header is present, but the image could not be scanned.";
const char* const kMsgOpenChd = "Could not open or decode the CHD disc image.";
const char* const kMsgNoChdHeader = "No ISO9660 CD001 header was found in the CHD data track.";
const char* const kMsgScanChd = "The CHD header is present, but its data track could not be scanned.";
const char* const kMsgChdCrc = "The CHD opened, but a raw sector could not be decoded.";

// Checks the descriptor type 1 (primary), the standard identifier and the version 1. Reads seven
// bytes of b.
bool is_volume_header(const uint8_t* b) {
    return b[0] == 1 && std::memcmp(b + 1, "CD001", 5) == 0 && b[6] == 1;
}

// The identifier is a field of 32 bytes at offset 40, padded at the end; inner spaces are kept.
std::string volume_id_of(const uint8_t* header) {
    std::string id(reinterpret_cast<const char*>(header + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
    return id;
}

std::string upper(std::string s) {
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

std::string hex_lower(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

// The text is hashed into the TOC fingerprint, so a change to its wording, order or line ends
// changes the fingerprint of every disc and breaks the match with fingerprints already required by
// netplay. Tracks are numbered from 1, and a data track has a=0.
std::string toc_text(PS1::ISOReader& reader, int32_t tracks, uint32_t leadout) {
    std::string t = "quorvane-toc-v1\n";
    t += "tracks=" + std::to_string(tracks) + "\n";
    t += "leadout=" + std::to_string(leadout) + "\n";
    for (int32_t i = 1; i <= tracks; i++) {
        t += "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(i) ? "1" : "0") +
             ",start=" + std::to_string(reader.TrackStartLBA(i)) +
             ",pregap=" + std::to_string(reader.TrackPregapLBA(i)) + "\n";
    }
    return t;
}

// Accepts the expected serial in either of two spellings anywhere in the window, or as the boot
// serial found. SLUS-01234 is also searched as SLUS_012.34, the way boot file names spell it. Only
// expected is upper-cased, so lower-case text in the window does not match.
bool serial_matches(const std::vector<uint8_t>& window, const std::string& expected, const std::string& boot) {
    const std::string e = upper(expected);
    std::string alt = e;
    if (e.size() == 10 && e[4] == '-') alt = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    std::string_view hay(reinterpret_cast<const char*>(window.data()), window.size());
    if (!e.empty() && hay.find(e) != std::string_view::npos) return true;
    if (!alt.empty() && hay.find(alt) != std::string_view::npos) return true;
    return !boot.empty() && boot == e;
}

// With no expected serial serial_ok stays false; serial_check_requested tells that case from a
// mismatch.
void scan_serial(DiscIdentity& id, const std::vector<uint8_t>& window, const std::string& expected) {
    id.boot_serial = scan_boot_serial(window.data(), window.size());
    if (!expected.empty()) id.serial_ok = serial_matches(window, expected, id.boot_serial);
}

// Works on the data track file directly, not through the sector reader. It applies the netplay
// expectations itself on each way out, including the early returns.
void identify_file(DiscIdentity& id, const DiscPathResolution& res, const std::string& expected_serial,
                   uint32_t expected_crc, bool has_expected_crc, bool compute_crc,
                   const NetplayDiscExpect* expect) {
    // An unusable cue sheet left as the data track is text, not disc data:
    // report it like a missing data file, with the resolution's note.
    std::ifstream in;
    if (!path_has_extension_ci(res.data_track, ".cue")) psx_ifstream_open_regular(in, res.data_track);
    if (!in.is_open() || !in) {
        id.message = res.note.empty() ? kMsgOpenFile : res.note;
        if (expect)
            apply_netplay_disc_expect(id, *expect);
        else if (!id.toc_mounted)
            id.netplay_ok = false;
        return;
    }
    id.opened = true;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // A failed tellg gives -1 and so size 0, which skips both probes and ends in the missing
    // header message.
    const uint64_t size = end > 0 ? (uint64_t)end : 0;

    uint8_t header[kUserData];
    // Leaves the sector in header, where the volume identifier is read after a hit. The stream
    // state is cleared first because a short read would make the next seek fail.
    auto probe = [&](uint64_t offset) {
        in.clear();
        in.seekg((std::streamoff)offset);
        in.read(reinterpret_cast<char*>(header), kUserData);
        return in.gcount() == (std::streamsize)kUserData && is_volume_header(header);
    };
    bool found = false;
    // The raw layout is tried first, and the cooked one only if that fails. The size checks ask
    // for a whole 2048 bytes after the offset, so a raw image needs at least 39704 bytes and a
    // cooked one 34816.
    if (size >= kRawHeaderProbe + kUserData) found = probe(kRawHeaderProbe);
    if (!found && size >= kCookedHeaderProbe + kUserData) found = probe(kCookedHeaderProbe);
    if (!found) {
        id.message = kMsgNoHeader;
        // No boot serial has been scanned at this point, so the region can only come from the
        // serial the caller expects.
        id.region = region_from_serial(expected_serial);
        if (expect) apply_netplay_disc_expect(id, *expect);
        return;
    }
    id.iso_header_found = true;
    id.volume_id = volume_id_of(header);

    const size_t window_len = (size_t)(size < kScanWindow ? size : kScanWindow);
    // Holds the file's bytes as they are, so in a raw image sync, header and error correction
    // bytes lie between the sectors' data.
    std::vector<uint8_t> window(window_len);
    in.clear();
    in.seekg(0);
    bool scanned = (bool)in;
    if (scanned) {
        in.read(reinterpret_cast<char*>(window.data()), (std::streamsize)window_len);
        scanned = in.gcount() == (std::streamsize)window_len;
    }
    if (!scanned)
        id.message = kMsgScanFile;
    else
        scan_serial(id, window, expected_serial);
    // A serial read from the disc takes precedence over the expected one.
    id.region = region_from_serial(!id.boot_serial.empty() ? id.boot_serial : expected_serial);

    if (compute_crc) {
        // The scan may have reached the end of the file, so state and position are reset before
        // the file is read again from its first byte.
        in.clear();
        in.seekg(0);
        std::vector<uint8_t> block(kCrcBlock);
        // The running value starts as all ones and is inverted once at the end, as usual for
        // CRC-32; crc32_update carries it from block to block.
        uint32_t crc = 0xFFFFFFFFu;
        uint64_t done = 0;
        while (in && done < size) {
            in.read(reinterpret_cast<char*>(block.data()), (std::streamsize)block.size());
            const std::streamsize got = in.gcount();
            if (got <= 0) break;
            crc = crc32_update(crc, block.data(), (size_t)got);
            done += (uint64_t)got;
        }
        // Only a CRC over the whole file counts as computed.
        if (done == size) {
            id.crc32 = ~crc;
            id.crc_computed = true;
            if (has_expected_crc) id.crc_ok = id.crc32 == expected_crc;
        }
    }
    if (expect) apply_netplay_disc_expect(id, *expect);
}

// Opens its own reader on the mount path. It takes no netplay expectations because identify_disc
// applies them after it returns, whichever return was taken.
void identify_chd(DiscIdentity& id, const DiscPathResolution& res, const std::string& expected_serial,
                  uint32_t expected_crc, bool has_expected_crc, bool compute_crc) {
    PS1::ISOReader reader;
    if (!reader.Open(res.mount.string())) {
        id.message = kMsgOpenChd;
        return;
    }
    id.opened = true;
    uint8_t header[kUserData];
    // Sectors come from the reader as 2048 bytes of data, so no raw or cooked offset has to be
    // probed.
    if (!reader.ReadSector(16, header) || !is_volume_header(header)) {
        id.message = kMsgNoChdHeader;
        id.region = region_from_serial(expected_serial);
        return;
    }
    id.iso_header_found = true;
    id.volume_id = volume_id_of(header);

    const uint32_t count = reader.GetSectorCount();
    const uint32_t scan = count < kChdScanSectors ? count : kChdScanSectors;
    std::vector<uint8_t> window((size_t)scan * kUserData);
    bool scanned = true;
    // Stops at the first sector that fails; the serial is then not scanned, as the rest of the
    // window would be zeros.
    for (uint32_t lba = 0; lba < scan && scanned; lba++)
        scanned = reader.ReadSector(lba, window.data() + (size_t)lba * kUserData);
    if (!scanned)
        id.message = kMsgScanChd;
    else
        scan_serial(id, window, expected_serial);
    id.region = region_from_serial(!id.boot_serial.empty() ? id.boot_serial : expected_serial);

    // Covers the decoded 2352-byte sectors in order, not the bytes of the compressed file.
    if (compute_crc) {
        uint8_t raw[kRawSector];
        uint32_t crc = 0xFFFFFFFFu;
        bool ok = true;
        for (uint32_t lba = 0; lba < count && ok; lba++) {
            ok = reader.ReadRawSector(lba, raw);
            if (ok) crc = crc32_update(crc, raw, kRawSector);
        }
        if (!ok) {
            id.crc_computed = false;
            id.message = kMsgChdCrc;
        } else {
            id.crc_computed = true;
            id.crc32 = ~crc;
            if (has_expected_crc) id.crc_ok = id.crc32 == expected_crc;
        }
    }
}

}  // namespace

// Only the first four characters count, in either case: "slus-01234" gives NTSC-U.
std::string region_from_serial(const std::string& serial) {
    if (serial.size() < 4) return "";
    const std::string p = upper(serial.substr(0, 4));
    for (const char* s : {"SCUS", "SLUS", "LSP9"})
        if (p == s) return "NTSC-U";
    for (const char* s : {"SCES", "SLES", "SCED", "SLED"})
        if (p == s) return "PAL";
    for (const char* s : {"SCPS", "SLPS", "SLPM", "SCPM", "ESPM"})
        if (p == s) return "NTSC-J";
    return "";
}

// For "cdrom:\SLUS_012.34;1" the leading slash is skipped, the token ends at the semicolon,
// punctuation is removed to leave SLUS01234, and the result is SLUS-01234. A marker whose name
// does not fit, such as PSX.EXE, is passed over and the search goes on.
std::string scan_boot_serial(const uint8_t* data, size_t size) {
    if (!data) return "";
    static const char marker[] = "cdrom:";
    // Asks for at least one byte after the marker. Written as a sum, the condition also holds for
    // sizes below six, where size - 6 would wrap around.
    for (size_t i = 0; i + 6 < size; i++) {
        bool hit = true;
        for (size_t k = 0; k < 6 && hit; k++) hit = std::tolower(data[i + k]) == marker[k];
        if (!hit) continue;
        size_t p = i + 6;
        while (p < size && (data[p] == '\\' || data[p] == '/')) p++;
        std::string token;
        while (p < size && token.size() < kSerialTokenMax) {
            const uint8_t c = data[p];
            if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            token.push_back((char)c);
            p++;
        }
        const size_t slash = token.find_last_of("\\/");
        // Keeps only the file name when the boot path goes through directories.
        if (slash != std::string::npos) token = token.substr(slash + 1);
        std::string clean;
        for (char c : token)
            if (std::isalnum((unsigned char)c)) clean.push_back((char)std::toupper((unsigned char)c));
        if (clean.size() < 9) continue;
        bool ok = true;
        for (int k = 0; k < 4; k++) ok = ok && std::isalpha((unsigned char)clean[k]);
        for (int k = 4; k < 9; k++) ok = ok && std::isdigit((unsigned char)clean[k]);
        // Characters after the first nine are ignored.
        if (ok) return clean.substr(0, 4) + "-" + clean.substr(4, 5);
    }
    return "";
}

void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect) {
    // Starts from a clean pass, so a repeated call does not keep an earlier verdict. The chain
    // below stops at the first failure, and the mount comes first because track count, lead-out
    // and fingerprint are only filled in for a mounted disc.
    id.netplay_ok = true;
    id.netplay_message.clear();
    char buf[160];
    if (!id.toc_mounted) {
        id.netplay_ok = false;
        id.netplay_message = "Disc TOC could not be opened for netplay.";
    } else if (expect.require_cue && (id.fell_back_from_cue || !id.used_cue)) {
        id.netplay_ok = false;
        id.netplay_message =
            "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
    } else if (expect.required_tracks > 0 && id.track_count != expect.required_tracks) {
        std::snprintf(buf, sizeof buf,
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      (int)id.track_count, (int)expect.required_tracks);
        id.netplay_ok = false;
        id.netplay_message = buf;
    } else if (expect.check_leadout && id.leadout_lba != expect.required_leadout_lba) {
        std::snprintf(buf, sizeof buf, "Disc lead-out LBA %u != required %u.", (unsigned)id.leadout_lba,
                      (unsigned)expect.required_leadout_lba);
        id.netplay_ok = false;
        id.netplay_message = buf;
    } else if (!expect.required_toc_fingerprint.empty() &&
               expect.required_toc_fingerprint != id.toc_fingerprint) {
        id.netplay_ok = false;
        id.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    }
}

// The TOC fields and cue flags must be set before either identify function runs, since the netplay
// check reads them. A failed mount does not end the work: the data track may still open and be
// identified.
DiscIdentity identify_disc(const fs::path& chosen, const std::string& expected_serial, uint32_t expected_crc,
                           bool has_expected_crc, bool compute_crc, const NetplayDiscExpect* expect) {
    DiscIdentity id;
    id.netplay_ok = true;
    id.serial_check_requested = !expected_serial.empty();
    id.crc_check_requested = has_expected_crc;

    const DiscPathResolution res = resolve_disc_path(chosen);
    id.used_cue = res.used_cue;
    id.fell_back_from_cue = res.fell_back_from_cue;
    id.redirected_to_cue = res.redirected_to_cue;

    {
        // The inner block ends this reader's life before identify_chd opens another on the same
        // path.
        PS1::ISOReader reader;
        if (reader.Open(res.mount.string())) {
            id.toc_mounted = true;
            // A reader that reports no tracks still counts as a disc with one.
            id.track_count = reader.TrackCount() > 1 ? reader.TrackCount() : 1;
            id.leadout_lba = reader.GetSectorCount();
            const std::string text = toc_text(reader, id.track_count, id.leadout_lba);
            uint8_t digest[PSX_SHA256_DIGEST_SIZE];
            psx_sha256_compute(text.data(), text.size(), digest);
            id.toc_fingerprint = hex_lower(digest, sizeof digest);
        } else {
            id.toc_mounted = false;
            // A later step that meets a problem of its own replaces this message.
            id.message = kMsgTocMount;
        }
    }

    // Decided by the resolved mount path, which can differ from the path the user chose.
    if (path_has_extension_ci(res.mount, ".chd")) {
        identify_chd(id, res, expected_serial, expected_crc, has_expected_crc, compute_crc);
        // A CHD answers to the same netplay requirements as any other dump.
        if (expect) apply_netplay_disc_expect(id, *expect);
    } else
        identify_file(id, res, expected_serial, expected_crc, has_expected_crc, compute_crc, expect);
    return id;
}

}  // namespace QuorvaneV4
