// VCDIFF decoding (RFC 3284): windows of ADD, RUN and COPY instructions over
// a source segment (from the source image, or from the target already made)
// and the target window itself, with the default code table and the default
// address cache. Every length and address is checked before it is used; a
// patch never makes output past its bound.
#include "mods/mod_vcdiff_cpp.h"

#include <lzma.h>
#include <zlib.h>

#include <array>
#include <cstring>

namespace QuorvaneV4::modvcdiff {

namespace {

// The bits of a window's indicator byte; the next line holds those of the patch header. Both bytes
// are refused when a bit outside 0x07 is set.
constexpr uint8_t kSourceWindow = 0x01, kTargetWindow = 0x02, kWindowChecksum = 0x04;
constexpr uint8_t kHeaderSecondary = 0x01, kHeaderCodeTable = 0x02, kHeaderAppData = 0x04;
constexpr uint8_t kLzmaSecondary = 2;  // xdelta3's id of LZMA section compression
// Sizes of the two address caches. They fix the meaning of a COPY mode: 0 is a plain address, 1 a
// distance back from the current position, 2 to 5 a near slot and 6 to 8 a block of 256 same
// slots.
constexpr int kNear = 4, kSame = 3;

enum Type : uint8_t { kNone = 0, kAdd = 1, kRun = 2, kCopy = 3 };

// One half of a code table entry. A size of 0 means that the real size follows the index byte as a
// varint in the instruction section; mode matters to a COPY only.
struct Inst {
    uint8_t type = kNone, size = 0, mode = 0;
};
// What one index byte stands for: one instruction, with second left as kNone, or a pair run in
// order.
struct Code {
    Inst first, second;
};

// The default code table of RFC 3284 section 5.6.
const std::array<Code, 256>& default_table() {
    // Built once, on first use. The order of the loops is the numbering of the codes, so it must
    // not change: 1 RUN, 18 ADD and 9 * 16 COPY entries fill 0 to 162, and the pairs fill 163 to
    // 255 (72, then 12, then 9).
    static const std::array<Code, 256> table = [] {
        std::array<Code, 256> t{};
        size_t i = 0;
        t[i++].first = {kRun, 0, 0};
        for (uint8_t size = 0; size <= 17; ++size) t[i++].first = {kAdd, size, 0};
        for (uint8_t mode = 0; mode <= 8; ++mode) {
            t[i++].first = {kCopy, 0, mode};
            for (uint8_t size = 4; size <= 18; ++size) t[i++].first = {kCopy, size, mode};
        }
        for (uint8_t mode = 0; mode <= 5; ++mode)
            for (uint8_t add = 1; add <= 4; ++add)
                for (uint8_t copy = 4; copy <= 6; ++copy) t[i++] = {{kAdd, add, 0}, {kCopy, copy, mode}};
        for (uint8_t mode = 6; mode <= 8; ++mode)
            for (uint8_t add = 1; add <= 4; ++add) t[i++] = {{kAdd, add, 0}, {kCopy, 4, mode}};
        for (uint8_t mode = 0; mode <= 8; ++mode) t[i++] = {{kCopy, 4, mode}, {kAdd, 1, 0}};
        return t;
    }();
    return table;
}

// A view of bytes it does not own, with a read position. pos never passes n, so n - pos cannot
// wrap. A failed varint may already have moved pos.
struct Reader {
    const uint8_t* p = nullptr;
    size_t n = 0, pos = 0;
    bool done() const { return pos == n; }
    bool byte(uint8_t& out) {
        if (pos >= n) return false;
        out = p[pos++];
        return true;
    }
    // Base-128, most significant group first.
    bool varint(uint64_t& out) {
        out = 0;
        // The bytes 0x81 0x00 give 1, then 1 << 7 | 0 = 128. The test against UINT64_MAX >> 7
        // comes before the shift, so a number too big for 64 bits is refused and loses no high
        // bits.
        for (int i = 0; i < 10; ++i) {
            uint8_t b = 0;
            if (!byte(b) || out > (UINT64_MAX >> 7)) return false;
            out = (out << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    // Splits off the next k bytes as a view of the same memory. Comparing k with what is left,
    // before the cast, also keeps a huge 64-bit length from being narrowed or overflowing pos.
    bool take(uint64_t k, Reader& part) {
        if (k > n - pos) return false;
        part = Reader{p + pos, (size_t)k, 0};
        pos += (size_t)k;
        return true;
    }
};

bool fail(std::string& error, const char* why) {
    error = why;
    return false;
}

// The secondary decompressors of a patch, one for each kind of section: a
// patch's compressed sections of one kind are consecutive pieces of one xz
// stream, each flushed so that it makes its section's bytes.
struct Decompressors {
    // The initialiser lets the destructor call lzma_end on a stream that was never started. Pass
    // this struct by reference: a copy would free the same decoder state twice.
    lzma_stream streams[3] = {LZMA_STREAM_INIT, LZMA_STREAM_INIT, LZMA_STREAM_INIT};
    bool started[3] = {false, false, false};
    ~Decompressors() {
        for (lzma_stream& s : streams) lzma_end(&s);
    }
};

// A compressed section: its decoded size, then its piece of the stream.
bool inflate_section(Decompressors& z, int kind, const Reader& packed, std::vector<uint8_t>& store, Reader& plain,
                     std::string& error) {
    Reader r = packed;
    uint64_t size = 0;
    // The decoded size comes from the patch, so it is held to 256 MiB before anything is
    // allocated.
    if (!r.varint(size) || size > (256u << 20)) return fail(error, "a compressed section is damaged");
    store.assign((size_t)size, 0);
    lzma_stream& strm = z.streams[kind];
    // The decoder is set up at the first compressed section of its kind and then kept, since a
    // later window's piece continues the same stream and cannot be decoded alone.
    if (!z.started[kind]) {
        if (lzma_stream_decoder(&strm, 1u << 28, 0) != LZMA_OK) return fail(error, "a compressed section is damaged");
        z.started[kind] = true;
    }
    strm.next_in = r.p + r.pos;
    strm.avail_in = r.n - r.pos;
    strm.next_out = store.data();
    strm.avail_out = store.size();
    // Runs until the declared size is filled. A call that neither takes input nor makes output
    // ends the loop, which would otherwise spin on a piece that is too short; the check after it
    // then reports the failure.
    while (strm.avail_out > 0) {
        const size_t before = strm.avail_out + strm.avail_in;
        const lzma_ret ret = lzma_code(&strm, LZMA_RUN);
        if ((ret != LZMA_OK && ret != LZMA_STREAM_END) || strm.avail_out + strm.avail_in == before) break;
    }
    if (strm.avail_out != 0) return fail(error, "a compressed section is damaged");
    plain = Reader{store.data(), store.size(), 0};
    return true;
}

// One parsed window header and its three sections. The readers point into the patch or, for a
// compressed section, into the store buffers, so both must outlive the window's run. Without a
// segment, segment_size stays 0 and window addresses start at the target.
struct Window {
    uint8_t indicator = 0;
    uint64_t segment_size = 0, segment_pos = 0, target_size = 0;
    uint32_t adler = 0;
    Reader data, inst, addr;
};

bool read_window(Reader& r, uint8_t secondary, Decompressors& z, Window& w,
                 std::array<std::vector<uint8_t>, 3>& store, std::string& error) {
    if (!r.byte(w.indicator) || (w.indicator & ~0x07) ||
        (w.indicator & (kSourceWindow | kTargetWindow)) == (kSourceWindow | kTargetWindow))
        return fail(error, "a window header is damaged");
    if ((w.indicator & (kSourceWindow | kTargetWindow)) && (!r.varint(w.segment_size) || !r.varint(w.segment_pos)))
        return fail(error, "a window header is damaged");
    uint64_t delta_size = 0, sizes[3] = {0, 0, 0};
    uint8_t compressed = 0;
    if (!r.varint(delta_size)) return fail(error, "a window header is damaged");
    // The declared length counts from here, after its own varint. With one-byte varints, no
    // checksum and sections of 3, 2 and 1 bytes it must be 5 + 6 = 11.
    const size_t delta_start = r.pos;
    if (!r.varint(w.target_size) || !r.byte(compressed) || (compressed & ~0x07) || !r.varint(sizes[0]) ||
        !r.varint(sizes[1]) || !r.varint(sizes[2]))
        return fail(error, "a window header is damaged");
    if (w.indicator & kWindowChecksum) {
        uint8_t b[4];
        for (uint8_t& x : b)
            if (!r.byte(x)) return fail(error, "a window header is damaged");
        w.adler = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    }
    // Data, instructions, addresses: this order is shared by the size fields, the section bytes,
    // the bits of compressed (1, 2, 4) and the decompressor streams.
    Reader* parts[3] = {&w.data, &w.inst, &w.addr};
    for (int i = 0; i < 3; ++i)
        if (!r.take(sizes[i], *parts[i])) return fail(error, "the patch is cut short");
    if (r.pos - delta_start != delta_size) return fail(error, "a window's length does not add up");
    for (int i = 0; i < 3; ++i) {
        if (!(compressed & (1 << i))) continue;
        // secondary is 0 when the patch header named no compressor, so a compressed section is
        // refused then too.
        if (secondary != kLzmaSecondary) return fail(error, "the patch's section compression is not supported");
        // The packed view is copied because the call replaces *parts[i] with a view of the decoded
        // bytes.
        const Reader packed = *parts[i];
        if (!inflate_section(z, i, packed, store[i], *parts[i], error)) return false;
    }
    return true;
}

// The address of a COPY in the window's space (source segment, then target).
bool copy_address(Window& w, uint8_t mode, uint64_t here, uint64_t (&near)[kNear], int& next,
                  uint64_t (&same)[kSame * 256], uint64_t& out) {
    uint64_t v = 0;
    if (mode == 0) {
        if (!w.addr.varint(out)) return false;
    } else if (mode == 1) {
        // With here = 1000 and v = 200 the address is 800. A distance greater than here would wrap
        // below zero.
        if (!w.addr.varint(v) || v > here) return false;
        out = here - v;
    } else if (mode < 2 + kNear) {
        if (!w.addr.varint(v) || v > UINT64_MAX - near[mode - 2]) return false;
        out = near[mode - 2] + v;
    } else {
        uint8_t b = 0;
        if (!w.addr.byte(b)) return false;
        out = same[(mode - 2 - kNear) * 256 + b];
    }
    // A COPY must start below the position being written, so that its first byte already exists.
    if (out >= here) return false;
    // Both caches take the address of every accepted COPY, whatever its mode, or later cached
    // addresses would differ from the encoder's. Address 800 goes to same slot 800 % 768 = 32,
    // which mode 6 with address byte 32 finds again.
    near[next] = out;
    next = (next + 1) % kNear;
    same[out % (kSame * 256)] = out;
    return true;
}

// Appends one window's target to out. The caller has already checked target_size against the
// output bound, as the resize here relies on it.
bool run_window(const uint8_t* source, uint64_t source_size, Window& w, std::vector<uint8_t>& out,
                std::string& error) {
    const uint64_t base = out.size();
    const uint8_t* segment = nullptr;
    if (w.indicator & kSourceWindow) {
        // Written as a subtraction, since segment_pos + segment_size could overflow and pass.
        if (w.segment_pos > source_size || source_size - w.segment_pos < w.segment_size)
            return fail(error, "a window reads past the source image");
        segment = source + w.segment_pos;
    } else if (w.indicator & kTargetWindow) {
        if (w.segment_pos > base || base - w.segment_pos < w.segment_size)
            return fail(error, "a window reads past the image made so far");
    }
    const uint64_t seg = w.segment_size;
    out.resize(base + w.target_size);
    // This pointer and target_segment are taken after the resize, which may move the vector's
    // storage.
    uint8_t* t = out.data() + base;
    const uint8_t* target_segment = (w.indicator & kTargetWindow) ? out.data() + w.segment_pos : nullptr;
    // The caches start at zero in each window; nothing carries over from the one before.
    uint64_t pos = 0, near[kNear] = {0, 0, 0, 0}, same[kSame * 256] = {};
    int next = 0;
    const std::array<Code, 256>& table = default_table();
    while (!w.inst.done()) {
        uint8_t index = 0;
        w.inst.byte(index);
        for (const Inst& inst : {table[index].first, table[index].second}) {
            if (inst.type == kNone) continue;
            uint64_t size = inst.size;
            if (size == 0 && !w.inst.varint(size)) return fail(error, "an instruction is damaged");
            // pos never exceeds target_size, so the subtraction cannot wrap, and this one check
            // covers the writes of all three instruction kinds.
            if (size > w.target_size - pos) return fail(error, "an instruction writes past its window");
            if (inst.type == kAdd) {
                Reader bytes;
                if (!w.data.take(size, bytes)) return fail(error, "an instruction's data is missing");
                // A size of 0 can arrive as a varint; the pointers may then be null, which memcpy
                // must not be given.
                if (size) std::memcpy(t + pos, bytes.p, (size_t)size);
            } else if (inst.type == kRun) {
                uint8_t b = 0;
                if (!w.data.byte(b)) return fail(error, "an instruction's data is missing");
                if (size) std::memset(t + pos, b, (size_t)size);
            } else {
                uint64_t a = 0;
                if (!copy_address(w, inst.mode, seg + pos, near, next, same, a))
                    return fail(error, "a copy address is damaged");
                // Copied byte by byte because the ranges may overlap or cross from the segment
                // into the target. With no segment, "ab" already made and a COPY of 4 from address
                // 0, the result is "ababab"; a block copy would read bytes not yet written. With
                // seg = 100, address 98 reads two segment bytes and then goes on at t[0].
                for (uint64_t i = 0; i < size; ++i) {
                    const uint64_t from = a + i;  // below seg + pos + i: made before it
                    t[pos + i] = from < seg ? (segment ? segment[from] : target_segment[from]) : t[from - seg];
                }
            }
            pos += size;
        }
    }
    // Bytes left over in a section mean that patch and decoder disagree, so they are refused as a
    // short target is.
    if (pos != w.target_size || !w.data.done() || !w.addr.done())
        return fail(error, "a window does not make its whole target");
    // The checksum covers this window's target bytes alone, starting from Adler-32's initial value
    // 1.
    if ((w.indicator & kWindowChecksum) && adler32(1, t, (uInt)w.target_size) != w.adler)
        return fail(error, "a window's checksum does not match");
    return true;
}

}  // namespace

// Reads the header, then parses and runs one window at a time until the patch is used up. On
// failure out may still hold earlier windows, so use it only after true. A patch with a header and
// no windows gives an empty result and true.
bool decode(const uint8_t* source, uint64_t source_size, const uint8_t* patch, size_t patch_size,
            uint64_t output_bound, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    Reader r{patch, patch_size, 0};
    uint8_t magic[4] = {0, 0, 0, 0}, header = 0, secondary = 0;
    // The results can be ignored: missing bytes stay 0, and a patch of only the first three magic
    // bytes fails at the header byte next.
    for (uint8_t& b : magic) r.byte(b);
    if (magic[0] != 0xD6 || magic[1] != 0xC3 || magic[2] != 0xC4 || magic[3] != 0x00)
        return fail(error, "the patch is not VCDIFF");
    if (!r.byte(header) || (header & ~0x07)) return fail(error, "the patch header is damaged");
    // The compressor's id is only stored here. It is judged when a section is really compressed,
    // so a patch that names another one but never uses it still decodes.
    if ((header & kHeaderSecondary) && !r.byte(secondary)) return fail(error, "the patch header is damaged");
    if (header & kHeaderCodeTable) return fail(error, "the patch's own code table is not supported");
    if (header & kHeaderAppData) {
        uint64_t n = 0;
        Reader app;
        if (!r.varint(n) || !r.take(n, app)) return fail(error, "the patch header is damaged");
    }
    // Both live across the windows: z because its streams continue from one to the next, store so
    // that its buffers are reused.
    std::array<std::vector<uint8_t>, 3> store;
    Decompressors z;
    while (!r.done()) {
        Window w;
        if (!read_window(r, secondary, z, w, store, error)) return false;
        // Checked before any growth. Since each window passes this test, out.size() stays within
        // output_bound and the subtraction cannot wrap.
        if (w.target_size > output_bound - out.size()) return fail(error, "the patch makes more than the image's size");
        // A target-segment copy reads bytes already made; keep them in place.
        if (out.capacity() < out.size() + w.target_size) out.reserve(out.size() + w.target_size);
        if (!run_window(source, source_size, w, out, error)) return false;
    }
    return true;
}

}  // namespace QuorvaneV4::modvcdiff
