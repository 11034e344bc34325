// The MDEC device: registers, command protocol, buffers, DMA word paths,
// activity queries, snapshot payload and debug record. The arithmetic of a
// block lives in mdec_block.cpp.
#include "runtime/mdec/mdec.h"

#include <cstdlib>
#include <cstring>

#include "runtime/mdec/mdec_block_cpp.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/snap_pack_cpp.h"

using namespace psx::mdec;

extern "C" {
// These two stay outside the Mdec record, so a control reset, which clears that record, leaves
// them alone; mdec_init sets them back.
u32 g_mdec_decode_count = 0;
i64 mdec_last_color_decode_cycle = -1000;
}

namespace {

constexpr i64 kNeverDecoded = -1000;
constexpr u64 kNeverDecodedSnapshotAge = 1000;
// Caps the 64-bit age read from a snapshot, so that a huge value cannot distort the cycle computed
// from it.
constexpr u64 kMaxRestoredAge = 1ull << 40;
constexpr u64 kCyclesPerHundredth = 338688;
// Half a unit of tolerance: mdec_recently_active(2) accepts ages up to 2 * 338688 + 169344 =
// 846720 cycles.
constexpr u64 kHalfHundredth = 169344;

constexpr u32 kInputStartCapacity = 256;     // halfwords
constexpr u32 kOutputStartCapacity = 4096;   // bytes
// A decode command counts its parameters in 16 bits of 32-bit words, so 131070 halfwords is the
// most that start_command can expect.
constexpr u32 kMaxCommandHalfwords = 2 * 0xFFFF;
constexpr u32 kSnapshotMaxInputHalfwords = 0x400000;
constexpr u32 kSnapshotMaxOutputBytes = 0x800000;

constexpr u32 kCmdDecode = 1;
constexpr u32 kCmdQuant = 2;
constexpr u32 kCmdScale = 3;

constexpr u8 kCurrentBlockAfterCommand = 4;
constexpr u8 kStartDepth = 3;

// Input is counted in halfwords and output in bytes. The bytes from output_pos up to output_size
// are still to be read. The record owns both buffers, and a plain struct copy shares their
// pointers, so a copy must not outlive a later growth without having them refreshed.
struct Mdec {
    u32 command;
    u32 expected_halfwords;
    u32 input_count;
    i16* input;
    u32 input_capacity;
    u8* output;
    u32 output_size;
    u32 output_pos;
    u32 output_capacity;
    u8 quant_y[64];
    u8 quant_c[64];
    i16 scale[64];
    u8 output_bit15;
    u8 output_signed;
    u8 output_depth;
    u8 current_block;
    // Set from the command word until its last parameter has been executed; while it is clear, the
    // next data word is taken as a command.
    u8 busy;
    u8 input_full;
    u8 enable_dma_in;
    u8 enable_dma_out;
    // The status as the guest last read it, not the current one; mdec_read updates it.
    u32 last_status;
    u32 decode_macroblocks;
    u32 decode_blocks;
    u32 decode_stop_reason;
    u32 decode_input_pos;
    u32 decode_input_end;
    // Runs on across decodes, unlike dma_out_words and dma_read_underflows, which each decode
    // command clears.
    u32 dma_in_words;
    u32 dma_out_words;
    u32 dma_read_underflows;
};

Mdec mdec;
bool s_self_check_passed = false;

// Grows a buffer to hold at least `need` elements: from `start`, doubling.
bool grow(void** buf, u32* capacity, u64 need, u32 start, size_t elem) {
    // The pointer is tested too, so a buffer not yet allocated is never reported as large enough.
    if (need <= *capacity && *buf) return true;
    // With a start of 256, a need of 1000 gives 512, then 1024. The 64-bit type lets the doubling
    // pass 32 bits and be refused below instead of wrapping.
    u64 cap = *capacity ? *capacity : start;
    while (cap < need) cap *= 2;
    if (cap > 0xFFFFFFFFull) return false;
    // realloc keeps the contents, which the decoders rely on when output grows between
    // macroblocks. On failure the old buffer is still valid, so pointer and capacity change only
    // after success.
    void* p = std::realloc(*buf, (size_t)cap * elem);
    if (!p) return false;
    *buf = p;
    *capacity = (u32)cap;
    return true;
}

bool grow_input(u64 halfwords) {
    return grow((void**)&mdec.input, &mdec.input_capacity, halfwords, kInputStartCapacity, sizeof(i16));
}

bool grow_output(u64 bytes) {
    return grow((void**)&mdec.output, &mdec.output_capacity, bytes, kOutputStartCapacity, 1);
}

inline bool output_pending() { return mdec.output_pos < mdec.output_size; }
inline bool short_of_parameters() { return mdec.busy && mdec.input_count < mdec.expected_halfwords; }
// Commands run as soon as their last halfword arrives, so between calls this state can come only
// from a loaded snapshot.
inline bool all_parameters_received() { return mdec.busy && mdec.input_count >= mdec.expected_halfwords; }

// Everything but the buffers, their capacities and the tables to 0; then the
// values a freshly reset MDEC shows.
void reset_registers() {
    i16* input = mdec.input;
    u32 input_capacity = mdec.input_capacity;
    u8* output = mdec.output;
    u32 output_capacity = mdec.output_capacity;
    u8 quant_y[64], quant_c[64];
    i16 scale[64];
    std::memcpy(quant_y, mdec.quant_y, sizeof quant_y);
    std::memcpy(quant_c, mdec.quant_c, sizeof quant_c);
    std::memcpy(scale, mdec.scale, sizeof scale);
    // Zeroing the counts also drops a half-received command and any unread output, while the saved
    // pointers keep the allocations from leaking.
    std::memset(&mdec, 0, sizeof mdec);
    mdec.input = input;
    mdec.input_capacity = input_capacity;
    mdec.output = output;
    mdec.output_capacity = output_capacity;
    std::memcpy(mdec.quant_y, quant_y, sizeof quant_y);
    std::memcpy(mdec.quant_c, quant_c, sizeof quant_c);
    std::memcpy(mdec.scale, scale, sizeof scale);
    mdec.output_depth = kStartDepth;
    mdec.current_block = kCurrentBlockAfterCommand;
}

// Returns to waiting for a command word. Output is left alone because the guest has yet to read
// what a decode produced.
void end_command() {
    mdec.expected_halfwords = 0;
    mdec.input_count = 0;
    mdec.busy = 0;
    mdec.input_full = 0;
}

// Appends one encoded macroblock per pass, while the block decoder moves pos through the input. A
// macroblock whose input ends early produces no output, but the whole ones before it stay
// readable.
void decode_colour() {
    const u16* h = (const u16*)mdec.input;
    const u32 n = mdec.input_count;
    const bool depth24 = mdec.output_depth == 2;
    const u32 bytes = depth24 ? kMacroblockBytes24 : kMacroblockBytes15;
    u32 pos = 0;
    u32 reason = MDEC_STOP_INPUT_CONSUMED;
    i16 blocks[kMacroblockBlocks][64];
    while (pos < n) {
        int done = decode_macroblock_blocks(blocks, mdec.quant_y, mdec.quant_c, mdec.scale, h, &pos, n,
                                            &mdec.decode_blocks, idct_block_sse2);
        if (done < kMacroblockBlocks) {
            // done is the number of finished blocks, so it selects the block that ran dry: 0 gives
            // 2 (Cr), 2 gives 4 (Y1), 5 gives 7 (Y4).
            reason = MDEC_STOP_OUT_OF_INPUT_CR + (u32)done;
            break;
        }
        ++mdec.decode_macroblocks;
        // Without memory the macroblock's pixels are dropped, but its input is already consumed,
        // so decoding goes on with the next one.
        if (!grow_output((u64)mdec.output_size + bytes)) continue;
        // Taken after the growth, since realloc may have moved the buffer.
        u8* out = mdec.output + mdec.output_size;
        if (depth24) {
            encode_macroblock24(blocks, mdec.output_signed != 0, out, mdec_encode_row24_sse2);
        } else {
            encode_macroblock15(blocks, mdec.output_signed != 0, mdec.output_bit15 != 0, out, mdec_encode_row24_sse2);
        }
        mdec.output_size += bytes;
    }
    mdec.decode_stop_reason = reason;
    mdec.decode_input_pos = pos;
    // Monochrome decodes do not set this, so the activity queries respond to colour pictures
    // alone.
    mdec_last_color_decode_cycle = (i64)psx_get_cycle_count();
}

// Each pass decodes a single block with the luminance table, and that block counts as one
// macroblock in the statistics.
void decode_mono() {
    const u16* h = (const u16*)mdec.input;
    const u32 n = mdec.input_count;
    u32 pos = 0;
    i16 block[64];
    while (pos < n) {
        if (!decode_rle_block(block, mdec.quant_y, mdec.scale, h, &pos, n, &mdec.decode_blocks, idct_block_sse2))
            break;
        ++mdec.decode_macroblocks;
        if (!grow_output((u64)mdec.output_size + kMonoBlockBytes)) continue;
        encode_mono_block(block, mdec.output_signed != 0, mdec.output + mdec.output_size);
        mdec.output_size += kMonoBlockBytes;
    }
    mdec.decode_stop_reason = pos >= n ? MDEC_STOP_INPUT_CONSUMED : MDEC_STOP_OUT_OF_INPUT_Y1;
    mdec.decode_input_pos = pos;
}

// Runs once all parameters are stored; the top three bits select the command. For example,
// 0x38000020 is a decode (1) at depth 3 with 0x20 words, that is 64 halfwords.
void execute_command() {
    switch (mdec.command >> 29) {
    case kCmdDecode:
        ++g_mdec_decode_count;
        // Must come before decoding, because the decoders append at output_size. Unread output of
        // an earlier decode is discarded here.
        mdec.output_size = mdec.output_pos = 0;
        mdec.decode_macroblocks = mdec.decode_blocks = mdec.decode_stop_reason = 0;
        mdec.decode_input_pos = mdec.dma_out_words = mdec.dma_read_underflows = 0;
        mdec.decode_input_end = mdec.input_count;
        if (mdec.output_depth >= 2) {
            decode_colour();
        } else {
            decode_mono();
        }
        break;
    case kCmdQuant: {
        for (int i = 0; i < 32; ++i) {
            // Each halfword carries two table entries, low byte first, so 32 halfwords fill the 64
            // entries.
            u16 hw = (u16)mdec.input[i];
            mdec.quant_y[2 * i] = (u8)hw;
            mdec.quant_y[2 * i + 1] = (u8)(hw >> 8);
        }
        // The same bit made start_command expect 64 halfwords instead of 32, so the second half of
        // the input is present when it is read here.
        if (mdec.command & 1) {
            for (int i = 0; i < 32; ++i) {
                u16 hw = (u16)mdec.input[32 + i];
                mdec.quant_c[2 * i] = (u8)hw;
                mdec.quant_c[2 * i + 1] = (u8)(hw >> 8);
            }
        } else {
            // A command that brings one table uses it for colour as well.
            std::memcpy(mdec.quant_c, mdec.quant_y, sizeof mdec.quant_c);
        }
        break;
    }
    case kCmdScale:
        store_scale_table(mdec.scale, mdec.input);
        break;
    default:
        break;
    }
    // Clears the input count, so the command must be finished with its parameters by now.
    end_command();
}

void start_command(u32 word) {
    mdec.command = word;
    // The format bits are taken from any command word, not just a decode, and show in the status
    // at once.
    mdec.output_bit15 = (u8)((word >> 25) & 1);
    mdec.output_signed = (u8)((word >> 26) & 1);
    mdec.output_depth = (u8)((word >> 27) & 3);
    mdec.current_block = kCurrentBlockAfterCommand;
    mdec.input_count = 0;
    mdec.busy = 1;
    mdec.input_full = 0;
    u32 expected = 0;
    switch (word >> 29) {
    // The low 16 bits count words, and each word holds two halfwords.
    case kCmdDecode: expected = 2 * (word & 0xFFFF); break;
    case kCmdQuant: expected = (word & 1) ? 64 : 32; break;
    case kCmdScale: expected = 64; break;
    default: break;
    }
    // An unknown command or a decode of zero words has nothing to wait for and ends at once; so
    // does one whose input buffer cannot be allocated. Growing here is what lets store_parameter
    // write without a capacity check.
    if (expected == 0 || !grow_input(expected)) {
        end_command();
        return;
    }
    mdec.expected_halfwords = expected;
}

// Stores the halves of one parameter word; the high half is dropped once
// the command has all it asked for.
inline void store_parameter(u32 word) {
    mdec.input[mdec.input_count++] = (i16)(u16)word;
    // start_command sets even counts, so an odd one, where the high half is dropped, can come only
    // from a snapshot.
    if (mdec.input_count < mdec.expected_halfwords) mdec.input[mdec.input_count++] = (i16)(u16)(word >> 16);
}

// The write that completes the parameters runs the whole command before returning, so a decode's
// output is readable straight afterwards.
void write_data_word(u32 word) {
    if (short_of_parameters()) {
        store_parameter(word);
        if (mdec.input_count >= mdec.expected_halfwords) execute_command();
        return;
    }
    start_command(word);
}

u32 read_data_word(bool count_underflow) {
    u32 pending = output_pending() ? mdec.output_size - mdec.output_pos : 0;
    // The last word may be partial: with bytes 11, 22, 33 (hex) left, the result is 0x00332211. An
    // empty buffer reads as 0.
    u32 take = pending < 4 ? pending : 4;
    u32 word = 0;
    for (u32 i = 0; i < take; ++i) word |= (u32)mdec.output[mdec.output_pos + i] << (8 * i);
    mdec.output_pos += take;
    ++mdec.dma_out_words;
    if (pending == 0 && count_underflow) ++mdec.dma_read_underflows;
    // Once drained, both positions return to 0, so bytes already read no longer take space in a
    // snapshot.
    if (mdec.output_pos >= mdec.output_size) mdec.output_pos = mdec.output_size = 0;
    return word;
}

u32 status_word() {
    const bool pending = output_pending();
    // Words still missing, minus one: 64 halfwords expected and none stored gives 31, and 30 after
    // the first word. When nothing is awaited the field reads 0xFFFF.
    u32 s = short_of_parameters() ? ((((mdec.expected_halfwords - mdec.input_count + 1) >> 1) - 1) & 0xFFFFu) : 0xFFFFu;
    s |= (u32)(mdec.current_block & 7) << 16;
    s |= (u32)(mdec.output_bit15 != 0) << 23;
    s |= (u32)(mdec.output_signed != 0) << 24;
    s |= (u32)(mdec.output_depth & 3) << 25;
    if (mdec.enable_dma_out && pending) s |= 1u << 27;
    // Input is not requested while output waits, because a new decode command would discard it.
    // Apart from the enable bit, this is the test in mdec_dma_write_ready, and the two must stay
    // in step.
    if (mdec.enable_dma_in && !pending && (!mdec.busy || short_of_parameters())) s |= 1u << 28;
    if (mdec.busy) s |= 1u << 29;
    if (pending || all_parameters_received()) s |= 1u << 30;
    if (!pending) s |= 1u << 31;
    return s;
}

// Computed in 64 bits so that callers can detect a size beyond 32 bits. Output counts in full,
// including bytes already read, because output_pos is stored with it.
u64 snapshot_size() { return (u64)MDEC_SNAPSHOT_HEADER_BYTES + 2ull * mdec.input_count + mdec.output_size; }

constexpr u32 kHeaderReserved = 8;  // bytes 52-59, written as zero

// The header's registers and counters in layout order (bytes 4-67), for the
// writer and the reader alike; the version, tables, sizes and age are
// handled by each side.
template <typename Io, typename M>
void walk_header(Io& io, M& m) {
    // Twelve 32-bit fields fill bytes 4-51. Changing their number or order changes the payload
    // layout and calls for a new version.
    io(m.command), io(m.expected_halfwords), io(m.last_status), io(m.decode_macroblocks);
    io(m.decode_blocks), io(m.decode_stop_reason), io(m.decode_input_pos), io(m.decode_input_end);
    io(m.dma_in_words), io(m.dma_out_words), io(m.dma_read_underflows), io(m.output_pos);
}

// Eight single bytes at 60-67; the callbacks choose the width from each field's size, so a field's
// type is part of the layout.
template <typename Io, typename M>
void walk_flags(Io& io, M& m) {
    io(m.output_bit15), io(m.output_signed), io(m.output_depth), io(m.current_block);
    io(m.busy), io(m.input_full), io(m.enable_dma_in), io(m.enable_dma_out);
}

}  // namespace

