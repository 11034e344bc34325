// Checks on TOML text before the TOML library parses it.
#include "config/toml_checked_cpp.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sstream>

#include "config/config_files_cpp.h"
#include "runtime/core/file_read.h"

namespace QuorvaneV4::toml_read {
namespace {

// Raises the library's syntax error for the byte at offset of text, naming
// the file, line and column; the error's location carries them too.
[[noreturn]] void refuse(const std::string& text, size_t offset, const std::string& name, const std::string& what) {
    const size_t line = 1 + (size_t)std::count(text.begin(), text.begin() + (std::ptrdiff_t)offset, '\n');
    const size_t newline = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
    const size_t column = offset - (newline == std::string::npos ? 0 : newline + 1) + 1;
    // The location sees the text up to the refused byte only, so that the
    // error does not hold a copy of the rest of the file.
    toml::detail::location where(name, text.substr(0, offset + 1));
    where.advance((std::ptrdiff_t)offset);
    throw toml::syntax_error(fmt::format("{}: line {}, column {}: {}", name, line, column, what),
                             toml::source_location(where));
}

// A walk over TOML text that follows strings, comments, keys and brackets
// just far enough to measure nesting, dotted keys and values per line; the
// library reports every other fault itself.
class ShapeCheck {
public:
    ShapeCheck(const std::string& text, const std::string& name) : text_(text), name_(name) {}

    void run() {
        for (i_ = 0; i_ < text_.size(); ++i_) {
            const char c = text_[i_];
            if (c == '\n') new_line();
            switch (in_) {
                case In::kCode: code(c); break;
                case In::kComment:
                    if (c == '\n') in_ = In::kCode;
                    break;
                case In::kBasic:
                    if (c == '\\' && next() != '\n') ++i_;  // an escaped character
                    else if (c == '"' || c == '\n') in_ = In::kCode;
                    break;
                case In::kLiteral:
                    if (c == '\'' || c == '\n') in_ = In::kCode;
                    break;
                case In::kMultiBasic:
                    if (c == '\\' && next() != '\n') ++i_;  // an escaped character
                    else if (c == '"') close_multi_line('"');
                    break;
                case In::kMultiLiteral:
                    if (c == '\'') close_multi_line('\'');
                    break;
            }
        }
    }

private:
    enum class In { kCode, kComment, kBasic, kLiteral, kMultiBasic, kMultiLiteral };

    char next() const { return i_ + 1 < text_.size() ? text_[i_ + 1] : 0; }
    size_t run_of(char c) const {
        size_t n = 0;
        while (i_ + n < text_.size() && text_[i_ + n] == c) ++n;
        return n;
    }

    void new_line() {
        entries_ = 0;
        if (depth_ > 0 || (in_ != In::kCode && in_ != In::kComment)) return;
        line_start_ = true;
        in_key_ = header_ = false;
    }

    // Three quotes end a multi-line string; up to two more before them
    // belong to the string.
    void close_multi_line(char quote) {
        const size_t n = run_of(quote);
        if (n < 3) {
            i_ += n - 1;
            return;
        }
        i_ += std::min<size_t>(n, 5) - 1;
        in_ = In::kCode;
    }

    void open_string(char quote) {
        if (run_of(quote) >= 3) {
            in_ = quote == '"' ? In::kMultiBasic : In::kMultiLiteral;
            i_ += 2;
        } else {
            in_ = quote == '"' ? In::kBasic : In::kLiteral;
        }
    }

    void begin_key() {
        in_key_ = true;
        key_parts_ = 1;
    }

    void count_entry() {
        if (++entries_ > kTomlMaxLineEntries)
            refuse(text_, i_, name_,
                   fmt::format("more than {} array elements and inline-table entries on one line",
                               kTomlMaxLineEntries));
    }

    void code(char c) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return;
        if (c == '#') {
            in_ = In::kComment;
            return;
        }
        if (line_start_) {
            line_start_ = false;
            begin_key();
            if (c == '[') {  // a table header: [name] or [[name]]
                header_ = true;
                if (next() == '[') ++i_;
                return;
            }
        }
        if (c == '"' || c == '\'') {
            open_string(c);
            return;
        }
        if (in_key_) key(c);
        else value(c);
    }

    void key(char c) {
        if (c == '.') {
            if (++key_parts_ > kTomlMaxDepth)
                refuse(text_, i_, name_, fmt::format("a key of more than {} dotted parts", kTomlMaxDepth));
        } else if (c == '=') {
            in_key_ = false;
        } else if (header_ && c == ']') {
            in_key_ = header_ = false;
        } else if (c == '}' && depth_ > 0 && open_[depth_ - 1] == '{') {
            in_key_ = false;  // an empty inline table
            --depth_;
        }
    }

    void value(char c) {
        if (c == '[' || c == '{') {
            if (depth_ == kTomlMaxDepth)
                refuse(text_, i_, name_,
                       fmt::format("arrays and inline tables nested more than {} deep", kTomlMaxDepth));
            open_[depth_++] = c;
            count_entry();
            if (c == '{') begin_key();
        } else if (c == ']' || c == '}') {
            if (depth_ > 0) --depth_;
        } else if (c == ',' && depth_ > 0) {
            count_entry();
            if (open_[depth_ - 1] == '{') begin_key();
        }
    }

    const std::string& text_;
    const std::string& name_;
    size_t i_ = 0;
    In in_ = In::kCode;
    char open_[kTomlMaxDepth] = {};  // '[' or '{' per open array or inline table
    int depth_ = 0;
    bool line_start_ = true;  // outside any bracket, nothing but blanks yet on this line
    bool in_key_ = false;     // reading a key or a table header's name
    bool header_ = false;
    int key_parts_ = 1;
    int entries_ = 0;  // array elements and inline-table entries begun on this line
};

// The length of the UTF-8 sequence at b (n bytes left, n > 0): 1 to 4, or 0
// when no well-formed sequence starts there.
size_t utf8_sequence_length(const unsigned char* b, size_t n) {
    const unsigned c = b[0];
    if (c < 0x80) return 1;
    size_t len = 0;
    uint32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
    else return 0;
    if (n < len) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::ptrdiff_t utf8_error_offset(const std::string& text) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t len = utf8_sequence_length(b + i, text.size() - i);
        if (len == 0) return (std::ptrdiff_t)i;
        i += len;
    }
    return -1;
}

std::string utf8_shown(const std::string& text) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t len = utf8_sequence_length(b + i, text.size() - i);
        if (len == 0) {
            out += fmt::format("\\x{:02X}", b[i++]);
        } else {
            out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

toml::value parse_document_text(const std::string& text, const std::string& name) {
    if (text.size() > kTomlMaxBytes)
        refuse(text, kTomlMaxBytes, name, fmt::format("more than {} bytes (1 MiB) of TOML", kTomlMaxBytes));
    const std::ptrdiff_t bad = utf8_error_offset(text);
    if (bad >= 0)
        refuse(text, (size_t)bad, name, fmt::format("not UTF-8 text (byte 0x{:02X})", (unsigned char)text[(size_t)bad]));
    ShapeCheck(text, name).run();
    std::istringstream in(text);
    return toml::parse(in, name);
}

toml::value read_document(const std::filesystem::path& path) {
    std::string bytes, error;
    if (!read_file_bytes(path, bytes, &error, kTomlMaxBytes + 1)) {
        const int err = errno;
        throw TomlReadError(error, psx_file_error_text(err));
    }
    return parse_document_text(bytes, path.string());
}

}  // namespace QuorvaneV4::toml_read
