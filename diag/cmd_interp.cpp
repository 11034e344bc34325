// Interpreter, dispatch and BIOS diagnostic commands: the fallback
// interpreter's counters, per-address table and one-record logs (two of
// which can be written to files in the diagnostics directory), the rings of
// dispatches to addresses without code and of BIOS calls, the active BIOS
// image, the HLE call ring, and the guest kernel's event control blocks.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "diag/debug_commands_exec_cpp.h"
#include "diag/diag_files_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "runtime/core/bios_image.h"
#include "runtime/core/code_guard.h"
#include "runtime/exec/bios_hle.h"

namespace psx_diag {
namespace {

// The caps on reply text are tested before a record is written, so the last record may run past
// them. This one lies below the cap for the word arrays, which leaves those arrays some room after
// a long per_pc list.
constexpr size_t kStatsPerPcCap = 30719;
constexpr size_t kStatsWordsCap = 32704;
constexpr size_t kTailTextCap = 2096897;
constexpr size_t kSummaryTextCap = 2097024;
constexpr size_t kBiosCountsCap = 2096896;
constexpr size_t kBiosTailCap = 2096640;
constexpr size_t kHleTextCap = 8388096;
// The summary lists at most this many addresses, largest count first.
constexpr int kSummaryRows = 200;
// Keeps the low 21 bits, which turns an address in any mirror of the 2 MiB RAM into an offset:
// 0x80001000 becomes 0x1000.
constexpr u32 kRamMask = 0x1FFFFF;
// The distance from one event control block to the next. The snapshot reads only the first five
// words, 20 of the 28 bytes.
constexpr u32 kEvcbBytes = 28;
constexpr u32 kEvcbMaxEntries = 32;
// 2 MiB less 28 bytes: the last offset at which a whole block still fits into RAM.
constexpr u32 kEvcbLastOffset = 2097124;
// Guest kernel words the event-block snapshot reads.
constexpr u32 kEvcbTablePtr = 0x120;
// The size is in bytes, not in blocks; the snapshot divides it by the block size.
constexpr u32 kEvcbTableSize = 0x124;
constexpr u32 kCounter7514 = 0x7514;
constexpr u32 kFlag755A = 0x755A;
constexpr u32 kFlag75C0 = 0x75C0;
constexpr u32 kEvcbRingCap = 4096;

// Writes one bitmap as an array of words fetched by index. The cap counts from start, the
// beginning of the whole reply, so earlier fields use up the same allowance. An array cut short
// carries no mark; a client can compare its length with the other arrays.
void word_array(psx::JsonWriter& w, size_t start, const char* key, u32 (*word)(u32)) {
    w.key(key).begin_array();
    const u32 n = dirty_ram_get_bitmap_word_count();
    for (u32 i = 0; i < n && reply_text_since(start, w) < kStatsWordsCap; ++i) w.hex(word(i));
    w.end_array();
}

// Builds a little-endian word from four single-byte reads through the guest memory interface, so
// the address needs no alignment. The bytes 78 56 34 12 give 0x12345678.
u32 guest_word(u32 addr) {
    u32 v = 0;
    for (u32 i = 0; i < 4; ++i) v |= (u32)psx_read_byte(addr + i) << (8 * i);
    return v;
}

// Reads directly from the RAM array and so takes an offset, not a guest address; callers mask
// first. A word that ends exactly at the end of RAM is still read, and the check yields 0 for one
// that crosses it.
u32 ram_word(u32 offset) {
    if (offset + 4 > PSX_RAM_SIZE) return 0;
    const u8* p = ram_ptr() + offset;
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

// Used for both the reply and the file. The two carry the same fields and differ only in the place
// of "sp": after "a3" in the reply, after "t2" in the file.
void block_record(psx::JsonWriter& w, const DirtyRamBlockLogRecord& b, bool file_order) {
    w.begin_object().key("seq").uint(b.seq).key("target").hex(b.target).key("ra").hex(b.ra);
    w.key("a0").hex(b.a0).key("a1").hex(b.a1).key("a2").hex(b.a2).key("a3").hex(b.a3);
    if (!file_order) w.key("sp").hex(b.sp);
    w.key("t0").hex(b.t0).key("t1").hex(b.t1).key("t2").hex(b.t2);
    if (file_order) w.key("sp").hex(b.sp);
    w.key("frame").uint(b.frame).end_object();
}

// Used for both the reply and the file. The file form leaves out the seven fields from "at" to
// "task_submode".
void insn_record(psx::JsonWriter& w, const DirtyRamInsnLog& l, bool file_form) {
    w.begin_object().key("seq").uint(l.seq);
    // This array and the names below are matched by position, and the loop takes its length from
    // this one. A field added here without a name in the same place would shift the labels or read
    // past the names.
    const u32 common[] = {l.pc, l.insn, l.next_pc, l.target, l.before_s0, l.after_s0, l.sp, l.ra, l.v0, l.v1,
                          l.a0, l.a1,   l.a2,      l.a3,     l.t0,        l.t1,       l.t2};
    const char* const names[] = {"pc", "insn", "next_pc", "target", "before_s0", "after_s0", "sp", "ra", "v0",
                                 "v1", "a0",   "a1",      "a2",     "a3",        "t0",       "t1", "t2"};
    for (size_t i = 0; i < sizeof common / sizeof common[0]; ++i) w.key(names[i]).hex(common[i]);
    if (!file_form) {
        w.key("at").hex(l.at).key("k0").hex(l.k0).key("k1").hex(l.k1).key("current_tcb").hex(l.current_tcb);
        w.key("task_ptr").hex(l.task_ptr).key("task_mode").hex(l.task_mode).key("task_submode").hex(l.task_submode);
    }
    w.key("frame").uint(l.frame).key("transferred").uint(l.transferred).end_object();
}

// Reads a [lo, hi) address filter with the defaults of the whole space.
void filter_args(const char* line, const char* lo_key, const char* hi_key, u32* lo, u32* hi) {
    *lo = 0;
    *hi = 0xFFFFFFFFu;
    // The range is half open: an address equal to hi is outside. To select the single address
    // 0x1000, a client sends 0x1000 and 0x1001; equal bounds select nothing.
    arg_address(line, lo_key, lo);
    arg_address(line, hi_key, hi);
    json_get_int(line, "count", 0);
}

// The one-record log file: "[", the record when there is one, "]" and a
// line feed, written under a client-given name in the diagnostics directory.
template <typename Write>
void log_file(int id, const char* line, const char* def, u64 seq, Write write) {
    char path[kDiagPathMax];
    if (!arg_text(line, "path", path, sizeof path)) std::snprintf(path, sizeof path, "%s", def);
    // Zeroed so that temp_path[0] can be tested below even when the name was refused before a
    // temporary path was set.
    DiagOut out{};
    // The file is opened only once the name has been accepted; a refused name takes the same error
    // path as a failed open.
    FILE* f = diag_out_begin(path, &out) ? nullptr : std::fopen(out.temp_path, "wb");
    if (!f) {
        if (out.temp_path[0]) diag_out_abort(&out);
        return send_error(id, "open failed");
    }
    // The writer collects text in this buffer and passes it to the file sink, so it has to be
    // flushed before the file is closed and renamed.
    char buf[1024];
    psx::JsonWriter w(buf, sizeof buf, psx::text_out_file_sink, f);
    w.text("[");
    // A sequence of 0 means nothing has been logged yet. The file then holds just "[]" and a line
    // feed, and the reply gives 0 entries; it is still a success.
    if (seq) write(w);
    w.text("]\n");
    const bool ok = w.flush() && std::fclose(f) == 0;
    if (!ok) {
        diag_out_abort(&out);
        return send_error(id, "open failed");
    }
    if (const char* err = diag_out_commit(&out, "open failed")) return send_error(id, err);
    Reply r(id);
    r.w().key("file").string(path).key("entries").sint(seq ? 1 : 0);
    r.send();
}

void unknown_record(psx::JsonWriter& w, const UnknownDispatchEntry& e) {
    w.begin_object().key("seq").uint(e.seq).key("addr").hex(e.addr).key("phys").hex(e.phys).key("ra").hex(e.ra);
    w.key("a0").hex(e.a0).key("a1").hex(e.a1).key("frame").uint(e.frame).end_object();
}

void bios_record(psx::JsonWriter& w, const BiosCallEntry& e) {
    w.begin_object().key("seq").uint(e.seq).key("table").hex(e.table).key("index").uint(e.index).key("func").hex(e.func);
    w.key("a0").hex(e.a0).key("a1").hex(e.a1).key("a2").hex(e.a2).key("a3").hex(e.a3).key("ra").hex(e.ra);
    w.key("current_func").hex(e.current_func).key("in_exc").uint(e.in_exc).key("frame").uint(e.frame).end_object();
}

void hle_record(psx::JsonWriter& w, const HleCallRecord& e) {
    w.begin_object().key("seq").uint(e.seq).key("cycle").uint(e.cycle).key("cycle_last").uint(e.cycle_last);
    w.key("vec").hex(e.vec, 1).key("fn").hex(e.fn, 2).key("a0").hex(e.a0).key("a1").hex(e.a1).key("a2").hex(e.a2);
    w.key("a3").hex(e.a3).key("ra").hex(e.ra).key("v0").hex(e.v0).key("repeat").uint(e.repeat).key("tcb").hex(e.tcb);
    w.key("exc").uint(e.exc).key("route").uint(e.route).end_object();
}

// Writes eight upper-case digits as a string without a prefix, so 0xAB becomes "000000AB". The
// buffer needs nine bytes for this, including the terminator.
void plain_hex8(psx::JsonWriter& w, u32 v) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", v);
    w.string(text);
}

}  // namespace

void cmd_dirty_ram_stats(int id, const char*) {
    // Taken before the reply object exists, so that the caps below measure everything this reply
    // adds.
    const size_t start = reply_length();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("blocks_run").uint(g_dirty_ram_blocks_run).key("insns_run").uint(g_dirty_ram_insns_run);
    w.key("aborts").uint(g_dirty_ram_aborts).key("guard_yields").uint(g_dirty_ram_guard_yields);
    w.key("native_handoffs").uint(g_dirty_ram_native_handoffs).key("dirty_bitmap").hex(dirty_ram_get_bitmap());
    w.key("per_pc").begin_array();
    const DirtyRamPcRecord* table = g_dirty_ram_pc_table;
    // A table that isn't there gives an empty array. The cap is tested for each slot, not just for
    // those written, and ends the list without a mark.
    for (u32 i = 0; table && i < PSX_DIRTY_PC_TABLE_SIZE && reply_text_since(start, w) <= kStatsPerPcCap; ++i) {
        const DirtyRamPcRecord& e = table[i];
        // Unused slots can lie between used ones, so the scan skips them and goes on.
        if (e.address == 0 || e.dispatches == 0) continue;
        w.begin_object().key("pc").hex(e.address).key("hits").uint(e.dispatches).key("insns").uint(e.insns);
        w.key("entries").uint(e.fresh).end_object();
    }
    w.end_array();
    word_array(w, start, "dirty_bitmap_words", dirty_ram_get_bitmap_word);
    u64 mismatches = 0;
    // The call fills these five by position: range, length, mismatch, live value and reference
    // value, in the order in which they are sent below. They start at 0.
    u32 last[5] = {};
    dirty_ram_text_exact_mismatch_stats(&mismatches, last);
    w.key("text_native_blocked").uint(dirty_ram_text_native_blocked()).key("text_diverged_pages").uint(dirty_ram_text_diverged_pages());
    w.key("text_exact_mismatches").uint(mismatches).key("text_exact_last_range").hex(last[0]);
    w.key("text_exact_last_len").uint(last[1]).key("text_exact_last_mismatch").hex(last[2]);
    w.key("text_exact_last_live").uint(last[3]).key("text_exact_last_ref").uint(last[4]);
    word_array(w, start, "text_modified_bitmap_words", dirty_ram_text_modified_bitmap_word);
    word_array(w, start, "text_diverged_bitmap_words", dirty_ram_text_diverged_bitmap_word);
    r.send();
}

// Reports the abort counters with details of the last unsupported instruction. The reason pointer
// may be null and is then sent as an empty string.
void cmd_dirty_ram_unsupported(int id, const char*) {
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("aborts").uint(g_dirty_ram_aborts).key("midblock").uint(g_dirty_ram_unsupported_midblock);
    w.key("entry").hex(g_dirty_ram_last_unsupported_entry).key("entry_ra").hex(g_dirty_ram_last_unsupported_entry_ra);
    w.key("entry_sp").hex(g_dirty_ram_last_unsupported_entry_sp).key("entry_insns").uint(g_dirty_ram_last_unsupported_insns);
    w.key("last_pc").hex(g_dirty_ram_last_unsupported_pc).key("last_insn").hex(g_dirty_ram_last_unsupported_insn);
    w.key("reason").string(g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "");
    r.send();
}

// The log keeps a single record, so "available" is 0 or 1 while "total" is the running sequence
// number. A client can tell "nothing logged" from "filtered out" by comparing "available" with
// "emitted".
void cmd_dirty_block_log(int id, const char* line) {
    u32 lo = 0, hi = 0;
    filter_args(line, "target_lo", "target_hi", &lo, &hi);
    const u64 total = g_dirty_ram_block_log_seq;
    const DirtyRamBlockLogRecord& b = g_dirty_ram_block_log;
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(total).key("available").uint(total ? 1 : 0).key("target_lo").hex(lo).key("target_hi").hex(hi);
    w.key("entries").begin_array();
    // The sequence is tested first because before the first block the record holds no real data,
    // and its target could still fall inside the default range.
    const bool emit = total && b.target >= lo && b.target < hi;
    if (emit) block_record(w, b, false);
    w.end_array().key("emitted").sint(emit ? 1 : 0);
    r.send();
}

// Works like cmd_dirty_block_log on the flow record, which has a "pc" beside its target. The
// filter applies to the target, not to that pc.
void cmd_dirty_flow_log(int id, const char* line) {
    u32 lo = 0, hi = 0;
    filter_args(line, "target_lo", "target_hi", &lo, &hi);
    const u64 total = g_dirty_ram_flow_log_seq;
    const DirtyRamFlowLogRecord& f = g_dirty_ram_flow_log;
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(total).key("available").uint(total ? 1 : 0).key("target_lo").hex(lo).key("target_hi").hex(hi);
    w.key("entries").begin_array();
    const bool emit = total && f.target >= lo && f.target < hi;
    if (emit) {
        w.begin_object().key("seq").uint(f.seq).key("pc").hex(f.pc).key("target").hex(f.target).key("ra").hex(f.ra);
        w.key("a0").hex(f.a0).key("a1").hex(f.a1).key("a2").hex(f.a2).key("a3").hex(f.a3).key("sp").hex(f.sp);
        w.key("frame").uint(f.frame).end_object();
    }
    w.end_array().key("emitted").sint(emit ? 1 : 0);
    r.send();
}

void cmd_dirty_insn_log(int id, const char* line) {
    u32 lo = 0, hi = 0;
    filter_args(line, "pc_lo", "pc_hi", &lo, &hi);
    const int changed_only = json_get_int(line, "changed_only", 0);
    const u64 total = g_dirty_ram_insn_log_seq;
    const DirtyRamInsnLog& l = g_dirty_ram_insn_log;
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(total).key("available").uint(total ? 1 : 0).key("pc_lo").hex(lo).key("pc_hi").hex(hi);
    w.key("changed_only").sint(changed_only).key("entries").begin_array();
    // With changed_only set, the record must also have altered s0: equal values before and after
    // the instruction suppress it. The address filter here applies to the instruction's own pc.
    const bool emit = total && l.pc >= lo && l.pc < hi && (!changed_only || l.before_s0 != l.after_s0);
    if (emit) insn_record(w, l, false);
    w.end_array().key("emitted").sint(emit ? 1 : 0);
    r.send();
}

// Writes the record whatever its address, since the filters of cmd_dirty_insn_log are not read
// here. The sequence number is passed along so that log_file can tell an empty log from a filled
// one.
void cmd_dirty_insn_dump_file(int id, const char* line) {
    log_file(id, line, "dirty_insn_log.json", g_dirty_ram_insn_log_seq,
             [](psx::JsonWriter& w) { insn_record(w, g_dirty_ram_insn_log, true); });
}

void cmd_dirty_block_dump_file(int id, const char* line) {
    log_file(id, line, "dirty_block_log.json", g_dirty_ram_block_log_seq,
             [](psx::JsonWriter& w) { block_record(w, g_dirty_ram_block_log, true); });
}

// Has two forms: a positive "tail" lists the latest ring entries, and otherwise a summary counts
// dispatches by physical address. Only the summary goes on to rebuild the tally.
void cmd_unknown_dispatch_log(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0);
    const u64 total = crash_trace_unknown_seq_get();
    u32 unique = 0;
    const UnknownDispatchTallySlot* tally = crash_trace_unknown_tally(&unique);
    const size_t start = reply_length();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(total).key("unique").sint(unique);
    if (tail > 0) {
        // The count is the smallest of the request, the ring size and the total. With 12
        // dispatches so far, a tail of 50 gives 12 entries, numbered 0 to 11, oldest first.
        u64 n = (u64)tail < PSX_UNKNOWN_DISPATCH_RING ? (u64)tail : PSX_UNKNOWN_DISPATCH_RING;
        n = n < total ? n : total;
        // This is the number selected before the text cap is applied, so the array can be shorter
        // when the reply grows too long.
        w.key("tail").sint((int)n).key("entries").begin_array();
        for (u64 s = total - n; s < total && reply_text_since(start, w) < kTailTextCap; ++s) {
            UnknownDispatchEntry e;
            crash_trace_unknown_get(&e, s);
            unknown_record(w, e);
        }
        w.end_array();
        return r.send();
    }
    // The summary picks the largest counts from a copy; the tally itself is
    // then rebuilt from the ring, so repeated summaries agree.
    static UnknownDispatchTallySlot counts[PSX_UNKNOWN_DISPATCH_TALLY];
    std::memcpy(counts, tally, sizeof counts);
    w.key("summary").begin_array();
    // Each row searches the whole copy for the largest remaining count, then sets it to 0 so that
    // the next row finds the following one. Equal counts come out in table order: 5, 9, 9 gives
    // the second slot, the third, then the first.
    for (int row = 0; row < kSummaryRows && reply_text_since(start, w) <= kSummaryTextCap; ++row) {
        int best = -1;
        for (u32 i = 0; i < PSX_UNKNOWN_DISPATCH_TALLY; ++i)
            if (counts[i].phys != 0 && counts[i].count > 0 && (best < 0 || counts[i].count > counts[best].count)) best = (int)i;
        // No counts are left, so the summary ends early with fewer rows than the limit.
        if (best < 0) break;
        w.begin_object().key("phys").hex(counts[best].phys).key("count").uint(counts[best].count).end_object();
        counts[best].count = 0;
    }
    w.end_array();
    r.send();
    crash_trace_unknown_tally_rebuild();
}

