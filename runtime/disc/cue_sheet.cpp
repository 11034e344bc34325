/*
 * Reads a cue sheet line by line into a list of files and a list of tracks, and answers questions
 * about the result. A FILE line is resolved to a path and opens a new group, a TRACK line starts a
 * track, and the track is stored when its INDEX 01 arrives, so the order of lines in the sheet
 * matters. Tracks refer to files by index into the same sheet. One name resolver lives for the
 * whole parse, so its directory listings are shared by the FILE lines.
 */
#include "runtime/disc/cue_sheet.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <unordered_map>

#include "runtime/core/file_read_cpp.h"
#include "runtime/disc/disc_image.h"

namespace fs = std::filesystem;

namespace QuorvaneV4 {
namespace {

// A disc has at most 99 tracks, so a sheet needs at most 99 FILE lines.
constexpr size_t kMaxFiles = 99;
// Checked when INDEX 01 would store a track, so further tracks are dropped and the rest of the
// sheet is still read.
constexpr size_t kMaxTracks = 99;

// Changes bytes one for one, so the result has the length of the input; parse_cue_sheet relies on
// this to use positions found in the upper-cased line on the original line. The cast matters
// because toupper is undefined for negative char values.
std::string upper_ascii(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = (char)std::toupper((unsigned char)c);
    return out;
}

bool is_space(char c) { return std::isspace((unsigned char)c) != 0; }

// The whitespace-delimited word starting at or after pos; pos moves past it.
std::string next_word(const std::string& s, size_t& pos) {
    while (pos < s.size() && is_space(s[pos])) pos++;
    size_t start = pos;
    while (pos < s.size() && !is_space(s[pos])) pos++;
    return s.substr(start, pos - start);
}

// A path whose status cannot be read counts as absent, and the error_code form reports that
// without throwing.
bool exists_not_directory(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    if (ec || !fs::exists(st)) return false;
    return !fs::is_directory(st);
}

bool equal_ci(const std::string& a, const std::string& b) {
    return a.size() == b.size() && upper_ascii(a) == upper_ascii(b);
}

}  // namespace

bool CueSheet::usable() const {
    // Without the empty check a sheet with no FILE line would pass the loop below.
    if (!ok || files.empty()) return false;
    for (const CueFileRef& f : files)
        if (!f.binary || !f.exists) return false;
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const CueFileRef& f : files)
        if (!f.binary) return true;
    return false;
}

// The result 0 can also mean that the sheet has no files, so check that files is not empty before
// indexing with it.
size_t CueSheet::data_file_index() const {
    for (const CueTrackRef& t : tracks)
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

std::string CueSheet::missing_files_text() const {
    std::string missing;
    for (const CueFileRef& f : files) {
        if (f.exists) continue;
        if (!missing.empty()) missing += ", ";
        missing += "\"" + f.name + "\"";
    }
    return missing;
}

// A null ext acts as the empty string and so matches a path without an extension.
bool path_has_extension_ci(const fs::path& path, const char* ext) {
    std::string have = path.extension().string();
    std::string want = ext ? ext : "";
    return equal_ci(have, want);
}

namespace {

// Resolves the file names of one sheet. A name that does not exist as
// written is looked up in its directory ignoring case; each directory is
// listed at most once however many FILE lines name it.
class NameResolver {
public:
    fs::path resolve(const fs::path& base_dir, const std::string& name) {
        std::string n(name);
        for (char& c : n)
            if (c == '\\') c = '/';
        fs::path written(n);
        fs::path candidate = written.has_root_directory() ? written : base_dir / written;

        std::error_code ec;
        if (fs::exists(fs::status(candidate, ec))) return candidate;

        fs::path parent = candidate.parent_path();
        // A sheet given as a bare file name has an empty base directory, so "game.bin" has no
        // parent either; "." makes the current directory the one that is listed.
        if (parent.empty()) parent = ".";
        const Listing& names = listing(parent);
        const auto it = names.find(upper_ascii(candidate.filename().string()));
        // With no match the path as written goes back, and the caller finds out for itself that
        // nothing is there.
        return it != names.end() ? it->second : candidate;
    }

private:
    // Upper-cased file name -> the first entry of the directory with it.
    using Listing = std::unordered_map<std::string, fs::path>;

    const Listing& listing(const fs::path& dir) {
        // The empty listing is stored before the directory is read, so one that is missing or
        // unreadable is remembered as empty and not tried again. References to elements of an
        // unordered_map survive later insertions, which lets the caller hold the result.
        auto [it, fresh] = listings_.try_emplace(dir.string());
        if (!fresh) return it->second;
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) return it->second;
        fs::directory_iterator entry(dir, ec), end;
        // An error part way ends the loop and keeps the names gathered so far.
        for (; !ec && entry != end; entry.increment(ec))
            it->second.try_emplace(upper_ascii(entry->path().filename().string()), entry->path());
        return it->second;
    }

    std::unordered_map<std::string, Listing> listings_;
};

}  // namespace

