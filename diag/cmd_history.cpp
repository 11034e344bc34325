// Frame history, snapshot region and picture commands. The history and the
// display ring are the frame recorder's; the pictures read the GPU's display
// and VRAM and are written as PNG files inside the diagnostics directory,
// through a temporary file renamed into place once complete.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_commands_exec_cpp.h"
#include "diag/debug_helpers.h"
#include "diag/diag_files_cpp.h"
#include "diag/frame_recorder.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/widescreen.h"

namespace psx_diag {
namespace {

// The text "max 200 frames per request" in frame_range_args repeats this number by hand, so the
// two have to change together.
constexpr int kMaxFramesPerRequest = 200;
// Upper bounds for the native-size screenshots. With 640 x 512 the RGB buffer of
// cmd_screenshot_file stays at or below 983040 bytes, whatever size the display reports.
constexpr int kMaxPictureW = 640;
constexpr int kMaxPictureH = 512;
constexpr int kBufferW = 512;
constexpr int kBufferH = 240;
// The modulus for row numbers in cmd_dump_buffer, and the 512 in the word count below.
constexpr int kVramLines = 512;
// 524288 words of 16 bits, so the raw dump from cmd_display_ring_aux is exactly 1048576 bytes
// long.
constexpr u32 kVramWords = 1024u * 512u;
// Counted in pixels, not bytes. At four bytes per pixel cmd_wide_full allocates 16 MiB and passes
// the same count to the backend as its limit.
constexpr int kWideFullPixels = 4194304;

// A frame is held when it lies in the window the history still covers.
bool frame_held(u64 f) {
    // The count is one past the newest frame. With S slots and S + 3 frames counted, the oldest
    // held frame is 3 and the newest is S + 2; until the slots are full the oldest is 0.
    const u64 count = frame_history_count();
    const u64 oldest = count > FRAME_HISTORY_SLOTS ? count - FRAME_HISTORY_SLOTS : 0;
    return frame_history() != nullptr && f >= oldest && f < count;
}

// The record of frame f when held and not overwritten, else null.
const FrameHistoryRecord* held_record(u64 f) {
    // The window test comes first because it also rules out a null history, which the next line
    // indexes without a check.
    if (!frame_held(f)) return nullptr;
    // A frame lives in the slot given by its number modulo the slot count, so frames exactly S
    // apart share a slot. The number stored in the record tells them apart, compared in 32 bits
    // because the record's field is that wide.
    const FrameHistoryRecord* r = &frame_history()[f % FRAME_HISTORY_SLOTS];
    return r->frame == (u32)f ? r : nullptr;
}

// Reads "start" and "end" for the range queries; an error text or null. The
// bounds are widened so that a range ending at the largest int still ends.
const char* frame_range_args(const char* line, i64* start, i64* end) {
    *start = json_get_int(line, "start", -1);
    *end = json_get_int(line, "end", -1);
    // A missing bound takes the default -1 and is therefore refused in the same way as a negative
    // one.
    if (*start < 0 || *end < 0) return "missing start/end";
    // The range is inclusive: 0 to 199 is 200 frames and passes, 0 to 200 is refused. A range
    // whose end lies before its start also passes, and the callers' loops then produce an empty
    // array.
    if (*end - *start > kMaxFramesPerRequest - 1) return "max 200 frames per request";
    return nullptr;
}

// Opens the temporary file of a client-named output in the diagnostics
// directory; null when the name is refused or the file cannot be opened.
FILE* open_out(const char* name, DiagOut* out) {
    // A non-zero result from diag_out_begin means refusal. On success the caller owns both the
    // stream and the pending output: it must close the stream first, then either commit or abort.
    if (diag_out_begin(name, out)) return nullptr;
    FILE* f = std::fopen(out->temp_path, "wb");
    if (!f) diag_out_abort(out);
    return f;
}

// Writes width x height RGB pixels as a PNG under a client-given name.
const char* write_png(const char* name, const u8* rgb, u32 width, u32 height) {
    DiagOut out;
    FILE* f = open_out(name, &out);
    if (!f) return "cannot open file";
    const int ok = png_write_rgb(f, rgb, width, height);
    // The close stands first in the condition so that it runs even when encoding failed. Its
    // result counts too, because buffered bytes may reach the disk only at that point and a full
    // disk would show up here.
    if (std::fclose(f) != 0 || !ok) {
        diag_out_abort(&out);
        return "png encode failed";
    }
    // The rename happens only after a complete encode and a good close, so a failed picture
    // doesn't replace an earlier file of the same name. The result is null on success, otherwise
    // the error text for the reply.
    return diag_out_commit(&out, "cannot open file");
}

// Writes 0xAARRGGBB pixels (w x h, rows packed) as an RGB PNG.
const char* write_argb_png(const char* name, const u32* argb, u32 w, u32 h) {
    // The extra byte keeps the request above zero for an empty picture, since malloc(0) may return
    // null and would look like a failed allocation.
    u8* rgb = static_cast<u8*>(std::malloc((size_t)w * h * 3 + 1));
    if (!rgb) return "alloc failed";
    for (size_t i = 0; i < (size_t)w * h; ++i) {
        // Red, green and blue are taken from bits 16, 8 and 0, and the alpha byte is dropped. The
        // pixel 0xFF102030 becomes the bytes 10 20 30.
        rgb[i * 3 + 0] = (u8)(argb[i] >> 16);
        rgb[i * 3 + 1] = (u8)(argb[i] >> 8);
        rgb[i * 3 + 2] = (u8)argb[i];
    }
    const char* err = write_png(name, rgb, w, h);
    std::free(rgb);
    return err;
}

// Fills path with the client's name, or with the default when the argument is absent or empty. The
// name is not checked here; that happens when the output is opened.
void picture_path(const char* line, const char* def, char* path, size_t size) {
    if (!arg_text(line, "path", path, size) || !path[0]) std::snprintf(path, size, "%s", def);
}

}  // namespace

// Reports the bounds of the window that frame_held accepts. Without a history, or before the first
// frame, count, oldest and newest are all 0, so a client has to look at count before it trusts the
// other two.
void cmd_history(int id, const char*) {
    const u64 count = frame_history() ? frame_history_count() : 0;
    Reply r(id);
    r.w().key("count").uint(count).key("oldest").uint(count > FRAME_HISTORY_SLOTS ? count - FRAME_HISTORY_SLOTS : 0);
    r.w().key("newest").uint(count ? count - 1 : 0);
    r.send();
}

// Sends the full record of one frame. Two errors are kept apart: the number lies outside the
// window, or it lies inside but the slot carries another frame's number.
void cmd_get_frame(int id, const char* line) {
    const int f = json_get_int(line, "frame", -1);
    if (f < 0) return send_error(id, "missing frame");
    if (!frame_held((u64)f)) return send_error(id, "frame not in buffer");
    const FrameHistoryRecord* rec = held_record((u64)f);
    if (!rec) return send_error(id, "frame record mismatch");
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("frame").uint(rec->frame).key("verify_pass").sint(rec->verify).key("diff_count").sint(rec->diff_count);
    w.key("cop0_sr").hex(rec->sr).key("cop0_cause").hex(rec->cause).key("cop0_epc").hex(rec->epc);
    w.key("i_stat").hex(rec->i_stat).key("i_mask").hex(rec->i_mask).key("display").begin_object();
    w.key("x").sint(rec->disp_x).key("y").sint(rec->disp_y).key("w").sint(rec->disp_w).key("h").sint(rec->disp_h);
    w.key("disabled").sint(rec->disp_off).end_object();
    w.key("pad_buttons").hex(rec->pad, 4).key("sio_stat").hex(rec->sio_stat, 4).key("sio_ctrl").hex(rec->sio_ctrl, 4);
    w.key("dispatch_count").uint(rec->dispatch_count).key("total_dispatches").uint(rec->total_dispatches);
    // The name is copied into an array one byte longer and terminated there, because the field in
    // the record may be filled to its last byte without a terminator.
    char last_func[sizeof rec->last_func + 1];
    std::memcpy(last_func, rec->last_func, sizeof rec->last_func);
    last_func[sizeof rec->last_func] = '\0';
    w.key("last_func").string(last_func).key("gpr").begin_array();
    for (u32 v : rec->gpr) w.hex(v);
    w.end_array();
    r.send();
}

// Sends one array element per requested frame. A frame that isn't held still gets an object, with
// "available" false, so the client can tell a gap from a short reply.
void cmd_frame_range(int id, const char* line) {
    i64 start = 0, end = 0;
    if (const char* err = frame_range_args(line, &start, &end)) return send_error(id, err);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("frames").begin_array();
    for (i64 f = start; f <= end; ++f) {
        const FrameHistoryRecord* rec = held_record((u64)f);
        if (!rec) {
            w.begin_object().key("frame").sint(f).key("available");
            json_bool(w, false).end_object();
            continue;
        }
        w.begin_object().key("frame").uint(rec->frame).key("verify").sint(rec->verify).key("sr").hex(rec->sr);
        w.key("i_stat").hex(rec->i_stat).key("pad").hex(rec->pad, 4).end_object();
    }
    w.end_array();
    r.send();
}

// The compact form of cmd_frame_range, with short keys and more fields. A frame that isn't held
// becomes null, which keeps positions aligned: element i always describes frame start + i.
void cmd_frame_timeseries(int id, const char* line) {
    i64 start = 0, end = 0;
    if (const char* err = frame_range_args(line, &start, &end)) return send_error(id, err);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("ts").begin_array();
    for (i64 f = start; f <= end; ++f) {
        const FrameHistoryRecord* rec = held_record((u64)f);
        if (!rec) {
            w.null();
            continue;
        }
        w.begin_object().key("f").uint(rec->frame).key("v").sint(rec->verify).key("sr").hex(rec->sr);
        w.key("ist").hex(rec->i_stat).key("imk").hex(rec->i_mask).key("pad").hex(rec->pad, 4);
        w.key("dc").uint(rec->dispatch_count).end_object();
    }
    w.end_array();
    r.send();
}

// Walks from the oldest held frame to the newest and stops at the first whose verify is 0; other
// values are passed over. Since older frames have left the window, the answer is the first failure
// still held. Frame -1 with a message means none was found.
void cmd_first_failure(int id, const char*) {
    const u64 count = frame_history() ? frame_history_count() : 0;
    for (u64 f = count > FRAME_HISTORY_SLOTS ? count - FRAME_HISTORY_SLOTS : 0; f < count; ++f) {
        const FrameHistoryRecord* rec = held_record(f);
        if (!rec || rec->verify != 0) continue;
        Reply r(id);
        r.w().key("frame").uint(rec->frame).key("diff_count").sint(rec->diff_count);
        return r.send();
    }
    Reply r(id);
    r.w().key("frame").sint(-1).key("message").string("no failures found");
    r.send();
}

// Returns bytes from the memory regions stored with a past frame, not from current memory. The
// whole run must lie inside one region; a run that crosses from one region into another is
// reported as not found.
void cmd_read_frame_ram(int id, const char* line) {
    const int f = json_get_int(line, "frame", -1);
    if (f < 0) return send_error(id, "missing frame");
    if (!frame_history()) return send_error(id, "ring buffer not allocated");
    u32 addr = 0;
    if (!arg_address(line, "addr", &addr)) return send_error(id, "missing addr");
    int len = json_get_int(line, "len", 1);
    // A length below 1 becomes 1 and one above the region size becomes that size. The reply
    // carries the adjusted length, so it can differ from the one requested.
    len = len < 1 ? 1 : len > FRAME_SNAPSHOT_BYTES ? FRAME_SNAPSHOT_BYTES : len;
    if (!frame_held((u64)f)) return send_error(id, "frame not in buffer");
    const FrameHistoryRecord& rec = frame_history()[(u64)f % FRAME_HISTORY_SLOTS];
    for (int i = 0; i < FRAME_SNAPSHOT_COUNT; ++i) {
        // A base of 0 marks a region without data and is skipped. The regions are tried in slot
        // order, so where two overlap the lower slot answers.
        const u32 base = rec.snap_addr[i];
        // In 64 bits: an end past 4 GiB must not wrap around to look inside the region.
        if (base == 0 || addr < base || (u64)addr + (u64)len > (u64)base + FRAME_SNAPSHOT_BYTES) continue;
        Reply r(id);
        r.w().key("frame").sint(f).key("addr").hex(addr).key("len").sint(len).key("hex");
        r.w().hex_bytes(rec.snap[i] + (addr - base), (size_t)len);
        return r.send();
    }
    send_error(id, "address not in any snapshot region for this frame");
}

// Points one snapshot slot at an address. Address 0 passes the last argument as 0, which makes it
// the way to switch a slot off.
void cmd_set_snapshot(int id, const char* line) {
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot >= FRAME_SNAPSHOT_COUNT) return send_error(id, "invalid slot (0-3)");
    u32 addr = 0;
    if (!arg_address(line, "addr", &addr)) return send_error(id, "missing addr");
    frame_snapshot_set(slot, addr, addr != 0);
    Reply r(id);
    r.w().key("slot").sint(slot).key("addr").hex(addr);
    r.send();
}

