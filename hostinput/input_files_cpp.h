// Writing the binding files (keybinds.ini, the input.ini template): the
// whole text goes to a temporary file in the same directory, is flushed and
// renamed over the old file, so a failed write leaves the old file as it was.
#pragma once

#include <string>

// Replaces path with text; a link at path stays, and the file it leads to
// is replaced (a link that leads nowhere is refused). False on failure,
// with errno's reason in *why (the old file untouched, no temporary file
// left).
bool input_write_text_atomically(const std::string& path, const std::string& text, std::string* why);
