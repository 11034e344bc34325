// The VCDIFF decoder of derived disc images (RFC 3284 with its default code
// table), reading the patches xdelta3 makes: their application header, the
// Adler-32 checksum of each target window and LZMA-compressed sections.
// Internal to the mods module.
#ifndef PSX_MODS_MOD_VCDIFF_CPP_H
#define PSX_MODS_MOD_VCDIFF_CPP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QuorvaneV4::modvcdiff {

// Decodes patch against source into out; false with the reason in error for
// any fault, and for output that would grow past output_bound bytes.
bool decode(const uint8_t* source, uint64_t source_size, const uint8_t* patch, size_t patch_size,
            uint64_t output_bound, std::vector<uint8_t>& out, std::string& error);

}  // namespace QuorvaneV4::modvcdiff

#endif
