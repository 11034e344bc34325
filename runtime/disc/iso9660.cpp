// ISO 9660 lookups of the disc image reader: the primary volume descriptor,
// directory listings, and files in the root or one directory below it.
#include <cctype>
#include <cstdint>
#include <cstring>

#include "runtime/disc/iso_reader.h"

namespace PS1 {

namespace {
constexpr uint32_t kSectorBytes = 2048;
constexpr uint32_t kVolumeDescriptorLba = 16;

std::string upper_ascii(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = (char)std::toupper((unsigned char)c);
    return out;
}
}  // namespace

uint32_t ISOReader::Read733(const uint8_t* f) {
    return (uint32_t)f[0] | ((uint32_t)f[1] << 8) | ((uint32_t)f[2] << 16) | ((uint32_t)f[3] << 24);
}

bool ISOReader::ParseVolumeDescriptor() {
    uint8_t pvd[kSectorBytes];
    if (!ReadSector(kVolumeDescriptorLba, pvd)) return false;
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return false;
    std::string id;
    for (int i = 40; i < 72; i++)
        if (pvd[i] != ' ' && pvd[i] != 0) id.push_back((char)pvd[i]);
    volume_id_ = id;
    root_lba_ = Read733(pvd + 158);
    root_size_ = Read733(pvd + 166);
    return true;
}

bool ISOReader::ParseDirectoryRecord(const uint8_t* rec, ISOFileEntry& entry) const {
    const uint8_t len = rec[0];
    if (len <= 32) return false;
    entry.lba = Read733(rec + 2);
    entry.size = Read733(rec + 10);
    entry.is_directory = (rec[25] & 2) != 0;
    // The identifier never reaches past the record's own length: the bytes
    // after the record may lie past the end of the directory.
    uint32_t id_len = rec[32];
    if (id_len > (uint32_t)len - 33) id_len = (uint32_t)len - 33;
    if (id_len == 0) return false;
    if (id_len == 1 && rec[33] == 0) {
        entry.name = ".";
        return true;
    }
    if (id_len == 1 && rec[33] == 1) {
        entry.name = "..";
        return true;
    }
    std::string name;
    for (uint32_t i = 0; i < id_len && rec[33 + i] != ';'; i++) name.push_back((char)rec[33 + i]);
    entry.name = name;
    return true;
}

namespace {

// The directory's sectors as the walk reaches them: the sector holding the
// walk's position and the one after it (a record may run on into it).
// Memory stays at two sectors whatever size the directory claims.
class DirectoryWindow {
public:
    DirectoryWindow(ISOReader& reader, uint32_t lba, uint64_t sectors)
        : reader_(reader), lba_(lba), sectors_(sectors) {}

    // The bytes from pos to the end of the next sector; null when a read fails.
    const uint8_t* at(uint64_t pos) {
        const uint64_t first = pos / kSectorBytes;
        if (first != first_) {
            if (first == first_ + 1 && have_next_) {
                std::memcpy(buf_, buf_ + kSectorBytes, kSectorBytes);
            } else if (!load(first, buf_)) {
                return nullptr;
            }
            first_ = first;
            have_next_ = false;
        }
        if (!have_next_) {
            std::memset(buf_ + kSectorBytes, 0, kSectorBytes);
            if (first + 1 < sectors_ && !load(first + 1, buf_ + kSectorBytes)) return nullptr;
            have_next_ = true;
        }
        return buf_ + pos % kSectorBytes;
    }

    // Reads the sectors the walk did not reach: a listing counts only when
    // every sector of the directory can be read.
    bool read_rest() {
        uint8_t scratch[kSectorBytes];
        for (uint64_t s = read_; s < sectors_; s++)
            if (!load(s, scratch)) return false;
        return true;
    }

private:
    bool load(uint64_t sector, uint8_t* dst) {
        if (!reader_.ReadSector(lba_ + (uint32_t)sector, dst)) return false;
        if (sector + 1 > read_) read_ = sector + 1;
        return true;
    }

    ISOReader& reader_;
    uint32_t lba_;
    uint64_t sectors_;
    uint64_t first_ = UINT64_MAX;
    bool have_next_ = false;
    uint64_t read_ = 0;  // sectors 0 .. read_-1 were read at least once
    uint8_t buf_[2 * kSectorBytes];
};

}  // namespace

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> out;
    if (size == 0 || lba == 0 || !open_) return out;
    const uint64_t sectors = ((uint64_t)size + kSectorBytes - 1) / kSectorBytes;
    // No CD holds a larger directory, and one that would run past the image
    // cannot be read in full.
    if (sectors > PSX_CD_MAX_SECTORS || (uint64_t)lba + sectors > GetSectorCount()) return out;
    DirectoryWindow dir(*this, lba, sectors);
    const uint64_t end = sectors * kSectorBytes;
    uint64_t pos = 0;
    while (pos < size) {
        const uint8_t* rec = dir.at(pos);
        if (!rec) return {};
        const uint8_t len = rec[0];
        if (len != 0) {
            if (pos + len > end) break;
            ISOFileEntry e;
            if (ParseDirectoryRecord(rec, e) && e.name != "." && e.name != "..") out.push_back(e);
            pos += len;
        } else {
            if (pos % kSectorBytes == 0) break;
            pos = (pos / kSectorBytes + 1) * kSectorBytes;
        }
    }
    if (!dir.read_rest()) return {};
    return out;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory) {
    if (!open_) return {};
    if (directory.empty()) return ListFilesByLBA(root_lba_, root_size_);
    const std::string want = upper_ascii(directory);
    for (const ISOFileEntry& e : ListFilesByLBA(root_lba_, root_size_)) {
        if (e.is_directory && upper_ascii(e.name) == want)
            return ListFilesByLBA(e.lba, e.size ? e.size : kSectorBytes);
    }
    return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry& entry) {
    if (!open_) return false;
    size_t sep = path.find('/');
    if (sep == std::string::npos) sep = path.find('\\');
    std::vector<ISOFileEntry> listing;
    std::string name;
    if (sep == std::string::npos) {
        listing = ListFiles("");
        name = path;
    } else {
        listing = ListFiles(path.substr(0, sep));
        name = path.substr(sep + 1);
    }
    const std::string want = upper_ascii(name);
    for (const ISOFileEntry& e : listing) {
        if (upper_ascii(e.name) == want) {
            entry = e;
            return true;
        }
    }
    return false;
}

size_t ISOReader::ReadFile(const std::string& path, uint8_t* buffer, size_t limit) {
    ISOFileEntry e;
    if (!buffer || !FindFile(path, e)) return 0;
    const size_t n = limit < e.size ? limit : e.size;
    uint8_t sector[kSectorBytes];
    size_t copied = 0;
    const size_t count = (n + kSectorBytes - 1) / kSectorBytes;
    for (size_t i = 0; i < count; i++) {
        if (!ReadSector(e.lba + (uint32_t)i, sector)) break;
        const size_t chunk = n - copied < kSectorBytes ? n - copied : kSectorBytes;
        std::memcpy(buffer + copied, sector, chunk);
        copied += chunk;
    }
    return copied;
}

uint32_t ISOReader::GetFileSize(const std::string& path) {
    ISOFileEntry e;
    return FindFile(path, e) ? e.size : 0;
}

}  // namespace PS1