// Without a positive "tail" this sends the counts per table and index, otherwise the latest calls.
// Both forms use the same filter.
void cmd_bioscall_dump(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0);
    const int index = json_get_int(line, "index", -1);
    char text[32];
    // Presence is recorded separately because a missing table and table 0 would both read as 0.
    // The text itself isn't used; the number is parsed on the next line.
    const bool has_table = json_get_str(line, "table", text, sizeof text) != nullptr;
    const u32 table = (u32)arg_number_text(line, "table", 0);
    // A negative index or an absent table accepts everything on that side; when both are given,
    // both must match.
    auto passes = [&](u32 t, u32 i) { return (index < 0 || (u32)index == i) && (!has_table || table == t); };
    const u64 total = psx_bioscall_seq_get();
    const size_t start = reply_length();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(total);
    if (tail <= 0) {
        u32 unique = 0;
        const BiosCallTallySlot* slots = psx_bioscall_tally(&unique);
        w.key("unique").sint(unique).key("counts").begin_array();
        for (u32 i = 0; slots && i < PSX_BIOSCALL_TALLY && reply_text_since(start, w) <= kBiosCountsCap; ++i) {
            const BiosCallTallySlot& s = slots[i];
            if (s.count == 0 || !passes(s.table, s.index)) continue;
            w.begin_object().key("table").hex(s.table).key("index").uint(s.index).key("count").uint(s.count).end_object();
        }
        w.end_array();
        return r.send();
    }
    u64 n = (u64)tail < PSX_BIOSCALL_RING ? (u64)tail : PSX_BIOSCALL_RING;
    n = n < total ? n : total;
    w.key("tail").sint((int)n).key("entries").begin_array();
    for (u64 s = total - n; s < total && reply_text_since(start, w) <= kBiosTailCap; ++s) {
        BiosCallEntry e;
        psx_bioscall_get(&e, s);
        // The filter runs after the window has been chosen. A tail of 100 with an index returns
        // the matching calls among the last 100, not the last 100 matching calls, so "tail" can
        // exceed the number of entries.
        if (passes(e.table, e.index)) bios_record(w, e);
    }
    w.end_array();
    r.send();
}

