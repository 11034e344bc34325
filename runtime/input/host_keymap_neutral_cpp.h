// Placeholder for the controller-source parser until the controllers module
// provides it.
#pragma once

#include <string>
#include <vector>

#include "app/startup_defaults_cpp.h"

// The sources an input.ini mapping value names.
std::vector<ControllerSource> parse_source_list(const std::string& text);
