// Writing the files the user cares about (settings, option values, edits of
// game.toml): whole files through a temporary file in the same directory
// that is flushed and renamed over the old one, and TOML string quoting.
// Only configuration code includes this header.
#ifndef PSX_CONFIG_CONFIG_FILES_CPP_H
#define PSX_CONFIG_CONFIG_FILES_CPP_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace QuorvaneV4 {

// The whole file, or its first max_bytes bytes; false (error says why, and
// errno is left telling why) when it cannot be read. Anything but a regular
// file (a directory, a FIFO, a device) is refused without blocking.
bool read_file_bytes(const std::filesystem::path& path, std::string& out, std::string* error = nullptr,
                     size_t max_bytes = SIZE_MAX);

// Replaces path with bytes; a link at path stays, and the file it leads to
// is replaced (a link that leads nowhere is refused). On failure the old
// file is left as it was, no temporary file remains, and error (when given)
// says what failed.
bool write_file_atomically(const std::filesystem::path& path, const std::string& bytes, std::string* error = nullptr);

// True when path may be replaced: it does not exist, or it is a regular
// file this program can read. A file that is there but cannot be read (a
// FIFO, a directory, no read permission) is the user's to mend, so a writer
// that would replace it with what the program knows refuses (error says why).
bool file_replaceable(const std::filesystem::path& path, std::string* error = nullptr);

// A TOML basic string: the text in double quotes with '"', '\\' and every
// control byte escaped, so that a TOML reader gives back the same bytes.
std::string toml_quote(const std::string& text);

}  // namespace QuorvaneV4

#endif
