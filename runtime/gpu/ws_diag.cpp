// Widescreen diagnostics: the engine's state as one record, the census
// written out as CSV, and JSON fragments of the backdrop-bound ring and the
// HUD grouping. Every writer is bounded: text goes through psx::TextOut,
// which never writes past its buffer, and entries that do not fit are left
// out with a marker saying so.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/core/diag_files.h"
#include "runtime/core/json_writer_cpp.h"
#include "runtime/core/run_state.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_census_cpp.h"
#include "runtime/gpu/ws_diag.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/ws_prepass_cpp.h"
#include "runtime/gpu/ws_state_cpp.h"

namespace {

// The column order must match the format string in dump_rows.
constexpr char kCensusHeader[] = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";
constexpr char kTruncated[] = "\"truncated\":1";
constexpr int kJoinGap = 24;  // the grouping's horizontal join distance, reported as is
constexpr int kBandHeight = 24;

// Room kept free before each list entry (the longest entry fits in it).
constexpr size_t kBackdropEntryRoom = 200;
// These rooms must grow with the format strings of their entries, because entry_fits checks the
// room and not the real length of the entry.
constexpr size_t kDroppedEntryRoom = 120;
constexpr size_t kItemEntryRoom = 220;

// A JSON fragment in a caller's buffer.
class Fragment {
public:
    Fragment(char* buf, size_t size) : buf_(buf), size_(size), out_(buf, size) {}

    // Formats the piece on the stack first, so that it is appended whole or not at all. The
    // attribute counts the hidden this pointer as argument 1, which makes fmt argument 2.
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char piece[512];
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(piece, sizeof piece, fmt, ap);
        va_end(ap);
        if (n < 0 || (size_t)n >= sizeof piece) {
            out_.stop();  // cannot happen with the formats used here
            return;
        }
        out_.put(piece, (size_t)n);
    }
    // An entry of a list goes in only while the text leaves `room` free.
    bool entry_fits(size_t room) {
        // With a 1000-byte buffer and a room of 200, an entry still goes in at length 799 but not
        // at 800. The refusal is remembered in cut_, so finish() can add the marker after the
        // caller has closed its lists.
        if (!out_.truncated() && out_.length() + room < size_) return true;
        cut_ = true;
        return false;
    }
    // Call this last, with every list closed: the marker is added as one more member after a
    // comma. If the text overflowed, it is given up, because half a fragment would break the
    // caller's JSON.
    int finish() {
        if (cut_) {
            out_.put(',');
            out_.put(kTruncated);
        }
        if (!out_.truncated()) return (int)out_.length();
        // A second writer starts again at the front of the same buffer, replacing the cut text
        // with the marker alone.
        psx::TextOut marker(buf_, size_);
        marker.put(kTruncated);
        if (!marker.truncated()) return (int)marker.length();
        // Not even the marker fitted, so the caller gets an empty string, or no write at all for a
        // null or zero-sized buffer.
        if (buf_ && size_) buf_[0] = 0;
        return 0;
    }

private:
    char* buf_;
    size_t size_;
    psx::TextOut out_;
    bool cut_ = false;
};

// Writes the header and then the matching rows, oldest first, and returns the row count or -1 on
// failure. When first is above last no record matches, and the result is a file with the header
// only.
int dump_rows(FILE* f, u32 first, u32 last) {
    char buf[4096];
    psx::TextOut out(buf, sizeof buf, psx::text_out_file_sink, f);
    out.put(kCensusHeader);
    const u64 seq = gpu_ws_census_seq();
    // Once the ring has wrapped, only the newest 2097152 records remain: at 3000000 recorded, the
    // walk starts at 902848.
    const u64 start = seq > kWsCensusRecords ? seq - kWsCensusRecords : 0;
    int rows = 0;
    for (u64 s = start; s < seq; s++) {
        const WsCensusRecord* r = ws_census_at(s);
        if (!r || r->frame < first || r->frame > last) continue;
        char line[128];
        const int n = std::snprintf(line, sizeof line, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r->frame,
                                    r->src_addr, r->cam_x, r->cam_y, r->x, r->y, r->xmin, r->xmax, r->base_x,
                                    (unsigned)r->opcode, (unsigned)r->tagged);
        if (n < 0 || (size_t)n >= sizeof line) return -1;
        out.put(line, (size_t)n);
        rows++;
    }
    // The row count is returned only if the flush succeeds; otherwise the caller gets -1 and drops
    // the file.
    return out.flush() ? rows : -1;
}

}  // namespace

