// GPU and GTE history commands: the GP0 opcode counters, the GP0 command
// ring, the VRAM upload (A0h) and read (C0h) histories, the capture of
// gouraud-shaded quads, and the GTE registers with the GTE's diagnostic
// rings (whose writers keep nothing in this build, so they splice empty
// text and report zero totals).
#include <cstdlib>
#include <cstring>

#include "diag/debug_commands_exec_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gte/gte.h"
#include "runtime/precision/gte_precision.h"

namespace psx_diag {
namespace {

// Limits the opcode members by their exact text length, which cmd_gpu_opcodes works out before
// writing each one.
constexpr size_t kOpcodesText = 4096;
constexpr int kFrameDumpDefault = 8192;
constexpr int kFrameDumpMax = 65536;
constexpr size_t kGp0RecordText = 400;
constexpr size_t kA0TextCap = 65036;
constexpr size_t kC0TextCap = 7892;
constexpr size_t kQuadTextCap = 7936;
constexpr u32 kOpVramCopy = 0x80;

// Splices a ring writer's text as the elements of the array `key`.
void splice_array(psx::JsonWriter& w, const char* key, const char* text) {
    w.key(key).begin_array();
    // Empty text is not passed on, so the reply then holds a plain empty array.
    if (text[0]) w.raw_members(text, std::strlen(text));
    w.end_array();
}

// Writes one ring entry as an object. start and word_cap measure the whole reply, not this record,
// so a nearly full reply shortens the word lists while the object is still closed properly.
void gp0_record(psx::JsonWriter& w, const GpuGp0RingEntry& e, size_t start, size_t word_cap) {
    w.begin_object().key("seq").uint(e.seq).key("op").hex(e.op, 2).key("n").uint(e.n).key("src").hex(e.src);
    w.key("ot").uint(e.ot).key("pc").hex(e.pc).key("func").hex(e.func).key("ra").hex(e.ra).key("w").begin_array();
    // A command may have more words than an entry stores. The n member keeps the real count, so a
    // client can tell that the list was cut.
    const int words = e.n < GPU_GP0_RING_MAX_WORDS ? e.n : GPU_GP0_RING_MAX_WORDS;
    for (int i = 0; i < words && reply_text_since(start, w) < word_cap; ++i) w.hex(e.w[i]);
    w.end_array();
    if (e.op == kOpVramCopy) {
        w.key("csp").hex(e.csp).key("bld").begin_array();
        // The list ends at the first zero or after six values, whichever comes first.
        for (int i = 0; i < 6 && e.bld[i] != 0 && reply_text_since(start, w) < word_cap; ++i) w.hex(e.bld[i]);
        w.end_array();
    }
    w.end_object();
}

// count, newest (1 unless present and numeric 0), frame: read as the ring
// writers of a full build take them; the writers here need only the count.
int ring_count(const char* line, int hi) { return arg_count(line, "count", 64, hi); }

// Common shape of the GTE ring replies. The caller names the total's key and keeps ownership of
// text; a null offset leaves that member out.
void gte_ring_reply(int id, const char* total_key, u32 total, const char* text, int emitted, const int* offset) {
    Reply r(id);
    r.w().key(total_key).uint(total).key("emitted").sint(emitted);
    if (offset) r.w().key("offset").sint(*offset);
    splice_array(r.w(), "entries", text);
    r.send();
}

}  // namespace

void cmd_gpu_opcodes(int id, const char*) {
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("opcodes").begin_object();
    size_t used = 0;
    for (u32 op = 0; op < 256; ++op) {
        const u32 n = gpu_get_opcode_count(op);
        if (n == 0) continue;
        // The members fit the text's size or are left out from there on:
        // a comma, "0xNN": and the count's digits.
        size_t need = (used ? 1 : 0) + 7 + 1;
        // Adds one for each digit after the first. A count of 1234 needs 8 + 3 = 11 characters, as
        // in "0x80":1234, and one more for a comma if it is not the first.
        for (u32 v = n; v >= 10; v /= 10) ++need;
        if (used + need >= kOpcodesText) break;
        // The two hex digits come from the high and low half of the opcode, so 0x2C gives 2 and C.
        // The rest of the array is zero and ends the string.
        char name[8] = {'0', 'x', "0123456789ABCDEF"[op >> 4], "0123456789ABCDEF"[op & 15], 0};
        w.key(name).uint(n);
        used += need;
    }
    w.end_object();
    r.send();
}

void cmd_gpu_ring_stats(int id, const char*) {
    u32 oldest = 0, newest = 0;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    Reply r(id);
    r.w().key("total").uint(gpu_gp0_ring_total()).key("capacity").uint(gpu_gp0_ring_capacity());
    r.w().key("max_words").uint((u32)gpu_gp0_ring_max_words()).key("oldest_frame").uint(oldest).key("newest_frame").uint(newest);
    r.send();
}

// Copies the frame's commands into a heap buffer before formatting them. The buffer is sized for
// the requested count, which can be far too large for the stack.
void cmd_gpu_frame_dump(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return send_error(id, "missing frame");
    const int count = arg_count(line, "count", kFrameDumpDefault, kFrameDumpMax);
    GpuGp0RingEntry* records = static_cast<GpuGp0RingEntry*>(std::malloc(sizeof(GpuGp0RingEntry) * (size_t)count));
    if (!records) return send_error(id, "alloc failed");
    const int copied = gpu_gp0_ring_dump_frame((u32)frame, records, count);
    const size_t start = reply_length();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("frame").uint((u32)frame).key("count").sint(copied).key("max_words").uint((u32)gpu_gp0_ring_max_words());
    w.key("entries").begin_array();
    // Based on what was copied, not on what was asked for: 100 records allow 40000 characters. The
    // words inside a record may run 224 further, so a record begun near the limit keeps some of
    // them.
    const size_t cap = (size_t)copied * kGp0RecordText;
    for (int i = 0; i < copied && reply_text_since(start, w) < cap; ++i) gp0_record(w, records[i], start, cap + 224);
    w.end_array();
    // The records are already formatted as text by now, so the buffer can go before the reply is
    // sent.
    std::free(records);
    r.send();
}

// Reports each upload from three getters that must be called with the same index, since each
// returns a different part of one history entry.
void cmd_a0_history(int id, const char*) {
    const int n = gpu_get_a0_count();
    const size_t start = reply_length();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("count").sint(n).key("uploads").begin_array();
    for (int i = 0; i < n && reply_text_since(start, w) < kA0TextCap; ++i) {
        int x = 0, y = 0, wd = 0, h = 0, w0 = 0, w1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0,
            a1 = 0, frame = 0;
        u32 stk[10] = {};
        gpu_get_a0_history(i, &x, &y, &wd, &h, &w0, &w1, &words);
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        w.begin_object().key("i").sint(i).key("x").sint(x).key("y").sint(y).key("w").sint(wd).key("h").sint(h);
        // The getters return registers as int. An address such as 0x80010000 is negative in that
        // type, so each is cast back to u32 before being printed as hex.
        w.key("fw0").hex((u32)w0).key("fw1").hex((u32)w1).key("words").sint(words).key("func").hex((u32)func);
        w.key("sp").hex((u32)sp).key("ra").hex((u32)ra).key("s1").hex((u32)s1).key("s2").hex((u32)s2);
        w.key("a0").hex((u32)a0).key("a1").hex((u32)a1).key("frame").uint((u32)frame).key("stk").begin_array();
        for (u32 s : stk) w.hex(s);
        w.end_array().end_object();
    }
    w.end_array();
    r.send();
}

void cmd_c0_history(int id, const char*) {
    const int n = gpu_get_c0_count();
    const size_t start = reply_length();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("count").sint(n).key("reads").begin_array();
    // The index printed with each record is its place in the history, and the count above is the
    // full number, so a client can tell when the cap cut the list.
    for (int i = 0; i < n && reply_text_since(start, w) < kC0TextCap; ++i) {
        int x = 0, y = 0, wd = 0, h = 0, func = 0, sp = 0, s1 = 0, w0 = 0, w1 = 0, reads = 0;
        gpu_get_c0_history(i, &x, &y, &wd, &h, &func, &sp, &s1, &w0, &w1, &reads);
        w.begin_object().key("i").sint(i).key("x").sint(x).key("y").sint(y).key("w").sint(wd).key("h").sint(h);
        w.key("func").hex((u32)func).key("sp").hex((u32)sp).key("s1").hex((u32)s1).key("fw0").hex((u32)w0);
        w.key("fw1").hex((u32)w1).key("reads").sint(reads).end_object();
    }
    w.end_array();
    r.send();
}

// Just arms the capture and answers at once; the quads are collected later with cmd_get_quads.
void cmd_capture_quads(int id, const char*) {
    gpu_arm_shaded_quad_capture();
    send_ok(id);
}

void cmd_get_quads(int id, const char*) {
    GpuShadedQuadRecord* quads = nullptr;
    const u32 n = gpu_get_shaded_quad_capture(&quads);
    const size_t start = reply_length();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("count").sint((i32)n).key("quads").begin_array();
    // The pointer starts as null and is tested on each pass, so a capture that supplies no records
    // gives an empty array.
    for (u32 i = 0; quads && i < n && reply_text_since(start, w) < kQuadTextCap; ++i) {
        const GpuShadedQuadRecord& q = quads[i];
        w.begin_object().key("v").begin_array();
        // Coordinates go out as one flat list of eight numbers, x then y for each vertex, so
        // vertex 2 is at positions 4 and 5.
        for (int k = 0; k < 4; ++k) w.sint(q.x[k]).sint(q.y[k]);
        w.end_array().key("c").begin_array();
        // The top byte is not part of the colour and is masked off: 0x38FF8040 leaves FF8040.
        for (int k = 0; k < 4; ++k) w.hex(q.c[k] & 0xFFFFFFu, 6);
        w.end_array().end_object();
    }
    w.end_array();
    r.send();
}

// Needs a registered CPU state and answers with an error without one. The loops cover the whole
// control and data arrays, so a value's position is its register number.
void cmd_gte_state(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) return send_error(id, "no cpu");
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("gte_exec").uint(gte_get_exec_count()).key("gte_ctrl").begin_array();
    for (u32 v : cpu->gte_ctrl) w.hex(v);
    w.end_array().key("gte_data").begin_array();
    for (u32 v : cpu->gte_data) w.hex(v);
    w.end_array();
    r.send();
}

