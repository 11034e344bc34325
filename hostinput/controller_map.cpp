// The controller maps' contents, the source grammar of input.ini and the
// lookup of a player's map.
#include "hostinput/controller_map_cpp.h"

#include <cctype>
#include <cstring>

#include "hostinput/host_pads_cpp.h"
#include "hostinput/input_sdl_cpp.h"

namespace {

// The row order is fixed: rows 0 to 15 are the buttons, and rows 16 to 23 must line up with the
// kRow constants in the header. The left-stick rows carry mask 0 but repeat a d-pad bit as their
// fallback, so ls_up holds 0x0010, the mask of up. The right-stick rows have no fallback and press
// nothing in digital mode.
ControllerMap default_controller_map() {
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

// Blank text leaves b equal to e and gives an empty string. The casts to unsigned char are needed
// because isspace and tolower are undefined for negative char values.
std::string trimmed_lower(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace((unsigned char)s[b])) ++b;
    while (e > b && std::isspace((unsigned char)s[e - 1])) --e;
    std::string out = s.substr(b, e - b);
    for (char& c : out) c = (char)std::tolower((unsigned char)c);
    return out;
}

// Token names of the grammar, matched in order (first match wins).
struct Named {
    const char* name;
    ControllerSource source;
};
constexpr ControllerSource button(int32_t b) { return {kSourceButton, b}; }
constexpr ControllerSource positive(int32_t a) { return {kSourceAxisPositive, a}; }
constexpr ControllerSource negative(int32_t a) { return {kSourceAxisNegative, a}; }

constexpr Named kButtons[] = {
    {"a", button(kPadButtonSouth)},         {"b", button(kPadButtonEast)},
    {"x", button(kPadButtonWest)},          {"y", button(kPadButtonNorth)},
    {"back", button(kPadButtonBack)},       {"view", button(kPadButtonBack)},
    {"select", button(kPadButtonBack)},     {"start", button(kPadButtonStart)},
    {"menu", button(kPadButtonStart)},      {"guide", button(kPadButtonGuide)},
    {"leftstick", button(kPadButtonLeftStick)}, {"rightstick", button(kPadButtonRightStick)},
    {"leftshoulder", button(kPadButtonLeftShoulder)}, {"lb", button(kPadButtonLeftShoulder)},
    {"l1", button(kPadButtonLeftShoulder)}, {"rightshoulder", button(kPadButtonRightShoulder)},
    {"rb", button(kPadButtonRightShoulder)}, {"r1", button(kPadButtonRightShoulder)},
    {"dpup", button(kPadButtonDpadUp)},     {"dpadup", button(kPadButtonDpadUp)},
    {"dpdown", button(kPadButtonDpadDown)}, {"dpaddown", button(kPadButtonDpadDown)},
    {"dpleft", button(kPadButtonDpadLeft)}, {"dpadleft", button(kPadButtonDpadLeft)},
    {"dpright", button(kPadButtonDpadRight)}, {"dpadright", button(kPadButtonDpadRight)},
};
// Triggers: positive unless the token carried a '-'.
constexpr Named kTriggers[] = {
    {"lefttrigger", positive(kPadAxisLeftTrigger)},  {"lt", positive(kPadAxisLeftTrigger)},
    {"l2", positive(kPadAxisLeftTrigger)},           {"righttrigger", positive(kPadAxisRightTrigger)},
    {"rt", positive(kPadAxisRightTrigger)},          {"r2", positive(kPadAxisRightTrigger)},
};
// Stick axes: only with a sign.
constexpr Named kSignedAxes[] = {
    {"leftx", positive(kPadAxisLeftX)},   {"lefty", positive(kPadAxisLeftY)},
    {"rightx", positive(kPadAxisRightX)}, {"righty", positive(kPadAxisRightY)},
};
// Named stick directions: the sign is ignored.
constexpr Named kDirections[] = {
    {"lsright", positive(kPadAxisLeftX)},  {"lsleft", negative(kPadAxisLeftX)},
    {"lsdown", positive(kPadAxisLeftY)},   {"lsup", negative(kPadAxisLeftY)},
    {"rsright", positive(kPadAxisRightX)}, {"rsleft", negative(kPadAxisRightX)},
    {"rsdown", positive(kPadAxisRightY)},  {"rsup", negative(kPadAxisRightY)},
};

// The whole token must match. The result points into a constant table, so it stays valid, and null
// means the next table should be tried.
template <size_t N>
const Named* find(const Named (&table)[N], const std::string& token) {
    for (const Named& n : table)
        if (token == n.name) return &n;
    return nullptr;
}

// A sign of 0 counts as positive, which is why a bare "lt" means the trigger being pulled.
ControllerSource axis_with_sign(int32_t axis, int sign) {
    return {sign < 0 ? kSourceAxisNegative : kSourceAxisPositive, axis};
}

// One token (already trimmed, lower-cased and not empty) to a source;
// false when it names nothing.
bool parse_token(std::string token, ControllerSource& out) {
    int sign = 0;
    // A trailing sign is taken off only when a name character stands before it. "leftx-" becomes
    // "leftx" with sign -1, while "+" alone and "a--" stay whole and go on to the lookups
    // unchanged.
    if (token.size() >= 2 && (token.back() == '+' || token.back() == '-')) {
        const unsigned char before = (unsigned char)token[token.size() - 2];
        if (std::isalnum(before) || before == '_') {
            sign = token.back() == '-' ? -1 : 1;
            token.pop_back();
        }
    }
    if (const Named* n = find(kButtons, token)) return out = n->source, true;
    // Only the axis id comes from the table; the kind is rebuilt from the sign, so "lt-" gives
    // kind 3.
    if (const Named* n = find(kTriggers, token)) return out = axis_with_sign(n->source.id, sign), true;
    if (const Named* n = find(kSignedAxes, token)) {
        // A stick axis without a sign names no direction. Returning here matters: falling through
        // to the SDL axis names could accept the token and read the missing sign as positive.
        if (sign == 0) return false;
        return out = axis_with_sign(n->source.id, sign), true;
    }
    if (const Named* n = find(kDirections, token)) return out = n->source, true;
    // SDL's own names come last, so the tables above win over them. Index 0 is a valid button or
    // axis, hence the tests for 0 or more.
    if (const int b = input_sdl_button_from_name(token.c_str()); b >= 0) return out = button(b), true;
    if (const int a = input_sdl_axis_from_name(token.c_str()); a >= 0) return out = axis_with_sign(a, sign), true;
    return false;
}

}  // namespace

