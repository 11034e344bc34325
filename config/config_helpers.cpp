// Helpers shared by the configuration loaders: the project root against
// which relative paths resolve, hexadecimal values and output stems.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "config/config_loader.h"
#include "config/toml_read_cpp.h"

namespace fs = std::filesystem;

namespace QuorvaneV4 {
namespace {

// Entries that mark a project root, tested in this order.
constexpr const char* kRootMarkers[] = {".gitignore", ".git", "CMakeLists.txt"};
// Directories examined, the file's own included.
constexpr int kRootSearchDepth = 8;

bool entry_exists(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

fs::path absolute_normal(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec) a = p;
    a = a.lexically_normal();
    if (a.has_parent_path() && a.filename().empty()) a = a.parent_path();  // drop a trailing '/'
    return a;
}

// True when dir is top or lies below it (lexically).
bool is_within(const fs::path& dir, const fs::path& top) {
    auto d = dir.begin();
    for (auto t = top.begin(); t != top.end(); ++t, ++d)
        if (d == dir.end() || *d != *t) return false;
    return true;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hex_value(char c) {
    if (c <= '9') return (unsigned)(c - '0');
    return (unsigned)((c | 0x20) - 'a' + 10);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

[[noreturn]] void hex_error(const std::string& field, const std::string& text, const char* reason) {
    toml_read::fail("config field '{}': expected hex string, got '{}' ({})", field, text, reason);
}

}  // namespace

fs::path find_project_root(const fs::path& file, const fs::path& search_top) {
    fs::path dir = absolute_normal(file).parent_path();
    const fs::path fallback = dir;
    const bool bounded = !search_top.empty();
    const fs::path top = bounded ? absolute_normal(search_top) : fs::path();
    // A file outside the tree the caller searches in is its own root:
    // ancestors that belong to some other tree are never examined.
    const bool inside = bounded && is_within(dir, top);
    for (int n = 0; n < kRootSearchDepth; ++n) {
        for (const char* marker : kRootMarkers)
            if (entry_exists(dir / marker)) return dir;
        if (bounded && (!inside || dir == top)) break;
        const fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    return fallback;
}

// Leading blanks, an optional '+', an optional 0x prefix, then hexadecimal
// digits to the end (trailing blanks allowed). A minus sign, a value beyond
// 32 bits or anything after the digits is refused rather than wrapped,
// truncated or ignored, so a typo never becomes a different address.
uint32_t parse_hex(const std::string& text, const std::string& field) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && is_blank(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && is_hex_digit(text[i + 2]))
        i += 2;
    uint64_t value = 0;
    bool too_wide = false;
    const size_t first_digit = i;
    for (; i < n && is_hex_digit(text[i]); ++i) {
        value = (value << 4) | hex_value(text[i]);
        if (value > 0xFFFFFFFFull) {
            too_wide = true;
            value &= 0xFFFFFFFFull;  // keep shifting without overflow
        }
    }
    if (i == first_digit) hex_error(field, text, "stoul");
    if (negative) hex_error(field, text, "negative values are not addresses");
    if (too_wide) hex_error(field, text, "more than 32 bits");
    while (i < n && is_blank(text[i])) ++i;
    if (i != n) hex_error(field, text, "characters after the number");
    return (uint32_t)value;
}

std::string derive_out_stem(const std::string& name) {
    if (name.size() < 4) return name;
    const std::string tail = toml_read::lower_ascii(name.substr(name.size() - 4));
    if (tail == ".bin" || tail == ".exe") return name.substr(0, name.size() - 4);
    return name;
}

}  // namespace QuorvaneV4
