// Image files for the mod session: fingerprints, stock range checks and
// derived disc images. A derived image is built by the trusted external
// VCDIFF decoder (xdelta3) into a temporary file, checked by size and
// SHA-256, and only then renamed into the cache, so the cache never holds an
// unchecked image.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "mods/mod_disc_image_cpp.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/fatal.h"
#include "runtime/core/file_read_cpp.h"
#include "runtime/core/file_write.h"
#include "runtime/core/hash.h"
#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"

namespace fs = std::filesystem;

namespace QuorvaneV4::moddisc {

namespace {

// Hashes disc images, compares stock bytes with what a mod plan expects, and turns a disc and a
// patch into a cached image. derived_disc_image leads the last job: it checks the patch, reuses a
// valid cached image or has one decoded in a child process, then writes the cue sheet and prunes
// the cache. Failures travel as false or an empty path with the message in an error string. The
// table of checked files, the count of hashed bytes and the decoder's time limit are plain shared
// state without a lock.
constexpr uint32_t kRawSector = 2352;
constexpr uint32_t kUserSector = 2048;
constexpr uint32_t kUserDataOffset = 24;  // user data of a Mode 2 Form 1 raw sector
constexpr size_t kHashChunk = 1u << 20;
// Long enough for a whole CD image on a slow disk; a decoder that takes
// longer is taken to hang.
constexpr int kDefaultDecoderSeconds = 900;

int s_decoder_seconds = kDefaultDecoderSeconds;

// Always returns false, so a caller can report and leave in one statement. A null error is allowed
// for callers that need no message.
bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// The digits are lower case, high half first, so byte 0x0A gives 0a. Digests are compared as plain
// text, so expected hashes must be written the same way.
std::string hex_digest(const uint8_t digest[32]) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        out += d[digest[i] >> 4];
        out += d[digest[i] & 15];
    }
    return out;
}

