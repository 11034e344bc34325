// Reply helpers of the debug server's commands: the success and error
// envelopes and the JSON line builder.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_commands_cpp.h"
#include "diag/diag_sources_cpp.h"

namespace psx_diag {

// Builds command replies and reads command arguments. A Reply opens its object with "ok":true at
// once and streams it through sink into the shared reply buffer, remembering where it began. send
// closes the object and, when something did not fit, has everything from that point replaced by
// the too-large error. A command that fails must therefore use send_error instead, before it makes
// a Reply.
Reply::Reply(int id) : start_(reply_length()), w_(buf_, sizeof buf_, sink, this) {
    w_.begin_object().key("id").sint(id).key("ok");
    json_bool(w_, true);
}

bool Reply::sink(void* ctx, const char* text, size_t len) {
    Reply* r = static_cast<Reply*>(ctx);
    // Once one piece is refused, later ones are too: a shorter one might still fit and would leave
    // a hole in the JSON.
    if (r->failed_) return false;
    if (!reply_append(text, len)) r->failed_ = true;
    return !r->failed_;
}

void Reply::send(bool extra_lf) {
    w_.end_object();
    if (extra_lf) w_.text("\n");
    w_.text("\n");
    if (!w_.flush() || failed_) reply_too_large(start_);
}

psx::JsonWriter& json_bool(psx::JsonWriter& w, bool value) {
    return value ? w.raw_value("true", 4) : w.raw_value("false", 5);
}

psx::JsonWriter& json_fixed(psx::JsonWriter& w, double value, int decimals) {
    char text[64];
    int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return w.raw_value(text, n > 0 && (size_t)n < sizeof text ? (size_t)n : 0);
}

int arg_count(const char* line, const char* name, int def, int hi) {
    const int v = json_get_int(line, name, def);
    return v < 1 ? 1 : v > hi ? hi : v;
}

bool arg_switch(const char* line, const char* name, int* value) {
    // The default of -1 makes a missing field look like a bad value. JSON true and false are
    // refused as well, because json_get_int yields the default for them.
    const int v = json_get_int(line, name, -1);
    if (v != 0 && v != 1) return false;
    *value = v;
    return true;
}

// Text is read as hexadecimal, and json_get_str hands over a JSON number already spelled in
// hexadecimal: "4096" gives 0x4096, while a plain 4096 gives 0x1000.
bool arg_address(const char* line, const char* name, u32* out) {
    char text[32];
    if (!json_get_str(line, name, text, sizeof text)) return false;
    *out = (u32)std::strtoul(text, nullptr, 16);  // strtoul base 16 skips a 0x prefix
    return true;
}

u64 arg_number_text(const char* line, const char* name, u64 def) {
    char text[32];
    if (!json_get_str(line, name, text, sizeof text)) return def;
    return std::strtoull(text, nullptr, 0);
}

bool arg_text(const char* line, const char* name, char* out, size_t size) {
    return json_get_str(line, name, out, size) != nullptr;
}

// digits is a minimum width: 0x1FF with 2 digits still gives "1ff".
psx::JsonWriter& json_hex_lower(psx::JsonWriter& w, u64 value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, (unsigned long long)value);
    return w.string(text);
}

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

void send_error(int id, const char* message) {
    char buf[512];
    psx::JsonWriter w(buf, sizeof buf);
    w.begin_object().key("id").sint(id).key("ok");
    json_bool(w, false).key("error").string(message);
    w.end_object();
    debug_server_send_line(buf);
}

void send_members(int id, const char* members, bool extra_lf) {
    Reply r(id);
    r.w().raw_members(members, std::strlen(members));
    r.send(extra_lf);
}

void cmd_not_built(int id, const char*) { send_error(id, "command not implemented in this build"); }

// A client's quoted "ping" does not get this far, since the IO thread answers it.
void cmd_ping(int id, const char*) {
    u32 distinct = 0;
    crash_trace_unknown_tally(&distinct);
    Reply r(id);
    r.w().key("frame").uint(frame_now());
    r.w().key("dispatch_miss_total").uint(crash_trace_unknown_seq_get());
    r.w().key("dispatch_miss_unique").sint(distinct);
    r.send();
}

}  // namespace psx_diag