// Lists the slots as they are configured now. A frame recorded under an earlier setting keeps its
// own addresses, and cmd_read_frame_ram searches those.
void cmd_get_snapshots(int id, const char*) {
    Reply r(id);
    r.w().key("snapshots").begin_array();
    for (int i = 0; i < FRAME_SNAPSHOT_COUNT; ++i) {
        u32 addr = 0;
        int active = 0;
        frame_snapshot_get(i, &addr, &active);
        r.w().begin_object().key("slot").sint(i).key("addr").hex(addr).key("active").sint(active).end_object();
    }
    r.w().end_array();
    r.send();
}

// Writes the displayed picture at native size. The reply goes out only after the file has its
// final name, so a client may open it as soon as it sees success.
void cmd_screenshot_file(int id, const char* line) {
    char path[kDiagPathMax];
    picture_path(line, "psx_screenshot.png", path, sizeof path);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.disabled || info.width <= 0 || info.height <= 0) return send_error(id, "display disabled");
    // Both sizes are known to be positive here, so the conversion to unsigned keeps their value. A
    // larger display loses its right and bottom edges rather than being scaled.
    const u32 w = (u32)(info.width < kMaxPictureW ? info.width : kMaxPictureW);
    const u32 h = (u32)(info.height < kMaxPictureH ? info.height : kMaxPictureH);
    u8* rgb = static_cast<u8*>(std::malloc((size_t)w * h * 3));
    if (!rgb) return send_error(id, "alloc failed");
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            u8* p = rgb + ((size_t)y * w + x) * 3;
            gpu_display_pixel_rgb(&info, x, y, &p[0], &p[1], &p[2]);
        }
    const char* err = write_png(path, rgb, w, h);
    std::free(rgb);
    if (err) return send_error(id, err);
    Reply r(id);
    r.w().key("path").string(path).key("width").uint(w).key("height").uint(h);
    r.send();
}

