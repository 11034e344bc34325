/*
 * Maps disc sector addresses (LBAs) to bytes of an image file and reads them. Open picks a back
 * end by extension: bare images and cue sheets become a run of consecutive segments, a CHD becomes
 * a list of spans over its stored frames with one cached hunk. Both lead to the same track table,
 * and the read methods choose the back end by whether chd_state_ is set. Open finishes by reading
 * the volume descriptor through that same read path. The C functions at the end wrap a reader as a
 * handle and run the patch hook on sectors read through them. Reads share one stream and one hunk
 * buffer without a lock.
 */
#include "runtime/disc/iso_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runtime/core/file_read_cpp.h"
#include "runtime/core/mod_hooks.h"
#include "runtime/disc/chd.h"
#include "runtime/disc/cue_sheet.h"

namespace fs = std::filesystem;

namespace PS1 {

namespace {
constexpr uint32_t kRawSector = 2352;
constexpr uint32_t kUserData = 2048;
constexpr uint32_t kRawUserDataOffset = 24;  // Mode 2 Form 1 user data
constexpr int kMaxChdTrack = 99;
constexpr uint32_t kMetaTextBytes = 256;

// Where a frame's 2048 user-data bytes start. Raw tracks store whole
// sectors; the cooked track types store only their payload from the frame's
// first byte (Mode 2 with its 8-byte subheader first).
uint32_t ChdUserDataOffset(ISOReader::CHDTrackMode mode) {
    switch (mode) {
    case ISOReader::CHDTrackMode::MODE1:
    case ISOReader::CHDTrackMode::MODE2_FORM1:
    case ISOReader::CHDTrackMode::MODE2_FORM2:
        return 0;
    case ISOReader::CHDTrackMode::MODE2:
    case ISOReader::CHDTrackMode::MODE2_FORM_MIX:
        return 8;
    // A raw Mode 1 sector has 12 sync bytes and a 4-byte header before its data: 12 + 4 = 16.
    case ISOReader::CHDTrackMode::MODE1_RAW:
        return 16;
    // MODE2_RAW and AUDIO end up here. For Mode 2 the 8-byte subheader follows sync and header: 12
    // + 4 + 8 = 24.
    default:
        return kRawUserDataOffset;
    }
}

// OpenCHD casts the position in this table to CHDTrackMode, so the order must follow the enum's
// values, and its search loop must cover all eight names.
const char* const kChdModeNames[] = {"MODE1",       "MODE1_RAW",   "MODE2",          "MODE2_FORM1",
                                     "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};

// Tracks whose frames are not sectors the CD-ROM controller can take as raw
// (it finds the mode at byte 15 and Mode 2 user data at byte 24), while their
// 2048 user-data bytes are exact: cooked 2048-byte tracks store the user data
// from the frame's first byte, Mode 1 sectors hold it at byte 16.
bool ChdTrackIsUserDataOnly(ISOReader::CHDTrackMode mode) {
    return mode == ISOReader::CHDTrackMode::MODE1 || mode == ISOReader::CHDTrackMode::MODE2_FORM1 ||
           mode == ISOReader::CHDTrackMode::MODE1_RAW;
}

// One CD track's metadata text (CHT2, or the older CHTR without the pregap
// and postgap fields).
struct ChdTrackMeta {
    bool v2 = false;
    uint32_t track = 0, frames = 0, pregap = 0, postgap = 0;
    char type[64] = {0}, subtype[64] = {0}, pgtype[64] = {0}, pgsub[64] = {0};
};

// A number of the metadata as sscanf took it: at most 15 decimal digits, so
// it is read whole (never wrapped into 32 bits); false above max.
bool MetaNumber(const char* digits, uint32_t max, uint32_t& out) {
    const unsigned long long v = std::strtoull(digits, nullptr, 10);
    if (v > max) return false;
    out = (uint32_t)v;
    return true;
}

// Parses a track's text into meta; false when a field is missing or a number
// lies outside what a CD holds (a track, a pregap or a postgap past a whole
// disc is damaged metadata, not a disc) or FRAMES is 0.
bool ParseChdTrackMeta(const char* text, bool v2, ChdTrackMeta& meta) {
    // The older text has no pregap or postgap, so these keep "0" and pass the number checks below.
    char track[16] = {0}, frames[16] = {0}, pregap[16] = "0", postgap[16] = "0";
    meta.v2 = v2;
    if (v2) {
        // Each width is one less than its buffer, leaving room for the terminating zero. A count
        // other than 8 means that a field was missing or malformed.
        if (std::sscanf(text,
                        "TRACK:%15[0-9] TYPE:%63s SUBTYPE:%63s FRAMES:%15[0-9] PREGAP:%15[0-9] "
                        "PGTYPE:%63s PGSUB:%63s POSTGAP:%15[0-9]",
                        track, meta.type, meta.subtype, frames, pregap, meta.pgtype, meta.pgsub,
                        postgap) != 8)
            return false;
    } else if (std::sscanf(text, "TRACK:%15[0-9] TYPE:%63s SUBTYPE:%63s FRAMES:%15[0-9]", track, meta.type,
                           meta.subtype, frames) != 4) {
        return false;
    }
    return MetaNumber(track, kMaxChdTrack, meta.track) && MetaNumber(frames, PSX_CD_MAX_SECTORS, meta.frames) &&
           meta.frames > 0 && MetaNumber(pregap, PSX_CD_MAX_SECTORS, meta.pregap) &&
           MetaNumber(postgap, PSX_CD_MAX_SECTORS, meta.postgap);
}
}  // namespace

struct ISOReader::CHDState {
    chd_file* chd = nullptr;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    // Number of the hunk now in hunk_buffer; -1 when the buffer holds nothing usable.
    int32_t cached_hunk = -1;
    // Counts the pregaps that the file does not store as well, so it can exceed the number of
    // stored frames.
    uint32_t total_sectors = 0;
    std::vector<uint8_t> hunk_buffer;
    // In LBA order and without gaps, as OpenCHD appends them.
    std::vector<CHDSpan> spans;

