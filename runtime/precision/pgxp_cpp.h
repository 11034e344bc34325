// Read access to the precision shadow stores, for the shadow's own tests and
// diagnostics. A shadow applies only while pgxp_shadow_valid says so.
#ifndef PSX_PGXP_CPP_H
#define PSX_PGXP_CPP_H

#include "runtime/precision/pgxp.h"

namespace Quorvane::PGXP {

// Register shadows 0-31 general registers, 32 HI, 33 LO.
constexpr int kRegHi = 32;
constexpr int kRegLo = 33;

const PGXPValue* shadow_reg(int index);
const PGXPValue* shadow_gte(int index);
// nullptr for addresses without a shadow (or RAM before the first enable).
const PGXPValue* shadow_mem(u32 address);
bool shadow_valid(const PGXPValue* v);

}  // namespace Quorvane::PGXP

#endif
