// Request fields of the debug server, read with a JSON parser.
//
// Each call parses the line afresh and keeps nothing of the parser beyond
// its return: handlers run on the guest's paths, where no object with a
// destructor may stay on a frame across a guest call.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "diag/debug_request_cpp.h"
#include "diag/debug_server.h"

namespace {

using nlohmann::json;

bool is_json_number(const std::string& t) {
    size_t i = 0, n = t.size();
    if (i < n && t[i] == '-') ++i;
    if (i >= n || !std::isdigit((unsigned char)t[i])) return false;
    if (t[i] == '0') ++i;
    else while (i < n && std::isdigit((unsigned char)t[i])) ++i;
    if (i < n && t[i] == '.') {
        ++i;
        if (i >= n || !std::isdigit((unsigned char)t[i])) return false;
        while (i < n && std::isdigit((unsigned char)t[i])) ++i;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (i >= n || !std::isdigit((unsigned char)t[i])) return false;
        while (i < n && std::isdigit((unsigned char)t[i])) ++i;
    }
    return i == n;
}

bool all_digits(const std::string& t) {
    if (t.empty()) return false;
    for (char c : t)
        if (!std::isdigit((unsigned char)c)) return false;
    return true;
}

// Rewrites bare values that JSON does not know (words, hexadecimal, numbers
// with leading zeros) so that the line parses: a run of decimal digits
// becomes the number it spells, anything else a string of its text.
std::string quote_bare_values(const char* line) {
    std::string out;
    bool in_string = false, value_next = false;
    for (const char* p = line; *p;) {
        char c = *p;
        if (in_string) {
            out += c;
            if (c == '\\' && p[1]) out += *++p;
            else if (c == '"') in_string = false;
            ++p;
            continue;
        }
        if (c == '"') {
            in_string = true;
            value_next = false;
            out += c;
            ++p;
            continue;
        }
        if (c == ':') value_next = true;
        else if (value_next && !std::isspace((unsigned char)c)) {
            value_next = false;
            if (c != '{' && c != '[') {
                const char* end = p;
                while (*end && *end != ',' && *end != '}' && *end != ']' && !std::isspace((unsigned char)*end)) ++end;
                std::string token(p, (size_t)(end - p));
                if (token == "true" || token == "false" || token == "null" || is_json_number(token)) {
                    out += token;
                } else if (all_digits(token)) {
                    size_t z = token.find_first_not_of('0');
                    out += z == std::string::npos ? "0" : token.substr(z);
                } else {
                    out += json(token).dump(-1, ' ', false, json::error_handler_t::replace);
                }
                p = end;
                continue;
            }
        }
        out += c;
        ++p;
    }
    return out;
}

bool opens_object(const char* line) {
    while (*line && std::isspace((unsigned char)*line)) ++line;
    return *line == '{';
}

// The request as a JSON object; false when the line is not one.
bool parse(const char* line, json* out) {
    if (!line || !opens_object(line)) return false;
    *out = json::parse(line, nullptr, false);
    if (out->is_discarded()) *out = json::parse(quote_bare_values(line), nullptr, false);
    return out->is_object();
}

bool field(const char* req, const char* name, json* value) {
    json j;
    if (!name || !parse(req, &j)) return false;
    auto it = j.find(name);
    if (it == j.end()) return false;
    *value = std::move(*it);
    return true;
}

void copy_out(const std::string& text, char* out, size_t size) {
    if (!out || size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

int truncate_long(long v) { return (int)(u32)(unsigned long)v; }

}  // namespace

namespace psx_diag {

bool request_is_ping(const char* line) {
    // Only a quoted "ping": a bare one ({"cmd":ping}) goes to the table.
    if (!line || !opens_object(line)) return false;
    json j = json::parse(line, nullptr, false);
    if (!j.is_object()) return false;
    auto it = j.find("cmd");
    return it != j.end() && it->is_string() && it->get_ref<const std::string&>() == "ping";
}

bool request_is_malformed(const char* line) {
    json j;
    return opens_object(line) && !parse(line, &j);
}

}  // namespace psx_diag

extern "C" {

const char* json_get_str(const char* req, const char* name, char* out, size_t size) {
    if (out && size > 0) out[0] = '\0';
    json v;
    if (!field(req, name, &v)) return nullptr;
    if (v.is_string()) {
        copy_out(v.get_ref<const std::string&>(), out, size);
    } else if (v.is_number_unsigned()) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%llX", (unsigned long long)v.get<u64>());
        copy_out(hex, out, size);
    } else {
        copy_out(v.dump(-1, ' ', false, json::error_handler_t::replace), out, size);
    }
    return out;
}

long json_get_long(const char* req, const char* name, long def) {
    json v;
    if (!field(req, name, &v)) return def;
    if (v.is_number_unsigned()) {
        u64 u = v.get<u64>();
        return u > (u64)LONG_MAX ? LONG_MAX : (long)u;
    }
    if (v.is_number_integer()) return (long)v.get<i64>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (d >= (double)LONG_MAX) return LONG_MAX;
        if (d <= (double)LONG_MIN) return LONG_MIN;
        return (long)d;
    }
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (s.empty() || !(s[0] == '-' || std::isdigit((unsigned char)s[0]))) return def;
        return std::strtol(s.c_str(), nullptr, 0);
    }
    return def;
}

int json_get_int(const char* req, const char* name, int def) { return truncate_long(json_get_long(req, name, def)); }

}  // extern "C"
