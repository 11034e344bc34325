// The GPU's register block in the machine snapshot (288 bytes): the
// register tables of gpu_internal_cpp.h in order, their checks, and the
// co-simulation dump of the same fields.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "runtime/core/snap_pack_cpp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal_cpp.h"
#include "runtime/gpu/ws_hooks_cpp.h"

using namespace psxgpu;

namespace {

// The tables that make up the block, in block order.
#define GPU_SNAPSHOT_STATE(X) GPU_REGISTER_STATE(X) GPU_PORT_STATE(X) GPU_DEPTH24_STATE(X)

// The block decoded, before it is checked and committed.
struct Regs {
    GPU_SNAPSHOT_STATE(PSX_STATE_MEMBER)
};

void capture(Regs& rec) { GPU_SNAPSHOT_STATE(PSX_STATE_CAPTURE) }
void commit(const Regs& rec) { GPU_SNAPSHOT_STATE(PSX_STATE_COMMIT) }

template <typename Io, typename R>
void walk(Io io, R& rec) {
    GPU_SNAPSHOT_STATE(PSX_STATE_WALK)
}

void emit(const Regs& r, SnapWriter& w) { walk(SnapPut{w}, r); }
void decode(SnapReader& rd, Regs& r) { walk(SnapGet{rd}, r); }

// The co-simulation dump's text: " name value" in hex per field, an array
// " nameK value" per element. It stops at the first field that does not fit
// and ends with a newline when there is room for one.
struct DumpText {
    char* buf;
    u32 size;
    u32 pos = 0;

    bool add(const char* fmt, const char* name, unsigned long long v) {
        if (size - pos < 2) return false;
        const int n = std::snprintf(buf + pos, size - pos, fmt, name, v);
        if (n < 0) return false;
        pos += (u32)n < size - pos ? (u32)n : size - pos - 1;
        return true;
    }
    template <typename T>
    void operator()(const char* name, const T& v) {
        add(" %s %llx", name, (unsigned long long)(std::make_unsigned_t<T>)v);
    }
    template <typename T, size_t N>
    void operator()(const char* name, const T (&a)[N]) {
        char element[48];
        for (size_t k = 0; k < N; k++) {
            std::snprintf(element, sizeof element, "%s%zu", name, k);
            if (!add(" %s %08llx", element, (unsigned long long)a[k])) return;
        }
    }
    void end_line() {
        if (size - pos < 2) return;
        buf[pos++] = '\n';
        buf[pos] = '\0';
    }
};

// A packet being collected: its first word's opcode takes exactly the words
// the port waits for (the port executes the packet by that opcode once they
// are in), at least one word is in and one is still missing.
bool packet_valid(SnapCheck& c, const Regs& r) {
    const u32 opcode = r.gp0_cmd_buf[0] >> 24;
    const int words = gp0_command_word_count(opcode);
    char expected[64];
    if (words >= 2)
        std::snprintf(expected, sizeof expected, "%d, the words of opcode 0x%02X", words, opcode);
    else
        std::snprintf(expected, sizeof expected, "the opcode of a packet with parameters, not 0x%02X", opcode);
    if (!c.require("gp0_words_needed", r.gp0_words_needed, words >= 2 && words == r.gp0_words_needed, expected))
        return false;
    return c.range("gp0_words_collected", r.gp0_words_collected, 1, r.gp0_words_needed - 1);
}

// Every value the GPU uses as a size, index or position must be one the
// GPU itself could have produced.
bool payload_valid(SnapCheck& check, const Regs& rec) {
    bool ok = true;
    GPU_SNAPSHOT_STATE(PSX_STATE_CHECK)
    if (!ok) return false;
    if (rec.gp0_state == GP0_PARAMS && !packet_valid(check, rec)) return false;
    if (rec.gp0_state == GP0_VRAM_WRITE) {
        const SnapField upload[] = {
            {"vram_write_x", rec.vram_write_x, 0, 1023},
            {"vram_write_y", rec.vram_write_y, 0, 511},
            {"vram_write_w", rec.vram_write_w, 1, 1024},
            {"vram_write_h", rec.vram_write_h, 1, 512},
            {"vram_write_col", rec.vram_write_col, 0, rec.vram_write_w - 1},
            {"vram_write_row", rec.vram_write_row, 0, rec.vram_write_h - 1},
            {"vram_write_remaining", rec.vram_write_remaining, 1, ((i64)rec.vram_write_w * rec.vram_write_h + 1) / 2},
        };
        if (!check.fields(upload)) return false;
    }
    if (rec.vram_read_active) {
        const SnapField readback[] = {
            {"vram_read_x", rec.vram_read_x, 0, 1023},
            {"vram_read_y", rec.vram_read_y, 0, 511},
            {"vram_read_w", rec.vram_read_w, 1, 1024},
            {"vram_read_h", rec.vram_read_h, 1, 512},
            {"vram_read_col", rec.vram_read_col, 0, rec.vram_read_w - 1},
            {"vram_read_row", rec.vram_read_row, 0, rec.vram_read_h - 1},
        };
        if (!check.fields(readback)) return false;
    }
    return true;
}

}  // namespace

extern "C" {

u32 gpu_snapshot_bytes(void) {
    Regs r;
    capture(r);
    SnapWriter size_pass;
    emit(r, size_pass);
    return (u32)size_pass.size();
}

void gpu_snapshot_write(u8* buffer) {
    if (!buffer) return;
    Regs r;
    capture(r);
    SnapWriter w(buffer, GPU_SNAPSHOT_BYTES);
    emit(r, w);
}

int gpu_snapshot_read(const u8* buffer, u32 length) {
    SnapCheck check("gpu");
    if (!buffer || !check.length(length, GPU_SNAPSHOT_BYTES)) return check.refuse();
    Regs r;
    SnapReader rd(buffer, length);
    decode(rd, r);
    if (!check.consumed(rd) || !payload_valid(check, r)) return check.refuse();
    commit(r);
    // A restored transfer must not feed a history record of another run.
    diag_c0_close();
    diag_a0_close();
    gr_set_draw_area(draw_area_left, draw_area_top, draw_area_right, draw_area_bottom);
    // Mask bits and texture window reach the backend only through GP0(E6h)
    // and GP0(E2h), which the guest may not send again for a long time; a
    // polyline restored half-drawn gets no further blend setting of its own.
    gr_set_mask_bits(set_mask_bit, check_mask_bit);
    gr_set_texture_window(texture_window_value);
    if (gp0_state == GP0_POLY_MONO || gp0_state == GP0_POLY_SHADED)
        gr_set_semi_transparency(polyline_semi_trans, semi_transparency);
    ws_nw_sync_target();
    return 1;
}

u32 gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }
void gpu_cosim_snapshot_write(u8* buffer) { gpu_snapshot_write(buffer); }

void gpu_cosim_dump(char* buffer, u32 size) {
    if (!buffer || size == 0) return;
    Regs rec;
    capture(rec);
    buffer[0] = '\0';
    DumpText dump{buffer, size};
#define GPU_DUMP_FIELD(type, name, ...) dump(#name, rec.name);
    GPU_REGISTER_STATE(GPU_DUMP_FIELD)
    GPU_PORT_STATE(GPU_DUMP_FIELD)
#undef GPU_DUMP_FIELD
    dump.end_line();
}
}  // extern "C"
