// CHD images (version 5, uncompressed and compressed), opened and searched
// through ISO 9660 as start-up and the CD-ROM controller do.
#include <zlib.h>

#include <cstring>

#include "fuzz_disc.h"
#include "fuzz_target.h"
#include "runtime/disc/chd.h"
#include "tests/runtime/disc/chd_builder.h"

namespace {

// Raw deflate, as the CD codecs store a block.
std::vector<uint8_t> deflate_raw(const uint8_t* p, size_t n) {
    // Negative window bits leave out the zlib header and trailer. The bound on the output size
    // lets a single Z_FINISH call complete, and total_out must be read before deflateEnd releases
    // the stream.
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, (uLong)n));
    z.next_in = const_cast<uint8_t*>(p);
    z.avail_in = (uInt)n;
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::exercise_disc(fuzz::write_scratch("image.chd", data, size));
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    using namespace chd_build;
    const std::vector<uint8_t> frames = fuzz::small_chd_frames();
    // The division holds only while kFrameBytes equals the 2448 bytes that small_chd_frames uses
    // per sector. Its 24 sectors give n = 24.
    const uint32_t n = (uint32_t)(frames.size() / kFrameBytes);
    sink("raw.chd", make_raw_chd(frames, {track_text(1, "MODE2_RAW", n)}));
    // The data track shrinks to 16 frames and the audio track has 4, so the metadata describes 20
    // of the 24 stored frames.
    sink("pregap.chd", make_raw_chd(frames, {track_text(1, "MODE2_RAW", n - 8),
                                             track_text(2, "AUDIO", 4, 150, "AUDIO")}));

    // cdzl hunks: sector bytes and subcode deflated apart, sync and ECC kept.
    const uint32_t codecs[4] = {CHD_CODEC_CD_ZLIB, 0, 0, 0};
    std::vector<Hunk> hunks;
    // The condition rounds up, so a remainder of frames still gets a hunk of its own.
    for (uint32_t h = 0; h * kFramesPerHunk < n; ++h) {
        // decoded starts zeroed, so a last hunk that is only partly filled is padded with zero
        // frames.
        std::vector<uint8_t> decoded(kHunkBytes, 0), sectors, sub;
        for (uint32_t f = 0; f < kFramesPerHunk && h * kFramesPerHunk + f < n; ++f) {
            const uint8_t* src = &frames[(h * kFramesPerHunk + f) * kFrameBytes];
            std::memcpy(&decoded[f * kFrameBytes], src, kFrameBytes);
        }
        // Walks the whole hunk, padding included, because a hunk always decodes to its full size.
        // Each frame is split into its 2352 sector bytes and the subcode after them, so that each
        // kind forms one contiguous block.
        for (uint32_t f = 0; f < kFramesPerHunk; ++f) {
            sectors.insert(sectors.end(), &decoded[f * kFrameBytes], &decoded[f * kFrameBytes] + 2352);
            sub.insert(sub.end(), &decoded[f * kFrameBytes] + 2352, &decoded[f * kFrameBytes] + kFrameBytes);
        }
        const std::vector<uint8_t> zs = deflate_raw(sectors.data(), sectors.size());
        const std::vector<uint8_t> zsub = deflate_raw(sub.data(), sub.size());
        Hunk hk;
        hk.type = 0;
        hk.bytes = {0, (uint8_t)(zs.size() >> 8), (uint8_t)zs.size()};  // no ECC flags, base length
        hk.bytes.insert(hk.bytes.end(), zs.begin(), zs.end());
        hk.bytes.insert(hk.bytes.end(), zsub.begin(), zsub.end());
        // Taken over the decoded bytes, padding included, not over the compressed ones, since a
        // reader checks it after decompression.
        hk.crc = crc16(decoded.data(), decoded.size());
        hunks.push_back(hk);
    }
    sink("cdzl.chd", make_compressed_chd(codecs, kHunkBytes, hunks, {track_text(1, "MODE2_RAW", n)}));
}
