// Typed reads from a parsed TOML document, shared by the configuration
// loaders. A key of the wrong TOML type, a table that is not a table and a
// required key that is absent all raise the TOML library's own error, which
// names the key and its place in the file; the loaders add their own checks
// on top. Only configuration code includes this header.
#ifndef PSX_CONFIG_TOML_READ_CPP_H
#define PSX_CONFIG_TOML_READ_CPP_H

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <toml.hpp>
#include <vector>

#include "config/toml_checked_cpp.h"

namespace QuorvaneV4 {

uint32_t parse_hex(const std::string& text, const std::string& field);

namespace toml_read {

using Value = toml::value;

// Raises a runtime error with a formatted text.
template <typename... Args>
[[noreturn]] void fail(fmt::format_string<Args...> f, Args&&... args) {
    throw std::runtime_error(fmt::format(f, std::forward<Args>(args)...));
}

// The entry key of table t, or nullptr when absent. A t that is not a table
// raises the library's type error.
inline const Value* find(const Value& t, const std::string& key) {
    const auto& tab = t.as_table();
    const auto it = tab.find(key);
    return it == tab.end() ? nullptr : &it->second;
}

inline bool has(const Value& t, const std::string& key) { return find(t, key) != nullptr; }

// The entry key of table t; absent raises the library's "not found" error.
inline const Value& require(const Value& t, const std::string& key) { return toml::find(t, key); }

inline std::string text(const Value& v) { return v.as_string().str; }

inline std::string text_or(const Value& t, const std::string& key, const std::string& def) {
    const Value* v = find(t, key);
    return v ? text(*v) : def;
}

inline bool flag_or(const Value& t, const std::string& key, bool def) {
    const Value* v = find(t, key);
    return v ? v->as_boolean() : def;
}

inline int64_t integer_or(const Value& t, const std::string& key, int64_t def) {
    const Value* v = find(t, key);
    return v ? v->as_integer() : def;
}

// A TOML integer kept as its low 32 bits, as a signed or unsigned field.
inline int32_t low32s(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
inline uint32_t low32u(int64_t v) { return (uint32_t)(uint64_t)v; }

inline std::vector<std::string> texts(const Value& array) {
    std::vector<std::string> out;
    for (const Value& e : array.as_array()) out.push_back(text(e));
    return out;
}

// A hexadecimal string, converted under the dotted field name.
inline uint32_t hex(const Value& v, const std::string& field) { return parse_hex(text(v), field); }

inline uint32_t hex_or(const Value& t, const std::string& key, const std::string& field, uint32_t def) {
    const Value* v = find(t, key);
    return v ? hex(*v, field) : def;
}

inline uint32_t hex_required(const Value& t, const std::string& key, const std::string& field) {
    return hex(require(t, key), field);
}

// Appends every element of an array of hexadecimal strings, in order.
inline void append_hex(const Value& array, const std::string& field, std::vector<uint32_t>& out) {
    for (const Value& e : array.as_array()) out.push_back(hex(e, field));
}

// The list under key (empty when absent).
inline std::vector<uint32_t> hex_list(const Value& t, const std::string& key, const std::string& field) {
    std::vector<uint32_t> out;
    if (const Value* v = find(t, key)) append_hex(*v, field, out);
    return out;
}

// A path from the file: relative to root unless absolute, made absolute.
inline std::filesystem::path resolve_path(const std::filesystem::path& root, const std::string& value) {
    std::error_code ec;
    const std::filesystem::path joined = root / value;
    std::filesystem::path abs = std::filesystem::absolute(joined, ec);
    return ec ? joined : abs;
}

// Letters A-Z become a-z byte by byte; every other byte stays.
inline std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

}  // namespace toml_read
}  // namespace QuorvaneV4

#endif