void cmd_display_ring_stats(int id, const char*) {
    // The count doubles as the flag for the first valid entry, which sets both bounds. Zero can't
    // serve as a marker in oldest, because frame 0 is a possible frame. With no valid entry both
    // bounds are sent as 0.
    int valid = 0;
    u32 oldest = 0, newest = 0;
    for (u32 i = 0; i < DISPLAY_RING_SLOTS; ++i) {
        const DisplayRingEntry* e = display_ring_slot(i);
        if (!e || !e->valid) continue;
        oldest = valid == 0 || e->frame < oldest ? e->frame : oldest;
        newest = valid == 0 || e->frame > newest ? e->frame : newest;
        ++valid;
    }
    Reply r(id);
    r.w().key("capacity").uint(DISPLAY_RING_SLOTS).key("valid").sint(valid);
    r.w().key("oldest_frame").uint(oldest).key("newest_frame").uint(newest);
    r.send();
}

// Writes a past frame's picture from the display ring. Unlike the other picture commands it has no
// default name, so a missing path is an error.
void cmd_display_ring_get(int id, const char* line) {
    const int f = json_get_int(line, "frame", -1);
    if (f < 0) return send_error(id, "missing frame");
    char path[kDiagPathMax];
    if (!arg_text(line, "path", path, sizeof path)) return send_error(id, "missing path");
    const DisplayRingEntry* e = display_ring_slot((u32)f);
    if (!e) return send_error(id, "display ring not started");
    // The slot found for this number may be empty or hold a different frame, so the entry's own
    // frame number has to agree before its image is used.
    if (!e->valid || e->frame != (u32)f) return send_error(id, "frame not in display ring");
    // The loop below unpacks 16-bit pixels, and a 24-bit image is not laid out that way.
    if (e->depth24) return send_error(id, "frame is 24bpp scanout (unsupported)");
    const u32 w = e->width, h = e->height;
    u8* rgb = static_cast<u8*>(std::malloc((size_t)w * h * 3 + 1));
    if (!rgb) return send_error(id, "alloc failed");
    for (size_t i = 0; i < (size_t)w * h; ++i) {
        // Five bits per channel, red lowest, moved to the top of each byte. The word 0x03E0 gives
        // 0, 248, 0, pure green. The low three bits stay 0, so full white is 248 rather than 255,
        // and bit 15 has no effect.
        const u16 word = e->image[i];
        rgb[i * 3 + 0] = (u8)(word << 3);
        rgb[i * 3 + 1] = (u8)((word >> 2) & 0xF8);
        rgb[i * 3 + 2] = (u8)((word >> 7) & 0xF8);
    }
    const char* err = write_png(path, rgb, w, h);
    std::free(rgb);
    if (err) return send_error(id, err);
    Reply r(id);
    r.w().key("frame").sint(f).key("path").string(path).key("width").uint(w).key("height").uint(h);
    r.send();
}