bool is_regular_of_size(const fs::path& p, uint64_t size) {
    std::error_code ec;
    // The operands run from left to right, so the ec tested last is the one set by file_size.
    return fs::is_regular_file(p, ec) && fs::file_size(p, ec) == size && !ec;
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// A path handed to the decoder as an argument: one that begins with '-'
// would read as an option.
std::string argument_path(const fs::path& p) {
    const std::string s = p.native();
    // A relative file named -x.bin is passed as ./-x.bin, which names the same file.
    return !s.empty() && s[0] == '-' ? "./" + s : s;
}

// ---- Decoder ----------------------------------------------------------------

// An executable regular file named xdelta3 in one of PATH's directories.
fs::path decoder_on_path() {
    const char* path = std::getenv("PATH");  // the host's search path, not a switch
    if (!path) return fs::path();
    const std::string dirs = path;
    // The last directory has no colon after it, so a failed find is cut to the string's length.
    // For /a:/b the pieces start at 0 and 3, and the next start, 6, lies past the length of 5 and
    // ends the loop.
    for (size_t start = 0; start <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            const fs::path candidate = fs::path(dir) / "xdelta3";
            std::error_code ec;
            // Files without execute permission are passed over, so a later directory can still
            // supply the decoder.
            if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return fs::path();
}

// The decoder: QUORVANE_XDELTA3 when set, else the one beside the program,
// else the one on PATH. Empty, with the message in error, when there is none.
fs::path find_decoder(const fs::path& mods_root, std::string& error) {
    const std::string missing = "this mod needs the trusted xdelta3 decoder, but it is missing: ";
    std::error_code ec;
    // A decoder that is configured but not there is an error; the search does not go on to the
    // other places, so a mistyped setting is noticed.
    if (const char* configured = psx_env_text(ENV_QUORVANE_XDELTA3); configured && *configured) {
        if (fs::is_regular_file(configured, ec)) return configured;
        error = missing + configured;
        return fs::path();
    }
    const fs::path beside = mods_root.parent_path() / "xdelta3";
    if (fs::is_regular_file(beside, ec)) return beside;
    const fs::path on_path = decoder_on_path();
    if (on_path.empty()) error = missing + beside.native() + " (and there is no xdelta3 on PATH)";
    return on_path;
}

// ---- Cache ------------------------------------------------------------------

// Cache files whose hash was checked, with the size and time they had then.
struct Checked {
    uint64_t size = 0;
    fs::file_time_type time;
};
// Keyed by the path's text and kept in memory only, so the first use of a cached image in each run
// reads the whole file.
std::map<std::string, Checked>& checked_cache() {
    static std::map<std::string, Checked> checked;
    return checked;
}

// On false, out may hold the size without the time, so it must not be stored.
bool stamp_of(const fs::path& p, Checked& out) {
    std::error_code ec;
    out.size = fs::file_size(p, ec);
    if (ec) return false;
    out.time = fs::last_write_time(p, ec);
    return !ec;
}

// A cached image is reused only when its size and its hash are right; the
// hash is read once per file state.
bool cached_image_valid(const fs::path& image, const ModResolution::DerivedDisc& d) {
    // The tests run from cheap to dear: the size, then the remembered stamp, and only then a hash
    // of the whole file.
    if (!is_regular_of_size(image, d.output_size)) return false;
    Checked now;
    // The stamp is taken before hashing. If the file changes while it is read, its later stamp
    // differs from the one remembered and the next call hashes it again.
    if (!stamp_of(image, now)) return false;
    const auto it = checked_cache().find(image.native());
    if (it != checked_cache().end() && it->second.size == now.size && it->second.time == now.time) return true;
    std::string digest;
    if (!sha256_file(image, digest, nullptr) || digest != d.output_sha256) return false;
    checked_cache()[image.native()] = now;
    return true;
}

bool is_cache_image_name(const std::string& name) {
    // Only names of 64 lower-case hex digits and .bin are matched, so pruning passes over
    // temporary files, decoded sources and anything else in the folder.
    if (name.size() != 64 + 4 || name.compare(64, 4, ".bin") != 0) return false;
    return std::all_of(name.begin(), name.begin() + 64,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Keeps the newest images (the one in use always stays) with their cue
// sheets; the rest are removed.
void prune_cache(const fs::path& cache, const fs::path& in_use) {
    std::vector<std::pair<fs::file_time_type, fs::path>> images;
    std::error_code ec;
    for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        // The image in use is left off the list, so its age cannot get it removed.
        if (!is_cache_image_name(p.filename().native()) || p == in_use) continue;
        std::error_code tec;
        const fs::file_time_type t = fs::last_write_time(p, tec);
        if (!tec) images.emplace_back(t, p);
    }
    std::sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The image in use takes one place of the limit, hence the subtraction, which needs a limit of
    // at least 1. With a limit of 3, the two newest others stay and removal starts at index 2.
    for (size_t i = kCachedImages - 1; i < images.size(); ++i) {
        fs::path cue = images[i].second;
        cue.replace_extension(".cue");
        remove_quietly(images[i].second);
        remove_quietly(cue);
        checked_cache().erase(images[i].second.native());
    }
}

// ---- Sources ----------------------------------------------------------------

// A CHD disc decoded into raw 2352-byte sectors, the form a patch is made
// against.
bool decode_chd_source(const fs::path& chd, const fs::path& out, std::string& error) {
    // On failure a partly written file may remain at out; the caller removes it.
    PS1::ISOReader reader;
    if (!reader.Open(chd.string())) return fail(&error, "cannot decode CHD source for the derived disc: " + chd.native());
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> sector(kRawSector);
    for (uint32_t lba = 0; lba < reader.GetSectorCount(); ++lba) {
        if (!reader.ReadRawSector(lba, sector.data()))
            return fail(&error, "cannot decode CHD source for the derived disc: " + chd.native());
        file.write(reinterpret_cast<const char*>(sector.data()), kRawSector);
    }
    file.close();
    // A failed write leaves the stream in its failed state, so one test after close covers all the
    // sectors and the final flush.
    if (!file) return fail(&error, "cannot write the decoded CHD source " + out.native());
    return true;
}

// The name of a cue sheet FILE line: [start, end) in line, or false.
bool cue_file_name(const std::string& line, size_t& start, size_t& end) {
    // The keyword is matched in either case after leading blanks. For FILE "a.bin" BINARY the
    // quote is at 5 and the result is [6, 11), the name without its quotes; an unquoted name ends
    // at the next blank.
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.size() - i < 4) return false;
    std::string word = line.substr(i, 4);
    for (char& c : word) c = (char)std::toupper((unsigned char)c);
    if (word != "FILE") return false;
    i = line.find_first_not_of(" \t", i + 4);
    if (i == std::string::npos) return false;
    if (line[i] == '"') {
        const size_t close = line.find('"', i + 1);
        if (close == std::string::npos) return false;
        start = i + 1;
        end = close;
    } else {
        start = i;
        end = std::min(line.find_first_of(" \t", i), line.size());
    }
    return true;
}

// Beside the derived image, a cue sheet that is the disc's own with its first
// FILE naming the image and every other FILE naming the original track by its
// absolute path, so that audio tracks and the track layout stay.
bool write_derived_cue(const fs::path& disc_cue, const fs::path& image, const fs::path& out, std::string& error) {
    std::ifstream in;
    if (!psx_ifstream_open_regular(in, disc_cue)) return fail(&error, "cannot open disc CUE: " + disc_cue.native());
    // A byte order mark left in place would stand before the first word and hide a FILE on the
    // first line.
    skip_cue_byte_order_mark(in);
    std::string text, line;
    bool first = true;
    while (std::getline(in, line)) {
        size_t s = 0, e = 0;
        if (cue_file_name(line, s, e)) {
            // Track names are relative to the disc's cue sheet, not to the cache where the new
            // sheet lies; a name that is already absolute replaces the folder when joined.
            const fs::path named = first ? image : (disc_cue.parent_path() / line.substr(s, e - s)).lexically_normal();
            // Widens the range over existing quotes so that they are replaced, not doubled. With
            // the name at [6, 11), the range from 5 to 12 is cut out and the rest of the line, the
            // file type, is kept.
            const size_t from = s > 0 && line[s - 1] == '"' ? s - 1 : s;
            const size_t to = e < line.size() && line[e] == '"' ? e + 1 : e;
            line = line.substr(0, from) + "\"" + absolute_or_self(named).native() + "\"" + line.substr(to);
            first = false;
        }
        text += line + "\n";
    }
    if (psx_file_write_atomic(out.c_str(), text.data(), text.size(), 0) != 0)
        return fail(&error, "cannot write derived disc CUE " + out.native() + ": " + std::strerror(errno));
    return true;
}

// Builds the image into temp from the disc's source bytes.
bool decode_into(const fs::path& mods_root, const fs::path& disc, const fs::path& cache,
                 const std::string& fingerprint, const ModResolution::DerivedDisc& d, const fs::path& temp,
                 std::string& error) {
    // The decoder is looked for first, so a missing one is reported before a whole CHD is
    // unpacked.
    const fs::path decoder = find_decoder(mods_root, error);
    if (decoder.empty()) return false;
    fs::path source;
    fs::path decoded_chd;
    if (path_has_extension_ci(disc, ".chd")) {
        // The process number keeps two running programs from writing the same file.
        decoded_chd = cache / (fingerprint + ".source." + std::to_string(getpid()));
        if (!decode_chd_source(disc, decoded_chd, error)) {
            remove_quietly(decoded_chd);
            return false;
        }
        source = decoded_chd;
    } else {
        source = raw_image_path(disc, error);
        if (source.empty()) return false;
    }
    std::printf("quorvane: building derived disc for %s...\n", d.package.c_str());
    // Decoding can take minutes, so the message is pushed out before the wait begins.
    std::fflush(stdout);
    const bool ok = run_xdelta_decode(decoder, source, d.patch, temp, d.output_size, error);
    // The unpacked source is removed whether or not the decoder succeeded.
    if (!decoded_chd.empty()) remove_quietly(decoded_chd);
    return ok;
}

}  // namespace

// ---- Fingerprints and stock bytes ------------------------------------------

namespace {

// A running total over all hashes in this process, including those that were stopped or failed
// part way.
uint64_t s_bytes_hashed = 0;

// Reports the quit request when the hash may stop for it.
bool quit_seen(bool stoppable, const fs::path& file, std::string* error) {
    if (!stoppable || !g_psx_quit_requested) return false;
    fail(error, "quit requested while fingerprinting image: " + file.native());
    return true;
}

HashOutcome hash_chd(const fs::path& chd, bool stoppable, PsxSha256Ctx& ctx, std::string* error) {
    PS1::ISOReader reader;
    if (!reader.Open(chd.string())) {
        fail(error, "cannot decode image fingerprint: " + chd.native());
        return HashOutcome::failed;
    }
    std::vector<uint8_t> sector(kRawSector);
    for (uint32_t lba = 0; lba < reader.GetSectorCount(); ++lba) {
        if (quit_seen(stoppable, chd, error)) return HashOutcome::stopped;
        if (!reader.ReadRawSector(lba, sector.data())) {
            fail(error, "cannot finish decoding image fingerprint: " + chd.native());
            return HashOutcome::failed;
        }
        psx_sha256_update(&ctx, sector.data(), kRawSector);
        s_bytes_hashed += kRawSector;
    }
    return HashOutcome::done;
}

// A quit is looked for before each read of up to 1 MiB. The read error has to be asked for before
// the file is closed, and a stop is reported ahead of it.
HashOutcome hash_bytes(const fs::path& file, bool stoppable, PsxSha256Ctx& ctx, std::string* error) {
    std::FILE* f = psx_file_fopen_regular(file.c_str());
    if (!f) {
        fail(error, "cannot fingerprint image: " + file.native());
        return HashOutcome::failed;
    }
    std::vector<uint8_t> chunk(kHashChunk);
    size_t n = 0;
    bool stopped = false;
    while (!(stopped = quit_seen(stoppable, file, error)) && (n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        psx_sha256_update(&ctx, chunk.data(), n);
        s_bytes_hashed += n;
    }
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (stopped) return HashOutcome::stopped;
    if (bad) {
        fail(error, "cannot finish fingerprinting image: " + file.native());
        return HashOutcome::failed;
    }
    return HashOutcome::done;
}

// The file a fingerprint of image reads: a CHD (its decoded sectors are
// hashed) or the data-track file (its bytes are).
struct HashSource {
    fs::path file;
    bool chd = false;
};

// A cue sheet leads to its data track, so the disc's content is hashed and not the sheet's text.
// When no data track is found, the given path itself is used.
HashSource hash_source(const fs::path& image) {
    const DiscPathResolution r = resolve_disc_path(image);
    if (path_has_extension_ci(r.mount, ".chd")) return {r.mount, true};
    return {r.data_track.empty() ? image : r.data_track, false};
}

// The bytes a fingerprint of image will hash; 0 when that cannot be told.
uint64_t fingerprint_bytes(const fs::path& image) {
    const HashSource src = hash_source(image);
    if (src.chd) {
        PS1::ISOReader reader;
        // Counts the sectors as hash_chd will read them: 300000 sectors make 705600000 bytes,
        // whatever the size of the compressed file.
        return reader.Open(src.file.string()) ? (uint64_t)reader.GetSectorCount() * kRawSector : 0;
    }
    std::error_code ec;
    const uintmax_t size = fs::file_size(src.file, ec);
    return ec ? 0 : (uint64_t)size;
}

// Hashes the image; with stoppable set the quit request is looked at before
// every read, so that one quit signal ends even a start on a huge image.
HashOutcome hash_image(const fs::path& image, bool stoppable, std::string& out, std::string* error) {
    out.clear();
    // No image is not a failure: the outcome is done and the digest text stays empty. After a stop
    // or an error it is empty too, because it was cleared first.
    if (image.empty()) return HashOutcome::done;
    const HashSource src = hash_source(image);
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    const HashOutcome outcome =
        src.chd ? hash_chd(src.file, stoppable, ctx, error) : hash_bytes(src.file, stoppable, ctx, error);
    if (outcome != HashOutcome::done) return outcome;
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    out = hex_digest(digest);
    return HashOutcome::done;
}

}  // namespace

// Ignores a quit request, so a false result here means a failed read and never a stop.
bool sha256_file(const fs::path& image, std::string& out, std::string* error) {
    return hash_image(image, false, out, error) == HashOutcome::done;
}

HashOutcome sha256_file_until_quit(const fs::path& image, std::string& out, std::string* error) {
    return hash_image(image, true, out, error);
}

uint64_t image_bytes_hashed() { return s_bytes_hashed; }

void announce_disc_fingerprint(const fs::path& disc) {
    if (disc.empty()) return;
    const uint64_t bytes = fingerprint_bytes(disc);
    // An unknown size comes back as 0 and, like a small image, is passed over without a message;
    // an unreadable file is left for the hash itself to report.
    if (bytes < kSlowFingerprintBytes) return;
    std::printf("quorvane: fingerprinting %s (%llu MiB) for the mod package's disc check\n", disc.c_str(),
                (unsigned long long)(bytes >> 20));
    std::fflush(stdout);
}

// For a cue sheet this is the first FILE with a name, taken relative to the sheet's folder; other
// paths come back unchanged, without a check that they exist.
fs::path raw_image_path(const fs::path& disc, std::string& error) {
    if (!path_has_extension_ci(disc, ".cue")) return disc;
    std::ifstream in;
    if (!psx_ifstream_open_regular(in, disc)) {
        error = "cannot open disc CUE: " + disc.native();
        return fs::path();
    }
    skip_cue_byte_order_mark(in);
    std::string line;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF file on the line, and it would become part
        // of an unquoted name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t s = 0, e = 0;
        if (cue_file_name(line, s, e) && e > s) return (disc.parent_path() / line.substr(s, e - s)).lexically_normal();
    }
    error = "disc CUE has no source file: " + disc.native();
    return fs::path();
}

namespace {

bool hash_chd_range(const fs::path& disc, const ModResolution::Overlay& o, PsxSha256Ctx& ctx, std::string& error) {
    PS1::ISOReader reader;
    if (!reader.Open(disc.string())) return fail(&error, "cannot open stock CHD range: " + disc.native());
    const uint32_t size = o.target == ModPatchTarget::disc_raw ? kRawSector : kUserSector;
    std::vector<uint8_t> sector(kRawSector);
    // The payload gives only the length here: the stock bytes to be replaced are as many as the
    // new ones. The offset counts through the sectors laid end to end, in the size the target
    // uses.
    uint64_t offset = o.offset, left = o.payload.size();
    while (left > 0) {
        // With user data at offset 5000 and 3000 bytes to read, the first step is sector 2 from
        // byte 904 for 1144 bytes, and the second is sector 3 from byte 0 for 1856.
        const uint64_t lba = offset / size, pos = offset % size;
        // Tested while the number still has 64 bits; after the cast a huge offset could wrap round
        // to a real sector.
        if (lba >= reader.GetSectorCount()) return fail(&error, "overlay expected range exceeds stock CHD");
        const bool ok = o.target == ModPatchTarget::disc_raw ? reader.ReadRawSector((uint32_t)lba, sector.data())
                                                             : reader.ReadSector((uint32_t)lba, sector.data());
        if (!ok) return fail(&error, "cannot decode stock CHD overlay range");
        const uint64_t n = std::min<uint64_t>(size - pos, left);
        psx_sha256_update(&ctx, sector.data() + pos, n);
        offset += n;
        left -= n;
    }
    return true;
}

bool hash_file_range(const fs::path& disc, const ModResolution::Overlay& o, PsxSha256Ctx& ctx, std::string& error) {
    const fs::path file = raw_image_path(disc, error);
    if (file.empty()) return false;
    std::FILE* f = psx_file_fopen_regular(file.c_str());
    if (!f) return fail(&error, "cannot open stock image range: " + file.native());
    // Closes the file on each of the returns below.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    if (std::fseek(f, 0, SEEK_END) != 0 || std::ftell(f) < 0)
        return fail(&error, "cannot size stock image: " + file.native());
    const uint64_t file_size = (uint64_t)std::ftell(f);
    // A length that is a whole number of 2352-byte sectors marks the file as raw, so user offsets
    // must be mapped around the sector headers. Otherwise the offset is used as the file position.
    const bool user_in_raw =
        o.target == ModPatchTarget::disc_user && file_size > 0 && file_size % kRawSector == 0;
    std::vector<uint8_t> piece(kUserSector);
    uint64_t offset = o.offset, left = o.payload.size();
    while (left > 0) {
        uint64_t position = offset, n = std::min<uint64_t>(left, kUserSector);
        if (user_in_raw) {
            const uint64_t in_sector = offset % kUserSector;
            // User offset 5000 is byte 904 of sector 2, which lies at 2 * 2352 + 24 + 904 = 5632
            // in the file. The piece is then cut to the 1144 bytes left in that sector, since the
            // next user data is not adjacent.
            position = in_sector + (offset / kUserSector) * kRawSector + kUserDataOffset;
            n = std::min<uint64_t>(n, kUserSector - in_sector);
        }
        // The first test keeps the subtraction from wrapping below zero, and no sum is formed that
        // could overflow.
        if (position > file_size || file_size - position < n)
            return fail(&error, "overlay expected range exceeds stock image");
        if (std::fseek(f, (long)position, SEEK_SET) != 0 || std::fread(piece.data(), 1, n, f) != n)
            return fail(&error, "cannot read stock image overlay range");
        psx_sha256_update(&ctx, piece.data(), n);
        offset += n;
        left -= n;
    }
    return true;
}

}  // namespace

// Proves that the disc holds the bytes the overlay was made for by comparing the hash of the range
// with the expected one; the overlay's new bytes are not looked at.
bool check_stock_overlay(const fs::path& disc, const ModResolution::Overlay& o, std::string& error) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    const bool read = path_has_extension_ci(disc, ".chd") ? hash_chd_range(disc, o, ctx, error)
                                                         : hash_file_range(disc, o, ctx, error);
    if (!read) return false;
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    if (hex_digest(digest) != o.expected_sha256)
        return fail(&error, o.package + "/" + o.feature + ": stock overlay range checksum failed");
    return true;
}

