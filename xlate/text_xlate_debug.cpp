// The translation layer's debug query: statistics, a reload, the VRAM and
// glyph patches and the captured strings, as compact JSON in the caller's
// buffer. Runs on the debug server's thread, under the tables' mutex.
#include <climits>
#include <cstring>

#include "runtime/core/json_writer_cpp.h"
#include "xlate/text_xlate.h"
#include "xlate/text_xlate_state_cpp.h"

namespace text_xlate {
namespace {

using psx::JsonWriter;

// Room a list needs left before it takes one more element.
constexpr size_t kVpatchRoom = 160, kGlyphRoom = 256, kCaptureRoom = 512;
// The capture bytes stop when no more than this is left.
constexpr size_t kHexReserve = 4;

// The literal goes out unquoted so that it reads as a JSON boolean; 4 and 5 are the lengths of the
// two words and must change with them.
void boolean(JsonWriter& w, bool b) { w.raw_value(b ? "true" : "false", b ? 4 : 5); }

// A quoted string of exactly `digits` lower-case hexadecimal digits.
void hex_text(JsonWriter& w, u64 v, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    // Sixteen digits of a u64 plus the NUL, so digits must not exceed 16.
    char t[17];
    // Highest digit first, with leading zeros kept: for 0x80060000 and 8 digits the first shift is
    // 28 and gives '8', the last is 0 and gives '0'.
    for (int i = 0; i < digits; ++i) t[i] = kDigits[(v >> (4 * (digits - 1 - i))) & 0xF];
    t[digits] = '\0';
    w.string(t);
}

// Relies on the caller holding g_mtx. The entry count is the table's size after the load, so a
// source found in two files counts once.
void reply_reload(JsonWriter& w) {
    load_tables_locked();
    w.begin_object().key("reloaded");
    boolean(w, true);
    w.key("entries").uint(g_table.size()).end_object();
}

// The patched figures count elements whose flag is set, while vram_applied sums how often each
// patch was written and can exceed vram_patches.
void reply_stats(JsonWriter& w) {
    size_t glyph_patched = 0, msg_patched = 0;
    u64 vram_applied = 0;
    for (const GlyphLabel& g : g_glyph_labels) glyph_patched += g.patched;
    for (const MsgInplace& m : g_msg_inplace) msg_patched += m.patched;
    for (const VramPatch& v : g_vram_patches) vram_applied += v.applied;
    w.begin_object().key("lang").string(g_lang.c_str()).key("apply");
    boolean(w, g_apply_armed);
    w.key("capture");
    boolean(w, g_capture_on);
    w.key("table_entries").uint(g_table.size());
    w.key("distinct_captured").uint(g_inv.size());
    w.key("calls").uint(g_calls).key("hits").uint(g_hits);
    w.key("glyph_labels").uint(g_glyph_labels.size()).key("glyph_patched").uint(glyph_patched);
    w.key("glyph_pending").sint(g_glyph_pending);
    w.key("vram_patches").uint(g_vram_patches.size()).key("vram_applied").uint(vram_applied);
    w.key("msg_inplace").uint(g_msg_inplace.size()).key("msg_inplace_patched").uint(msg_patched);
    w.key("msg_inplace_pending").sint(g_msg_inplace_pending);
    w.end_object();
}

void reply_vpatch(JsonWriter& w) {
    // This query can change VRAM: when armed, it forces a pass that does not depend on an uploaded
    // rectangle, hence the zeros. It runs before the list is written, so the applied counts below
    // include it.
    const i32 now = g_apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
    w.begin_object().key("applied_now").sint(now).key("patches").begin_array();
    for (const VramPatch& v : g_vram_patches) {
        // Stopping between elements keeps the JSON well formed; a long list just ends early.
        if (w.remaining() < kVpatchRoom) break;
        w.begin_object().key("x").sint(v.x).key("y").sint(v.y).key("w").sint(v.w).key("h").sint(v.h);
        w.key("applied").uint(v.applied).end_object();
    }
    w.end_array().end_object();
}

void reply_glyph(JsonWriter& w) {
    w.begin_array();
    for (const GlyphLabel& g : g_glyph_labels) {
        if (w.remaining() < kGlyphRoom) break;
        w.begin_object().key("addr");
        hex_text(w, g.addr, 8);
        w.key("width").uint(g.width).key("patched");
        boolean(w, g.patched);
        w.key("en").string(g.text.c_str()).end_object();
    }
    w.end_array();
}

void reply_captures(JsonWriter& w, bool untranslated_only) {
    w.begin_array();
    for (const auto& [hash, r] : g_inv) {
        // Tested before the room check, so skipped strings never end the list.
        if (untranslated_only && r.xl) continue;
        if (w.remaining() < kCaptureRoom) break;
        w.begin_object().key("hash");
        hex_text(w, hash, 16);
        w.key("addr");
        hex_text(w, r.addr, 8);
        w.key("pc");
        hex_text(w, r.pc, 8);
        w.key("ra");
        hex_text(w, r.ra, 8);
        w.key("len").uint(r.len).key("count").uint(r.count);
        w.key("term").string(r.term == kTermFfff ? "ffff" : "nul").key("xl");
        boolean(w, r.xl);
        w.key("hex").begin_string();
        static const char kDigits[] = "0123456789abcdef";
        // Each byte takes two characters. A pair starts only with at least 5 left and so leaves at
        // least 3, the length of the closing quote, brace and bracket. The hex can therefore be
        // shorter than len says.
        for (u32 i = 0; i < r.kept && w.remaining() > kHexReserve; ++i) {
            const char pair[3] = {kDigits[r.bytes[i] >> 4], kDigits[r.bytes[i] & 0xF], '\0'};
            w.part(pair);
        }
        w.end_string().end_object();
    }
    w.end_array();
}

}  // namespace
}  // namespace text_xlate

using namespace text_xlate;

extern "C" i32 text_xlate_debug_json(const char* request, char* out, i32 size) {
    // Must come before the cast to size_t below, which would turn a negative size into a huge one.
    if (!out || size <= 0) return 0;
    const char* word = request ? request : "stats";
    // Held for the whole reply, since the helpers walk the shared tables and a reload replaces
    // them.
    std::lock_guard<std::mutex> lock(g_mtx);
    JsonWriter w(out, (size_t)size);
    if (std::strcmp(word, "reload") == 0)
        reply_reload(w);
    else if (std::strcmp(word, "stats") == 0)
        reply_stats(w);
    else if (std::strcmp(word, "vpatch") == 0)
        reply_vpatch(w);
    else if (std::strcmp(word, "glyph") == 0)
        reply_glyph(w);
    else
        reply_captures(w, std::strcmp(word, "todo") == 0);
    // Clamped because a larger size_t would not fit the i32 result.
    return w.wanted() > (size_t)INT_MAX ? INT_MAX : (i32)w.wanted();
}
