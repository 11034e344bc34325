// Guest-memory watch commands: the table of single-address watchpoints and
// the write-trace range table with its trace stores. Nothing in this build
// evaluates the watchpoints or records into the stores (the bus's write-trace
// hook is empty), so the tables are kept and reported, every dump is empty
// and every statistic counts zero records. The stores themselves would only
// ever hold zeros; they are represented by the server having started.
#include <array>
#include <cstring>
#include <initializer_list>

#include "diag/debug_commands_exec_cpp.h"
#include "diag/diag_reset_cpp.h"
#include "diag/frame_recorder.h"
#include "runtime/core/memory.h"

namespace psx_diag {
namespace {

// The error text in cmd_watch repeats this number as a literal; change both together. The same
// holds for kRangeSlots and the text in cmd_wtrace_add.
constexpr int kWatchSlots = 8;
constexpr int kRangeSlots = 64;
// Drops the top three address bits, so 0x80079EB0 and 0xA0079EB0 both become 0x79EB0 and compare
// equal to a RAM offset.
constexpr u32 kPhysMask = 0x1FFFFFFFu;
// Reported by both the plain and the boot statistics; no array here is sized by it.
constexpr u32 kWtraceCapacity = 262144;
constexpr u32 kWtraceAllCapacity = 4194304;
constexpr u32 kWtraceTransCapacity = 1048576;
constexpr u32 kCallFocusCapacity = 1048576;

// A slot is free when active is 0. Freeing one leaves addr and byte in place, so neither means
// anything unless active is set.
struct Watchpoint {
    u32 addr;  // as parsed, not masked
    u8 byte;   // the byte at addr when the slot was set
    u32 active;
};
Watchpoint s_watchpoints[kWatchSlots];

// hi is exclusive, so lo equal to hi is an empty range. The commands that store a range do not
// check that lo is below hi.
struct WtraceRange {
    u32 lo, hi;  // physical (29-bit)
};
// The ranges the server's start installs (RAM offsets).
constexpr std::array<WtraceRange, kRangeSlots> kStartRanges = {{
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04},   {0xE044, 0xE054},     {0x66940, 0x66954},
    {0x1B6810, 0x1B6830}, {0x7514, 0x7518},     {0x7528, 0x7530},     {0x755A, 0x755C},
    {0x7520, 0x7524},     {0x74A4, 0x74A8},     {0x75C0, 0x75C8},     {0x74B8, 0x74C0},
    {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},     {0x66BC0, 0x66BD0},   {0x97420, 0x97430},
    {0xB4E2C, 0xB4E40},   {0xB4E50, 0xB4E68},   {0xB4ECC, 0xB4ED4},   {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
}};
// Must equal the number of ranges listed above. The other 42 slots are zero-filled and stay
// unreported because readers stop at the count.
constexpr int kStartRangeCount = 22;
// A working copy that the commands edit; kStartRanges stays untouched so that reset_watch_commands
// can copy it back.
std::array<WtraceRange, kRangeSlots> s_wtrace_ranges = kStartRanges;
int s_wtrace_range_count = kStartRangeCount;
// This count and the next are only reported by their statistics commands. Adding, deleting or
// disarming ranges does not change them.
u8 s_wtrace_boot_range_count = 1;
u8 s_wtrace_trans_range_count = 1;

// Reads the filter arguments of a dump; they do not change its (empty) result.
void read_dump_filters(const char* line) {
    u32 ignored = 0;
    arg_address(line, "addr_lo", &ignored);
    arg_address(line, "addr_hi", &ignored);
    json_get_int(line, "newest", 0);
}

// The second key is a parameter because the boot dump calls that field "stored" where the other
// dumps call it "available".
void empty_dump(int id, const char* total_key, const char* second_key) {
    Reply r(id);
    r.w().key(total_key).uint(0).key(second_key).uint(0).key("entries").begin_array().end_array();
    r.w().key("emitted").uint(0);
    r.send();
}

}  // namespace

// Takes the lowest free slot. Existing entries are not compared, so watching one address twice
// uses two slots, and each needs its own cmd_unwatch.
void cmd_watch(int id, const char* line) {
    u32 addr = 0;
    if (!arg_address(line, "addr", &addr)) return send_error(id, "missing addr");
    for (int i = 0; i < kWatchSlots; ++i) {
        Watchpoint& w = s_watchpoints[i];
        if (w.active) continue;
        w.addr = addr;
        // Read only once a free slot is found; a request against a full table does not touch guest
        // memory.
        w.byte = psx_read_byte(addr);
        w.active = 1;
        Reply r(id);
        r.w().key("slot").sint(i).key("addr").hex(addr);
        return r.send();
    }
    send_error(id, "all watchpoint slots full (max 8)");
}

void cmd_unwatch(int id, const char* line) {
    u32 addr = 0;
    if (!arg_address(line, "addr", &addr)) return send_error(id, "missing addr");
    for (Watchpoint& w : s_watchpoints) {
        // The active test is needed because a freed slot keeps its old address. Addresses are
        // compared unmasked, so 0x80001000 does not match a watch set on 0x00001000.
        if (w.active && w.addr == addr) {
            w.active = 0;
            return send_ok(id);
        }
    }
    send_error(id, "watchpoint not found");
}

void cmd_wtrace_add(int id, const char* line) {
    // Checked before the arguments, so a full table is reported even when lo or hi is missing.
    if (s_wtrace_range_count >= kRangeSlots) return send_error(id, "write-trace range table full (max 64)");
    u32 lo = 0, hi = 0;
    if (!arg_address(line, "lo", &lo)) return send_error(id, "missing lo");
    if (!arg_address(line, "hi", &hi)) return send_error(id, "missing hi");
    // The slot is claimed only after both bounds have parsed, so a rejected request leaves the
    // table unchanged.
    const int slot = s_wtrace_range_count++;
    s_wtrace_ranges[slot] = WtraceRange{lo & kPhysMask, hi & kPhysMask};
    Reply r(id);
    r.w().key("slot").sint(slot).key("lo").hex(s_wtrace_ranges[slot].lo).key("hi").hex(s_wtrace_ranges[slot].hi);
    r.send();
}

void cmd_wtrace_del(int id, const char* line) {
    char text[32];
    // A leading minus counts as numeric, but a negative slot then fails the range test below.
    // Text, an absent key and an out-of-range number therefore all end in the same error.
    const bool numeric = json_get_str(line, "slot", text, sizeof text) && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'));
    const int slot = numeric ? json_get_int(line, "slot", -1) : -1;
    if (slot < 0 || slot >= s_wtrace_range_count) return send_error(id, "invalid slot");
    // Closes the gap so that slots 0 to count - 1 stay contiguous: deleting slot 20 of 22 moves
    // one range down. Later ranges get new slot numbers, so numbers handed out earlier by
    // cmd_wtrace_add may no longer fit. The regions overlap, hence memmove.
    std::memmove(&s_wtrace_ranges[slot], &s_wtrace_ranges[slot + 1],
                 sizeof(WtraceRange) * (size_t)(s_wtrace_range_count - slot - 1));
    --s_wtrace_range_count;
    send_ok(id);
}

void cmd_wtrace_disarm_all(int id, const char*) {
    // The old ranges stay in the array but are out of reach, and the next cmd_wtrace_add writes
    // slot 0 again.
    s_wtrace_range_count = 0;
    send_ok(id);
}

// Replaces the whole table, start ranges included, with a single range in slot 0.
void cmd_wtrace_range(int id, const char* line) {
    u32 lo = 0, hi = 0;
    if (!arg_address(line, "lo", &lo)) return send_error(id, "missing lo");
    if (!arg_address(line, "hi", &hi)) return send_error(id, "missing hi");
    lo &= kPhysMask;
    hi &= kPhysMask;
    s_wtrace_ranges[0] = WtraceRange{lo, hi};
    // The comparison uses the masked values: 0x80001000 and 0xA0001000 both become 0x1000 and so
    // clear the table.
    s_wtrace_range_count = lo != hi ? 1 : 0;  // an empty range clears the table
    Reply r(id);
    r.w().key("lo").hex(lo).key("hi").hex(hi);
    r.send();
}

void cmd_wtrace_ranges(int id, const char*) {
    Reply r(id);
    r.w().key("count").sint(s_wtrace_range_count).key("ranges").begin_array();
    // The slot printed is the current index, which is what cmd_wtrace_del expects.
    for (int i = 0; i < s_wtrace_range_count; ++i)
        r.w().begin_object().key("slot").sint(i).key("lo").hex(s_wtrace_ranges[i].lo).key("hi").hex(s_wtrace_ranges[i].hi).end_object();
    r.w().end_array();
    r.send();
}

// The reset commands zero a store that never holds anything but zeros.
void cmd_wtrace_reset(int id, const char*) { send_ok(id); }

void cmd_wtrace_dump(int id, const char* line) {
    // Dumps are refused until the server has started, whereas the statistics commands answer at
    // any time.
    if (!trace_stores_started()) return send_error(id, "trace not initialized");
    read_dump_filters(line);
    json_get_int(line, "frame_lo", -1);
    json_get_int(line, "frame_hi", -1);
    arg_count(line, "count", 256, 2048);
    empty_dump(id, "total", "available");
}

void cmd_wtrace_stats(int id, const char*) {
    Reply r(id);
    r.w().key("total").uint(0).key("capacity").uint(kWtraceCapacity).key("oldest_seq").uint(0).key("newest_seq").uint(0);
    // The live size of the range table, so it follows add, delete, disarm and reset.
    r.w().key("ranges").sint(s_wtrace_range_count);
    r.send();
}

void cmd_wtrace_boot_dump(int id, const char* line) {
    if (!trace_stores_started()) return send_error(id, "boot trace not initialized");
    read_dump_filters(line);
    arg_count(line, "count", 256, 1024);
    empty_dump(id, "total", "stored");
}

void cmd_wtrace_boot_summary(int id, const char* line) {
    if (!trace_stores_started()) return send_error(id, "boot trace not initialized");
    read_dump_filters(line);
    json_get_int(line, "max_addrs", 0);
    Reply r(id);
    r.w().key("total").uint(0).key("stored").uint(0).key("distinct").uint(0).key("overflow");
    json_bool(r.w(), false).key("entries").begin_array().end_array();
    r.send();
}

void cmd_wtrace_boot_stats(int id, const char*) {
    Reply r(id);
    r.w().key("total").uint(0).key("stored").uint(0).key("capacity").uint(kWtraceCapacity).key("newest_seq").uint(0);
    // Comes from the separate boot count, not from the table that cmd_wtrace_ranges lists.
    r.w().key("ranges").sint(s_wtrace_boot_range_count).key("full");
    json_bool(r.w(), false);
    r.send();
}

void cmd_wtrace_all_dump(int id, const char* line) {
    if (!trace_stores_started()) return send_error(id, "wtrace_all not initialized");
    read_dump_filters(line);
    arg_count(line, "count", 256, 2048);
    empty_dump(id, "total", "available");
}

void cmd_wtrace_all_stats(int id, const char*) {
    Reply r(id);
    r.w().key("total").uint(0).key("capacity").uint(kWtraceAllCapacity).key("oldest_seq").uint(0).key("newest_seq").uint(0);
    r.send();
}

void cmd_wtrace_trans_dump(int id, const char* line) {
    if (!trace_stores_started()) return send_error(id, "wtrace_trans not initialized");
    read_dump_filters(line);
    arg_number_text(line, "seq_lo", 0);
    arg_count(line, "count", 256, 2048);
    empty_dump(id, "total", "available");
}

void cmd_wtrace_trans_stats(int id, const char*) {
    Reply r(id);
    r.w().key("total").uint(0).key("capacity").uint(kWtraceTransCapacity).key("oldest_seq").uint(0).key("newest_seq").uint(0);
    r.w().key("ranges").sint(s_wtrace_trans_range_count);
    r.send();
}

void cmd_call_focus_dump(int id, const char* line) {
    if (!trace_stores_started()) return send_error(id, "call_focus not initialized");
    for (const char* k : {"seq_lo", "seq_hi", "frame_lo", "frame_hi"}) arg_number_text(line, k, 0);
    u32 ignored = 0;
    // func takes precedence: func_lo and func_hi are read only when it is not supplied. The values
    // are dropped either way, as the reply is empty.
    if (!arg_address(line, "func", &ignored)) {
        arg_address(line, "func_lo", &ignored);
        arg_address(line, "func_hi", &ignored);
    }
    json_get_int(line, "newest", 0);
    arg_count(line, "count", 128, 512);
    // Built here and not with empty_dump because this reply also carries oldest, seq_lo and
    // seq_hi.
    Reply r(id);
    r.w().key("total").uint(0).key("available").uint(0).key("oldest").uint(0).key("seq_lo").uint(0).key("seq_hi").uint(0);
    r.w().key("entries").begin_array().end_array().key("emitted").uint(0);
    r.send();
}

void cmd_call_focus_stats(int id, const char*) {
    Reply r(id);
    r.w().key("total").uint(0).key("capacity").uint(kCallFocusCapacity).key("oldest_seq").uint(0).key("newest_seq").uint(0);
    r.send();
}

// The frame history serves as the sign that the server has started; while it is null, the dump
// commands answer with an error.
bool trace_stores_started() { return frame_history() != nullptr; }

// Adds what has reached the reply since start to what the writer holds. start must come from an
// earlier reply_length call on the same reply, or the unsigned subtraction wraps.
size_t reply_text_since(size_t start, const psx::JsonWriter& w) { return reply_length() - start + w.length(); }

void cmd_plain_ok(int id, const char*) { send_ok(id); }

// Restores the values the statics start with, so a change to an initialiser above must be repeated
// here. Zeroing the watchpoints marks every slot free.
void reset_watch_commands() {
    std::memset(s_watchpoints, 0, sizeof s_watchpoints);
    s_wtrace_ranges = kStartRanges;
    s_wtrace_range_count = kStartRangeCount;
    s_wtrace_boot_range_count = 1;
    s_wtrace_trans_range_count = 1;
}

}  // namespace psx_diag
