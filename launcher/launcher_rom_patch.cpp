// IPS, IPS32 and BPS readers. Every size and offset taken from a patch is
// checked before it is used: a record may not reach past the patch, an
// output may not grow past ROM_PATCH_MAX_IMAGE_BYTES, a copy may not read
// outside what it copies from.
#include "launcher/launcher_rom_patch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_files.h"

namespace {

// Why a patch was refused, for the caller's message.
struct Why {
    char* text;
    size_t size;
    bool refuse(const char* reason) const {
        if (text && size) std::snprintf(text, size, "%s", reason);
        return false;
    }
};

u32 read_be(const u8* p, int bytes) {
    u32 v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

u32 read_le32(const u8* p) { return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24); }

constexpr char kTooLarge[] = "the patched image would be larger than 512 MiB";

// One IPS record: count bytes at offset, taken from data or, for a
// run-length record (data null), all equal to fill.
struct IpsRecord {
    size_t offset;
    size_t count;
    const u8* data;
    u8 fill;
};

// Reads the records from the header to the end marker (or the end of the
// patch), handing each to take. Null when every record lies inside the
// patch, else why not.
template <typename Take>
const char* ips_records(const u8* patch, size_t patch_len, bool ips32, Take&& take) {
    const size_t off_bytes = ips32 ? 4 : 3;
    const char* marker = ips32 ? "EEOF" : "EOF";
    size_t pos = 5;
    for (;;) {
        if (patch_len - pos < off_bytes) return nullptr;  // ends without a marker: accepted
        if (std::memcmp(patch + pos, marker, off_bytes) == 0) return nullptr;
        IpsRecord r{read_be(patch + pos, (int)off_bytes), 0, nullptr, 0};
        pos += off_bytes;
        if (patch_len - pos < 2) return "a record is cut short";
        r.count = read_be(patch + pos, 2);
        pos += 2;
        if (r.count) {
            if (patch_len - pos < r.count) return "a record is cut short";
            r.data = patch + pos;
            pos += r.count;
        } else {
            if (patch_len - pos < 3) return "a run-length record is cut short";
            r.count = read_be(patch + pos, 2);
            r.fill = patch[pos + 2];
            pos += 3;
        }
        take(r);
    }
}

bool ips_apply_why(const u8* source, size_t source_len, const u8* patch, size_t patch_len, u8** out,
                   size_t* out_len, const Why& why) {
    if (!out || !out_len || !patch || patch_len <= 4 || (!source && source_len)) {
        return why.refuse("no patch or no image");
    }
    const int format = ips_detect_format(patch, patch_len);
    const bool ips32 = format == 2;
    if (!((format == 1 && patch_len >= 8) || (ips32 && patch_len >= 9))) return why.refuse("not an IPS patch");

    // The whole patch is read, and the patched size known, before anything
    // is allocated: a patch found damaged at its end costs no memory.
    size_t final_len = source_len;
    const char* damage = ips_records(patch, patch_len, ips32, [&](const IpsRecord& r) {
        final_len = std::max(final_len, r.offset + r.count);  // below 2^32 + 2^16: no overflow
    });
    if (damage) return why.refuse(damage);
    if (final_len > ROM_PATCH_MAX_IMAGE_BYTES) return why.refuse(kTooLarge);

    // Zeroed by the allocator: a gap before a record reads as zeros, and a
    // large gap costs pages only where a record lands.
    u8* image = (u8*)std::calloc(final_len ? final_len : 1, 1);
    if (!image) return why.refuse("out of memory");
    if (source_len) std::memcpy(image, source, source_len);
    ips_records(patch, patch_len, ips32, [&](const IpsRecord& r) {
        if (r.data) std::memcpy(image + r.offset, r.data, r.count);
        else std::memset(image + r.offset, r.fill, r.count);
    });
    *out = image;
    *out_len = final_len;
    return true;
}

// Adds a BPS relative offset (distance r >> 1, negative when bit 0 is set)
// to a position; false when the result is negative or beyond 64 bits.
bool move_offset(i64* position, u64 r) {
    const __int128 moved = (__int128)*position + ((r & 1) ? -(__int128)(r >> 1) : (__int128)(r >> 1));
    if (moved < 0 || moved > (__int128)INT64_MAX) return false;
    *position = (i64)moved;
    return true;
}

// Runs the actions of a BPS patch, from pos up to the footer, that build a
// target of target_len bytes. With target null the actions are only
// checked (lengths, bounds, offsets) and nothing is written. Null when
// every action is sound and they end at the footer, else why not.
const char* bps_actions(const u8* source, size_t source_len, const u8* patch, size_t footer, size_t pos, u8* target,
                        size_t target_len) {
    size_t written = 0;
    i64 source_offset = 0, target_offset = 0;
    while (written < target_len) {
        u64 action = 0;
        if (!bps_read_number(patch, footer, &pos, &action)) return "the patch data is damaged";
        const u64 length = (action >> 2) + 1;
        if (length > target_len - written) return "the patch writes past the end of the image";
        const size_t n = (size_t)length;
        switch (action & 3) {
            case 0:  // source read
                if (written > source_len || n > source_len - written) return "a copy reads past the source";
                if (target) std::memcpy(target + written, source + written, n);
                break;
            case 1:  // target read
                if (n > footer - pos) return "the patch data is cut short";
                if (target) std::memcpy(target + written, patch + pos, n);
                pos += n;
                break;
            case 2: {  // source copy
                u64 r = 0;
                if (!bps_read_number(patch, footer, &pos, &r) || !move_offset(&source_offset, r))
                    return "the patch data is damaged";
                if ((u64)source_offset > source_len || n > source_len - (size_t)source_offset)
                    return "a copy reads past the source";
                if (target) std::memcpy(target + written, source + source_offset, n);
                source_offset += (i64)n;
                break;
            }
            default: {  // target copy: may repeat bytes it has just written
                u64 r = 0;
                if (!bps_read_number(patch, footer, &pos, &r) || !move_offset(&target_offset, r))
                    return "the patch data is damaged";
                if ((u64)target_offset >= written) return "a copy reads past the written image";
                if (target)
                    for (size_t i = 0; i < n; ++i) target[written + i] = target[(size_t)target_offset + i];
                target_offset += (i64)n;
                break;
            }
        }
        written += n;
    }
    if (pos != footer) return "the patch has data left after the image is complete";
    return nullptr;
}

bool bps_apply_why(const u8* source, size_t source_len, const u8* patch, size_t patch_len, u8** out,
                   size_t* out_len, const Why& why) {
    if (!out || !out_len || !patch || patch_len <= 18 || (!source && source_len)) {
        return why.refuse("no patch or no image");
    }
    if (std::memcmp(patch, "BPS1", 4) != 0) return why.refuse("not a BPS patch");
    const size_t footer = patch_len - 12;
    if (read_le32(patch + patch_len - 4) != tessui_crc32_compute(patch, patch_len - 4)) {
        return why.refuse("the patch file is damaged (checksum mismatch)");
    }
    if (read_le32(patch + footer) != tessui_crc32_compute(source, source_len)) {
        return why.refuse("the patch was made for a different source image");
    }
    size_t pos = 4;
    u64 source_size = 0, target_size = 0, meta_size = 0;
    if (!bps_read_number(patch, footer, &pos, &source_size) || !bps_read_number(patch, footer, &pos, &target_size) ||
        !bps_read_number(patch, footer, &pos, &meta_size)) {
        return why.refuse("the patch header is damaged");
    }
    if (source_size != source_len) return why.refuse("the patch was made for a different source image");
    if (target_size > ROM_PATCH_MAX_IMAGE_BYTES) return why.refuse(kTooLarge);
    if (meta_size > footer - pos) return why.refuse("the patch metadata is damaged");
    pos += (size_t)meta_size;

    // Every action is checked before the target is allocated: a patch found
    // damaged at its end costs no memory.
    const size_t target_len = (size_t)target_size;
    if (const char* damage = bps_actions(source, source_len, patch, footer, pos, nullptr, target_len))
        return why.refuse(damage);
    u8* target = (u8*)std::malloc(target_len ? target_len : 1);
    if (!target) return why.refuse("out of memory");
    bps_actions(source, source_len, patch, footer, pos, target, target_len);
    if (read_le32(patch + footer + 4) != tessui_crc32_compute(target, target_len)) {
        std::free(target);
        return why.refuse("the patched image does not match the patch's checksum");
    }
    *out = target;
    *out_len = target_len;
    return true;
}

}  // namespace