// On false, lba and offset name the write that failed, or the first disc write when the disc could
// not be opened. A plan without disc writes returns true, never opens the disc and leaves both
// untouched.
bool check_disc_write_guards(const fs::path& image, const ModResolution& plan, uint32_t& lba, uint64_t& offset) {
    PS1::ISOReader reader;
    bool opened = false;
    std::vector<uint8_t> sector(kRawSector);
    for (const ModResolution::Write& w : plan.writes) {
        if (w.target == ModPatchTarget::main_exe) continue;
        const uint32_t size = w.target == ModPatchTarget::disc_raw ? kRawSector : kUserSector;
        lba = (uint32_t)(w.address / size);
        offset = w.address % size;
        if (!opened && !(opened = reader.Open(resolve_disc_path(image).mount.string()))) return false;
        const bool read = w.target == ModPatchTarget::disc_raw ? reader.ReadRawSector(lba, sector.data())
                                                               : reader.ReadSector(lba, sector.data());
        // The length is tested before the comparison, so equal does not run past the sector. A
        // guard that crosses the end of its sector therefore fails, even if the bytes match.
        if (!read || offset + w.expected.size() > size ||
            !std::equal(w.expected.begin(), w.expected.end(), sector.begin() + (ptrdiff_t)offset))
            return false;
    }
    return true;
}