ControllerMap controller_map = default_controller_map();
ControllerMapsByGuid controller_maps_by_guid;
int32_t controller_deadzone = kDefaultPlayerDeadzone;
int32_t controller_anti_deadzone = 0;

// Sources keep the order of the text and duplicates are not removed. An empty text gives an empty
// list.
std::vector<ControllerSource> parse_source_list(const std::string& text) {
    std::vector<ControllerSource> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        // The end of the text acts as a final comma, so start ends up past the size and the loop
        // stops. For "a,b" start goes 0, 2, 4 against a size of 3.
        if (comma == std::string::npos) comma = text.size();
        const std::string token = trimmed_lower(text.substr(start, comma - start));
        start = comma + 1;
        // These words add nothing but do not clear what other tokens gave: "a,none" still yields
        // button a.
        if (token.empty() || token == "none" || token == "disabled") continue;
        ControllerSource s;
        if (parse_token(token, s)) out.push_back(s);
    }
    return out;
}

void apply_sources_to_map(const std::string& key, const std::string& value) {
    for (PsxButtonMap& row : controller_map)
        if (key == row.key) {
            // The old list is replaced, not extended, so a value with no usable token leaves the
            // row without sources. Maps in controller_maps_by_guid are not touched.
            row.sources = parse_source_list(value);
            return;
        }
}

const ControllerMap& controller_map_for_guid(const char* guid) {
    if (!guid || !guid[0]) return controller_map;
    // The comparison is exact and the keys are lower-cased, so guid must be lower-case too. A map
    // found here is used whole; its empty rows are not filled from the default map.
    const auto it = controller_maps_by_guid.find(std::string_view(guid));
    return it == controller_maps_by_guid.end() ? controller_map : it->second;
}

const ControllerMap& controller_map_for(const PlayerInput& player) { return controller_map_for_guid(player.guid); }
