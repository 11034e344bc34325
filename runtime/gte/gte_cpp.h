// C++ view of the GTE: the working copy a command runs on and the command
// steps. Only gte_execute (gte.h) is called from outside the GTE; the steps
// are exposed for the GTE's own tests and tools.
#ifndef PSX_GTE_CPP_H
#define PSX_GTE_CPP_H

#include "runtime/gte/gte.h"
#include "runtime/precision/gte_precision_cpp.h"

namespace Quorvane::GTE {

struct GTEState {
    i16 v[3][3];        // V0..V2: X, Y, Z
    u32 sxy[4];         // SXY0, SXY1, SXY2, SXYP
    u16 sz[4];          // SZ0..SZ3
    u8 rgbc[4];         // R, G, B, CODE
    u32 rgb[3];         // RGB0..RGB2
    i16 rt[3][3];       // rotation matrix
    i32 tr[3];          // TRX, TRY, TRZ
    i16 llm[3][3];      // light matrix
    i32 bk[3];          // RBK, GBK, BBK
    i16 lcm[3][3];      // light-colour matrix
    i32 fc[3];          // RFC, GFC, BFC
    i32 ofx, ofy;
    u16 h;
    i16 dqa;
    i32 dqb;
    i16 zsf3, zsf4;
    i16 ir[4];          // IR0..IR3
    i32 mac[4];         // MAC0..MAC3
    u16 otz;
    i32 lzcs;
    u32 lzcr;
    u32 flag;
    u32 res1;           // RES1: plain storage, no command uses it
};

// Register file <-> working copy.
void gte_load_state(const CPUState* cpu, GTEState& g);
void gte_store_state(CPUState* cpu, const GTEState& g);

// Leading-bit count of LZCS and the 5-5-5 view of IR1..IR3.
u32 gte_lzcr(u32 lzcs);
u32 gte_irgb(i16 ir1, i16 ir2, i16 ir3);

// Register rules applied to a working copy (no IRGB/ORGB storage, no shadow
// notifications).
void gte_mtc2(GTEState& g, u32 n, u32 value);
u32 gte_mfc2(const GTEState& g, u32 n);
void gte_ctc2(GTEState& g, u32 n, u32 value);
u32 gte_cfc2(const GTEState& g, u32 n);

// Reciprocal table of the perspective divide (257 entries).
const u8* gte_unr_table();
// The perspective divide: n = H / SZ3 in 1.16, 0x1FFFF with overflow.
u32 gte_divide(u16 h, u16 sz3, bool* overflow);

// Command steps. Each runs on the working copy; the commands clear FLAG first
// and set its summary bit at the end.
void gte_rtps_internal(GTEState& g, int vec, bool last, u32 cmd);
void light_transform(GTEState& g, int vec, u32 cmd);
void light_color(GTEState& g, u32 cmd);
void depth_cue_from_ir(GTEState& g, u32 cmd);
void color_output(GTEState& g, u32 cmd);

u32 gte_rtps(GTEState& g, u32 cmd);
u32 gte_rtpt(GTEState& g, u32 cmd);
u32 gte_nclip(GTEState& g, u32 cmd);
void gte_op(GTEState& g, u32 cmd);
void gte_dpcs(GTEState& g, u32 cmd);
void gte_intpl(GTEState& g, u32 cmd);
void gte_mvmva(GTEState& g, u32 cmd);
u32 gte_ncds(GTEState& g, u32 cmd);
u32 gte_cdp(GTEState& g, u32 cmd);
void gte_ncdt(GTEState& g, u32 cmd);
u32 gte_nccs(GTEState& g, u32 cmd);
u32 gte_cc(GTEState& g, u32 cmd);
u32 gte_ncs(GTEState& g, u32 cmd);
u32 gte_nct(GTEState& g, u32 cmd);
void gte_sqr(GTEState& g, u32 cmd);
void gte_dpcl(GTEState& g, u32 cmd);
void gte_dpct(GTEState& g, u32 cmd);
u32 gte_avsz3(GTEState& g, u32 cmd);
u32 gte_avsz4(GTEState& g, u32 cmd);
void gte_gpf(GTEState& g, u32 cmd);
void gte_gpl(GTEState& g, u32 cmd);
void gte_ncct(GTEState& g, u32 cmd);
void gte_ncs_internal(GTEState& g, int vec, u32 cmd);
void gte_nccs_internal(GTEState& g, int vec, u32 cmd);
void gte_ncds_internal(GTEState& g, int vec, u32 cmd);

// Runs the command of opcode cmd & 0x3F on g; false for an unknown opcode
// (g is then unchanged apart from FLAG).
bool gte_run_command(GTEState& g, u32 cmd);

// Projection widening of x = IR1 * n with the widescreen engine's plain-4:3
// decision (the other side features: runtime/precision/gte_precision_cpp.h).
i64 gte_widen_projection_x(i64 x, u16 sz3);

}  // namespace Quorvane::GTE

#endif
