/*
 * Turns a stick position into two pad bytes by deriving one scale factor from the vector's length
 * and applying it to both axes.
 */
#include "hostinput/stick_shape.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFullScale = 32767.0;  // full deflection (not 32768)

u8 to_byte(long v) {
    v = std::clamp(v, -32768L, 32767L);
    if (v < -32767) v = -32768;
    // 32767 gives 127 + 128 = 0xFF, 0 gives 0x80 and -32767 gives 0x00.
    return (u8)((v >> 8) + 0x80);
}

}  // namespace

extern "C" void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, u8* out_x, u8* out_y) {
    u8 ox = 0x80, oy = 0x80;
    const double a = std::clamp(anti_deadzone, 0, 32767);
    const double m = std::sqrt((double)x * x + (double)y * y);
    const double d = deadzone < 0 ? 0.0 : (double)deadzone;
    // These tests keep both divisors, kFullScale - d and m, above zero.
    if (deadzone < 32767 && d < m && (x != 0 || y != 0)) {
        const double t = std::clamp((std::min(m, kFullScale) - d) / (kFullScale - d), 0.0, 1.0);
        // Scaled so that the length becomes a + (32767 - a) * t.
        const double s = ((kFullScale - a) * t + a) / m;
        ox = to_byte(std::lround(x * s));
        oy = to_byte(std::lround(y * s));
    }
    if (out_x) *out_x = ox;
    if (out_y) *out_y = oy;
}
