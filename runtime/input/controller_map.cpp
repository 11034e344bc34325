// The controller maps' initial contents: the default map's rows in their
// fixed order, and no per-device maps.
#include "runtime/input/controller_map_cpp.h"

namespace {

ControllerMap default_controller_map() {
    // Stick rows have mask 0. A left-stick row instead repeats its direction's d-pad bit in
    // dpad_fallback (ls_up holds 0x0010, as up does); right-stick rows have neither. Dropping a
    // row still compiles and leaves a zeroed last row with a null key.
    return ControllerMap{{
        {0x0010, "up", {}, 0},        {0x0040, "down", {}, 0},
        {0x0080, "left", {}, 0},      {0x0020, "right", {}, 0},
        {0x4000, "cross", {}, 0},     {0x2000, "circle", {}, 0},
        {0x8000, "square", {}, 0},    {0x1000, "triangle", {}, 0},
        {0x0400, "l1", {}, 0},        {0x0800, "r1", {}, 0},
        {0x0100, "l2", {}, 0},        {0x0200, "r2", {}, 0},
        {0x0002, "l3", {}, 0},        {0x0004, "r3", {}, 0},
        {0x0008, "start", {}, 0},     {0x0001, "select", {}, 0},
        {0, "ls_up", {}, 0x0010},     {0, "ls_down", {}, 0x0040},
        {0, "ls_left", {}, 0x0080},   {0, "ls_right", {}, 0x0020},
        {0, "rs_up", {}, 0},          {0, "rs_down", {}, 0},
        {0, "rs_left", {}, 0},        {0, "rs_right", {}, 0},
    }};
}

}  // namespace

// Filled during dynamic initialization, so another file's static initializer can't rely on its
// rows.
ControllerMap controller_map = default_controller_map();
std::map<std::string, ControllerMap> controller_maps_by_guid;