    // Closing here lets OpenCHD return early at any point without leaking the open file.
    ~CHDState() {
        if (chd) chd_close(chd);
    }
};

ISOReader::ISOReader() = default;

ISOReader::~ISOReader() { Close(); }

void ISOReader::Close() {
    chd_state_.reset();
    if (stream_.is_open()) stream_.close();
    stream_.clear();
    // Must go together with segments_, which it points into. A stale pointer could equal the
    // address of a segment allocated later, and StreamFor would then read from the wrong file.
    stream_segment_ = nullptr;
    segments_.clear();
    tracks_.clear();
    volume_id_.clear();
    bin_path_.clear();
    root_lba_ = 0;
    root_size_ = 0;
    open_ = false;
}

bool ISOReader::Open(const std::string& path) {
    // A reader can be reused: the previous image is dropped first, even if the new path then turns
    // out not to exist.
    Close();
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return false;

    bool ok;
    if (QuorvaneV4::path_has_extension_ci(path, ".chd")) {
        ok = OpenCHD(path);
    } else if (QuorvaneV4::path_has_extension_ci(path, ".cue")) {
        ok = OpenCue(path);
    } else {
        // A bare image is a single segment that starts at LBA 0.
        uint32_t cursor = 0;
        ok = OpenSegment(path, cursor);
    }
    // OpenCue may have added some segments before failing on a later file; Close removes them.
    if (!ok) {
        Close();
        return false;
    }
    if (!chd_state_) {
        // With no track table, the whole image counts as data track 1 starting at LBA 0.
        if (tracks_.empty()) tracks_.push_back(TrackEntry{1, false, 0, 0});
        // There is a front segment here: OpenSegment adds one when it succeeds, and OpenCue
        // refuses a sheet without files.
        bin_path_ = segments_.front()->path;
    }
    // Must precede ParseVolumeDescriptor, because ReadSector refuses to work while open_ is false.
    open_ = true;
    // A disc without a readable ISO 9660 volume still opens, for its sectors and tracks. The zero
    // root makes directory listings come back empty.
    if (!ParseVolumeDescriptor()) {
        volume_id_.clear();
        root_lba_ = 0;
        root_size_ = 0;
    }
    return true;
}

bool ISOReader::OpenSegment(const std::string& path, uint32_t& lba_cursor) {
    auto seg = std::make_unique<BinSegment>();
    seg->path = path;
    // Checked readable now, opened again when a sector is read from it.
    std::ifstream probe;
    if (!psx_ifstream_open_regular(probe, path)) return false;
    probe.seekg(0, std::ios::end);
    const std::streamoff size = probe.tellg();
    if (!probe || size < 1) return false;
    // The sector size is inferred from the file size alone: 4704 bytes are two raw sectors, 4096
    // bytes two of 2048. A multiple of both sizes, such as 301056, counts as raw.
    seg->raw = (size % kRawSector) == 0;
    const uint64_t count = (uint64_t)size / (seg->raw ? kRawSector : kUserData);
    if (count + lba_cursor > UINT32_MAX) return false;  // not addressable with 32-bit LBAs
    seg->sector_count = (uint32_t)count;
    seg->first_lba = lba_cursor;
    // The next file continues where this one ends: after files of 1000 and 500 sectors, the cursor
    // is at 1500.
    lba_cursor += seg->sector_count;
    // Segments are held by pointer, so their addresses stay the same while the vector grows;
    // StreamFor identifies the open file by that address.
    segments_.push_back(std::move(seg));
    return true;
}

// One stream serves all segments and is reopened when a read moves to another file. The result
// belongs to the reader and is valid for that segment until the next switch.
std::ifstream* ISOReader::StreamFor(const BinSegment& seg) {
    if (stream_segment_ != &seg) {
        if (stream_.is_open()) stream_.close();
        stream_.clear();
        // Stays null if the open below fails, so the next read tries again instead of using a
        // closed stream.
        stream_segment_ = nullptr;
        if (!psx_ifstream_open_regular(stream_, seg.path)) return nullptr;
        stream_segment_ = &seg;
    }
    return &stream_;
}

bool ISOReader::OpenCue(const std::string& path) {
    QuorvaneV4::CueSheet sheet = QuorvaneV4::parse_cue_sheet(path);
    if (!sheet.ok || sheet.files.empty() || sheet.has_non_binary_file()) return false;
    uint32_t cursor = 0;
    // Segments are added in the order of sheet.files, which is what lets a track's file_index
    // select its segment below.
    for (const auto& f : sheet.files)
        if (!OpenSegment(f.resolved.string(), cursor)) return false;
    for (const auto& t : sheet.tracks) {
        // Index positions count from the start of the track's own file. With a file starting at
        // LBA 1000, INDEX 00 at 0 and INDEX 01 at 150, the pregap is at 1000 and the track starts
        // at 1150. Without INDEX 00 both are the start.
        const uint32_t base = segments_[t.file_index]->first_lba;
        TrackEntry e;
        e.number = t.number;
        e.audio = t.audio;
        e.start_lba = base + (uint32_t)t.index01;
        e.pregap_lba = base + (uint32_t)(t.has_index00 ? t.index00 : t.index01);
        tracks_.push_back(e);
    }
    return true;
}

bool ISOReader::OpenCHD(const std::string& path) {
    // Everything is built in locals and moved into the reader at the end, so a failure leaves the
    // reader's members untouched.
    auto state = std::make_unique<CHDState>();
    if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &state->chd) != CHDERR_NONE) {
        state->chd = nullptr;
        return false;
    }
    const chd_header* hdr = chd_get_header(state->chd);
    // A hunk must hold a whole number of frames, so no frame is split between two hunks and
    // ReadCHDRaw needs just one.
    if (!hdr || hdr->hunkbytes == 0 || hdr->hunkbytes % CHD_CD_FRAME_BYTES != 0) return false;
    state->hunk_bytes = hdr->hunkbytes;
    state->frames_per_hunk = hdr->hunkbytes / CHD_CD_FRAME_BYTES;
    state->hunk_buffer.assign(state->hunk_bytes, 0);
    state->cached_hunk = -1;

