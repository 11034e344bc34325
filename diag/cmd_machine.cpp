// Commands that follow the machine frame by frame and look into it: the
// host frame counter, the fingerprint ring, the one-frame access record,
// the CPU registers, guest memory by bytes and words, VRAM pixels and the
// GPU's display, command and widescreen state.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_commands_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "diag/frame_recorder.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/ws_diag.h"
#include "runtime/gpu/ws_native_wide.h"

namespace psx_diag {
namespace {

// Serves the debug commands that look at the running machine: frames, recorded accesses,
// registers, memory, VRAM and GPU state. The handlers fetch through accessor functions and write
// JSON into a Reply; those that can fail check their arguments first, so an error is sent before
// any reply is begun. Recording takes two steps: cmd_record_frame arms a frame, and the two dump
// commands later page through what was captured. cmd_write_ram is the one command here that
// changes guest memory. cmd_gpu_state fills the main GPU members and leaves the widescreen part to
// gpu_state_ws_members.
constexpr int kFingerprintDefault = 1024;
constexpr int kRecordDumpDefault = 1500;
constexpr int kRecordDumpMax = 4000;
// 2 MiB, the size of the console's main RAM, so one request can fetch all of it. It also bounds
// the buffer that cmd_read_ram allocates.
constexpr int kReadRamMax = 2097152;
constexpr int kMemWordsDefault = 16;
constexpr int kMemWordsMax = 256;
// Applies to width and height alike, so the largest reply holds 128 * 128 = 16384 pixels, or 65536
// hexadecimal digits.
constexpr int kVramPeekMax = 128;
// Must match the position of "mmior" in access_kind_str, since cmd_record_reads_dump selects its
// entries by this number.
constexpr u8 kKindMmioRead = 3;

// The kind is the index into the table, so 0 gives "ramw" and 4 gives "ramr"; 5 and above give "?"
// instead of reading past the end.
const char* access_kind_str(u8 kind) {
    static const char* const kNames[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

// A fingerprint hash: "0x" and 16 lower-case hexadecimal digits.
psx::JsonWriter& hash_x16(psx::JsonWriter& w, u64 value) {
    // The text needs 19 bytes: the prefix, 16 digits and the terminator. It is sent as a string
    // because many JSON readers hold numbers as doubles, which can't keep all 64 bits.
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", (unsigned long long)value);
    return w.string(text);
}

// hash_x16 returns the writer, so each chain picks up again after a hash. Every hash except pc is
// followed by the count that belongs to it.
void fingerprint_entry(psx::JsonWriter& w, const FrameFingerprint& f) {
    w.begin_object();
    w.key("frame").uint(f.frame);
    w.key("wr");
    hash_x16(w, f.wr_hash).key("pc");
    hash_x16(w, f.pc_hash).key("wc").uint(f.write_count).key("mmio");
    hash_x16(w, f.mmio_hash).key("mc").uint(f.mmio_count).key("sp");
    hash_x16(w, f.sp_hash).key("sc").uint(f.sp_count).key("cyc").uint(f.cycle);
    w.end_object();
}

}  // namespace

void cmd_frame(int id, const char*) {
    Reply r(id);
    r.w().key("frame").uint(frame_now());
    r.send();
}

void cmd_frame_fingerprint(int id, const char* line) {
    const int count = arg_count(line, "count", kFingerprintDefault, (int)FRAME_FINGERPRINT_SLOTS);
    // -1, or any negative number, leaves that end of the range open.
    const int lo = json_get_int(line, "frame_lo", -1);
    const int hi = json_get_int(line, "frame_hi", -1);
    const u64 total = frame_fingerprint_total();
    // Until the ring has filled this is everything written so far; after that it is the slot
    // count, and total - available is the oldest sequence still kept.
    const u64 available = total < FRAME_FINGERPRINT_SLOTS ? total : FRAME_FINGERPRINT_SLOTS;
    Reply r(id);
    r.w().key("total").uint(total).key("available").uint(available).key("entries").begin_array();
    int emitted = 0;
    // Goes from oldest to newest and stops at count, so a short count returns the oldest matches.
    // To see recent frames, pass frame_lo.
    for (u64 seq = total - available; seq < total && emitted < count; ++seq) {
        FrameFingerprint f;
        // An entry that can't be fetched is passed over and doesn't use up the count.
        if (!frame_fingerprint_get(seq, &f)) continue;
        // Both ends are included: 100 to 102 gives frames 100, 101 and 102. The sign is tested
        // before the cast, because -1 as unsigned would be 4294967295 and reject nearly every
        // frame.
        if ((lo >= 0 && f.frame < (u32)lo) || (hi >= 0 && f.frame > (u32)hi)) continue;
        fingerprint_entry(r.w(), f);
        ++emitted;
    }
    r.w().end_array();
    r.send(true);
}

void cmd_record_frame(int id, const char* line) {
    int frame = json_get_int(line, "frame", -1);
    // All negative frames become -1, both for the recorder and in the reply's armed_frame.
    if (frame < 0) frame = -1;
    frame_record_arm(frame);
    Reply r(id);
    r.w().key("armed_frame").sint(frame).key("cur_frame").uint(frame_now());
    r.send();
}

void cmd_record_frame_dump(int id, const char* line) {
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    const int count = arg_count(line, "count", kRecordDumpDefault, kRecordDumpMax);
    const int kind = json_get_int(line, "kind", -1);
    const u32 total = frame_record_count();
    Reply r(id);
    r.w().key("frame").sint(frame_record_target()).key("total").uint(total);
    r.w().key("overflow").uint(frame_record_overflow()).key("offset").sint(offset);
    r.w().key("entries").begin_array();
    int emitted = 0;
    // offset is a position in the whole record, counted before the kind filter. To fetch the next
    // page, pass the last returned i plus 1; an offset at or past total gives an empty array.
    for (u32 i = (u32)offset; i < total && emitted < count; ++i) {
        const FrameRecordEntry* e = frame_record_entry(i);
        // A negative kind turns the filter off. Filtered entries don't count towards count.
        if (kind >= 0 && e->kind != (u32)kind) continue;
        r.w().begin_object();
        r.w().key("i").sint(i).key("kind").string(access_kind_str(e->kind)).key("addr").hex(e->addr);
        r.w().key("val").hex(e->val).key("pc").hex(e->pc).key("ra").hex(e->ra).key("cyc").uint(e->cycle);
        r.w().end_object();
        ++emitted;
    }
    r.w().end_array();
    r.send(true);
}

// Like cmd_record_frame_dump but for MMIO reads only, and its offset counts matching reads instead
// of raw positions. The next page therefore starts at offset plus the number of entries received.
void cmd_record_reads_dump(int id, const char* line) {
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    const int count = arg_count(line, "count", kRecordDumpDefault, kRecordDumpMax);
    const u32 total = frame_record_count();
    Reply r(id);
    r.w().key("frame").sint(frame_record_target()).key("total").uint(total).key("offset").sint(offset);
    r.w().key("entries").begin_array();
    int skipped = 0, emitted = 0;
    // Has to start at 0 on each request, since the matches before offset must be counted. With
    // offset 2 the first two MMIO reads are skipped and the third is the first one sent.
    for (u32 i = 0; i < total && emitted < count; ++i) {
        const FrameRecordEntry* e = frame_record_entry(i);
        if (e->kind != kKindMmioRead) continue;
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        r.w().begin_object();
        // i is still the position in the whole record, so an entry can be found again through
        // cmd_record_frame_dump.
        r.w().key("i").sint(i).key("addr").hex(e->addr).key("val").hex(e->val).key("pc").hex(e->pc);
        r.w().end_object();
        ++emitted;
    }
    r.w().end_array();
    r.send(true);
}

void cmd_get_registers(int id, const char*) {
    // The pointer can be null, in which case the client gets an error and no registers.
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) {
        send_error(id, "no cpu");
        return;
    }
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("frame").uint(frame_now()).key("gpr").begin_array();
    // Sent without names, so the position is the register number: entry 29 is sp and entry 31 is
    // ra.
    for (int i = 0; i < 32; ++i) w.hex(cpu->gpr[i]);
    w.end_array();
    w.key("hi").hex(cpu->hi).key("lo").hex(cpu->lo);
    w.key("cop0_sr").hex(cpu->cop0[PSX_COP0_SR]).key("cop0_cause").hex(cpu->cop0[PSX_COP0_CAUSE]);
    w.key("cop0_epc").hex(cpu->cop0[PSX_COP0_EPC]);
    w.key("i_stat").hex(istat_now()).key("i_mask").hex(imask_now()).key("pc").hex(cpu->pc);
    r.send();
}

void cmd_read_ram(int id, const char* line) {
    u32 addr = 0;
    if (!arg_address(line, "addr", &addr)) {
        send_error(id, "missing addr");
        return;
    }
    const int len = arg_count(line, "len", 1, kReadRamMax);
    // On the heap because len can reach 2 MiB. The return above comes before the allocation and
    // the one below is for its failure, so the single free at the end is enough.
    u8* bytes = static_cast<u8*>(std::malloc((size_t)len));
    if (!bytes) {
        send_error(id, "alloc failed");
        return;
    }
    // Collected byte by byte before the reply is begun. The address is unsigned and wraps to 0
    // after 0xFFFFFFFF.
    for (int i = 0; i < len; ++i) bytes[i] = psx_read_byte(addr + (u32)i);
    Reply r(id);
    r.w().key("addr").hex(addr).key("len").sint(len).key("hex").hex_bytes(bytes, (size_t)len);
    r.send();
    std::free(bytes);
}

void cmd_write_ram(int id, const char* line) {
    u32 addr = 0, val = 0;
    if (!arg_address(line, "addr", &addr)) {
        send_error(id, "missing addr");
        return;
    }
    // Both arguments are checked before the write, so a request without val leaves memory
    // untouched.
    if (!arg_address(line, "val", &val)) {
        send_error(id, "missing val");
        return;
    }
    // Only the low 8 bits are stored: a val of 0x1234 writes 0x34.
    psx_write_byte(addr, (u8)val);
    send_ok(id);
}

void cmd_mem_words(int id, const char* line) {
    u32 addr = 0;
    if (!arg_address(line, "addr", &addr)) {
        send_error(id, "missing addr");
        return;
    }
    const int count = arg_count(line, "count", kMemWordsDefault, kMemWordsMax);
    Reply r(id);
    r.w().key("addr").hex(addr).key("words").begin_array();
    // Steps by four bytes: from 0x80010000 a count of 3 reads 0x80010000, 0x80010004 and
    // 0x80010008.
    for (int i = 0; i < count; ++i) r.w().hex(psx_read_word(addr + 4u * (u32)i));
    r.w().end_array();
    r.send();
}

void cmd_vram_peek(int id, const char* line) {
    const int x = json_get_int(line, "x", 0);
    const int y = json_get_int(line, "y", 0);
    const int w = arg_count(line, "w", 8, kVramPeekMax);
    const int h = arg_count(line, "h", 1, kVramPeekMax);
    Reply r(id);
    r.w().key("x").sint(x).key("y").sint(y).key("w").sint(w).key("h").sint(h);
    // The digits are added piece by piece to one open string, so no buffer for the whole rectangle
    // is needed. Rows follow each other without a separator, and pixel (i, j) starts at digit 4 *
    // (j * w + i); with w = 8, pixel (2, 1) starts at 40.
    r.w().key("hex").begin_string();
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            char px[5];
            const u16 v = gpu_vram_peek((u32)x + (u32)i, (u32)y + (u32)j);  // no signed overflow at INT_MAX
            static const char kDigits[] = "0123456789abcdef";
            // Shifts by 12, 8, 4 and 0, so the highest digit comes first: 0x7C1F is written as
            // 7c1f. This is the value's reading order, not the byte order in memory.
            for (int d = 0; d < 4; ++d) px[d] = kDigits[(v >> (12 - 4 * d)) & 0xF];
            px[4] = '\0';
            r.w().part(px);
        }
    }
    r.w().end_string();
    r.send();
}