// Writes a fixed 512 x 240 window of VRAM starting at line y, whether or not it is on display. It
// therefore doesn't test whether the display is disabled.
void cmd_dump_buffer(int id, const char* line) {
    const int y0 = json_get_int(line, "y", 0);
    char path[kDiagPathMax];
    picture_path(line, "psx_buffer.png", path, sizeof path);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // These changes touch the local copy of the display description. They make the pixel reader
    // start at the left edge and treat VRAM as 16-bit pixels, whatever mode the display is in.
    info.x = 0;
    info.depth24 = 0;
    u8* rgb = static_cast<u8*>(std::malloc((size_t)kBufferW * kBufferH * 3));
    if (!rgb) return send_error(id, "alloc failed");
    for (int y = 0; y < kBufferH; ++y) {
        // Rows wrap at the bottom of VRAM.
        info.y = (int)((((long)y0 + y) % kVramLines + kVramLines) % kVramLines);
        for (int x = 0; x < kBufferW; ++x) {
            u8* p = rgb + ((size_t)y * kBufferW + x) * 3;
            gpu_display_pixel_rgb(&info, (u32)x, 0, &p[0], &p[1], &p[2]);
        }
    }
    const char* err = write_png(path, rgb, kBufferW, kBufferH);
    std::free(rgb);
    if (err) return send_error(id, err);
    Reply r(id);
    r.w().key("path").string(path).key("y").sint(y0);
    r.send();
}