// Puts the description of the built-in BIOS image beside the checksum of the BIOS in memory.
// Missing text fields are sent as empty strings.
void cmd_bios_info(int id, const char*) {
    const PsxBiosImage& b = psx_bios_image;
    const u32 loaded = memory_get_bios_checksum();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("image_id").string(b.image_id ? b.image_id : "").key("sha256").string(b.sha256 ? b.sha256 : "");
    w.key("crc32");
    plain_hex8(w, b.crc32);
    w.key("size").uint(b.size).key("bundled").sint(b.bundled).key("kbless_ram_lo").hex(b.kbless_ram_lo, 1);
    w.key("kbless_ram_hi").hex(b.kbless_ram_hi, 1).key("kbless_rom_off").hex(b.kbless_rom_off, 1);
    w.key("shell_entry_phys").hex(b.shell_entry_phys, 1).key("deliver_event_ret").hex(b.deliver_event_ret, 1);
    w.key("image_wordsum");
    plain_hex8(w, b.image_wordsum);
    w.key("loaded_wordsum");
    plain_hex8(w, loaded);
    // The comparison uses the word sum alone; the crc32 and sha256 above are reported but not
    // compared with the loaded image.
    w.key("match").sint(loaded == b.image_wordsum ? 1 : 0);
    r.send();
}