void cmd_gte_ring_dump(int id, const char* line) {
    const int count = ring_count(line, 512);
    json_get_int(line, "newest", 1);
    json_get_int(line, "frame", -1);
    // Room for each record plus a fixed margin: the default count of 64 gives 64 * 720 + 256 =
    // 46336 bytes.
    const size_t size = (size_t)count * 720 + 256;
    char* text = static_cast<char*>(std::malloc(size));
    if (!text) return send_error(id, "oom");
    // The buffer comes from malloc uninitialised and its first character is tested later, so the
    // writer must leave a terminated string even when it has no records.
    const int emitted = gte_rtp_ring_dump_json(text, size, count);
    gte_ring_reply(id, "total", gte_rtp_ring_total(), text, emitted, nullptr);
    std::free(text);
}

void cmd_gte_intpl_dump(int id, const char* line) {
    const int count = ring_count(line, 512);
    json_get_int(line, "newest", 1);
    json_get_int(line, "frame", -1);
    int offset = json_get_int(line, "offset", 0);
    // A negative offset is treated as 0. The value is reported to the client but not handed to the
    // writer.
    if (offset < 0) offset = 0;
    const size_t size = (size_t)count * 420 + 256;
    char* text = static_cast<char*>(std::malloc(size));
    if (!text) return send_error(id, "oom");
    const int emitted = gte_intpl_ring_dump_json(text, size, count);
    gte_ring_reply(id, "total", gte_intpl_ring_total(), text, emitted, &offset);
    std::free(text);
}

void cmd_gte_frame_stats(int id, const char* line) {
    // The number of frames does nothing but size the buffer, 120 * 96 + 256 = 11776 bytes by
    // default; the writer is told the size and not the count.
    const int frames = arg_count(line, "frames", 120, 512);
    const size_t size = (size_t)frames * 96 + 256;
    char* text = static_cast<char*>(std::malloc(size));
    if (!text) return send_error(id, "oom");
    const int emitted = gte_fstat_dump_json(text, size);
    Reply r(id);
    r.w().key("emitted").sint(emitted);
    // Builds its own reply because the array is called frames and there is no total to report.
    splice_array(r.w(), "frames", text);
    r.send();
    std::free(text);
}

// Follows the same steps as the other ring dumps, with a limit of 256 records and the total under
// latch_total.
void cmd_gte_latch_dump(int id, const char* line) {
    const int count = ring_count(line, 256);
    const size_t size = (size_t)count * 720 + 256;
    char* text = static_cast<char*>(std::malloc(size));
    if (!text) return send_error(id, "oom");
    const int emitted = gte_latch_dump_json(text, size, count);
    gte_ring_reply(id, "latch_total", gte_latch_total(), text, emitted, nullptr);
    std::free(text);
}

}  // namespace psx_diag