void cmd_gpu_state(int id, const char*) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    int h1 = 0, h2 = 0, v1 = 0, v2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&h1, &h2, &v1, &v2, &hres1, &hres2);
    const u32 gpustat = gpu_read_gpustat();
    u64 nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    // One call fills six numbers: the first four are sent as draw_area and the last two as
    // draw_offset.
    int area[6];
    gpu_get_draw_area(area);

    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("display_x").sint(d.x).key("display_y").sint(d.y).key("width").sint(d.width);
    w.key("height").sint(d.height).key("screen_offset_y").sint(d.screen_offset_y);
    // Derived from the flag: 24 bits per pixel when it is set, otherwise 15. The flag itself is
    // sent as well.
    w.key("depth").sint(d.depth24 ? 24 : 15).key("depth24").sint(d.depth24).key("disabled").sint(d.disabled);
    w.key("h_display").begin_array().uint((u32)h1).uint((u32)h2).end_array();
    w.key("v_display").begin_array().uint((u32)v1).uint((u32)v2).end_array();
    w.key("hres1").uint((u32)hres1).key("hres2").uint((u32)hres2).key("gpustat").hex(gpustat);
    w.key("gp0_writes").uint(gpu_get_gp0_count()).key("gp0_nop").uint(nop).key("gp0_fill").uint(fill);
    w.key("gp0_draw").uint(draw).key("gp0_env").uint(env).key("gp0_copy").uint(copy);
    w.key("draw_area").begin_array();
    for (int i = 0; i < 4; ++i) w.uint((u32)area[i]);
    w.end_array();
    // Signed, unlike the area above, because an offset can be negative; -8 would otherwise read as
    // 4294967288.
    w.key("draw_offset").begin_array().sint(area[4]).sint(area[5]).end_array();
    // Adds its members to the object that is still open here, so it has to come before the send.
    gpu_state_ws_members(w);
    r.send();
}

}  // namespace psx_diag