// Chooses the wide picture when the backend supports it and there is extra width at the moment,
// otherwise the plain one. The default file name follows the choice: psx_wide.png or
// psx_screenshot.png.
void cmd_screenshot(int id, const char* line) {
    if (gr_wide_supported() && ws_nw_extra() > 0) return cmd_wide_shot(id, line);
    cmd_screenshot_file(id, line);
}

// Writes the display at the renderer's internal scale and falls back to native size when the
// scaled picture can't be had. The "scale" in the reply tells which of the two was written.
void cmd_screenshot_hires(int id, const char* line) {
    char path[kDiagPathMax];
    picture_path(line, "psx_screenshot_hires.png", path, sizeof path);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.disabled || info.width <= 0 || info.height <= 0) return send_error(id, "display disabled");
    if (info.depth24) return send_error(id, "24bpp scanout (unsupported)");
    int s = gr_scale() < 1 ? 1 : gr_scale();
    const int w = info.width < kMaxPictureW ? info.width : kMaxPictureW;
    const int h = info.height < kMaxPictureH ? info.height : kMaxPictureH;
    // The buffer is sized for the scaled picture. As the scale is at least 1, the native-size
    // retry below fits into the same memory.
    u32* px = static_cast<u32*>(std::malloc((size_t)s * w * s * h * 4));
    if (!px) return send_error(id, "alloc failed");
    int got = gr_render_display_hires(px, s * w * 4, info.x, info.y, w, h);
    // Anything short of a full picture counts as failure. For 320 x 240 at scale 2, 307200 pixels
    // are expected; with fewer, the scale drops to 1 and 76800 are enough.
    if (got < s * w * s * h) {
        s = 1;
        got = gr_render_display(px, w * 4, info.x, info.y, w, h);
    }
    const char* err = got < w * h ? "no display surface" : write_argb_png(path, px, (u32)(s * w), (u32)(s * h));
    std::free(px);
    if (err) return send_error(id, err);
    Reply r(id);
    r.w().key("path").string(path).key("width").uint((u32)(s * w)).key("height").uint((u32)(s * h)).key("scale").sint(s);
    r.send();
}

