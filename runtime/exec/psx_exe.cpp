// PS-X EXE parser.
#include "runtime/exec/psx_exe.h"

#include "runtime/core/file_read.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Quorvane {

namespace {

// Turns the bytes of a PS-X EXE, from memory or from disk, into a checked PS1Executable. Both
// entry points decode the header, rewrite bare RAM offsets to KSEG0 and then hand over to
// finish(); the rewrite must come first, because validation accepts only KSEG0 load and entry
// addresses. Failure is an empty optional or false with a message in error. Success does not clear
// error and may leave a warning there, so callers must test the result and not the string. A
// separate last step fits a parsed executable to a configured text size.
constexpr u32 kKseg0Lo = 0x80000000u;
constexpr u32 kKseg0Hi = 0x9FFFFFFFu;
constexpr u32 kBareOffsetMax = 0x1FFFFFu;
constexpr u32 kPage = 4096;
// The header plus one 32-bit word, so from_bytes() always has its full 2,048 bytes to read.
constexpr size_t kMinFileSize = PSX_EXE_HEADER_SIZE + 4;  // 2,052

// Declared separately to carry the attribute, which lets the compiler check the arguments against
// the format string.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    // vsnprintf cuts the text at 511 characters plus the terminator, so a very long path gives a
    // shortened message, not an overrun.
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// Assembling the word byte by byte works on any host byte order and at any alignment. The casts
// come before the shifts so that the top byte is not shifted into the sign bit of an int.
u32 le32(const u8* p) {
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

void put32(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

bool in_kseg0(u32 a) { return a >= kKseg0Lo && a <= kKseg0Hi; }

// Normalise, validate the header, check the total size and validate the
// payload: the steps shared by buffers and files.
std::optional<PS1Executable> finish(PS1ExeHeader header, size_t total_size,
                                    const u8* payload, std::string& error) {
    // The header rules run first because they limit t_size to 1 through 0x200000. The size
    // comparison then proves that the payload holds t_size bytes before the copy below reads them.
    // A t_size of 0x800, for example, needs a total of exactly 4,096 bytes.
    if (!PS1ExeParser::validate_header(header, error)) return std::nullopt;
    if (total_size != (size_t)PSX_EXE_HEADER_SIZE + header.t_size) {
        error = fmt("File size mismatch: header specifies %llu bytes total (2048 + %u), got %zu",
                    (unsigned long long)PSX_EXE_HEADER_SIZE + header.t_size, header.t_size,
                    total_size);
        return std::nullopt;
    }
    PS1Executable exe{header, std::vector<u8>(payload, payload + header.t_size)};
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

}  // namespace

PS1ExeHeader PS1ExeHeader::from_bytes(const u8* d) {
    PS1ExeHeader h;
    std::memcpy(h.magic, d, 8);
    std::memcpy(h.reserved, d + 8, 8);
    // The order of this table is the file layout: eleven words from 0x10, the last at 0x38, so the
    // remaining bytes start at 0x3C. to_bytes() must list the fields in the same order.
    u32* fields[] = {&h.pc0,    &h.gp0,    &h.t_addr, &h.t_size, &h.d_addr, &h.d_size,
                     &h.b_addr, &h.b_size, &h.s_addr, &h.s_size, &h.saved_sp};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) *fields[i] = le32(d + 0x10 + 4 * i);
    std::memcpy(h.rest, d + 0x3C, sizeof h.rest);
    return h;
}

void PS1ExeHeader::to_bytes(u8* out) const {
    std::memcpy(out, magic, 8);
    std::memcpy(out + 8, reserved, 8);
    const u32 fields[] = {pc0, gp0, t_addr, t_size, d_addr, d_size,
                          b_addr, b_size, s_addr, s_size, saved_sp};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) put32(out + 0x10 + 4 * i, fields[i]);
    std::memcpy(out + 0x3C, rest, sizeof rest);
}

// An offset such as 0x10000 becomes 0x80010000. Zero stays zero, and values above 0x1FFFFF are
// left for validation to judge, so running this twice gives the same result.
void PS1ExeParser::normalise(PS1ExeHeader& h) {
    for (u32* a : {&h.pc0, &h.gp0, &h.t_addr, &h.b_addr, &h.s_addr}) {
        if (*a >= 1 && *a <= kBareOffsetMax) *a |= kKseg0Lo;
    }
}

bool PS1ExeParser::validate_header(const PS1ExeHeader& h, std::string& error) {
    if (std::memcmp(h.magic, PSX_EXE_MAGIC, 8) != 0) {
        // Holds up to eight characters and the terminator. The magic has no terminator of its own,
        // and unprintable bytes become '?' to keep the message readable.
        char shown[9];
        size_t n = 0;
        for (; n < 8 && h.magic[n] != '\0'; ++n) {
            unsigned char c = (unsigned char)h.magic[n];
            shown[n] = (c >= 0x20 && c < 0x7F) ? (char)c : '?';
        }
        shown[n] = '\0';
        error = fmt("Invalid magic identifier. Expected 'PS-X EXE', got '%s'", shown);
        return false;
    }
    if (!in_kseg0(h.t_addr)) {
        error = fmt("Invalid load address 0x%08X. Must be in KSEG0 (0x80000000-0x9FFFFFFF)",
                    h.t_addr);
        return false;
    }
    if (h.t_size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (h.t_size > PSX_EXE_MAX_PAYLOAD) {
        error = fmt("Suspicious file size: %u bytes (> 2MB). PS1 only has 2MB RAM", h.t_size);
        return false;
    }
    // The sum cannot wrap, since the checks above cap the address at 0x9FFFFFFF and the size at
    // 0x200000. The end is exclusive: 0x801FF000 plus 0x1000 gives 0x80200000, which still passes.
    const u32 end = h.end();
    if (end > PSX_EXE_RAM_END) {
        error = fmt("Load region overflows RAM: 0x%08X-0x%08X (beyond 0x80200000)", h.t_addr, end);
        return false;
    }
    if (!in_kseg0(h.pc0)) {
        error = fmt("Invalid entry point 0x%08X. Must be in KSEG0", h.pc0);
        return false;
    }
    if (h.pc0 < h.t_addr || h.pc0 >= end) {
        error = fmt("Warning: Entry point 0x%08X is outside loaded range [0x%08X, 0x%08X). This "
                    "may indicate overlay-based loading.",
                    h.pc0, h.t_addr, end);
    }
    return true;
}

bool PS1Executable::validate(std::string& error) const {
    if (!PS1ExeParser::validate_header(header, error)) return false;
    if (payload.size() != header.t_size) {
        error = fmt("Code data size mismatch: header specifies %u bytes, got %zu", header.t_size,
                    payload.size());
        return false;
    }
    const u32 end = header.end();
    const u32 b = header.b_addr;
    // No BSS, or one that starts at or after the payload's end, cannot overlap loaded bytes.
    if (header.b_size == 0 || b >= end) return true;
    const u32 b_end = b + header.b_size;
    if (b < header.t_addr) {
        error = fmt("BSS section [0x%08X, 0x%08X) begins before code [0x%08X, 0x%08X)", b, b_end,
                    header.t_addr, end);
        return false;
    }
    // Loading at 0x80010000 with BSS at 0x80010800 starts the scan at index 0x800.
    for (size_t i = b - header.t_addr; i < payload.size(); ++i) {
        if (payload[i] != 0) {
            error = fmt("BSS section [0x%08X, 0x%08X) overlaps non-zero code/data [0x%08X, 0x%08X)",
                        b, b_end, header.t_addr, end);
            return false;
        }
    }
    return true;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<u8>& data,
                                                        std::string& error) {
    if (data.size() < kMinFileSize) {
        error = fmt("Buffer too small: %zu bytes (minimum 2052 bytes)", data.size());
        return std::nullopt;
    }
    PS1ExeHeader header = PS1ExeHeader::from_bytes(data.data());
    normalise(header);
    return finish(header, data.size(), data.data() + PSX_EXE_HEADER_SIZE, error);
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::string& path, std::string& error) {
    // The header is read and checked before the payload, so that a large or
    // unrelated file is refused without reading it whole.
    struct stat st;
    FILE* f = psx_file_fopen_regular(path.c_str());
    // Taking the size from the open handle ties it to the very file that is read below.
    if (!f || ::fstat(fileno(f), &st) != 0) {
        if (f) std::fclose(f);
        error = fmt("Failed to open file: %s", path.c_str());
        return std::nullopt;
    }
    const size_t size = (size_t)st.st_size;
    if (size < kMinFileSize) {
        std::fclose(f);
        error = fmt("File too small: %zu bytes (minimum 2052 bytes)", size);
        return std::nullopt;
    }
    u8 raw[PSX_EXE_HEADER_SIZE];
    if (std::fread(raw, 1, sizeof raw, f) != sizeof raw) {
        std::fclose(f);
        error = "Failed to read file";
        return std::nullopt;
    }
    PS1ExeHeader header = PS1ExeHeader::from_bytes(raw);
    normalise(header);
    std::vector<u8> payload;
    // The payload is allocated only once the header has passed, which bounds it to 2 MB. Otherwise
    // control falls through and finish() repeats the failing check to produce the error.
    if (validate_header(header, error) && size == (size_t)PSX_EXE_HEADER_SIZE + header.t_size) {
        payload.resize(header.t_size);
        if (std::fread(payload.data(), 1, payload.size(), f) != payload.size()) {
            std::fclose(f);
            error = "Failed to read file";
            return std::nullopt;
        }
    }
    std::fclose(f);
    // A valid header has a nonzero t_size, so an empty payload means a check failed. finish() then
    // returns before it reads through this pointer.
    if (payload.empty()) payload.resize(1);  // finish() reports the failure
    return finish(header, size, payload.data(), error);
}

bool apply_static_analysis_bound(PS1Executable& exe, u32 text_size, std::string& error) {
    PS1ExeHeader& h = exe.header;
    if (text_size == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (text_size % 4 != 0) {
        error = fmt("game.text_size 0x%X is not instruction-aligned", text_size);
        return false;
    }
    // The sum is done in 64 bits because text_size is still unbounded: 0x80010000 plus 0xFFFFFFFC
    // would wrap to 0x8000FFFC and pass.
    if ((u64)h.t_addr + text_size > PSX_EXE_RAM_END) {
        error = fmt("game.text_size 0x%X extends past PS1 RAM", text_size);
        return false;
    }
    // The entry point must lie in bytes that the file really supplies, even when the configured
    // size is larger.
    const u32 covered = text_size < h.t_size ? text_size : h.t_size;
    if (h.pc0 < h.t_addr || (u64)h.pc0 >= (u64)h.t_addr + covered) {
        error = fmt("game.text_size 0x%X excludes entry_pc 0x%08X", text_size, h.pc0);
        return false;
    }
    if (text_size > h.t_size) {
        // A larger size is accepted only as the payload rounded up to a page: t_size 0x1800 allows
        // 0x2000 but not 0x3000. The executable stays unchanged.
        const u64 rounded = ((u64)h.t_size + kPage - 1) / kPage * kPage;
        if (text_size == rounded) return true;
        error = fmt("game.text_size 0x%X exceeds PS-X EXE size 0x%X and is not its canonical "
                    "page-rounded reservation",
                    text_size, h.t_size);
        return false;
    }
    if (text_size == h.t_size) return true;
    if (text_size % kPage != 0) {
        error = fmt("truncated game.text_size 0x%X must be 4 KiB page-aligned", text_size);
        return false;
    }
    if (exe.payload.size() != h.t_size) {
        error = fmt("cannot apply analysis bound: EXE payload is %zu bytes, header is %u",
                    exe.payload.size(), h.t_size);
        return false;
    }
    // Header and payload shrink together, which keeps the size rule of validate() true. All
    // refusals come earlier, so a failed call leaves the executable untouched.
    h.t_size = text_size;
    exe.payload.resize(text_size);
    return true;
}

}  // namespace Quorvane
