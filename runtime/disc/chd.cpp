// CHD version 5 reader for CD images.
//
// File layout (all numbers big-endian): a 124-byte header ("MComprHD",
// length, version, four codec tags, logical size, map offset, metadata
// offset, hunk size, unit size, SHA-1 sums), a hunk map, the metadata list
// and the hunk data. Uncompressed images keep a plain map of 32-bit hunk
// indices. Compressed images keep a Huffman/bit-packed map that unpacks to 12
// bytes per hunk: compression type, 24-bit length, 48-bit offset and the
// CRC-16 of the decoded hunk.
//
// A CD hunk holds whole 2448-byte frames (2352 sector bytes + 96 subcode).
// The CD codecs compress the sector bytes of all frames as one block and the
// subcode bytes as another; for deflate, LZMA and zstd a bit per frame says
// that the sync pattern and the ECC were dropped and must be regenerated.
#include "runtime/disc/chd.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/core/file_read.h"

namespace {

constexpr u32 kHeaderBytes = 124;
// Bounds hunkbytes in chd_open, and with it the buffers sized from a number in the file.
constexpr u32 kMaxHunkBytes = 1u << 24;
// Tag (4 bytes), flags (1), data length (3) and the file offset of the next entry (8).
constexpr u32 kMetaEntryHeader = 16;
// Ends the walk in chd_get_metadata even when the next offsets form a loop.
constexpr u32 kMaxMetaEntries = 1u << 16;

// Types 0 to 3 index the header's codec slots. Types 7 and up occur only in the packed map:
// decode_compressed_map turns them into types 0 to 6, the only ones chd_read handles.
enum : u8 {
    kCompType0 = 0,
    kCompType1 = 1,
    kCompType2 = 2,
    kCompType3 = 3,
    kCompNone = 4,
    kCompSelf = 5,
    kCompParent = 6,
    kCompRleSmall = 7,
    kCompRleLarge = 8,
    kCompSelf0 = 9,
    kCompSelf1 = 10,
    kCompParentSelf = 11,
    kCompParent0 = 12,
    kCompParent1 = 13,
};

u16 be16(const u8* p) { return (u16)((p[0] << 8) | p[1]); }
u32 be24(const u8* p) { return ((u32)p[0] << 16) | ((u32)p[1] << 8) | p[2]; }
u32 be32(const u8* p) { return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | p[3]; }
u64 be48(const u8* p) { return ((u64)be16(p) << 32) | be32(p + 2); }
u64 be64(const u8* p) { return ((u64)be32(p) << 32) | be32(p + 4); }

struct Crc16Table {
    u16 v[256];
    Crc16Table() {
        // Each entry is the CRC register after one byte has passed through it alone; v[1] is
        // 0x1021, because the single bit reaches the top on the eighth shift.
        for (u32 i = 0; i < 256; i++) {
            u16 c = (u16)(i << 8);
            for (int k = 0; k < 8; k++) c = (c & 0x8000) ? (u16)((c << 1) ^ 0x1021) : (u16)(c << 1);
            v[i] = c;
        }
    }
};
const Crc16Table kCrc16;

// CRC-16/CCITT (polynomial 0x1021, initial value 0xFFFF), as the map and the
// hunk checks use.
u16 crc16(const u8* data, size_t len) {
    u16 crc = 0xFFFF;
    // The register's top byte and the data byte together pick the entry. From 0xFFFF, a first byte
    // of 0xFF gives index 0 and leaves 0xFF00.
    for (size_t i = 0; i < len; i++) crc = (u16)((crc << 8) ^ kCrc16.v[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

// ---- CD sector ECC (ECMA-130 P and Q parity over bytes 12..) ------------

struct EccTables {
    // Multiplication by 2 in the Galois field GF(256) with polynomial 0x11D.
    u8 f[256];
    // Division by 3 in the same field: the index is i ^ 2i, which is 3i.
    u8 b[256];
    EccTables() {
        for (u32 i = 0; i < 256; i++) {
            // For i = 0x80 the shift gives 0x100 and the reduction 0x1D, so f[0x80] = 0x1D and
            // b[0x9D] = 0x80.
            u32 j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            f[i] = (u8)j;
            b[i ^ j] = (u8)i;
        }
    }
};
const EccTables kEcc;

// Computes two parity bytes for each of major_count codewords of minor_count bytes. The first
// bytes of all pairs go to dest[0..major_count), the second bytes follow them.
void ecc_block(const u8* src, u32 major_count, u32 minor_count, u32 major_mult, u32 minor_inc, u8* dest) {
    const u32 size = major_count * minor_count;
    for (u32 major = 0; major < major_count; major++) {
        // Codewords come in even and odd pairs, one for each byte of a 16-bit word: major 3 starts
        // at 3 for P (major_mult 2) and at 87 for Q (major_mult 86).
        u32 index = (major >> 1) * major_mult + (major & 1);
        u8 a = 0, b = 0;
        for (u32 minor = 0; minor < minor_count; minor++) {
            const u8 t = src[index];
            index += minor_inc;
            // Q runs along diagonals that wrap around the block: from 2200 a step of 88 gives
            // 2288, less the size of 2236 is 52. One subtraction is enough because the step is
            // smaller than the size.
            if (index >= size) index -= size;
            a ^= t;
            b ^= t;
            a = kEcc.f[a];
        }
        // Here a is the sum weighted by powers of 2 and b the plain XOR. Dividing by 3 solves for
        // the first parity byte; the second then makes the XOR of the whole codeword zero.
        a = kEcc.b[kEcc.f[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = a ^ b;
    }
}

const u8 kCdSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Restores the sync pattern and the P/Q parity of a sector whose header and
// data are present. Mode 1 parity covers the header as stored; Mode 2 Form 1
// parity is computed with the four header bytes taken as zero.
void rebuild_sync_and_ecc(u8* sector) {
    std::memcpy(sector, kCdSync, sizeof kCdSync);
    u8 header[4];
    std::memcpy(header, sector + 12, 4);
    // The mode byte is part of the header, so it has to be read before the header is cleared.
    const bool mode2 = sector[15] == 2;
    if (mode2) std::memset(sector + 12, 0, 4);
    // P covers 86 * 24 = 2064 bytes from offset 12 and writes 172 bytes at 0x81C, right behind
    // them.
    ecc_block(sector + 0xC, 86, 24, 2, 86, sector + 0x81C);
    // Q covers 52 * 43 = 2236 bytes, which is the P range plus the 172 P bytes, so P must be
    // computed first. Its 104 bytes end the sector at 2352.
    ecc_block(sector + 0xC, 52, 43, 86, 88, sector + 0x8C8);
    if (mode2) std::memcpy(sector + 12, header, 4);
}

// ---- bit reader and the map's Huffman code ------------------------------

struct BitReader {
    const u8* data;
    size_t len;
    size_t pos = 0;  // in bits
    // Stays set once a read has passed the end, so a caller can do many reads and test it once
    // afterwards.
    bool overflow = false;

    BitReader(const u8* d, size_t l) : data(d), len(l) {}

    // Returns the next n bits, highest bit first, without moving: over 0xA0, peek(3) is 5. Bits
    // past the end read as zero, which lets the Huffman decoder look 8 bits ahead near the end of
    // the data. The result holds 32 bits at most.
    u32 peek(int n) const {
        u32 v = 0;
        for (int i = 0; i < n; i++) {
            const size_t bit = pos + (size_t)i;
            const size_t byte = bit >> 3;
            const u32 b = byte < len ? (data[byte] >> (7 - (bit & 7))) & 1 : 0;
            v = (v << 1) | b;
        }
        return v;
    }
    void skip(int n) {
        pos += (size_t)n;
        if (pos > len * 8) overflow = true;
    }
    u32 read(int n) {
        u32 v = peek(n);
        skip(n);
        return v;
    }
    // Goes in steps of up to 16 bits, since read() returns only 32: a 40-bit value is read as 16,
    // 16 and 8.
    u64 read_wide(int n) {  // up to 64 bits
        u64 v = 0;
        while (n > 0) {
            int k = n > 16 ? 16 : n;
            v = (v << k) | read(k);
            n -= k;
        }
        return v;
    }
};

// Canonical Huffman decoder of 16 symbols with codes of at most 8 bits, the
// tree stored run-length coded with 4-bit entries.
struct MapHuffman {
    static constexpr int kCodes = 16;
    static constexpr int kMaxBits = 8;
    // Code length of each symbol; 0 means the symbol is not used.
    u8 numbits[kCodes] = {0};
    u16 lookup[1 << kMaxBits] = {0};  // (symbol << 4) | length; 0 = no code

    // A nibble of 1 is an escape. Followed by another 1 it stands for the length 1 itself;
    // otherwise the next nibble is a length and the one after it a run count less 3. The nibbles
    // 1, 0, 2 thus give five symbols of length 0.
    bool import_tree_rle(BitReader& br) {
        int cur = 0;
        while (cur < kCodes) {
            int nb = (int)br.read(4);
            if (nb != 1) {
                numbits[cur++] = (u8)nb;
                continue;
            }
            nb = (int)br.read(4);
            if (nb == 1) {
                numbits[cur++] = 1;
                continue;
            }
            int rep = (int)br.read(4) + 3;
            // A run can be as long as 18, more than the 16 entries of numbits.
            if (cur + rep > kCodes) return false;
            while (rep--) numbits[cur++] = (u8)nb;
        }
        if (br.overflow) return false;
        // Canonical codes: longest lengths take the smallest values.
        u32 histo[33] = {0};
        for (int i = 0; i < kCodes; i++) {
            // A nibble can hold up to 15, but the lookup table resolves only 8 bits and the shift
            // below would turn negative.
            if (numbits[i] > kMaxBits) return false;
            histo[numbits[i]]++;
        }
        u32 start = 0;
        // Turns the counts into the first code of each length. Half of start plus count is where
        // the next shorter length begins, so an odd sum means the lengths form no proper tree;
        // length 1 is exempt as nothing shorter follows. With lengths 1, 2, 2 the two long codes
        // are 00 and 01, and the short one is 1.
        for (int len = 32; len > 0; len--) {
            const u32 next = (start + histo[len]) >> 1;
            if (len != 1 && next * 2 != start + histo[len]) return false;
            histo[len] = start;
            start = next;
        }
        for (int i = 0; i < kCodes; i++) {
            if (!numbits[i]) continue;
            // After the loop above, histo holds the next free code of each length, handed out in
            // symbol order.
            const u32 code = histo[numbits[i]]++;
            const int shift = kMaxBits - numbits[i];
            // A short code fills every 8-bit index that starts with it: code 5 of length 3 takes
            // entries 160 to 191.
            const u32 first = code << shift, last = (code + 1) << shift;
            // Too many codes for the given lengths would run past the end of the table.
            if (last > (1u << kMaxBits)) return false;
            for (u32 k = first; k < last; k++) lookup[k] = (u16)((i << 4) | numbits[i]);
        }
        return true;
    }

    // Finds the symbol with one table lookup and consumes only the bits of its code. Returns -1,
    // consuming nothing, for a pattern that has no code.
    int decode(BitReader& br) const {
        const u16 e = lookup[br.peek(kMaxBits)];
        if ((e & 0xF) == 0) return -1;
        br.skip(e & 0xF);
        return e >> 4;
    }
};

// ---- codecs ---------------------------------------------------------------

bool inflate_raw(const u8* src, size_t srclen, u8* dst, size_t dstlen) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // Negative window bits select raw deflate, which has no zlib header or checksum. Damage shows
    // only as a decoding error, a wrong length, or in the hunk CRC that chd_read tests.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<u8*>(src);
    z.avail_in = (uInt)srclen;
    z.next_out = dst;
    z.avail_out = (uInt)dstlen;
    const int err = inflate(&z, Z_FINISH);
    // The output size decides: the buffer may fill before inflate has seen the end of the stream,
    // so Z_OK and Z_BUF_ERROR also count when exactly dstlen bytes came out.
    const bool ok = (err == Z_STREAM_END || err == Z_OK || err == Z_BUF_ERROR) && z.total_out == dstlen;
    inflateEnd(&z);
    return ok;
}

bool lzma_decode(const u8* src, size_t srclen, u8* dst, size_t dstlen) {
    lzma_options_lzma opt;
    // Fills the remaining option fields; a non-zero return means failure. The fields set below
    // must match the encoder's, as raw LZMA data carries no header to tell them.
    if (lzma_lzma_preset(&opt, 0)) return false;
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    // No match can reach back beyond the start of the output, so a dictionary of the output's size
    // is enough. A single frame of 2352 bytes is raised to the library's minimum.
    opt.dict_size = dstlen < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : (u32)dstlen;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&strm, filters) != LZMA_OK) return false;
    strm.next_in = src;
    strm.avail_in = srclen;
    strm.next_out = dst;
    strm.avail_out = dstlen;
    lzma_ret r = LZMA_OK;
    while (strm.avail_out > 0) {
        r = lzma_code(&strm, LZMA_RUN);
        if (r != LZMA_OK) break;
        if (strm.avail_in == 0) {
            // Let the decoder drain what it holds, then stop.
            r = lzma_code(&strm, LZMA_RUN);
            break;
        }
    }
    // The end of the stream need not be seen, but a block that does not fill dst fails.
    const bool ok = strm.avail_out == 0 && (r == LZMA_OK || r == LZMA_STREAM_END || r == LZMA_BUF_ERROR);
    lzma_end(&strm);
    return ok;
}

bool zstd_decode(ZSTD_DCtx* ctx, const u8* src, size_t srclen, u8* dst, size_t dstlen) {
    if (!ctx) return false;
    // The context is reused for each call. A block that decodes to fewer bytes than expected is a
    // failure, just like a zstd error.
    const size_t n = ZSTD_decompressDCtx(ctx, dst, dstlen, src, srclen);
    return !ZSTD_isError(n) && n == dstlen;
}

// FLAC frames of CD audio without a stream header: the decoder is handed a
// synthesized header (44.1 kHz, stereo, 16 bits) before the frames, and the
// position after the last frame it needed tells where the subcode begins.
struct FlacJob {
    // Stream marker (4 bytes), metadata block header (4) and STREAMINFO body (34).
    u8 header[42];
    const u8* data;
    size_t data_len;
    size_t fed = 0;  // bytes of header + data handed to the decoder
    u8* out;         // big-endian 16-bit samples, interleaved
    // Counted in stereo samples of 4 bytes, not in CD frames: one CD frame holds 588.
    size_t frames_wanted;
    size_t frames_done = 0;
    // Set in the callbacks and tested by flac_decode after each step.
    bool error = false;
};

// Serves the header and then the data as one continuous stream; one call may return the end of the
// header together with the first data bytes.
FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                        void* client) {
    FlacJob* job = static_cast<FlacJob*>(client);
    const size_t total = sizeof job->header + job->data_len;
    size_t want = *bytes, got = 0;
    while (got < want && job->fed < total) {
        if (job->fed < sizeof job->header) {
            buffer[got++] = job->header[job->fed++];
        } else {
            size_t n = total - job->fed;
            if (n > want - got) n = want - got;
            std::memcpy(buffer + got, job->data + (job->fed - sizeof job->header), n);
            got += n;
            job->fed += n;
        }
    }
    *bytes = got;
    // Zero bytes has to be reported as the end of the stream, or the decoder would keep asking.
    return got ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// Gives the position up to which input was handed out. libFLAC subtracts what it still holds
// unread, which yields the exact end of the last decoded frame.
FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<FlacJob*>(client)->fed;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* client) {
    FlacJob* job = static_cast<FlacJob*>(client);
    const u32 n = frame->header.blocksize;
    // The count test keeps a block from being written past the end of the output; any format other
    // than the synthesized one is refused.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
        job->frames_done + n > job->frames_wanted) {
        job->error = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    u8* o = job->out + job->frames_done * 4;
    for (u32 i = 0; i < n; i++) {
        for (int ch = 0; ch < 2; ch++) {
            // Samples are stored high byte first whatever the host's byte order: -2 becomes FF FE.
            const u16 s = (u16)(i16)buffer[ch][i];
            *o++ = (u8)(s >> 8);
            *o++ = (u8)s;
        }
    }
    job->frames_done += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    static_cast<FlacJob*>(client)->error = true;
}

// Decodes the audio of `frames` CD frames; *consumed = bytes of src used.
bool flac_decode(FLAC__StreamDecoder* dec, const u8* src, size_t srclen, u8* dst, u32 frames,
                 size_t* consumed) {
    if (!dec) return false;
    FlacJob job;
    std::memset(job.header, 0, sizeof job.header);
    // Block size in stereo samples, halved until it is at most 2352: 8 frames give 4704 and then
    // 2352.
    u32 blocksize = frames * CHD_CD_SECTOR_BYTES / 4;
    while (blocksize > CHD_CD_SECTOR_BYTES) blocksize /= 2;
    // 0x80 marks the last metadata block, of type STREAMINFO, and 0x22 is its length of 34 bytes.
    const u8 streaminfo_head[8] = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};
    std::memcpy(job.header, streaminfo_head, sizeof streaminfo_head);
    // The minimum and the maximum block size get the same value; the frame sizes after them stay
    // 0, which means unknown.
    job.header[8] = job.header[10] = (u8)(blocksize >> 8);
    job.header[9] = job.header[11] = (u8)blocksize;
    // The rate takes 20 bits (0x0AC44), then come channels less one in 3 bits (001) and sample
    // bits less one in 5 (01111).
    const u8 format[4] = {0x0A, 0xC4, 0x42, 0xF0};  // 44100 Hz, 2 channels, 16 bits
    std::memcpy(job.header + 18, format, sizeof format);
    job.data = src;
    job.data_len = srclen;
    job.out = dst;
    job.frames_wanted = (size_t)frames * CHD_CD_SECTOR_BYTES / 4;

    // No seek, length or end-of-file callback is given, as the data is only read forwards; tell is
    // needed for the decode position.
    if (FLAC__stream_decoder_init_stream(dec, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write,
                                         nullptr, flac_error, &job) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    bool ok = true;
    // Each step handles one metadata block or one audio frame, so the first one takes the header
    // and yields no samples. Stopping at the wanted count keeps the decoder from treating the
    // subcode as audio.
    while (job.frames_done < job.frames_wanted) {
        if (!FLAC__stream_decoder_process_single(dec) || job.error) {
            ok = false;
            break;
        }
        const FLAC__StreamDecoderState s = FLAC__stream_decoder_get_state(dec);
        if (s == FLAC__STREAM_DECODER_END_OF_STREAM || s == FLAC__STREAM_DECODER_ABORTED) {
            ok = job.frames_done == job.frames_wanted;
            break;
        }
    }
    FLAC__uint64 position = 0;
    // Must be asked before finish, which resets the decoder.
    if (ok && !FLAC__stream_decoder_get_decode_position(dec, &position)) ok = false;
    // Runs after failed decoding too, so that the same decoder can be initialized again for the
    // next hunk.
    FLAC__stream_decoder_finish(dec);
    // The position includes the synthesized header: 1042 means 1000 bytes of src were used. A
    // position outside src is refused, because the caller computes the subcode's address and
    // length from it.
    if (!ok || position < sizeof job.header || position - sizeof job.header > srclen) return false;
    *consumed = (size_t)(position - sizeof job.header);
    return true;
}

// The "none" tag passes because codec slots may be unused; chd_read refuses a hunk that refers to
// such a slot.
bool is_supported_codec(u32 tag) {
    return tag == CHD_CODEC_NONE || tag == CHD_CODEC_CD_ZLIB || tag == CHD_CODEC_CD_LZMA ||
           tag == CHD_CODEC_CD_FLAC || tag == CHD_CODEC_CD_ZSTD;
}

}  // namespace

// An open image, owning its file and both decoders. Reads share the file position, compbuf and
// scratch, so calls on one handle must not overlap.
struct chd_file {
    FILE* fp = nullptr;
    u64 file_size = 0;
    chd_header header{};
    bool compressed = false;
    std::vector<u8> map;      // 4 bytes per hunk (plain) or 12 bytes per hunk (compressed)
    std::vector<u8> compbuf;  // compressed hunk bytes
    std::vector<u8> scratch;  // sector and subcode blocks of a CD hunk
    ZSTD_DCtx* zstd = nullptr;
    FLAC__StreamDecoder* flac = nullptr;