// ---- Derived images ---------------------------------------------------------

bool derived_disc_image(const fs::path& mods_root, const fs::path& disc, const std::string& fingerprint,
                        const ModResolution::DerivedDisc& d, fs::path& effective, std::string& error) {
    std::string digest;
    // The patch is checked on every call, even when a cached image could be used.
    if (!sha256_file(d.patch, digest, nullptr) || digest != d.patch_sha256)
        return fail(&error, d.package + ": derived-disc patch checksum failed");
    const fs::path cache = mods_root / "cache";
    const fs::path image = cache / (fingerprint + ".bin");
    if (!cached_image_valid(image, d)) {
        std::error_code ec;
        fs::create_directories(cache, ec);
        if (ec) return fail(&error, "cannot create derived-disc cache: " + ec.message());
        // The temporary file lies in the cache itself, so the rename below stays within one file
        // system, and the process number keeps it apart from another program's.
        const fs::path temp = cache / (fingerprint + ".tmp." + std::to_string(getpid()));
        remove_quietly(temp);
        if (!decode_into(mods_root, disc, cache, fingerprint, d, temp, error)) {
            remove_quietly(temp);
            return false;
        }
        // The size costs far less to check than the hash, and it gives the clearer message.
        if (!is_regular_of_size(temp, d.output_size)) {
            remove_quietly(temp);
            return fail(&error, d.package + ": derived disc has the wrong output size");
        }
        if (!sha256_file(temp, digest, nullptr) || digest != d.output_sha256) {
            remove_quietly(temp);
            return fail(&error, d.package + ": derived disc checksum failed");
        }
        fs::rename(temp, image, ec);
        if (ec) {
            // If the rename fails, an old file at the target may be in the way; it is removed and
            // the rename is tried once more.
            remove_quietly(image);
            ec.clear();
            fs::rename(temp, image, ec);
        }
        if (ec) {
            remove_quietly(temp);
            return fail(&error, "cannot publish derived-disc cache: " + ec.message());
        }
        // The file has just been hashed under its temporary name, so its stamp is remembered and
        // the next call need not read it again. Without a stamp, that call simply hashes it.
        Checked stamp;
        if (stamp_of(image, stamp)) checked_cache()[image.native()] = stamp;
        std::printf("quorvane: cached derived disc %s\n", image.c_str());
        std::fflush(stdout);
    }
    effective = image;
    // The sheet is written again even for a cached image, because it holds absolute track paths
    // that must follow the disc's present place. Other discs use the image directly.
    if (path_has_extension_ci(disc, ".cue")) {
        effective = cache / (fingerprint + ".cue");
        if (!write_derived_cue(disc, image, effective, error)) return false;
    }
    prune_cache(cache, image);
    return true;
}

