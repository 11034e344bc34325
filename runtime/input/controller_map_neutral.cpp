// Neutral controller-source parser: no mapping value names a source until the
// controllers module lands.
#include "runtime/input/controller_map_cpp.h"

std::vector<ControllerSource> parse_source_list(const std::string& text) {
    (void)text;
    return {};
}