// Without a positive "tail" this sends just the backend state and the total. A client that wants
// to page with "since" must therefore send a positive tail as well.
void cmd_hle_dump(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0);
    const u64 total = psx_hle_ring_seq();
    if (tail <= 0) {
        Reply r(id);
        r.w().key("backend").string(psx_bios_hle_backend_name()).key("boot_skip").sint(psx_bios_hle_boot_skip_enabled());
        r.w().key("boot_turbo_active").sint(psx_bios_hle_boot_turbo_active()).key("total").uint(total);
        return r.send();
    }
    const int fn = json_get_int(line, "fn", -1);
    const int route = json_get_int(line, "route", -1);
    // The smallest of the request, the ring size and the total, so the subtraction for the first
    // entry can't go below 0.
    const u64 n = (u64)tail < PSX_HLE_RING_ENTRIES ? ((u64)tail < total ? (u64)tail : total)
                                                   : (PSX_HLE_RING_ENTRIES < total ? PSX_HLE_RING_ENTRIES : total);
    u64 first = total - n;
    char text[32];
    // When "since" starts with a digit it replaces the start worked out from tail. With a total of
    // 1000, a since of 990 lists 990 to 999 even if tail asked for 5.
    if (json_get_str(line, "since", text, sizeof text) && (text[0] >= '0' && text[0] <= '9')) {
        const u64 since = (u64)(u32)json_get_int(line, "since", 0) % 0x80000000ull;
        const u64 oldest = total > PSX_HLE_RING_ENTRIES ? total - PSX_HLE_RING_ENTRIES : 0;
        // A start older than the ring is moved up to the oldest entry still kept. A start at or
        // beyond the total leaves the array empty. The "start" in the reply shows the value really
        // used.
        first = since > oldest ? since : oldest;
    }
    const size_t start = reply_length();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(total).key("start").uint(first).key("entries").begin_array();
    int truncated = 0;
    for (u64 s = first; s < total; ++s) {
        const HleCallRecord* e = psx_hle_ring_entry(s);
        if (!e || (fn >= 0 && (u32)fn != e->fn) || (route >= 0 && (u32)route != e->route)) continue;
        // Tested after the filters, so "truncated" becomes 1 only when a matching record had to be
        // left out.
        if (reply_text_since(start, w) > kHleTextCap) {
            truncated = 1;
            break;
        }
        hle_record(w, *e);
    }
    w.end_array().key("truncated").sint(truncated);
    r.send();
}

