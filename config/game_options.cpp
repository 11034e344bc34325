// game_options.toml: the table of guest RAM option fields.
#include "config/game_options.h"

#include <climits>
#include <system_error>

#include "config/toml_read_cpp.h"

namespace fs = std::filesystem;

namespace QuorvaneV4 {
namespace {

using toml_read::fail;
using toml_read::Value;

// Turns the option table into a vector of records in file order. load_game_options settles the
// cases that give an empty result, then passes each entry to read_option, which checks it and
// returns the finished record. The first bad entry ends the load with an exception, so a caller
// gets the whole list or none of it.
GameOption read_option(const Value& t) {
    GameOption o;
    o.name = toml_read::text(toml_read::require(t, "name"));
    o.addr = toml_read::hex(toml_read::require(t, "addr"), fmt::format("game_options [[option]] '{}' addr", o.name));
    const int64_t size = toml_read::require(t, "size").as_integer();
    if (size != 1 && size != 2) fail("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size);
    o.size = (uint32_t)size;
    if (const Value* pc = toml_read::find(t, "init_store_pc"))
        o.init_store_pc = toml_read::hex(*pc, fmt::format("game_options '{}' init_store_pc", o.name));
    // min is looked at only when max is present; an entry without max keeps has_range false.
    if (const Value* max = toml_read::find(t, "max")) {
        o.max = max->as_integer();
        o.min = toml_read::integer_or(t, "min", 0);
        if (o.max < o.min) fail("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min);
        // The store compares values with 32-bit bounds.
        if (o.min < INT32_MIN || o.max > INT32_MAX)
            fail("game_options '{}' min and max must lie in {}..{}", o.name, INT32_MIN, INT32_MAX);
        o.has_range = true;
    }
    return o;
}

}  // namespace

GameOptions load_game_options(const fs::path& path) {
    GameOptions options;
    std::error_code ec;
    if (path.empty()) return options;
    const fs::file_status st = fs::status(path, ec);
    // The error_code overload of status does not throw, so a path whose status cannot be read also
    // yields no options.
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return options;
    const Value doc = toml_read::read_document(path);
    const Value* list = toml_read::find(doc, "option");
    if (!list) return options;
    for (const Value& t : list->as_array()) options.push_back(read_option(t));
    return options;
}

}  // namespace QuorvaneV4
