// Small text helpers shared by the launcher's binding stores: whole-file
// reads, line splitting, trimming, case-insensitive comparison, SDL key and
// gamepad names, and the atomic whole-file write every store saves through.
#pragma once

#include <string>
#include <vector>

#include "runtime/core/psx_types.h"

namespace binds {

// The whole file; false (empty text) when it cannot be read.
bool read_whole(const std::string& path, std::string* text);
// Lines split at line feeds, a carriage return before one removed; a final
// line feed makes no empty last line. keep_empty false drops empty lines.
std::vector<std::string> split_lines(const std::string& text, bool keep_empty);
// Writes every line followed by a line feed through a temporary file
// renamed over the old one; a link at path stays, and the file it leads to
// is replaced (a link that leads nowhere is refused). False, with the
// reason on standard error and the old file untouched, when it cannot be
// written.
bool write_lines(const std::string& path, const std::vector<std::string>& lines);
bool write_text(const std::string& path, const std::string& text);

std::string trim(const std::string& s);   // white space on both sides
std::string rtrim(const std::string& s);  // trailing white space
std::string ltrim_blanks(const std::string& s);  // leading blanks and tabs
std::string lower(std::string s);
bool ieq(const std::string& a, const std::string& b);
std::string cut(const std::string& s, size_t max);

// A key code's file name: "" for 0 or a code SDL has no name for; mouse
// buttons 513..517 as "Mouse1".."Mouse5" when mouse is set.
std::string key_name(i32 code, bool mouse);
// SDL's name first, then the aliases shared by the stores (mouse ones only
// when mouse is set); 0 for anything else.
i32 key_from_name(const std::string& name, bool mouse);
// SDL gamepad names; "" when SDL has none.
std::string pad_button_name(i32 button);
std::string pad_axis_name(i32 axis);

// The lines of a file read as a store reads them: at most 255 characters a
// line (a longer line comes in pieces), trailing white space removed,
// leading white space skipped, empty lines and comment lines dropped.
std::vector<std::string> read_config_lines(const std::string& path, bool* opened, const char* comment_chars);

}  // namespace binds