    // Two counters run side by side: lba is the address on the disc, frame the position in the
    // CHD's stored data. They drift apart through pregaps that are not stored and through padding
    // between tracks.
    uint64_t lba = 0;
    uint64_t frame = 0;
    std::vector<TrackEntry> tracks;
    for (int index = 0; index < kMaxChdTrack; index++) {
        char text[kMetaTextBytes];
        // The read is limited to one byte less than the buffer, so the text always ends in a zero.
        std::memset(text, 0, sizeof text);
        ChdTrackMeta meta;
        chd_error err = chd_get_metadata(state->chd, CDROM_TRACK_METADATA2_TAG, (u32)index, text,
                                         kMetaTextBytes - 1, nullptr, nullptr, nullptr);
        if (err == CHDERR_NONE) {
            // Newer metadata that is present but malformed fails the image; the older tag is tried
            // only when the newer one cannot be fetched.
            if (!ParseChdTrackMeta(text, true, meta)) return false;
        } else {
            err = chd_get_metadata(state->chd, CDROM_TRACK_METADATA_TAG, (u32)index, text,
                                   kMetaTextBytes - 1, nullptr, nullptr, nullptr);
            // Neither tag exists for this index: the previous track was the last. Any other error
            // fails the image.
            if (err == CHDERR_METADATA_NOT_FOUND) break;
            if (err != CHDERR_NONE || !ParseChdTrackMeta(text, false, meta)) return false;
        }
        // Tracks must be numbered 1, 2, 3 and so on, without gaps.
        if (meta.track != (uint32_t)index + 1) return false;
        int mode = -1;
        for (int m = 0; m < 8; m++)
            if (std::strcmp(meta.type, kChdModeNames[m]) == 0) mode = m;
        if (mode < 0) return false;
        const CHDTrackMode tm = (CHDTrackMode)mode;
        const uint32_t frames = meta.frames, pregap = meta.pregap;

        const uint64_t entry_lba = lba;
        uint64_t stored_pregap = 0;
        // A pregap type starting with V means that the pregap is stored and already counted in
        // FRAMES; otherwise it gets a span of its own with no stored data. With lba 5000, a pregap
        // of 150 and 1000 frames, the track starts at 5150 either way, but its last sector is 5999
        // when stored and 6149 when not.
        if (meta.v2 && pregap > 0 && (meta.pgtype[0] == 'V' || meta.pgtype[0] == 'v')) {
            stored_pregap = frames < pregap ? frames : pregap;
        } else if (pregap > 0) {
            state->spans.push_back(CHDSpan{(uint32_t)lba, pregap, 0, tm, false});
            lba += pregap;
        }
        // Checked on each round, so lba never exceeds 450000 before a pregap of at most 450000 is
        // added, and the casts to 32 bits lose nothing.
        if (lba + (uint64_t)frames > PSX_CD_MAX_SECTORS) return false;
        state->spans.push_back(CHDSpan{(uint32_t)lba, frames, frame, tm, true});
        tracks.push_back(TrackEntry{(int32_t)meta.track, tm == CHDTrackMode::AUDIO,
                                    (uint32_t)(lba + stored_pregap), (uint32_t)entry_lba});
        lba += frames;
        // Each track's data in a CHD is padded to a multiple of four frames: after 1001 frames the
        // next track begins at frame 1004. The padding takes up no disc addresses.
        frame = (frame + frames + 3) & ~(uint64_t)3;
    }
    if (tracks.empty()) return false;
    state->total_sectors = (uint32_t)lba;
    tracks_ = std::move(tracks);
    bin_path_ = path;
    chd_state_ = std::move(state);
    return true;
}

