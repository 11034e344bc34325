// CHD hunk decoding: the input is one compressed hunk (a codec chosen by its
// first byte, then the codec's bytes) inside an otherwise valid compressed
// CHD, followed by a hunk that copies it; both hunks are read.
#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>

#include "fuzz_target.h"
#include "runtime/disc/chd.h"
#include "tests/runtime/disc/chd_builder.h"

namespace {

using namespace chd_build;

// The order is part of the input format: a selector byte indexes this table modulo 4, so byte 6
// picks entry 2, FLAC. The seeds below write 0 to 3 by hand, so reordering the entries means
// changing them too.
constexpr uint32_t kCodecs[4] = {CHD_CODEC_CD_ZLIB, CHD_CODEC_CD_LZMA, CHD_CODEC_CD_FLAC, CHD_CODEC_CD_ZSTD};

// Wraps the payload as hunk 0 of a two-hunk image. Type 0 means "compressed with the first codec
// slot", which is why the chosen codec goes in slot 0 and the others stay zero. Type 5 is a self
// reference, so hunk 1 stores no data and resolves to hunk 0. The header and map come from the
// builder, so the fuzzed bytes reach the codec and are not spent on the container.
std::vector<uint8_t> chd_around(uint8_t selector, const uint8_t* payload, size_t n) {
    const uint32_t codecs[4] = {kCodecs[selector % 4], 0, 0, 0};
    Hunk first;
    first.type = 0;
    first.bytes.assign(payload, payload + n);
    Hunk copy;
    copy.type = 5;
    copy.self = 0;
    return make_compressed_chd(codecs, kHunkBytes, {first, copy}, {track_text(1, "MODE2_RAW", 16)});
}

// ---- seed encoders ----

std::vector<uint8_t> deflate_raw(const std::vector<uint8_t>& in) {
    // Window bits of -15 give raw deflate, with no zlib header or checksum. deflateBound sizes the
    // output for the worst case, so one Z_FINISH call completes the stream, and total_out then
    // trims the buffer.
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, (uLong)in.size()));
    z.next_in = const_cast<uint8_t*>(in.data());
    z.avail_in = (uInt)in.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<uint8_t> lzma_raw(const std::vector<uint8_t>& in) {
    // A raw LZMA stream carries no header, so lc, lp, pb and the dictionary size are not stored in
    // it. The decoder has to assume the same values, hence the explicit settings on top of the
    // preset.
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 0);
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    opt.dict_size = kHunkBytes;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    std::vector<uint8_t> out(in.size() * 2 + 1024);
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) return {};
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    // LZMA_OK means there is more to do. The loop ends on LZMA_STREAM_END, and also on an error
    // such as a full output buffer, so it cannot spin. What remains in avail_out gives the length
    // written.
    while (lzma_code(&s, LZMA_FINISH) == LZMA_OK) {
    }
    out.resize(out.size() - s.avail_out);
    lzma_end(&s);
    return out;
}