extern "C" {

int ips_detect_format(const u8* data, size_t len) {
    if (!data) return 0;
    if (len >= 5 && std::memcmp(data, "PATCH", 5) == 0) return 1;
    if (len >= 5 && std::memcmp(data, "IPS32", 5) == 0) return 2;
    if (len >= 4 && std::memcmp(data, "BPS1", 4) == 0) return 3;
    return 0;
}

bool bps_read_number(const u8* data, size_t limit, size_t* pos, u64* value) {
    if (!data || !pos || !value) return false;
    unsigned __int128 v = 0, shift = 1;
    for (int i = 0; i < 10; ++i) {
        if (*pos >= limit) return false;
        const u8 b = data[(*pos)++];
        // Nine bytes without the end bit leave room for nothing but 0x80.
        if (i == 9 && b != 0x80) return false;
        v += (unsigned __int128)(b & 0x7F) * shift;
        if (b & 0x80) {
            if (v > UINT64_MAX) return false;
            *value = (u64)v;
            return true;
        }
        shift <<= 7;
        v += shift;
    }
    return false;
}

bool ips_apply(const u8* source, size_t source_len, const u8* patch, size_t patch_len, u8** out, size_t* out_len) {
    return ips_apply_why(source, source_len, patch, patch_len, out, out_len, Why{nullptr, 0});
}

bool bps_apply(const u8* source, size_t source_len, const u8* patch, size_t patch_len, u8** out, size_t* out_len) {
    return bps_apply_why(source, source_len, patch, patch_len, out, out_len, Why{nullptr, 0});
}

bool rom_patch_apply(const u8* source, size_t source_len, const u8* patch, size_t patch_len, u8** out,
                     size_t* out_len, char* why, size_t why_size) {
    const Why w{why, why_size};
    if (ips_detect_format(patch, patch_len) == 3) {
        return bps_apply_why(source, source_len, patch, patch_len, out, out_len, w);
    }
    return ips_apply_why(source, source_len, patch, patch_len, out, out_len, w);
}

}  // extern "C"
