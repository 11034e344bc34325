// The widescreen census of drawing primitives, from which a game's HUD,
// backdrop and camera are told apart when its widescreen configuration is
// tuned.
#include <algorithm>
#include <cstdlib>

#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_internal_cpp.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_census_cpp.h"
#include "runtime/gpu/ws_sites.h"
#include "runtime/gpu/ws_state_cpp.h"

namespace {

// Where the game keeps its camera position in the scratchpad: the census
// reports these two halfwords with every primitive.
constexpr u32 kCamXAddr = 0x1F800176u;
// Both addresses lie in the PS1 scratchpad, which starts at 0x1F800000; the halfwords are read
// again for each recorded primitive.
constexpr u32 kCamYAddr = 0x1F800186u;

int s_census_on = 1;
u64 s_census_seq = 0;
WsCensusRecord* s_census = nullptr;  // allocated on the first primitive, kept

// Backdrop-bound changes, newest last.
WsBackdropNote s_bd_ring[kWsBackdropNotes];
// Number of notes ever written and also the number of the next one; masking it gives the slot to
// fill.
u32 s_bd_seq = 0;

}  // namespace

const WsBackdropNote* ws_backdrop_note_at(u32 seq) {
    // With 600 notes written, 88 to 599 can be read: 600 - 88 is 512, while 87 has already been
    // overwritten.
    if (seq >= s_bd_seq || s_bd_seq - seq > kWsBackdropNotes) return nullptr;
    return &s_bd_ring[seq & (kWsBackdropNotes - 1)];
}

u32 ws_backdrop_note_seq() { return s_bd_seq; }

bool ws_census_allocated() { return s_census != nullptr; }

// Pointers obtained earlier from ws_census_at dangle after this call, since the records are freed.
void ws_census_reset() {
    std::free(s_census);
    s_census = nullptr;
    s_census_seq = 0;
    s_census_on = 1;
}

const WsCensusRecord* ws_census_at(u64 seq) {
    // The null test comes first because the ring may not exist yet.
    if (!s_census || seq >= s_census_seq || s_census_seq - seq > kWsCensusRecords) return nullptr;
    return &s_census[seq & (kWsCensusRecords - 1)];
}

extern "C" {

void psx_ws_backdrop_ring_note(u32 pc, u32 kind, i32 magnitude, u32 value, u32 result, i32 r23_half,
                               u32 scratch_hi, u32 r16_byte3, u32 r20, u32 r16) {
    // The fields are filled by position, so this order must follow WsBackdropNote: value lands in
    // o, result in fin, r20 in base, r16 in dl, magnitude in wc, r23_half in ext, scratch_hi in
    // cam and r16_byte3 in cnt.
    s_bd_ring[s_bd_seq & (kWsBackdropNotes - 1)] =
        WsBackdropNote{psxws::frame_now(), pc, value, result, r20, r16, kind, (u32)magnitude, (u32)r23_half,
                       scratch_hi, r16_byte3};
    s_bd_seq++;
}

void gpu_ws_census_set(int on) { s_census_on = on != 0; }
u64 gpu_ws_census_seq(void) { return s_census_seq; }

void ws_census_note(const u32* words, u32 opcode) {
    if (!s_census_on) return;
    if (!s_census) {
        s_census = static_cast<WsCensusRecord*>(std::calloc(kWsCensusRecords, sizeof(WsCensusRecord)));
        if (!s_census) {
            // A failed allocation switches the census off, so the 48 MiB request is not repeated
            // for every primitive.
            s_census_on = 0;
            return;
        }
    }
    WsCensusRecord& r = s_census[s_census_seq & (kWsCensusRecords - 1)];
    r.frame = psxws::frame_now();
    r.src_addr = (u32)psxgpu::gp0_cmd_source_addr;
    r.cam_x = (i16)psx_read_half(kCamXAddr);
    r.cam_y = (i16)psx_read_half(kCamYAddr);
    r.x = (i16)psxgpu::vx(words[1]);
    r.y = (i16)psxgpu::vy(words[1]);
    r.xmin = r.xmax = r.x;
    if (opcode < 0x40) {
        // A polygon vertex takes one word, plus one for its own colour when gouraud and one for
        // texture coordinates when textured. Opcode 0x3C has both and four corners, so the stride
        // is 3 and the positions are words 1, 4, 7 and 10.
        const int stride = 1 + ((opcode & 0x10) ? 1 : 0) + ((opcode & 0x04) ? 1 : 0);
        const int n = (opcode & 0x08) ? 4 : 3;
        for (int i = 1; i < n; i++) {
            const i16 x = (i16)psxgpu::vx(words[1 + i * stride]);
            r.xmin = std::min(r.xmin, x);
            r.xmax = std::max(r.xmax, x);
        }
    }
    r.base_x = (i16)psxgpu::draw_area_left;
    r.opcode = (u8)opcode;
    r.tagged = (u8)psx_ws_prim_is_tagged();
    // The count moves on only once the slot is filled, so ws_census_at does not hand out a
    // half-written record.
    s_census_seq++;
}

}  // extern "C"
