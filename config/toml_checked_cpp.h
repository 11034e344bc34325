// The one way TOML text reaches the TOML library. Every TOML file the
// program reads (game.toml, settings.toml, game options, BIOS profiles, mod
// manifests and the mod state, translation tables) comes through here.
//
// The library trusts its input more than a file from outside deserves: it
// recurses once per bracket with no limit (deep nesting overflows the
// stack), reads outside its buffer when it reports bad UTF-8 inside a
// string, and takes time that grows with the square of a dotted key's
// parts or of the values written on one line. So the text is checked first
// and refused, as a syntax error naming its line and column, when it is
// larger, deeper or wider than these limits or is not UTF-8.
#ifndef PSX_CONFIG_TOML_CHECKED_CPP_H
#define PSX_CONFIG_TOML_CHECKED_CPP_H

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <toml.hpp>
#include <utility>

namespace QuorvaneV4::toml_read {

// The largest TOML text read, in bytes.
constexpr size_t kTomlMaxBytes = 1u << 20;
// Arrays and inline tables nested in one another, and the parts of one
// dotted key, at most.
constexpr int kTomlMaxDepth = 64;
// Array elements and inline-table entries begun on one line, at most.
constexpr int kTomlMaxLineEntries = 4096;

// Where text stops being UTF-8 (malformed, overlong, surrogate or past
// U+10FFFF): the byte offset, or -1 when all of it is UTF-8.
std::ptrdiff_t utf8_error_offset(const std::string& text);

// The text as a message shows it: every byte that is not part of UTF-8
// (a Linux file name need not be) written as \xNN, the rest as it is.
std::string utf8_shown(const std::string& text);

// A document parsed from text read from the file called name. Text over a
// limit above, or that is not UTF-8, raises the library's syntax error
// (toml::syntax_error) before the library sees it; its message names the
// file, line and column, and its location() the line.
toml::value parse_document_text(const std::string& text, const std::string& name);

// Raised by read_document when the file cannot be read at all; what() is
// "PATH: cannot read: REASON".
struct TomlReadError : std::runtime_error {
    TomlReadError(const std::string& message, std::string why) : std::runtime_error(message), reason(std::move(why)) {}
    std::string reason;  // the system's reason alone ("Not a regular file", ...)
};

// The document in the file at path: a FIFO, a device or a directory is
// refused without blocking, and no more than the size limit and one byte is
// read. Raises TomlReadError or toml::syntax_error.
toml::value read_document(const std::filesystem::path& path);

}  // namespace QuorvaneV4::toml_read

#endif
