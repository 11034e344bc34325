/* PS-X EXE files: a 2,048-byte header followed by the payload that the BIOS
 * copies to RAM. The parser normalises and validates the header and the
 * payload with precise error messages, and checks that a configured text
 * size fits the executable. The parser is C++ (the configuration loader
 * uses it); the layout constants are shared with C. */
#ifndef PSX_EXE_H
#define PSX_EXE_H

#include "runtime/core/psx_types.h"

#define PSX_EXE_HEADER_SIZE 2048u
#define PSX_EXE_MAGIC "PS-X EXE"
#define PSX_EXE_RAM_END 0x80200000u
#define PSX_EXE_MAX_PAYLOAD 0x200000u

#ifdef __cplusplus

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quorvane {

// The raw header, fields as stored in the file (little-endian u32).
struct PS1ExeHeader {
    char magic[8];
    u8 reserved[8];
    u32 pc0;       // entry PC
    u32 gp0;       // initial GP
    u32 t_addr;    // load address of the payload
    u32 t_size;    // payload size in bytes
    u32 d_addr;    // data section (not validated)
    u32 d_size;
    u32 b_addr;    // BSS start
    u32 b_size;    // BSS size (0 = none)
    u32 s_addr;    // initial stack base
    u32 s_size;    // initial stack offset (a size: never normalised)
    u32 saved_sp;  // first word of the area reserved for the BIOS (kept as is)
    u8 rest[0x7C4];

    // Decodes the first 2,048 bytes of data (at least that many).
    static PS1ExeHeader from_bytes(const u8* data);
    // Encodes the header into 2,048 bytes.
    void to_bytes(u8* out) const;
    // payload end = t_addr + t_size (32-bit).
    u32 end() const { return t_addr + t_size; }
};
static_assert(sizeof(PS1ExeHeader) == PSX_EXE_HEADER_SIZE, "PS-X EXE header is 2,048 bytes");

struct PS1Executable {
    PS1ExeHeader header;
    std::vector<u8> payload;

    bool validate(std::string& error) const;
};

class PS1ExeParser {
public:
    static std::optional<PS1Executable> parse_file(const std::string& path, std::string& error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<u8>& data,
                                                     std::string& error);
    // First failing rule wins; an entry point outside the payload is
    // accepted with a warning left in error.
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
    // Bare RAM offsets (1..0x1FFFFF) of the address fields become KSEG0
    // addresses; sizes and the BIOS's saved word are left unchanged.
    static void normalise(PS1ExeHeader& header);
};

// Checks a configured game.text_size against the executable; may shrink the
// executable when the size is a page-aligned truncation.
bool apply_static_analysis_bound(PS1Executable& exe, u32 text_size, std::string& error);

}  // namespace Quorvane

#endif /* __cplusplus */

#endif