extern "C" {

void gpu_ws_get_debug(GpuWsDebugInfo* out) {
    if (!out) return;
    using namespace psxws;
    *out = GpuWsDebugInfo{};
    // Read once, so that active and present_native_43 in the same record cannot contradict each
    // other.
    const int n43 = gpu_ws_present_native_43();
    out->configured = configured();
    out->active = configured() && !n43;
    out->game_mode = game_mode();
    out->present_native_43 = (u32)n43;
    out->x_margin = psx_ws_x_margin();
    out->activation_margin = psx_ws_activation_margin();
    out->xnum = ws_xnum;
    out->xden = ws_xden;
    out->mode = ws_mode;
    out->nw_extra = ws_nw_extra();
    out->cur_frame = s_frame_count;
    out->last_tag_frame = (i32)g_ev.last_tag;
    out->last_3d_frame = (i32)g_ev.last_3d;
    out->gte_verts = g_ev.gte_prev_count;
    out->sustained_world3d_frame = (i32)g_ev.sustained_world3d;
    out->ovh_prims = g_ev.ovh_prev;
    out->sustained_ovh_frame = (i32)g_ev.sustained_ovh;
    out->auto_ui = g_set.auto_ui_squash;
    const UiPrepass& pp = ui_prepass();
    out->auto_ui_dense = pp.dense;
    // The internal "no rank" value is turned into the -1 that the record promises.
    out->auto_ui_rank = pp.rank == kRankNone ? -1 : pp.rank;
    out->auto_ui_candidates = g_ev.auto_ui_candidates;
    out->auto_ui_transforms = g_ev.auto_ui_transforms;
    SitesDebug sd;
    sites_debug(&sd);
    for (int i = 0; i < 8; i++) out->cone[i] = sd.cone[i];
    for (int q = 0; q < 3; q++) out->cone_queue_hwm[q] = sd.cone_hwm[q];
    out->angle_calls = sd.angle_calls;
    out->angle_identity = sd.angle_identity;
    out->angle_max = sd.angle_max;
    out->angle_max_widened = sd.angle_max_widened;
}

int gpu_ws_get_aspect_cone_site_debug(u32 address, GpuWsConeSiteDebug* out) {
    if (!out) return 0;
    u64 counters[8];
    // For an unknown address the caller's record is left untouched.
    if (!psxws::cone_site_counters(address, counters)) return 0;
    // Reports one form whichever segment the caller used: 0x00012340 and 0xA0012340 both come out
    // as 0x80012340.
    out->address = (address & 0x1FFFFFFFu) | 0x80000000u;
    for (int i = 0; i < 8; i++) out->counters[i] = counters[i];
    return 1;
}

int gpu_ws_census_dump(u32 first_frame, u32 last_frame, const char* name) {
    // Tested before the file is opened, so a census that never recorded leaves no empty dump
    // behind.
    if (!ws_census_allocated()) return 0;
    PsxAtomicFile af;
    char err[PSX_DIAG_PATH_MAX + 96];
    if (!psx_diag_file_open(&af, name, err, sizeof err)) {
        std::fprintf(stderr, "quorvane: census dump to \"%s\" refused: %s\n", name ? name : "", err);
        return -1;
    }
    const int rows = dump_rows(af.f, first_frame, last_frame);
    // Rows go to the atomic file and appear under the requested name only at the commit below; a
    // failed write must therefore end in the abort, not the commit.
    if (rows < 0) {
        psx_file_atomic_abort(&af);
        std::fprintf(stderr, "quorvane: census dump: cannot write %s\n", af.path);
        return -1;
    }
    const int published = psx_diag_file_commit(&af, err, sizeof err);
    // Only 1 means published. A negative result is passed on as -2 and any other as -1.
    if (published != 1) {
        std::fprintf(stderr, "quorvane: census dump: %s\n", err);
        return published < 0 ? -2 : -1;
    }
    return rows;
}

int psx_ws_backdrop_ring_json(char* buffer, size_t size) {
    Fragment f(buffer, size);
    const u32 seq = ws_backdrop_note_seq();
    const u32 n = seq < kWsBackdropNotes ? seq : kWsBackdropNotes;
    // n is the number of notes the ring holds, not of entries written, so it can exceed the length
    // of ents when the buffer runs out.
    f.add("\"seq\":%u,\"n\":%d,\"ents\":[", seq, (int)n);
    // i counts entries written and decides the comma, so a skipped note leaves no stray one. With
    // 600 notes, s runs from 88 to 599.
    for (u32 s = seq - n, i = 0; s != seq; s++) {
        const WsBackdropNote* e = ws_backdrop_note_at(s);
        if (!e) continue;
        // The walk goes from old to new, so a short buffer loses the newest notes.
        if (!f.entry_fits(kBackdropEntryRoom)) break;
        // o and fin are shown as signed halfwords: a low half of 0xFFF0 prints as -16.
        f.add("%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,\"cnt\":%d,"
              "\"base\":\"%08x\",\"dl\":\"%08x\"}",
              i++ ? "," : "", e->frame, e->pc, (int)e->kind, (int)e->wc, (int)(i16)e->o, (int)(i16)e->fin,
              (int)e->ext, (int)e->cam, (int)e->cnt, e->base, e->dl);
    }
    f.add("]");
    return f.finish();
}

int psx_ws_ui_groups_json(char* buffer, size_t size) {
    using namespace psxws;
    Fragment f(buffer, size);
    const UiPrepass& pp = ui_prepass();
    const int active = configured() && !gpu_ws_present_native_43();
    f.add("\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
          "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u},"
          "\"n\":%u,",
          active, g_set.auto_ui_squash, pp.dense, pp.rank == kRankNone ? -1 : (int)pp.rank, local_base(),
          ws_disp_w(), kJoinGap, pp.rejects[kRejectOpcode], pp.rejects[kRejectNotAxis],
          pp.rejects[kRejectDegenerate], pp.rejects[kRejectTooBig], pp.rejects[kRejectCap],
          pp.rejects[kRejectRank], (u32)pp.count);
    f.add("\"rank_dropped\":[");
    // The index test must come before entry_fits, which records a cut when it refuses. The other
    // way round, a complete list that nearly fills the buffer would be marked truncated.
    for (int i = 0; i < pp.dropped_count && f.entry_fits(kDroppedEntryRoom); i++) {
        const UiDropped& d = pp.dropped[i];
        f.add("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", (unsigned)d.op,
              (u32)d.rank, d.x, d.width, d.y, d.height);
    }
    f.add("],\"items\":[");
    for (int i = 0; i < pp.count && f.entry_fits(kItemEntryRoom); i++) {
        const UiItem& it = pp.items[i];
        const int cy = it.diag_y + it.diag_height / 2;
        // The band is the 24-pixel row holding the item's vertical centre: y 200 with height 16
        // gives centre 208 and band 8. Centres above the screen count as band 0, and the mask
        // keeps the number within 0 to 31, so a centre of 768 wraps to 0.
        const u32 band = cy < 0 ? 0u : (u32)(cy / kBandHeight) & 0x1F;
        // Family 2 stands for GP0 rectangle commands, which start at opcode 0x60; anything lower
        // is family 1.
        f.add("%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
              "\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
              i ? "," : "", (u32)i, (unsigned)it.op, it.key, it.index, it.x, it.width, it.diag_y, it.diag_height, band,
              it.op < 0x60 ? 1u : 2u, it.anchor, it.src);
    }
    f.add("]");
    return f.finish();
}

}  // extern "C"