const ISOReader::BinSegment* ISOReader::SegmentForLBA(uint32_t lba) const {
    for (const auto& s : segments_)
        if (lba >= s->first_lba && lba - s->first_lba < s->sector_count) return s.get();
    return nullptr;
}

ISOReader::BinSegment* ISOReader::FindSegment(uint32_t lba) {
    return const_cast<BinSegment*>(SegmentForLBA(lba));
}

uint32_t ISOReader::GetSectorCount() const {
    if (chd_state_) return chd_state_->total_sectors;
    if (segments_.empty()) return 0;
    // Segments are contiguous from LBA 0, so the end of the last one is the total.
    return segments_.back()->first_lba + segments_.back()->sector_count;
}

int ISOReader::TrackCount() const { return (int)tracks_.size(); }

uint32_t ISOReader::TrackStartLBA(int32_t track) const {
    for (const auto& t : tracks_)
        if (t.number == track) return t.start_lba;
    // An unknown track also gives 0, which a caller cannot tell from a track that really starts at
    // LBA 0.
    return 0;
}

uint32_t ISOReader::TrackPregapLBA(int32_t track) const {
    for (const auto& t : tracks_)
        if (t.number == track) return t.pregap_lba;
    return 0;
}

bool ISOReader::TrackIsAudio(int32_t track) const {
    for (const auto& t : tracks_)
        if (t.number == track) return t.audio;
    return false;
}

