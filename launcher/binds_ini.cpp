// Text helpers of the binding stores.
#include "launcher/binds_ini_cpp.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "runtime/core/file_read_cpp.h"
#include "runtime/core/file_write.h"

namespace binds {

// Turns binding files into lines and back, and turns key, button and axis codes into the names
// those files hold. Reading goes through read_whole and split_lines, and read_config_lines adds
// trimming and comment filtering on top; writing goes from write_lines into write_text. The
// functions keep no state between calls, so they may be called in any order. read_whole clears the
// caller's text before it opens the file, so a failed open never leaves old text behind.
bool read_whole(const std::string& path, std::string* text) {
    text->clear();
    std::ifstream in;
    if (!psx_ifstream_open_regular(in, path)) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *text = ss.str();
    return true;
}

std::vector<std::string> split_lines(const std::string& text, bool keep_empty) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::string line = text.substr(start, end - start);
        // Only a carriage return that a line feed follows is part of the line end: "a\r\nb\r"
        // gives "a" and "b\r".
        if (!last && !line.empty() && line.back() == '\r') line.pop_back();
        if (keep_empty || !line.empty()) out.push_back(line);
        start = end + 1;
    }
    return out;
}

bool write_text(const std::string& path, const std::string& text) {
    if (psx_file_write_atomic(path.c_str(), text.data(), text.size(), PSX_FILE_FOLLOW_LINK) == 0) return true;
    // errno still holds the reason of the failed write here, so no call that may change it belongs
    // between the two lines.
    std::fprintf(stderr, "[launcher] cannot write %s: %s\n", path.c_str(), psx_file_error_text(errno));
    return false;
}

bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return write_text(path, text);
}

std::string rtrim(const std::string& s) {
    // isspace is defined only for EOF and unsigned char values, and a byte from 0x80 up may be
    // negative as a plain char, hence the cast.
    size_t e = s.size();
    while (e > 0 && std::isspace((unsigned char)s[e - 1])) --e;
    return s.substr(0, e);
}

std::string trim(const std::string& s) {
    size_t b = 0;
    while (b < s.size() && std::isspace((unsigned char)s[b])) ++b;
    return rtrim(s.substr(b));
}

std::string ltrim_blanks(const std::string& s) {
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    return s.substr(b);
}

std::string lower(std::string s) {
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// The size test comes first and spares both lowered copies when the lengths differ.
bool ieq(const std::string& a, const std::string& b) { return a.size() == b.size() && lower(a) == lower(b); }

std::string cut(const std::string& s, size_t max) { return s.size() > max ? s.substr(0, max) : s; }

std::string key_name(i32 code, bool mouse) {
    if (code == 0) return "";
    // Code 513 gives "Mouse1", since 513 - 512 = 1. Without mouse it falls to the range test below
    // and gives "".
    if (mouse && code >= 513 && code <= 517) return "Mouse" + std::to_string(code - 512);
    if (code < 0 || code >= SDL_NUM_SCANCODES) return "";
    const char* n = SDL_GetScancodeName((SDL_Scancode)code);
    return n ? n : "";
}

i32 key_from_name(const std::string& name, bool mouse) {
    if (name.empty()) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(name.c_str());
    if (sc != SDL_SCANCODE_UNKNOWN) return (i32)sc;
    struct Alias {
        const char* name;
        i32 code;
        bool mouse;
    };
    // A row whose last field is true matches only when the caller sets mouse: "lalt" gives 226
    // with it and 0 without. "none" gives 0 either way, because 0 is also the result for no match.
    static const Alias kAliases[] = {
        {"enter", 40, false},  {"return", 40, false},   {"tab", 43, false},    {"space", 44, false},
        {"lshift", 225, false}, {"rshift", 229, false}, {"lctrl", 224, false}, {"rctrl", 228, false},
        {"lalt", 226, true},   {"ralt", 230, true},     {"backslash", 49, false}, {"esc", 41, false},
        {"escape", 41, false}, {"backspace", 42, false}, {"none", 0, true},    {"mouse1", 513, true},
        {"mouse2", 514, true}, {"mouse3", 515, true},   {"mouse4", 516, true}, {"mouse5", 517, true},
        {"lmb", 513, true},    {"mmb", 514, true},      {"rmb", 515, true},
    };
    // The cut cannot create a false match, since the longest alias has nine letters.
    const std::string l = lower(cut(name, 31));
    for (const Alias& a : kAliases)
        if ((mouse || !a.mouse) && l == a.name) return a.code;
    return 0;
}

std::string pad_button_name(i32 button) {
    if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return "";
    const char* n = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)button);
    // A null name must become "" here, because building a std::string from a null pointer is
    // undefined.
    return n ? n : "";
}

std::string pad_axis_name(i32 axis) {
    if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return "";
    const char* n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)axis);
    return n ? n : "";
}

std::vector<std::string> read_config_lines(const std::string& path, bool* opened, const char* comment_chars) {
    std::vector<std::string> out;
    std::ifstream in;
    psx_ifstream_open_regular(in, path);
    // opened may be null. It lets a caller tell a file that did not open from one without usable
    // lines, as both return an empty list.
    if (opened) *opened = (bool)in;
    if (!in) return out;
    std::string text;
    read_whole(path, &text);
    for (std::string line : split_lines(text, true)) {
        // A line of more than 255 characters is read in pieces.
        for (size_t at = 0; at < line.size() || at == 0; at += 255) {
            // Each piece is trimmed and tested as a line of its own: 300 characters give pieces of
            // 255 and 45, and the second is dropped if it starts with a comment character.
            std::string piece = rtrim(line.substr(at, 255));
            size_t b = 0;
            while (b < piece.size() && std::isspace((unsigned char)piece[b])) ++b;
            piece = piece.substr(b);
            // strchr also finds the terminating zero, so a piece that starts with a zero byte is
            // dropped like a comment.
            if (!piece.empty() && !std::strchr(comment_chars, piece[0])) out.push_back(piece);
            if (line.empty()) break;
        }
    }
    return out;
}

}  // namespace binds