std::vector<uint8_t> zstd(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(ZSTD_compressBound(in.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
    return out;
}

// FLAC frames of big-endian 16-bit stereo samples, without the stream header.
std::vector<uint8_t> flac_frames(const std::vector<uint8_t>& pcm) {
    std::vector<uint8_t> out;
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    if (!enc) return out;
    FLAC__stream_encoder_set_channels(enc, 2);
    FLAC__stream_encoder_set_bits_per_sample(enc, 16);
    FLAC__stream_encoder_set_sample_rate(enc, 44100);
    // Counted in samples per channel: 2352 stereo samples of 4 bytes are 9408 bytes, or four raw
    // sectors.
    FLAC__stream_encoder_set_blocksize(enc, 2352);
    // The encoder calls this for the stream header as well as the frames, so out collects both and
    // the header is cut off at the end. The lambda captures nothing, as a C callback requires; out
    // arrives through the client pointer.
    auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t,
                    void* client) {
        auto* o = static_cast<std::vector<uint8_t>*>(client);
        o->insert(o->end(), buffer, buffer + bytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    if (FLAC__stream_encoder_init_stream(enc, write, nullptr, nullptr, nullptr, &out) ==
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        std::vector<FLAC__int32> samples(pcm.size() / 2);
        // The cast to int16_t restores the sign: bytes FF FE become -2, where the plain shift
        // would give 65534, outside the 16-bit range declared above.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = (int16_t)(pcm[2 * i] << 8 | pcm[2 * i + 1]);
        // The count is per channel, so it is halved again: 9408 bytes are 4704 samples, or 2352
        // per channel. finish must follow, as it flushes the last partial block through the
        // callback.
        FLAC__stream_encoder_process_interleaved(enc, samples.data(), (uint32_t)(samples.size() / 2));
        FLAC__stream_encoder_finish(enc);
    }
    FLAC__stream_encoder_delete(enc);
    // Skip "fLaC" and the metadata blocks.
    size_t at = 4;
    // Each metadata block starts with a byte whose top bit marks the last block, then a 24-bit
    // big-endian length. A length of 0x22 moves at by 4 + 34 = 38 bytes.
    while (at + 4 <= out.size()) {
        const bool last = out[at] & 0x80;
        at += 4 + ((size_t)out[at + 1] << 16 | (size_t)out[at + 2] << 8 | out[at + 3]);
        if (last) break;
    }
    // If the encoder failed and out is empty, at is still 4 and past the end, so an empty vector
    // is returned.
    return at <= out.size() ? std::vector<uint8_t>(out.begin() + (long)at, out.end()) : std::vector<uint8_t>{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte is the codec selector, so an empty input has nothing to decode. A single byte
    // is allowed and gives an empty payload.
    if (size < 1) return 0;
    const std::vector<uint8_t> image = chd_around(data[0], data + 1, size - 1);
    const std::string path = fuzz::write_scratch("hunks.chd", image.data(), image.size());
    chd_file* chd = nullptr;
    if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd) != CHDERR_NONE) return 0;
    std::vector<uint8_t> hunk(kHunkBytes);
    chd_read(chd, 0, hunk.data());
    // Read even if hunk 0 failed, so that the self reference is followed to a bad hunk as well as
    // to a good one.
    chd_read(chd, 1, hunk.data());
    char text[256];
    chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, 0, text, sizeof text, nullptr, nullptr, nullptr);
    chd_close(chd);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    std::vector<uint8_t> sectors(kFramesPerHunk * 2352), sub(kFramesPerHunk * 96, 0);
    // The product repeats every 256 bytes, while the shifted term changes every 128, so the data
    // compresses well without being constant.
    for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = (uint8_t)((i * 31) ^ (i >> 7));
    const std::vector<uint8_t> zsub = deflate_raw(sub);
    // deflate, LZMA and zstd: ECC flags (none), the sector block's length, the block, the subcode.
    auto cd_hunk = [&](uint8_t selector, const std::vector<uint8_t>& base, const std::vector<uint8_t>& subcode) {
        // The leading selector is for the fuzz target and is not part of the hunk. The base length
        // is two bytes, high byte first (0x1234 is stored as 12 34), so the compressed sectors
        // must stay below 65536 bytes.
        std::vector<uint8_t> in = {selector, 0, (uint8_t)(base.size() >> 8), (uint8_t)base.size()};
        in.insert(in.end(), base.begin(), base.end());
        in.insert(in.end(), subcode.begin(), subcode.end());
        return in;
    };
    // The selectors follow the order of kCodecs. The LZMA hunk still has deflated subcode, while
    // the zstd hunk uses zstd for both parts.
    sink("cdzl", cd_hunk(0, deflate_raw(sectors), zsub));
    sink("cdlz", cd_hunk(1, lzma_raw(sectors), zsub));
    sink("cdzs", cd_hunk(3, zstd(sectors), zstd(sub)));
    // FLAC: the audio frames, then the deflated subcode.
    std::vector<uint8_t> flac = {2};
    // No length field is stored here: the subcode begins where the last FLAC frame ends.
    const std::vector<uint8_t> frames = flac_frames(sectors);
    flac.insert(flac.end(), frames.begin(), frames.end());
    flac.insert(flac.end(), zsub.begin(), zsub.end());
    sink("cdfl", flac);
}