namespace {
// Reads len bytes at offset; stream error states are cleared before and after.
bool read_at(std::ifstream& in, uint64_t offset, uint8_t* buffer, uint32_t len) {
    in.clear();
    in.seekg((std::streamoff)offset, std::ios::beg);
    if (!in) {
        in.clear();
        return false;
    }
    in.read(reinterpret_cast<char*>(buffer), len);
    // A read cut short by the end of the file counts as a failure, though part of the buffer may
    // already have been overwritten.
    const std::streamsize got = in.gcount();
    in.clear();
    return got == (std::streamsize)len;
}
}  // namespace

const ISOReader::CHDSpan* ISOReader::FindCHDSpan(uint32_t lba) const {
    for (const auto& s : chd_state_->spans)
        if (lba >= s.first_lba && lba - s.first_lba < s.sector_count) return &s;
    return nullptr;
}

// Delivers the first 2352 bytes of a stored frame. For cooked tracks that is the payload from byte
// 0, not a real sector, so callers use the mode to interpret it.
bool ISOReader::ReadCHDRaw(uint32_t lba, uint8_t* buffer, CHDTrackMode* mode) {
    CHDState& st = *chd_state_;
    const CHDSpan* span = FindCHDSpan(lba);
    if (!span) return false;
    if (mode) *mode = span->mode;
    // A pregap the file does not store reads as zeros, and that is a success.
    if (!span->stored) {
        std::memset(buffer, 0, kRawSector);
        return true;
    }
    // With 8 frames per hunk and a span starting at LBA 150 and frame 0, LBA 170 is frame 20: hunk
    // 2, four frames in.
    const uint64_t frame = span->first_frame + (lba - span->first_lba);
    const uint64_t hunk = frame / st.frames_per_hunk;
    if (hunk > (uint64_t)INT32_MAX) return false;
    const uint64_t offset = (frame % st.frames_per_hunk) * CHD_CD_FRAME_BYTES;
    if (offset + kRawSector > st.hunk_buffer.size()) return false;
    // Sequential reads mostly stay within one hunk, so keeping the last one avoids decompressing
    // it again for each sector.
    if ((int32_t)hunk != st.cached_hunk) {
        if (chd_read(st.chd, (u32)hunk, st.hunk_buffer.data()) != CHDERR_NONE) {
            // A failed read may have overwritten part of the buffer, so the hunk it held before
            // can no longer be trusted either.
            st.cached_hunk = -1;
            return false;
        }
        st.cached_hunk = (int32_t)hunk;
    }
    std::memcpy(buffer, st.hunk_buffer.data() + offset, kRawSector);
    // CHD stores audio samples high byte first. Swapping each pair gives the low-byte-first order
    // of a raw image; the cached hunk itself stays unswapped.
    if (span->mode == CHDTrackMode::AUDIO) {
        for (uint32_t i = 0; i < kRawSector; i += 2) std::swap(buffer[i], buffer[i + 1]);
    }
    return true;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* buffer) {
    if (!buffer || !open_) return false;
    if (chd_state_) {
        uint8_t raw[kRawSector];
        CHDTrackMode mode = CHDTrackMode::MODE1;
        if (!ReadCHDRaw(lba, raw, &mode)) return false;
        // The largest offset is 24, and 24 + 2048 stays within the 2352 bytes read.
        std::memcpy(buffer, raw + ChdUserDataOffset(mode), kUserData);
        return true;
    }
    BinSegment* seg = FindSegment(lba);
    if (!seg) return false;
    const uint64_t rel = lba - seg->first_lba;
    // For the tenth sector after the segment's first, a raw file is read at 10 * 2352 + 24 = 23544
    // and a 2048-byte file at 20480.
    const uint64_t offset = seg->raw ? rel * kRawSector + kRawUserDataOffset : rel * kUserData;
    std::ifstream* in = StreamFor(*seg);
    return in && read_at(*in, offset, buffer, kUserData);
}