// Writes the VRAM copy kept with a display ring entry as raw 16-bit words, without a header and in
// the host's byte order.
void cmd_display_ring_aux(int id, const char* line) {
    const int f = json_get_int(line, "frame", -1);
    if (f < 0) return send_error(id, "missing frame");
    char path[kDiagPathMax];
    if (!arg_text(line, "path", path, sizeof path)) return send_error(id, "missing path");
    const DisplayRingEntry* e = display_ring_slot((u32)f);
    if (!e) return send_error(id, "display ring not started");
    if (!e->valid || e->frame != (u32)f) return send_error(id, "frame not in display ring");
    DiagOut out;
    FILE* file = open_out(path, &out);
    if (!file) return send_error(id, "cannot open file");
    const size_t words = std::fwrite(e->vram, sizeof(u16), kVramWords, file);
    // A short write and a failed close are both treated as errors, and the temporary file is then
    // dropped instead of renamed.
    if (std::fclose(file) != 0 || words != kVramWords) {
        diag_out_abort(&out);
        return send_error(id, "cannot open file");
    }
    if (const char* err = diag_out_commit(&out, "cannot open file")) return send_error(id, err);
    Reply r(id);
    r.w().key("frame").sint(f).key("path").string(path).key("vram_words").uint(words);
    r.send();
}

// Dumps the backend's entire wide surface. Its size isn't known beforehand, so a buffer of the
// largest allowed size is passed in and the backend reports width and height.
void cmd_wide_full(int id, const char* line) {
    const int base_x = json_get_int(line, "base_x", 0);
    char path[kDiagPathMax];
    picture_path(line, "psx_wide_full.png", path, sizeof path);
    u32* px = static_cast<u32*>(std::malloc((size_t)kWideFullPixels * 4));
    if (!px) return send_error(id, "alloc failed");
    int w = 0, h = 0;
    const int got = gr_wide_dump_full(px, kWideFullPixels, &w, &h, base_x);
    // All three values must be positive before they are used as picture dimensions.
    const char* err = got <= 0 || w <= 0 || h <= 0 ? "no wide surface (SW backend? native-wide engaged?)"
                                                   : write_argb_png(path, px, (u32)w, (u32)h);
    std::free(px);
    if (err) return send_error(id, err);
    Reply r(id);
    r.w().key("path").string(path).key("width").sint(w).key("height").sint(h);
    r.send();
}

// Writes the displayed buffer including its extra width. The checks for support and extra width
// repeat those of cmd_screenshot because this command can also be called directly.
void cmd_wide_shot(int id, const char* line) {
    char path[kDiagPathMax];
    picture_path(line, "psx_wide.png", path, sizeof path);
    if (!gr_wide_supported()) return send_error(id, "active backend has no wide compositor");
    const int extra = ws_nw_extra();
    if (extra <= 0) return send_error(id, "native-wide not engaged (extra=0; need a wide game frame)");
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.disabled || info.width <= 0 || info.height <= 0) return send_error(id, "display disabled");
    const int s = gr_scale() < 1 ? 1 : gr_scale();
    // The extra width is in native pixels and is scaled along with the display: at scale 2, with
    // 100 extra and a 320 x 240 display, the picture is 840 x 480. The 640 x 512 limit of the
    // other screenshots isn't applied here.
    const int w = s * (extra + info.width), h = s * info.height;
    u32* px = static_cast<u32*>(std::malloc((size_t)w * h * 4));
    if (!px) return send_error(id, "alloc failed");
    const int got = gr_render_wide_display(px, w * 4, info.x, info.y, info.height);
    const char* err = got <= 0 ? "no wide surface for displayed buffer" : write_argb_png(path, px, (u32)w, (u32)h);
    std::free(px);
    if (err) return send_error(id, err);
    Reply r(id);
    r.w().key("path").string(path).key("width").sint(w).key("height").sint(h);
    r.send();
}

}  // namespace psx_diag
