/*
 * Builds a tiny ISO 9660 disc in memory and runs the disc readers over an image at a given path.
 * The three image forms are derived from one another: the plain 2048-byte sectors are wrapped into
 * raw 2352-byte sectors, and those are widened to 2448-byte frames, so a change to the file tree
 * reaches all of them. The exercise routine goes through the C++ reader, the C interface and disc
 * identification in turn, and a failed open in one does not stop the next. It asks for file names
 * from the built tree, so the two must be kept in step.
 */
#include "fuzz_disc.h"

#include <cstring>

#include "runtime/disc/disc_identity.h"
#include "runtime/disc/disc_image.h"
#include "runtime/disc/iso_reader.h"

namespace fuzz {

namespace {

constexpr size_t kUser = 2048, kRaw = 2352;

void le_be32(uint8_t* p, uint32_t v) {  // ISO 9660 both-byte-order field
    // Writes the little-endian copy forwards and the big-endian copy backwards in one pass: 18
    // becomes 12 00 00 00 00 00 00 12 in hex.
    for (int i = 0; i < 4; ++i) p[i] = p[7 - i] = (uint8_t)(v >> (8 * i));
}

// A directory record at p; returns its length.
size_t record(uint8_t* p, uint32_t lba, uint32_t size, bool dir, const std::string& id) {
    // 33 fixed bytes plus the name, rounded up to an even length: a 1-byte name gives 34, and
    // names of 12 and 13 bytes both give 46.
    const size_t len = (33 + id.size() + 1) & ~(size_t)1;
    p[0] = (uint8_t)len;
    le_be32(p + 2, lba);
    le_be32(p + 10, size);
    p[25] = dir ? 2 : 0;
    p[32] = (uint8_t)id.size();
    std::memcpy(p + 33, id.data(), id.size());
    return len;
}

void directory(uint8_t* sector, uint32_t self, uint32_t parent,
               const std::vector<std::pair<std::string, uint32_t>>& files, uint32_t file_size, uint32_t sub) {
    // A directory begins with entries for itself and its parent, named by the single bytes 0 and
    // 1. The count-and-character constructor is needed because a "\0" literal would make an empty
    // string. Records are packed end to end, so the caller must keep them within one sector. A sub
    // of 0 means no subdirectory.
    size_t at = record(sector, self, kUser, true, std::string(1, '\0'));
    at += record(sector + at, parent, kUser, true, std::string(1, '\1'));
    for (const auto& [name, lba] : files) at += record(sector + at, lba, file_size, false, name);
    if (sub) record(sector + at, sub, kUser, true, "DATA");
}

}  // namespace

std::vector<uint8_t> small_iso() {
    // Sector map: 16 volume descriptor, 17 terminator, 18 root, 19 DATA, 20 SYSTEM.CNF, 21
    // executable, 22 and 23 FILE.BIN, whose 3000 bytes need two sectors. The directory calls below
    // repeat these numbers, so moving a file means changing both places.
    std::vector<uint8_t> img(24 * kUser, 0);
    uint8_t* pvd = &img[16 * kUser];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memcpy(pvd + 40, "FUZZDISC                        ", 32);
    // The root record inside the descriptor is where path lookup starts, so it must agree with the
    // root's own entry in sector 18.
    record(pvd + 156, 18, kUser, true, std::string(1, '\0'));
    uint8_t* term = &img[17 * kUser];
    term[0] = 255;
    std::memcpy(term + 1, "CD001", 5);
    const std::string cnf = "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n";
    directory(&img[18 * kUser], 18, 18, {{"SLUS_123.45;1", 21}, {"SYSTEM.CNF;1", 20}}, (uint32_t)cnf.size(), 19);
    directory(&img[19 * kUser], 19, 18, {{"FILE.BIN;1", 22}}, 3000, 0);
    std::memcpy(&img[20 * kUser], cnf.data(), cnf.size());
    std::memcpy(&img[21 * kUser], "PS-X EXE", 8);
    for (size_t i = 0; i < 3000; ++i) img[22 * kUser + i] = (uint8_t)(i * 7);
    return img;
}

std::vector<uint8_t> small_bin() {
    const std::vector<uint8_t> iso = small_iso();
    const size_t n = iso.size() / kUser;
    std::vector<uint8_t> bin(n * kRaw, 0);
    for (size_t s = 0; s < n; ++s) {
        uint8_t* p = &bin[s * kRaw];
        // The sync pattern is 00, ten FF bytes, 00; the outer zeros come from the cleared buffer.
        std::memset(p + 1, 0xFF, 10);
        // Disc addresses count from 00:02:00, 150 frames before sector 0. Sector 23 is thus frame
        // 173, or 00:02:23, stored in BCD as 00 02 23.
        const uint32_t pos = (uint32_t)s + 150;
        auto bcd = [](uint32_t v) { return (uint8_t)(((v / 10) << 4) | (v % 10)); };
        p[12] = bcd(pos / 4500);
        p[13] = bcd(pos / 75 % 60);
        p[14] = bcd(pos % 75);
        p[15] = 2;
        // The subheader is stored twice, so the submode byte is set in both copies. User data
        // follows at byte 24.
        p[18] = p[22] = 0x08;  // data, Form 1
        std::memcpy(p + 24, &iso[s * kUser], kUser);
    }
    return bin;
}

std::vector<uint8_t> small_chd_frames() {
    const std::vector<uint8_t> bin = small_bin();
    const size_t n = bin.size() / kRaw;
    std::vector<uint8_t> frames(n * 2448, 0);
    // The last 96 bytes of each frame, the subcode, stay zero.
    for (size_t s = 0; s < n; ++s) std::memcpy(&frames[s * 2448], &bin[s * kRaw], kRaw);
    return frames;
}

void exercise_disc(const std::string& path) {
    PS1::ISOReader reader;
    if (reader.Open(path)) {
        const int tracks = reader.TrackCount();
        // Runs from track 0 to one past the last, so numbers just outside the valid range are
        // tried too. The cap of 100 bounds the time when an image claims a huge track count.
        for (int t = 0; t <= tracks + 1 && t < 100; ++t) {
            reader.TrackStartLBA(t);
            reader.TrackPregapLBA(t);
            reader.TrackIsAudio(t);
        }
        for (const PS1::ISOFileEntry& e : reader.ListFiles(""))
            if (e.is_directory) reader.ListFiles(e.name);
        std::vector<uint8_t> buf(4096);
        reader.ReadFile("SYSTEM.CNF", buf.data(), 2047);
        reader.ReadFile("DATA/FILE.BIN", buf.data(), buf.size());
        const uint32_t count = reader.GetSectorCount();
        // Covers both ends, the middle and one past the end. With a count of 0, count - 1 wraps to
        // 0xFFFFFFFF, which makes a far out-of-range address.
        for (uint32_t lba : {0u, 16u, count / 2, count - 1, count}) {
            reader.ReadSector(lba, buf.data());
            reader.ReadRawSector(lba, buf.data());
        }
    }
    // The C interface the CD-ROM controller uses.
    if (void* h = iso_open(path.c_str())) {
        uint8_t raw[PSX_CD_RAW_SECTOR_BYTES];
        iso_read_raw_sector(h, iso_sector_count(h) / 2, raw, sizeof raw);
        iso_read_sector(h, 16, raw);
        for (int t = 1; t <= iso_track_count(h) && t < 100; ++t) iso_track_pregap_lba(h, t);
        // The handle is closed on every run, since a fuzzing process opens a great many images and
        // would otherwise run out of files.
        iso_close(h);
    }
    // Without the CRC pass: a plain read of the whole file, and slow under the sanitizers.
    QuorvaneV4::identify_disc(path, "SLUS-12345", 0, false, false, nullptr);
}

}  // namespace fuzz
