// Stick shaping: the radial dead zone, the anti-dead zone and the rescale
// that keeps the stick's direction.
#include <gtest/gtest.h>

#include "hostinput/stick_shape.h"

namespace {

TEST(StickShape, DeadZoneAntiDeadZoneAndDirection) {
    const struct {
        int x, y, deadzone, anti;
        int out_x, out_y;
    } cases[] = {
        {0, 0, 0, 0, 0x80, 0x80},              // at rest for every dead zone
        {0, 0, -5, 8192, 0x80, 0x80},
        {32767, 0, 32767, 0, 0x80, 0x80},      // dead zone at full scale: always at rest
        {-32768, 32767, 40000, 0, 0x80, 0x80},
        {3277, 0, 3277, 0, 0x80, 0x80},        // on the edge of the dead zone: still inside
        {0, -3278, 3277, 0, 0x80, 0x7F},       // just outside: a length of about 1, upward
        {32767, 0, 0, 0, 0xFF, 0x80},
        {-32768, 0, 0, 0, 0x00, 0x80},
        {0, 32767, 3277, 0, 0x80, 0xFF},       // full deflection reaches full scale
        {0, -32768, 3277, 0, 0x80, 0x00},
        {32767, 32767, 0, 0, 0xDA, 0xDA},      // a full diagonal is clipped to length 32767
        {-32768, -32768, 0, 0, 0x25, 0x25},
        {3300, 0, 3277, 8192, 0xA0, 0x80},     // just outside: the anti-dead zone's length
        {-3300, 0, 3277, 8192, 0x5F, 0x80},
        {2400, 2400, 3277, 8192, 0x96, 0x96},  // in the stick's direction
        {16384, 0, -100, -100, 0xC0, 0x80},    // negative dead zones count as 0
        {16384, 0, 0, 40000, 0xFF, 0x80},      // an anti-dead zone above full scale is full scale
    };
    for (const auto& c : cases) {
        u8 ox = 0, oy = 0;
        psx_stick_to_dualshock(c.x, c.y, c.deadzone, c.anti, &ox, &oy);
        EXPECT_EQ(ox, c.out_x) << c.x << "," << c.y << " dz " << c.deadzone << " anti " << c.anti;
        EXPECT_EQ(oy, c.out_y) << c.x << "," << c.y << " dz " << c.deadzone << " anti " << c.anti;
    }
}

}  // namespace
