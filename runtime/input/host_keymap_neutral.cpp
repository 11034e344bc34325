// Neutral hotkey map and source parser: no binding matches and no mapping
// value names a source until the host input module lands.
#include "runtime/input/host_keymap_neutral.h"
#include "runtime/input/host_keymap_neutral_cpp.h"

extern "C" {
int host_keymap_match_event(int action, int key, int scancode, int modifiers) {
    (void)action, (void)key, (void)scancode, (void)modifiers;
    return 0;
}
int host_keymap_down(int action, const u8* keyboard_state, int modifiers) {
    (void)action, (void)keyboard_state, (void)modifiers;
    return 0;
}
}

std::vector<ControllerSource> parse_source_list(const std::string& text) {
    (void)text;
    return {};
}