extern "C" {

void mdec_init(void) {
    // The check runs once per process; later calls go straight to the reset.
    if (!s_self_check_passed) {
        self_check_or_halt(idct_block_sse2, mdec_encode_row24_sse2);
        s_self_check_passed = true;
    }
    reset_registers();
    // reset_registers keeps the tables, so their start values have to be set separately here.
    std::memset(mdec.quant_y, 1, sizeof mdec.quant_y);
    std::memset(mdec.quant_c, 1, sizeof mdec.quant_c);
    std::memset(mdec.scale, 0, sizeof mdec.scale);
    g_mdec_decode_count = 0;
    mdec_last_color_decode_cycle = kNeverDecoded;
}

u32 mdec_read(u32 address) {
    if (address & 7) {
        mdec.last_status = status_word();
        return mdec.last_status;
    }
    // Reading the data port removes up to four bytes from the output, so it is not free of side
    // effects as a status read nearly is.
    return read_data_word(true);
}

void mdec_write(u32 address, u32 value) {
    if ((address & 7) == 0) {
        write_data_word(value);
        return;
    }
    // The reset comes first because it clears the enables, which the same write then sets:
    // 0xE0000000 resets and leaves both on, 0x80000000 leaves both off.
    if (value & 0x80000000u) reset_registers();
    mdec.enable_dma_in = (u8)((value >> 30) & 1);
    mdec.enable_dma_out = (u8)((value >> 29) & 1);
}

int mdec_dma_write_ready(void) { return !output_pending() && (!mdec.busy || short_of_parameters()); }

int mdec_dma_read_ready(void) { return output_pending(); }

void mdec_dma_write_word(u32 word) { write_data_word(word); }

// Returns how many words were taken, which may be fewer than offered. The stream may hold several
// commands: a quant command with both tables takes 1 + 32 words, and the 34th word then starts the
// next command.
u32 mdec_dma_write_words(const u32* words, u32 count) {
    if (!words) return 0;
    u32 i = 0;
    while (i < count) {
        // Stops once a decode has produced output; the caller has to drain it before offering the
        // rest.
        if (output_pending() || all_parameters_received()) break;
        if (mdec.busy) {
            // Rounded up, so an odd last halfword still gets its word. At least one word is
            // missing at this point, so each pass makes progress.
            u32 room = (mdec.expected_halfwords - mdec.input_count + 1) >> 1;
            u32 k = count - i < room ? count - i : room;
            for (u32 j = 0; j < k; ++j) store_parameter(words[i + j]);
            if (mdec.input_count >= mdec.expected_halfwords) execute_command();
            i += k;
        } else {
            start_command(words[i]);
            ++i;
        }
    }
    return i;
}

u32 mdec_dma_read_word(void) { return read_data_word(true); }

// Stops when the output runs out instead of filling up with zeros, so there is no underflow to
// count; the return value tells how many words were stored.
u32 mdec_dma_read_words(u32* destination, u32 count) {
    if (!destination) return 0;
    u32 i = 0;
    while (i < count && output_pending()) destination[i++] = read_data_word(false);
    return i;
}

int mdec_recently_active(int hundredths) {
    const u64 now = psx_get_cycle_count();
    // The "never" value -1000 becomes a huge unsigned number, later than any real cycle, so the
    // test below rejects it.
    const u64 last = (u64)mdec_last_color_decode_cycle;
    if (last > now || hundredths < 0) return 0;
    return now - last <= (u64)hundredths * kCyclesPerHundredth + kHalfHundredth;
}

// Gives -1 when there has been no colour decode, or when the recorded cycle lies ahead of the
// clock.
i64 mdec_color_age_cycles(void) {
    const u64 now = psx_get_cycle_count();
    const u64 last = (u64)mdec_last_color_decode_cycle;
    if (mdec_last_color_decode_cycle == kNeverDecoded || last > now) return -1;
    return (i64)(now - last);
}

u32 mdec_get_decode_count(void) { return g_mdec_decode_count; }

u32 mdec_snapshot_bytes(void) {
    u64 n = snapshot_size();
    // 0 means the state does not fit a 32-bit length; mdec_snapshot_write then writes nothing.
    return n > 0xFFFFFFFFull ? 0 : (u32)n;
}

void mdec_snapshot_write(u8* buffer) {
    if (!buffer || snapshot_size() > 0xFFFFFFFFull) return;
    SnapWriter w(buffer, snapshot_size());
    auto put = [&w](const auto& v) {
        if constexpr (sizeof v == 1) w.put8(v); else w.put32(v);
    };
    w.put32(MDEC_SNAPSHOT_VERSION);
    walk_header(put, mdec);
    w.put_zeros(kHeaderReserved);
    walk_flags(put, mdec);
    w.put_bytes(mdec.quant_y, 64);
    w.put_bytes(mdec.quant_c, 64);
    for (int i = 0; i < 64; ++i) w.put_i16(mdec.scale[i]);
    w.put32(mdec.input_count);
    w.put32(mdec.output_size);
    const u64 now = psx_get_cycle_count();
    const u64 last = (u64)mdec_last_color_decode_cycle;
    // Stores an age rather than a cycle number, so that it can be applied to whatever the clock
    // shows at loading time.
    w.put64(now >= last ? now - last : kNeverDecodedSnapshotAge);
    for (u32 i = 0; i < mdec.input_count; ++i) w.put_i16(mdec.input[i]);
    w.put_bytes(mdec.output, mdec.output_size);
}

int mdec_snapshot_read(const u8* buffer, u32 length) {
    // Validate everything before changing anything: a refused payload leaves
    // the MDEC exactly as it was.
    SnapCheck check("mdec");
    if (!buffer || !check.min_length(length, MDEC_SNAPSHOT_HEADER_BYTES)) return check.refuse();
    SnapReader r(buffer, length);
    // The header is read into a copy, so a refusal on any later check leaves the live registers
    // untouched.
    Mdec m = mdec;
    auto get = [&r](auto& v) {
        if constexpr (sizeof v == 1) v = r.get8(); else v = r.get32();
    };
    const u32 version = r.get32();
    walk_header(get, m);
    r.skip(kHeaderReserved);
    walk_flags(get, m);
    u8 quant_y[64], quant_c[64];
    i16 scale[64];
    r.get_bytes(quant_y, 64);
    r.get_bytes(quant_c, 64);
    for (int i = 0; i < 64; ++i) scale[i] = r.get_i16();
    const u32 input_count = r.get32();
    const u32 output_size = r.get32();
    const u64 age = r.get64();
    // No command asks for more parameters than kMaxCommandHalfwords, and the
    // input buffer must hold every halfword still expected.
    const SnapField rows[] = {
        {"version", version, MDEC_SNAPSHOT_VERSION, MDEC_SNAPSHOT_VERSION},
        {"input_count", input_count, 0, kSnapshotMaxInputHalfwords},
        {"output_size", output_size, 0, kSnapshotMaxOutputBytes},
        {"output_pos", m.output_pos, 0, output_size},
        {"expected_halfwords", m.expected_halfwords, 0, kMaxCommandHalfwords},
        {"output_depth", m.output_depth, 0, 3},
    };
    if (!check.fields(rows)) return check.refuse();
    // The counts have passed their limits, but the payload must also really contain that many
    // bytes after the header.
    if (r.remaining() < 2ull * input_count + output_size) {
        check.min_length(length, (u64)MDEC_SNAPSHOT_HEADER_BYTES + 2ull * input_count + output_size);
        return check.refuse();
    }
    const u64 input_need = input_count > m.expected_halfwords ? input_count : m.expected_halfwords;
    // Asking for at least one element ensures both buffers exist. If this fails, one buffer may
    // have grown, but no register or stored data has changed.
    if (!grow_input(input_need ? input_need : 1) || !grow_output(output_size ? output_size : 1)) return check.refuse();

    // The copy was made before the growth, so its pointers and capacities may be out of date.
    m.input = mdec.input;
    m.input_capacity = mdec.input_capacity;
    m.output = mdec.output;
    m.output_capacity = mdec.output_capacity;
    m.input_count = input_count;
    m.output_size = output_size;
    std::memcpy(m.quant_y, quant_y, 64);
    std::memcpy(m.quant_c, quant_c, 64);
    std::memcpy(m.scale, scale, sizeof scale);
    mdec = m;
    for (u32 i = 0; i < input_count; ++i) mdec.input[i] = r.get_i16();
    r.get_bytes(mdec.output, output_size);

    const u64 back = age < kMaxRestoredAge ? age : kMaxRestoredAge;
    const u64 now = psx_get_cycle_count();
    // Turns the age back into a cycle on the present clock, or 0 if the clock has not yet run that
    // long.
    mdec_last_color_decode_cycle = now >= back ? (i64)(now - back) : 0;
    return 1;
}

// Copies without side effects: last_status is not recomputed and no output is consumed.
void mdec_debug_get_state(MdecDebugState* out) {
    if (!out) return;
    out->command = mdec.command;
    out->expected_halfwords = mdec.expected_halfwords;
    out->input_count = mdec.input_count;
    out->output_size = mdec.output_size;
    out->output_pos = mdec.output_pos;
    out->output_depth = mdec.output_depth;
    out->output_signed = mdec.output_signed;
    out->output_bit15 = mdec.output_bit15;
    out->busy = mdec.busy;
    out->input_full = mdec.input_full;
    out->enable_dma_in = mdec.enable_dma_in;
    out->enable_dma_out = mdec.enable_dma_out;
    out->last_status = mdec.last_status;
    out->decode_macroblocks = mdec.decode_macroblocks;
    out->decode_blocks = mdec.decode_blocks;
    out->decode_stop_reason = mdec.decode_stop_reason;
    out->decode_input_pos = mdec.decode_input_pos;
    out->decode_input_end = mdec.decode_input_end;
    out->dma_in_words = mdec.dma_in_words;
    out->dma_out_words = mdec.dma_out_words;
    out->dma_read_underflows = mdec.dma_read_underflows;
}

void mdec_debug_dma_in_start(u32 address) {}
// The caller reports input words when a transfer ends; output words are counted in read_data_word,
// so the matching output hook has nothing to add.
void mdec_debug_dma_in_end(u32 address, u32 words) { mdec.dma_in_words += words; }
void mdec_debug_dma_out_start(u32 address) {}
void mdec_debug_dma_out_end(u32 address, u32 words) {}
u32 mdec_debug_get_event_total(void) { return 0; }
u32 mdec_debug_copy_events(u64 first_seq, u64 last_seq, MdecDebugEvent* out, u32 capacity) { return 0; }
void mdec_debug_clear(void) {}

}  // extern "C"
