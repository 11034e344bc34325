// C++ view of the GTE's side features in the precision code: what the GTE's
// perspective and winding commands call (gte_precision.cpp).
#ifndef PSX_GTE_PRECISION_CPP_H
#define PSX_GTE_PRECISION_CPP_H

#include "runtime/precision/gte_precision.h"

namespace Quorvane::GTE {

bool gte_replay_sandbox_active();
bool gte_speculative_open();
// Starts a new geometry-correction generation, or owes one to the end of the
// open speculative section.
void gte_new_generation_or_defer();
// Projection widening of x = IR1 * n, given the widescreen engine's plain-4:3
// decision (gte_widen_projection_x, in the GTE, asks the engine for it).
i64 gte_widen_projection_x_for(i64 x, u16 sz3, bool native43);
void gte_geometry_correction_store(i32 sx, i32 sy, i32 x, i32 y);
// The sub-pixel winding statistics after an NCLIP whose integer result is
// native; option_on is the widescreen precise-NCLIP gate.
void gte_nclip_precise_update(i32 native, const u32 sxy[3], bool option_on);

}  // namespace Quorvane::GTE

#endif