void skip_cue_byte_order_mark(std::istream& in) {
    static constexpr char kMark[] = "\xEF\xBB\xBF";
    constexpr std::streamsize kLen = sizeof kMark - 1;
    char head[kLen];
    const std::istream::pos_type start = in.tellg();
    if (in.read(head, kLen) && std::memcmp(head, kMark, kLen) == 0) return;
    // A sheet shorter than three bytes leaves the stream in a failed state, in which seekg would
    // do nothing; clearing first makes the return to the start work.
    in.clear();
    in.seekg(start);
}

fs::path resolve_cue_relative_file(const fs::path& base_dir, const std::string& name) {
    NameResolver resolver;
    return resolver.resolve(base_dir, name);
}

CueSheet parse_cue_sheet(const fs::path& cue_path) {
    CueSheet sheet;
    std::ifstream in;
    if (!psx_ifstream_open_regular(in, cue_path, std::ios::in)) return sheet;
    sheet.ok = true;
    const fs::path base = cue_path.parent_path();
    NameResolver resolver;
    // A FILE line past the last one a disc can have: the tracks under it
    // belong to no file and are dropped with it.
    bool dropping_file = false;

    // -1 means that no track is open, and INDEX lines are then ignored.
    int track_number = -1;
    bool track_audio = false;
    int32_t pending_index00 = 0;
    bool has_index00 = false;

    skip_cue_byte_order_mark(in);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Keywords are matched in the upper-cased copy, while file names are cut from the original
        // line to keep their case.
        const std::string up = upper_ascii(line);

        // A FILE line is one whose command word is FILE; the word merely
        // appearing in a TITLE or REM text does not make one.
        size_t pos = 0;
        std::string command = next_word(up, pos);
        if (command == "FILE") {
            const size_t m = pos;
            std::string fname, type;
            bool have_name = false;
            size_t q = line.find('"', m);
            if (q != std::string::npos) {
                size_t close = line.find('"', q + 1);
                // An empty pair of quotes or a missing closing quote yields no name, and no file
                // is added.
                if (close != std::string::npos && close > q + 1) {
                    fname = line.substr(q + 1, close - q - 1);
                    size_t p = close + 1;
                    type = next_word(line, p);
                    have_name = true;
                }
            } else {
                size_t p = m;
                fname = next_word(line, p);
                if (!fname.empty()) {
                    type = next_word(line, p);
                    have_name = true;
                }
            }
            dropping_file = have_name && sheet.files.size() >= kMaxFiles;
            if (have_name && !dropping_file) {
                CueFileRef f;
                f.name = fname;
                f.resolved = resolver.resolve(base, fname);
                f.binary = equal_ci(type, "BINARY");
                f.exists = exists_not_directory(f.resolved);
                sheet.files.push_back(std::move(f));
            }
            track_number = -1;
            pending_index00 = 0;
            has_index00 = false;
            continue;
        }

        int num = 0;
        char kind[32] = {0};
        // Both fields must be present. "TRACK 01 MODE2/2352" gives number 1 and a data track; the
        // width 31 leaves room for the terminator in kind.
        if (std::sscanf(up.c_str(), " TRACK %d %31s", &num, kind) == 2) {
            track_number = num;
            track_audio = std::string(kind).find("AUDIO") != std::string::npos;
            pending_index00 = 0;
            has_index00 = false;
            continue;
        }

        int idx = 0, mm = 0, ss = 0, ff = 0;
        if (std::sscanf(up.c_str(), " INDEX %d %d:%d:%d", &idx, &mm, &ss, &ff) == 4) {
            if (track_number <= 0 || sheet.files.empty() || dropping_file) continue;
            // A position that is negative or past what a CD can address is a
            // malformed line.
            const int64_t wide = (int64_t)mm * 4500 + (int64_t)ss * 75 + ff;
            if (mm < 0 || ss < 0 || ff < 0 || wide >= (int64_t)PSX_CD_MAX_SECTORS) continue;
            const int32_t value = (int32_t)wide;
            // INDEX 00 is only held back here; it reaches the sheet with the INDEX 01 that follows
            // it.
            if (idx == 0) {
                pending_index00 = value;
                has_index00 = true;
            } else if (idx == 1 && sheet.tracks.size() < kMaxTracks) {
                CueTrackRef t;
                t.number = track_number;
                t.audio = track_audio;
                t.file_index = sheet.files.size() - 1;
                t.index01 = value;
                t.index00 = pending_index00;
                t.has_index00 = has_index00;
                sheet.tracks.push_back(t);
                // Closes the track, so a second INDEX 01 cannot store it twice.
                track_number = -1;
            }
        }
    }
    return sheet;
}

}  // namespace QuorvaneV4
