/* Disc image reader: one disc image (CHD, cue sheet with BINARY track files,
 * or a single raw .bin/.img/.iso/.car image) as a flat run of sectors with its
 * track table, plus the ISO 9660 lookups on it. The C interface is in
 * disc_image.h; the reader class is C++ only. */
#ifndef PSX_CDROM_ISO_READER_H
#define PSX_CDROM_ISO_READER_H

#include "runtime/disc/disc_image.h"

#ifdef __cplusplus
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace PS1 {

struct ISOFileEntry {
    std::string name;  // identifier without its ";version"; "." and ".." for the special entries
    uint32_t lba = 0;
    uint32_t size = 0;
    bool is_directory = false;
};

class ISOReader {
public:
    struct TrackEntry {
        int32_t number = 0;
        bool audio = false;
        uint32_t start_lba = 0;   // absolute LBA of INDEX 01
        uint32_t pregap_lba = 0;  // absolute LBA where the pregap begins
    };

    // One track file of a cue sheet (or the single raw image). Only the
    // file last read from is held open (`stream_`).
    struct BinSegment {
        std::string path;
        uint32_t first_lba = 0;
        uint32_t sector_count = 0;
        bool raw = false;  // 2352-byte sectors (else 2048)
    };

    enum class CHDTrackMode : int {
        MODE1 = 0,
        MODE1_RAW = 1,
        MODE2 = 2,
        MODE2_FORM1 = 3,
        MODE2_FORM2 = 4,
        MODE2_FORM_MIX = 5,
        MODE2_RAW = 6,
        AUDIO = 7,
    };

    struct CHDSpan {
        uint32_t first_lba = 0;
        uint32_t sector_count = 0;
        uint64_t first_frame = 0;
        CHDTrackMode mode = CHDTrackMode::MODE1;
        bool stored = true;  // false: a pregap the image does not store (reads as zeros)
    };

    struct CHDState;

    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool ReadSector(uint32_t lba, uint8_t* buffer);     // 2048 bytes of user data
    bool ReadRawSector(uint32_t lba, uint8_t* buffer);  // the whole 2352-byte sector
    // Whether the C interface hands the sector out as raw: false for a CHD
    // track stored as 2048-byte user data or as Mode 1 sectors, whose frames
    // the CD-ROM controller cannot take as raw sectors; it then reads their
    // user data, as from a 2048-byte image. ReadRawSector is not affected.
    bool OffersRawSector(uint32_t lba) const;
    uint32_t GetSectorCount() const;
    int TrackCount() const;
    uint32_t TrackStartLBA(int32_t track) const;
    uint32_t TrackPregapLBA(int32_t track) const;
    bool TrackIsAudio(int32_t track) const;
    bool IsOpen() const { return open_; }
    std::string GetVolumeID() const { return volume_id_; }
    std::string GetBinPath() const { return bin_path_; }
    const BinSegment* SegmentForLBA(uint32_t lba) const;

    // ISO 9660: the root directory and one level below it.
    bool ParseVolumeDescriptor();
    // record points at a directory record whose length byte bounds it.
    bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& entry) const;
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& directory);
    bool FindFile(const std::string& path, ISOFileEntry& entry);
    size_t ReadFile(const std::string& path, uint8_t* buffer, size_t limit);
    uint32_t GetFileSize(const std::string& path);
    std::pair<uint32_t, uint32_t> GetRootDirectory() const { return {root_lba_, root_size_}; }
    static uint32_t Read733(const uint8_t* field);

private:
    bool OpenCHD(const std::string& path);
    bool OpenCue(const std::string& path);
    bool OpenSegment(const std::string& path, uint32_t& lba_cursor);
    BinSegment* FindSegment(uint32_t lba);
    std::ifstream* StreamFor(const BinSegment& seg);
    const CHDSpan* FindCHDSpan(uint32_t lba) const;  // a CHD image is open
    bool ReadCHDRaw(uint32_t lba, uint8_t* buffer, CHDTrackMode* mode);

    bool open_ = false;
    std::string volume_id_;
    std::string bin_path_;
    uint32_t root_lba_ = 0;
    uint32_t root_size_ = 0;
    std::vector<TrackEntry> tracks_;
    std::vector<std::unique_ptr<BinSegment>> segments_;
    std::ifstream stream_;
    const BinSegment* stream_segment_ = nullptr;  // the segment stream_ has open
    std::unique_ptr<CHDState> chd_state_;
};

}  // namespace PS1
#endif

#endif