bool ISOReader::OffersRawSector(uint32_t lba) const {
    if (!chd_state_) return true;
    const CHDSpan* span = FindCHDSpan(lba);
    // An address outside the disc also gives true; the read that follows is what fails.
    return !span || !ChdTrackIsUserDataOnly(span->mode);
}

// Does not itself reject CHD tracks that hold only user data; a caller that needs real sectors
// asks OffersRawSector first, as iso_read_raw_sector does.
bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* buffer) {
    if (!buffer || !open_) return false;
    if (chd_state_) return ReadCHDRaw(lba, buffer, nullptr);
    BinSegment* seg = FindSegment(lba);
    if (!seg || !seg->raw) return false;
    std::ifstream* in = StreamFor(*seg);
    return in && read_at(*in, (uint64_t)(lba - seg->first_lba) * kRawSector, buffer, kRawSector);
}

}  // namespace PS1

// ---- C interface ---------------------------------------------------------

extern "C" void* iso_open(const char* path) {
    if (!path) return nullptr;
    auto* reader = new PS1::ISOReader();
    if (!reader->Open(path)) {
        delete reader;
        return nullptr;
    }
    // The caller owns the reader and releases it with iso_close.
    return reader;
}

extern "C" int iso_read_sector(void* handle, u32 lba, u8* buffer) {
    if (!handle) return 0;
    if (!static_cast<PS1::ISOReader*>(handle)->ReadSector(lba, buffer)) return 0;
    // Runs only after a successful read, on the caller's buffer. The second argument is 0 for user
    // data and 1 for a whole sector, matching the length passed.
    g_psx_mod_hooks->mod_runtime_patch_disc_sector(lba, 0, buffer, PSX_CD_USER_DATA_BYTES);
    return 1;
}

extern "C" int iso_read_raw_sector(void* handle, u32 lba, u8* buffer, int buffer_len) {
    // The length is checked before anything is written, since the read fills all 2352 bytes.
    if (!handle || buffer_len < PSX_CD_RAW_SECTOR_BYTES) return 0;
    auto* reader = static_cast<PS1::ISOReader*>(handle);
    if (!reader->OffersRawSector(lba) || !reader->ReadRawSector(lba, buffer)) return 0;
    g_psx_mod_hooks->mod_runtime_patch_disc_sector(lba, 1, buffer, PSX_CD_RAW_SECTOR_BYTES);
    return 1;
}

extern "C" u32 iso_sector_count(void* handle) {
    return handle ? static_cast<PS1::ISOReader*>(handle)->GetSectorCount() : 0;
}

extern "C" int iso_track_count(void* handle) {
    // Without a handle the answer is one track, not zero.
    return handle ? static_cast<PS1::ISOReader*>(handle)->TrackCount() : 1;
}

extern "C" u32 iso_track_start_lba(void* handle, int track) {
    return handle ? static_cast<PS1::ISOReader*>(handle)->TrackStartLBA(track) : 0;
}

extern "C" u32 iso_track_pregap_lba(void* handle, int track) {
    return handle ? static_cast<PS1::ISOReader*>(handle)->TrackPregapLBA(track) : 0;
}

extern "C" int iso_track_is_audio(void* handle, int track) {
    return handle && static_cast<PS1::ISOReader*>(handle)->TrackIsAudio(track) ? 1 : 0;
}

// A null handle is allowed, as delete ignores it. The destructor closes the files.
extern "C" void iso_close(void* handle) { delete static_cast<PS1::ISOReader*>(handle); }
