// The debug server's insides that its command families share: the reply
// being built, the command table, and the reply builder that writes one JSON
// line in the order the caller gives its keys.
//
// Everything here runs on the emulation thread, inside a poll or
// debug_server_execute. Handlers run on the guest's paths (a poll is called
// from the interrupt check), so they keep only trivially destructible
// objects on their frames.
#ifndef PSX_DIAG_DEBUG_SERVER_CPP_H
#define PSX_DIAG_DEBUG_SERVER_CPP_H

#include "diag/debug_server.h"
#include "runtime/core/json_writer_cpp.h"

// A command: the request id and the whole request line; it replies through
// the reply functions below.
typedef void (*DebugCommandHandler)(int id, const char* line);

typedef struct DebugCommand {
    const char* name;
    DebugCommandHandler handler;
} DebugCommand;

namespace psx_diag {

// The command table in its fixed order, ended by a row whose name is null.
const DebugCommand* debug_commands();
// The number of named rows.
int debug_command_count();
// Sets the handler of the named command (a module above the diagnostics
// serves the commands that read its state). False for an unknown name.
bool debug_command_install(const char* name, DebugCommandHandler handler);
// The handler of a name (exact, case-sensitive, first match), or null.
DebugCommandHandler debug_command_find(const char* name);

// Runs one handler as the server runs a command and returns its reply
// (valid until the next request). For tests of handlers and helpers.
const char* run_handler(DebugCommandHandler handler, int id, const char* line, size_t* len);

// Appends text to the reply being built, without a newline. False (and
// nothing appended) when the reply would pass its limit, no command runs or
// the reply has already been given up as too large.
bool reply_append(const char* text, size_t len);
// The reply's length so far, and a cut back to an earlier length.
size_t reply_length();
void reply_truncate(size_t len);
// Gives up a reply that cannot be built (it would pass 64 MiB, or memory is
// short): the text from `keep` on is replaced by
// {"id":N,"ok":false,"error":"reply too large"} and the command's later
// pieces are refused, so that the client gets that error and not silence.
void reply_too_large(size_t keep);
// Hands the reply built so far to the waiting client and waits until it is
// sent (for a command that ends the server). False when the command did not
// come from a client or the client is gone.
bool reply_deliver_now();

// The bare words true and false, and a number with a fixed count of digits
// after the point (written with %.*f).
psx::JsonWriter& json_bool(psx::JsonWriter& w, bool value);
psx::JsonWriter& json_fixed(psx::JsonWriter& w, double value, int decimals);

// Argument readers of the commands.
// An integer argument clamped to 1..hi after reading.
int arg_count(const char* line, const char* name, int def, int hi);
// A switch argument: true with *value set when the integer is 0 or 1; any
// other value (or none) leaves the switch alone.
bool arg_switch(const char* line, const char* name, int* value);
// An address argument: a text field (at most 31 characters) read as
// hexadecimal after an optional 0x; a bare decimal number therefore keeps
// its value. False when the key is absent.
bool arg_address(const char* line, const char* name, u32* out);
// A number text read with base-0 rules (unsigned 64-bit); def when absent.
u64 arg_number_text(const char* line, const char* name, u64 def);
// A text argument of at most size - 1 characters; false when absent.
bool arg_text(const char* line, const char* name, char* out, size_t size);

// A JSON string of `digits` lower-case hexadecimal digits without prefix.
psx::JsonWriter& json_hex_lower(psx::JsonWriter& w, u64 value, int digits);

// Sends {"id":N,"ok":true} (the reply of commands with nothing to report).
void send_ok(int id);
// Sends {"id":N,"ok":false,"error":"<message>"}.
void send_error(int id, const char* message);
// Sends {"id":N,"ok":true, then the JSON members a subsystem wrote (a
// null-terminated text without braces), then "}"; extra_lf as Reply::send.
void send_members(int id, const char* members, bool extra_lf = false);

// One reply line: {"id":N,"ok":true, then the members the handler writes
// through w(), then "}" and the newline. A line that does not fit in the
// reply whole is left out whole, and the too-large error takes its place.
class Reply {
public:
    explicit Reply(int id);
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    psx::JsonWriter& w() { return w_; }
    // Closes the object and ends the line; extra_lf adds a newline of the
    // reply's own before the one every line gets.
    void send(bool extra_lf = false);

private:
    static bool sink(void* ctx, const char* text, size_t len);

    size_t start_;
    bool failed_ = false;
    char buf_[2048];
    psx::JsonWriter w_;
};

}  // namespace psx_diag

#endif