namespace {

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_decoder(const char* program, const char* const argv[], uint64_t output_bound) {
    // A process group of its own, so that the whole of it can be stopped at
    // the time limit (a wrapper script's children too).
    setpgid(0, 0);
    // No file the decoder writes may grow more than a byte past the image it
    // is to make: going further ends it with SIGXFSZ.
    const struct rlimit limit = {(rlim_t)output_bound + 1, (rlim_t)output_bound + 1};
    setrlimit(RLIMIT_FSIZE, &limit);
    // An ignored signal stays ignored across exec, and then an overlong write would merely return
    // an error. The default action makes it end the decoder.
    signal(SIGXFSZ, SIG_DFL);
    // The blocked-signal mask also passes through exec, so it is emptied for the decoder.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(program, const_cast<char* const*>(argv));
    // Reached only if execv failed. The parent reads 127 as a program that could not be run, and
    // _exit leaves the parent's copied output buffers and exit handlers alone.
    _exit(127);
}

bool file_larger_than(const fs::path& p, uint64_t size) {
    std::error_code ec;
    const uint64_t n = fs::file_size(p, ec);
    return !ec && n > size;
}

}  // namespace

bool run_xdelta_decode(const fs::path& decoder, const fs::path& source, const fs::path& patch, const fs::path& output,
                       uint64_t output_bound, std::string& error) {
    // These strings are built before the fork and must outlive argv, which points into them; the
    // child must not allocate memory.
    const std::string program = decoder.native(), src = argument_path(source), pat = argument_path(patch),
                      out = argument_path(output);
    // Here -d decodes, -s names the source and -f allows overwriting the output. With -n the
    // decoder skips its own checksum, so the caller has to check the result, as derived_disc_image
    // does by size and SHA-256.
    const char* argv[] = {program.c_str(), "-f", "-n", "-d", "-s", src.c_str(), pat.c_str(), out.c_str(), nullptr};
    // Every failure names the patch and how the decoder ended; the decoder's
    // own account is on standard error, which it shares with the program.
    const std::string on_patch = " (patch " + patch.native() + ")";
    const auto failed = [&](const std::string& how) {
        return fail(&error, "trusted xdelta3 decoder failed: " + how + on_patch);
    };
    const pid_t pid = fork();
    if (pid < 0) return fail(&error, "cannot start trusted xdelta3 decoder: " + std::string(std::strerror(errno)));
    if (pid == 0) exec_decoder(program.c_str(), argv, output_bound);
    setpgid(pid, pid);  // the child does the same; whichever comes first
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(s_decoder_seconds);
    int status = 0;
    for (;;) {
        // waitpid has no time limit of its own, so the child is polled every 10 ms against a clock
        // that changes to the system time do not move.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return failed("cannot wait for it");
        if (std::chrono::steady_clock::now() >= deadline) {
            // The negative number addresses the whole process group. The blocking wait after it
            // collects the killed child so that no zombie is left.
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return failed("no result within " + std::to_string(s_decoder_seconds) + " seconds");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The size is looked at besides the signal, because a wrapper script can turn its child's
    // signal into an ordinary exit status. The limit allows one byte past the bound, so a file
    // that reached it still shows as too large.
    if ((WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) || file_larger_than(output, output_bound))
        return failed("its output grew past " + std::to_string(output_bound) + " bytes");
    if (WIFSIGNALED(status)) return failed("ended by signal " + std::to_string(WTERMSIG(status)));
    if (!WIFEXITED(status)) return failed("did not end normally");
    if (WEXITSTATUS(status) == 127) return failed("could not run " + program);
    if (WEXITSTATUS(status) != 0) return failed("exit status " + std::to_string(WEXITSTATUS(status)));
    return true;
}

// Returns the former limit so that a caller can put it back; the new one applies to decoder runs
// started afterwards.
int set_decoder_time_limit(int seconds) {
    const int old = s_decoder_seconds;
    s_decoder_seconds = seconds;
    return old;
}

}  // namespace QuorvaneV4::moddisc