    // Also cleans up after a failed chd_open, when some of the pointers are still null.
    ~chd_file() {
        if (fp) std::fclose(fp);
        if (zstd) ZSTD_freeDCtx(zstd);
        if (flac) FLAC__stream_decoder_delete(flac);
    }

    bool read_at(u64 offset, void* dst, size_t len) {
        // Comparing with the rest of the file, not with offset + len, avoids a sum that could wrap
        // for huge offsets.
        if (offset > file_size || len > file_size - offset) return false;
        if (fseeko(fp, (off_t)offset, SEEK_SET) != 0) return false;
        return std::fread(dst, 1, len, fp) == len;
    }
};

namespace {

// Unpacks the map in two passes over one bit stream: first the types of all hunks, then the
// length, offset and CRC fields in the same hunk order. Any misread bit would shift everything
// behind it.
chd_error decode_compressed_map(chd_file* chd) {
    const chd_header& h = chd->header;
    // Packed size (4 bytes), offset of the first hunk's data (6), CRC of the unpacked map (2) and
    // three field widths (1 each); the last byte is not used.
    u8 mh[16];
    if (!chd->read_at(h.mapoffset, mh, sizeof mh)) return CHDERR_READ_ERROR;
    const u32 mapbytes = be32(mh);
    const u64 firstoffs = be48(mh + 4);
    const u16 mapcrc = be16(mh + 10);
    const int lengthbits = mh[12], selfbits = mh[13], parentbits = mh[14];
    // Lengths are read into 32 bits, and an entry has 48 bits for its offset.
    if (lengthbits > 32 || selfbits > 32 || parentbits > 48) return CHDERR_INVALID_FILE;
    // Keeps a corrupt size from causing a huge allocation.
    if (mapbytes > chd->file_size) return CHDERR_INVALID_FILE;
    std::vector<u8> packed(mapbytes);
    if (!chd->read_at(h.mapoffset + 16, packed.data(), mapbytes)) return CHDERR_READ_ERROR;

    BitReader br(packed.data(), packed.size());
    MapHuffman huff;
    if (!huff.import_tree_rle(br)) return CHDERR_DECOMPRESSION_ERROR;

    const u32 hunks = h.totalhunks;
    chd->map.assign((size_t)hunks * 12, 0);
    // A run at the very start of the map therefore repeats type 0.
    u8 last = 0;
    u32 repeat = 0;
    for (u32 i = 0; i < hunks; i++) {
        u8* e = &chd->map[(size_t)i * 12];
        if (repeat > 0) {
            e[0] = last;
            repeat--;
            continue;
        }
        int v = huff.decode(br);
        if (v < 0) return CHDERR_DECOMPRESSION_ERROR;
        if (v == kCompRleSmall) {
            e[0] = last;
            int n = huff.decode(br);
            if (n < 0) return CHDERR_DECOMPRESSION_ERROR;
            // This hunk already took one copy and repeat counts those after it, so n = 0 makes
            // three hunks in all.
            repeat = 2 + (u32)n;
        } else if (v == kCompRleLarge) {
            e[0] = last;
            // The high digit comes first in the stream, so the order of these two calls matters.
            int hi = huff.decode(br), lo = huff.decode(br);
            if (hi < 0 || lo < 0) return CHDERR_DECOMPRESSION_ERROR;
            // Carries on where the short form ends at 17: digits 1 and 2 give 2 + 16 + 16 + 2 = 36
            // further hunks.
            repeat = 2 + 16 + ((u32)hi << 4) + (u32)lo;
        } else {
            e[0] = last = (u8)v;
        }
    }

    // Hunk data lies in hunk order, so offsets are not stored but summed up: starting at 1000,
    // lengths of 300 and 200 give offsets 1000 and 1300.
    u64 cur = firstoffs;
    u64 last_self = 0, last_parent = 0;
    const u64 units_per_hunk = h.unitbytes ? h.hunkbytes / h.unitbytes : 0;
    for (u32 i = 0; i < hunks; i++) {
        u8* e = &chd->map[(size_t)i * 12];
        u64 offset = cur;
        u32 length = 0;
        u16 crc = 0;
        switch (e[0]) {
        case kCompType0:
        case kCompType1:
        case kCompType2:
        case kCompType3:
            length = br.read(lengthbits);
            cur += length;
            crc = (u16)br.read(16);
            break;
        case kCompNone:
            length = h.hunkbytes;
            cur += length;
            crc = (u16)br.read(16);
            break;
        case kCompSelf:
            // Here the offset field holds a hunk number, not a file position, and cur does not
            // advance.
            last_self = offset = br.read_wide(selfbits);
            break;
        case kCompParent:
            last_parent = offset = br.read_wide(parentbits);
            break;
        // Refers to the hunk after the last one referred to: a reference to 7 followed by this
        // type and then kCompSelf0 gives 8 and 8.
        case kCompSelf1:
            last_self++;
            [[fallthrough]];
        case kCompSelf0:
            // The short forms are rewritten to the plain type, both for chd_read and because the
            // map's CRC is taken over the rewritten entries.
            e[0] = kCompSelf;
            offset = last_self;
            break;
        case kCompParentSelf:
            e[0] = kCompParent;
            // Parent offsets count units. This one is the hunk's own position in the image: hunk
            // 10 of 19584 bytes with 2448-byte units gives 80.
            last_parent = offset = h.unitbytes ? ((u64)i * h.hunkbytes) / h.unitbytes : 0;
            break;
        case kCompParent1:
            last_parent += units_per_hunk;
            [[fallthrough]];
        case kCompParent0:
            e[0] = kCompParent;
            offset = last_parent;
            break;
        default:
            return CHDERR_DECOMPRESSION_ERROR;
        }
        e[1] = (u8)(length >> 16);
        e[2] = (u8)(length >> 8);
        e[3] = (u8)length;
        // Writes the 48-bit offset highest byte first, as be48 reads it back.
        for (int k = 0; k < 6; k++) e[4 + k] = (u8)(offset >> (40 - 8 * k));
        e[10] = (u8)(crc >> 8);
        e[11] = (u8)crc;
    }
    // One test covers the reads of both passes, since the flag is never cleared.
    if (br.overflow) return CHDERR_DECOMPRESSION_ERROR;
    if (crc16(chd->map.data(), chd->map.size()) != mapcrc) return CHDERR_DECOMPRESSION_ERROR;
    return CHDERR_NONE;
}

// Decodes one CD-codec hunk from src into dst (hunkbytes long).
chd_error decode_cd_hunk(chd_file* chd, u32 codec, const u8* src, u32 complen, u8* dst) {
    const u32 hunkbytes = chd->header.hunkbytes;
    const u32 frames = hunkbytes / CHD_CD_FRAME_BYTES;
    const size_t sector_block = (size_t)frames * CHD_CD_SECTOR_BYTES;
    const size_t subcode_block = (size_t)frames * CHD_CD_SUBCODE_BYTES;
    // The blocks are decoded here first, because the output interleaves the two kinds of data
    // frame by frame.
    chd->scratch.resize(sector_block + subcode_block);
    u8* sectors = chd->scratch.data();
    u8* subcode = sectors + sector_block;

    // Stays null for FLAC, whose hunks carry no such bits, so no sector is rebuilt.
    const u8* ecc_flags = nullptr;
    if (codec == CHD_CODEC_CD_FLAC) {
        size_t used = 0;
        if (!flac_decode(chd->flac, src, complen, sectors, frames, &used))
            return CHDERR_DECOMPRESSION_ERROR;
        // FLAC hunks store no length for the audio part; the byte count from the decoder shows
        // where the deflated subcode begins.
        if (!inflate_raw(src + used, complen - used, subcode, subcode_block)) return CHDERR_DECOMPRESSION_ERROR;
    } else {
        // The block starts with the ECC bits and the length of the sector data. A hunk of 19584
        // bytes has 8 frames, so 1 + 2 bytes, and the subcode starts at 3 + base_len.
        const u32 len_bytes = hunkbytes < 65536 ? 2 : 3;
        const u32 ecc_bytes = (frames + 7) / 8;
        const u32 header = ecc_bytes + len_bytes;
        if (complen < header) return CHDERR_DECOMPRESSION_ERROR;
        u32 base_len = be16(src + ecc_bytes);
        if (len_bytes > 2) base_len = (base_len << 8) | src[ecc_bytes + 2];
        // The test above ensures that the subtraction cannot wrap.
        if (base_len > complen - header) return CHDERR_DECOMPRESSION_ERROR;
        const u8* base = src + header;
        const u8* sub = base + base_len;
        const size_t sub_len = complen - header - base_len;
        // Remains false for a codec that none of the branches handles.
        bool ok = false;
        if (codec == CHD_CODEC_CD_ZLIB) {
            ok = inflate_raw(base, base_len, sectors, sector_block) &&
                 inflate_raw(sub, sub_len, subcode, subcode_block);
        } else if (codec == CHD_CODEC_CD_LZMA) {
            ok = lzma_decode(base, base_len, sectors, sector_block) &&
                 inflate_raw(sub, sub_len, subcode, subcode_block);
        } else if (codec == CHD_CODEC_CD_ZSTD) {
            ok = zstd_decode(chd->zstd, base, base_len, sectors, sector_block) &&
                 zstd_decode(chd->zstd, sub, sub_len, subcode, subcode_block);
        }
        if (!ok) return CHDERR_DECOMPRESSION_ERROR;
        ecc_flags = src;
    }

    for (u32 f = 0; f < frames; f++) {
        u8* out = dst + (size_t)f * CHD_CD_FRAME_BYTES;
        std::memcpy(out, sectors + (size_t)f * CHD_CD_SECTOR_BYTES, CHD_CD_SECTOR_BYTES);
        std::memcpy(out + CHD_CD_SECTOR_BYTES, subcode + (size_t)f * CHD_CD_SUBCODE_BYTES, CHD_CD_SUBCODE_BYTES);
        // Bits count from the lowest: frame 10 is bit 2 of byte 1. The sector has to be in place
        // already, because the parity is computed from the copied bytes.
        if (ecc_flags && (ecc_flags[f / 8] & (1u << (f % 8)))) rebuild_sync_and_ecc(out);
    }
    // Whatever lies past the last whole frame of the hunk is zero.
    const size_t used = (size_t)frames * CHD_CD_FRAME_BYTES;
    if (used < hunkbytes) std::memset(dst + used, 0, hunkbytes - used);
    return CHDERR_NONE;
}

}  // namespace

// On success the caller owns *out and releases it with chd_close; on any failure after the first
// test *out is null.
extern "C" chd_error chd_open(const char* filename, int mode, chd_file* parent, chd_file** out) {
    if (!out) return CHDERR_INVALID_PARAMETER;
    *out = nullptr;
    if (!filename || mode != CHD_OPEN_READ) return CHDERR_INVALID_PARAMETER;
    if (parent) return CHDERR_NOT_SUPPORTED;

    chd_file* chd = new (std::nothrow) chd_file();
    if (!chd) return CHDERR_OUT_OF_MEMORY;
    // Every error after the allocation must leave through here, or the handle and its open file
    // would leak.
    auto fail = [&](chd_error e) {
        delete chd;
        return e;
    };
    chd->fp = psx_file_fopen_regular(filename);
    if (!chd->fp) return fail(CHDERR_FILE_NOT_FOUND);
    if (fseeko(chd->fp, 0, SEEK_END) != 0) return fail(CHDERR_READ_ERROR);
    const off_t size = ftello(chd->fp);
    if (size < 0) return fail(CHDERR_READ_ERROR);
    // Must be set before the first read_at, which refuses everything beyond it.
    chd->file_size = (u64)size;

    u8 raw[kHeaderBytes];
    if (!chd->read_at(0, raw, sizeof raw)) return fail(CHDERR_INVALID_FILE);
    if (std::memcmp(raw, "MComprHD", 8) != 0) return fail(CHDERR_INVALID_FILE);
    chd_header& h = chd->header;
    h.length = be32(raw + 8);
    h.version = be32(raw + 12);
    // Tested before the later fields are read, as their positions hold for version 5 only.
    if (h.version != 5) return fail(CHDERR_UNSUPPORTED_VERSION);
    if (h.length < kHeaderBytes) return fail(CHDERR_INVALID_FILE);
    for (int i = 0; i < 4; i++) h.compression[i] = be32(raw + 16 + 4 * i);
    h.logicalbytes = be64(raw + 32);
    h.mapoffset = be64(raw + 40);
    h.metaoffset = be64(raw + 48);
    h.hunkbytes = be32(raw + 56);
    h.unitbytes = be32(raw + 60);
    std::memcpy(h.rawsha1, raw + 64, 20);
    std::memcpy(h.sha1, raw + 84, 20);
    std::memcpy(h.parentsha1, raw + 104, 20);

    // The sizes must not be zero, because both are divisors below.
    if (h.hunkbytes == 0 || h.hunkbytes > kMaxHunkBytes || h.unitbytes == 0 || h.unitbytes > h.hunkbytes)
        return fail(CHDERR_INVALID_FILE);
    // Rounds up, so a partly filled last hunk counts: 20000 bytes in hunks of 19584 make 2.
    const u64 hunks = (h.logicalbytes + h.hunkbytes - 1) / h.hunkbytes;
    // Each hunk costs at least a few bits of map; a count no file could hold is corrupt.
    if (hunks > 0xFFFFFFFFull || hunks > chd->file_size * 8) return fail(CHDERR_INVALID_FILE);
    h.totalhunks = (u32)hunks;
    h.unitcount = (h.logicalbytes + h.unitbytes - 1) / h.unitbytes;
    // A non-zero byte here names a parent image that the data depends on.
    for (int i = 0; i < 20; i++)
        if (h.parentsha1[i]) return fail(CHDERR_REQUIRES_PARENT);
    for (int i = 0; i < 4; i++)
        if (!is_supported_codec(h.compression[i])) return fail(CHDERR_NOT_SUPPORTED);

    // The first codec slot alone decides which of the two map formats the file has.
    chd->compressed = h.compression[0] != CHD_CODEC_NONE;
    if (chd->compressed) {
        chd_error e = decode_compressed_map(chd);
        if (e != CHDERR_NONE) return fail(e);
        // Sized once for the longest block that chd_read accepts.
        chd->compbuf.resize(h.hunkbytes);
        chd->zstd = ZSTD_createDCtx();
        chd->flac = FLAC__stream_decoder_new();
        if (!chd->zstd || !chd->flac) return fail(CHDERR_OUT_OF_MEMORY);
    } else {
        // A plain map is used as stored, 4 big-endian bytes per hunk.
        chd->map.resize((size_t)hunks * 4);
        if (!chd->read_at(h.mapoffset, chd->map.data(), chd->map.size())) return fail(CHDERR_INVALID_FILE);
    }
    *out = chd;
    return CHDERR_NONE;
}

// The buffer must have room for hunkbytes bytes. It may already be overwritten when an error is
// returned.
extern "C" chd_error chd_read(chd_file* chd, u32 hunknum, void* buffer) {
    if (!chd || !buffer) return CHDERR_INVALID_PARAMETER;
    const chd_header& h = chd->header;
    if (hunknum >= h.totalhunks) return CHDERR_HUNK_OUT_OF_RANGE;
    u8* dst = static_cast<u8*>(buffer);

    if (!chd->compressed) {
        // Plain entries count in hunks from the start of the file: entry 3 with hunks of 19584
        // bytes means offset 58752.
        const u64 block = be32(&chd->map[(size_t)hunknum * 4]);
        // Index 0 would be the file header, so it marks a hunk that is not stored and reads as
        // zeros.
        if (block == 0) {
            std::memset(dst, 0, h.hunkbytes);
            return CHDERR_NONE;
        }
        return chd->read_at(block * h.hunkbytes, dst, h.hunkbytes) ? CHDERR_NONE : CHDERR_READ_ERROR;
    }

    // A "copy from self" hunk names an earlier hunk with the same content.
    const u8* e = &chd->map[(size_t)hunknum * 12];
    while (e[0] == kCompSelf) {
        const u64 target = be48(e + 4);
        // Every step must go to a lower number, which rules out endless loops and keeps the index
        // inside the map: 9 may lead to 4 and that to 1.
        if (target >= hunknum) return CHDERR_INVALID_DATA;
        hunknum = (u32)target;
        e = &chd->map[(size_t)hunknum * 12];
    }
    const u32 length = be24(e + 1);
    const u64 offset = be48(e + 4);
    const u16 crc = be16(e + 10);
    switch (e[0]) {
    case kCompType0:
    case kCompType1:
    case kCompType2:
    case kCompType3: {
        const u32 codec = h.compression[e[0]];
        // The length limit protects compbuf, which holds exactly hunkbytes.
        if (codec == CHD_CODEC_NONE || length > h.hunkbytes) return CHDERR_INVALID_DATA;
        if (h.hunkbytes % CHD_CD_FRAME_BYTES != 0) return CHDERR_NOT_SUPPORTED;
        if (!chd->read_at(offset, chd->compbuf.data(), length)) return CHDERR_READ_ERROR;
        chd_error err = decode_cd_hunk(chd, codec, chd->compbuf.data(), length, dst);
        if (err != CHDERR_NONE) return err;
        break;
    }
    case kCompNone:
        if (!chd->read_at(offset, dst, h.hunkbytes)) return CHDERR_READ_ERROR;
        break;
    case kCompParent:
        return CHDERR_REQUIRES_PARENT;
    default:
        return CHDERR_INVALID_DATA;
    }
    // Taken over the finished hunk, so it also covers sync and parity bytes that were regenerated.
    if (crc16(dst, h.hunkbytes) != crc) return CHDERR_DECOMPRESSION_ERROR;
    return CHDERR_NONE;
}

// The pointer refers into the handle and is valid only until chd_close.
extern "C" const chd_header* chd_get_header(chd_file* chd) { return chd ? &chd->header : nullptr; }

// Walks the linked list of entries and returns the one numbered searchindex, from 0, among those
// that match searchtag. The output and the three result pointers may be null.
extern "C" chd_error chd_get_metadata(chd_file* chd, u32 searchtag, u32 searchindex, void* output,
                                      u32 outputlen, u32* resultlen, u32* resulttag, u8* resultflags) {
    if (!chd) return CHDERR_INVALID_PARAMETER;
    u64 offset = chd->header.metaoffset;
    u32 seen = 0;
    for (u32 steps = 0; offset != 0 && steps < kMaxMetaEntries; steps++) {
        u8 eh[kMetaEntryHeader];
        if (!chd->read_at(offset, eh, sizeof eh)) return CHDERR_INVALID_DATA;
        const u32 tag = be32(eh);
        const u32 len = be24(eh + 5);
        const u8 flags = eh[4];
        const u64 next = be64(eh + 8);
        if (tag == searchtag || searchtag == CHDMETATAG_WILDCARD) {
            if (seen == searchindex) {
                // Copies what fits but reports the full length: 90 bytes of data with room for 64
                // copy 64 and set resultlen to 90.
                const u32 n = len < outputlen ? len : outputlen;
                if (n && output && !chd->read_at(offset + kMetaEntryHeader, output, n)) return CHDERR_READ_ERROR;
                if (resultlen) *resultlen = len;
                if (resulttag) *resulttag = tag;
                if (resultflags) *resultflags = flags;
                return CHDERR_NONE;
            }
            seen++;
        }
        offset = next;
    }
    return CHDERR_METADATA_NOT_FOUND;
}

extern "C" void chd_close(chd_file* chd) { delete chd; }