namespace psx_diag {

// The widescreen members of gpu_state: the engine's debug record, member by
// member. Frame stamps are kept signed (-1000 reads as long ago) and shown
// unsigned, like the prepass rank's -1 (4294967295 when there is none).
void gpu_state_ws_members(psx::JsonWriter& w) {
    int split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    // Stands beside "ws" in the reply, not inside it.
    w.key("vertical_split").begin_object();
    w.key("active").sint(split).key("left_age").sint(left_age).key("right_age").sint(right_age);
    w.end_object();
    GpuWsDebugInfo ws;
    gpu_ws_get_debug(&ws);
    w.key("ws").begin_object();
    w.key("configured").sint(ws.configured).key("active").sint(ws.active);
    w.key("game_mode").sint(ws.game_mode).key("present_native_43").sint(ws.present_native_43);
    w.key("x_margin").sint(ws.x_margin).key("activation_margin").sint(ws.activation_margin);
    w.key("squash").begin_array().sint(ws.xnum).sint(ws.xden).end_array();
    w.key("mode").sint(ws.mode).key("nw_extra").sint(ws.nw_extra).key("cur_frame").uint(ws.cur_frame);
    // With the cast, a stamp of -1000 is sent as 4294966296, so a client should treat values that
    // large as negative.
    w.key("last_tag_frame").uint((u32)ws.last_tag_frame).key("last_3d_frame").uint((u32)ws.last_3d_frame);
    // Here and in the next line the reply's last_..._frame key is filled from a sustained_...
    // field, so look for that name in the debug record.
    w.key("gte_verts").uint((u32)ws.gte_verts).key("last_world3d_frame").uint((u32)ws.sustained_world3d_frame);
    w.key("ovh_prims").uint((u32)ws.ovh_prims).key("last_ovh_frame").uint((u32)ws.sustained_ovh_frame);
    w.key("auto_ui").begin_object();
    w.key("configured").sint(ws.auto_ui).key("dense").sint(ws.auto_ui_dense).key("ot_rank").uint((u32)ws.auto_ui_rank);
    w.key("candidates").uint(ws.auto_ui_candidates).key("transforms").uint(ws.auto_ui_transforms);
    w.end_object();
    // Paired with ws.cone by position: a change in the order or number of those counters has to be
    // made here and in the loop bound too.
    static const char* const kConeKeys[8] = {"calls",           "identity_43",    "vanilla_keep", "visible_keep",
                                             "guard_keep",      "hysteresis_keep", "outside_reject", "queue_reject"};
    w.key("aspect_cone").begin_object();
    for (int i = 0; i < 8; ++i) w.key(kConeKeys[i]).uint(ws.cone[i]);
    w.key("queue_highwater").begin_array();
    // Follows the array's own length, unlike the fixed eight counters above.
    for (u32 hwm : ws.cone_queue_hwm) w.uint(hwm);
    w.end_array().end_object();
    w.key("terrain_angle").begin_object();
    w.key("calls").uint(ws.angle_calls).key("identity_43").uint(ws.angle_identity);
    w.key("max_vanilla").uint(ws.angle_max).key("max_widened").uint(ws.angle_max_widened);
    w.end_object();
    // Closes "ws" only; the outer object stays open for the caller to finish.
    w.end_object();
}

}  // namespace psx_diag
