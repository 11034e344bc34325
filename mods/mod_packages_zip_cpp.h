// The package archive reader: the ZIP subset that package archives use
// (stored and deflate entries, no encryption, no ZIP64, one disk) and the
// DEFLATE decoder behind it. Everything here works on bytes in memory;
// install_archive adds the staging directory and the files. Internal to the
// mods module.
#ifndef PSX_MODS_MOD_PACKAGES_ZIP_CPP_H
#define PSX_MODS_MOD_PACKAGES_ZIP_CPP_H

#include <cstdint>
#include <string>
#include <vector>

namespace QuorvaneV4::modpkg {

// Central directory records are walked up to this count; an archive of more
// entries is refused with its count (that of the ZIP64 end record when the
// end record's 16-bit field cannot hold it, none when neither gives it).
constexpr uint32_t kMaxZipRecords = 4096;

struct ZipEntry {
    std::string name;  // backslashes already turned into '/'
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_offset = 0;
    bool directory = false;  // the name ends with '/'
};

// Reads the central directory of an archive held in memory and checks every
// entry (method, flags, safe name, total expanded size), that no two file
// entries land on the same name, and that a root "manifest.toml" exists.
bool zip_read_entries(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error);

// The uncompressed bytes of one file entry, checked against its CRC-32.
bool zip_entry_data(const std::vector<uint8_t>& archive, const ZipEntry& entry, std::vector<uint8_t>& out,
                    std::string* error);

// A name as messages show it: control bytes as \xNN.
std::string printable_name(const std::string& name);

// One canonical Huffman decoding table: the number of codes of each length
// and the symbols ordered by length, then by value.
struct DeflateHuffman {
    uint16_t counts[16];
    uint16_t symbols[288];
};

// Builds a table from code lengths (one byte per symbol, at most 288).
// Refuses lengths above 15, a table without any code and over-subscribed
// codes; incomplete codes are accepted.
bool build_huffman(const uint8_t* lengths, size_t count, DeflateHuffman& table);

// Inflates a raw DEFLATE stream into exactly expected_size bytes; never
// writes more. Any fault (and a stream of another length) gives false.
bool inflate_exact(const uint8_t* data, size_t size, uint32_t expected_size, std::vector<uint8_t>& out);

}  // namespace QuorvaneV4::modpkg

#endif