// Reads the event table from guest memory as it is now, together with a few registers. The reply
// is sent in pieces: the head opens the array, one piece follows per block, and the last closes
// it. Once the head is out, no error reply can follow.
void cmd_evcb_snapshot(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) return send_error(id, "no cpu ptr");
    // The table's address and byte size are themselves read from guest memory, so neither can be
    // relied on; the count is capped and the offsets are checked below.
    const u32 base = guest_word(kEvcbTablePtr);
    const u32 size = guest_word(kEvcbTableSize);
    // A size of 448 bytes gives 16 blocks. From 896 bytes upwards the count stays at 32, and a
    // remainder smaller than a block is ignored.
    const u32 count = size / kEvcbBytes < kEvcbMaxEntries ? size / kEvcbBytes : kEvcbMaxEntries;
    char head[1024];
    std::snprintf(head, sizeof head,
                  "{\"id\":%d,\"ok\":true,\"snapshot\":{\"seq\":18446744073709551615,\"fn_entry_seq\":18446744073709551615,"
                  "\"tag\":\"entry\",\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\","
                  "\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\","
                  "\"frame\":%llu,\"entries\":[",
                  id, base, size, count, cpu->gpr[4], cpu->gpr[5], cpu->gpr[2], guest_word(kCounter7514),
                  (u32)psx_read_byte(kFlag755A), guest_word(kFlag75C0), (unsigned long long)frame_now());
    debug_server_send_line(head);
    for (u32 i = 0; i < count; ++i) {
        // The mask is applied to the base alone and the block's distance added afterwards, so a
        // table near the end of RAM runs past it instead of wrapping to the start. Base 0xA000E028
        // puts block 2 at 0xE060.
        const u32 off = (base & kRamMask) + kEvcbBytes * i;
        u32 f[5] = {};
        // A block that would not fit into RAM keeps its zeros but is still sent, so the number of
        // entries agrees with the "entry_count" already in the head.
        if (off <= kEvcbLastOffset)
            for (u32 k = 0; k < 5; ++k) f[k] = ram_word(off + 4 * k);
        // The comma goes before every entry except the first, so the closing piece needs no
        // knowledge of how many there were.
        debug_server_send_fmt("%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                              "\"fhandler\":\"0x%08X\"}",
                              i ? "," : "", i, f[0], f[1], f[2], f[3], f[4]);
    }
    debug_server_send_line("]}}");
}

// Answers with fixed zeros and an empty list; it fails only when the trace stores have not been
// started.
void cmd_evcb_walk_dump(int id, const char* line) {
    if (!trace_stores_started()) return send_error(id, "evcb ring not allocated");
    json_get_int(line, "count", 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[", id);
    debug_server_send_line("]}");
}

// Sends the five counters as constant zeros, followed by the two limits. It does not depend on the
// trace stores.
void cmd_evcb_walk_stats(int id, const char*) {
    Reply r(id);
    psx::JsonWriter& w = r.w();
    for (const char* k : {"total", "entry_count", "exit_count", "unwound_count", "pending_active"}) w.key(k).uint(0);
    w.key("ring_cap").uint(kEvcbRingCap).key("max_entries").uint(kEvcbMaxEntries);
    r.send();
}

}  // namespace psx_diag
