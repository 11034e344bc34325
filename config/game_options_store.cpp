// Persistent game options: the armed fields, the values loaded from the
// values file at start-up, and the file written from guest RAM at exit.
// One armed set per process, in fixed-size tables.
#include "config/game_options_store.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_files_cpp.h"
#include "runtime/core/file_read.h"
#include "runtime/core/json_writer_cpp.h"
#include "runtime/core/text_lines_cpp.h"
#include "runtime/core/memory.h"

namespace {

// Carries option values across runs by swapping them into the game's own stores and reading them
// back from guest RAM. game_options_configure fills parallel tables, in which one index describes
// one field, and loads the values file. After that psx_game_option_store answers with a loaded
// value where there is one, and game_options_save_now writes the current values out. Until
// configure has run, g_count and g_have_file are 0, so the lookup returns its argument and the
// save does nothing.
constexpr int kPathMax = 1024;
constexpr int kNameMax = 32;
constexpr uint32_t kMirrorMask = 0x1FFFFFFFu;
constexpr int32_t kNoMin = INT32_MIN;
constexpr int32_t kNoMax = INT32_MAX;

int32_t g_count = 0;
char g_path[kPathMax];
uint32_t g_addr[GAME_OPTIONS_MAX_FIELDS];
uint8_t g_size[GAME_OPTIONS_MAX_FIELDS];
char g_name[GAME_OPTIONS_MAX_FIELDS][kNameMax];
int32_t g_vmin[GAME_OPTIONS_MAX_FIELDS];
int32_t g_vmax[GAME_OPTIONS_MAX_FIELDS];
// Meaningful only where g_loaded_valid holds 1; configure clears the flag but leaves the old
// number here.
uint32_t g_loaded[GAME_OPTIONS_MAX_FIELDS];
uint8_t g_loaded_valid[GAME_OPTIONS_MAX_FIELDS];
// Load diagnostics.
uint8_t g_have_file = 0;
uint8_t g_dbg_fopen = 0;
int32_t g_dbg_matched = 0;
int32_t g_dbg_rejected = 0;
uint8_t g_dbg_ver_bad = 0;

// Puts the value together from single bytes, low byte first: 0x34 followed by 0x12 gives 0x1234.
// The address of a two-byte field therefore needs no alignment.
uint32_t guest_value(int i) {
    uint32_t v = psx_read_byte(g_addr[i]);
    if (g_size[i] == 2) v |= (uint32_t)psx_read_byte(g_addr[i] + 1) << 8;
    return v;
}

// The first match wins, so of two fields armed under the same name only the lower index can
// receive a loaded value.
int field_named(const char* name) {
    for (int i = 0; i < g_count; ++i)
        if (std::strcmp(g_name[i], name) == 0) return i;
    return -1;
}

// One "name=value" line; false when the file's format is too new.
bool load_line(char* line, int32_t& matched) {
    if (line[0] == '#') return true;
    char* eq = std::strchr(line, '=');
    if (!eq) return true;
    *eq = '\0';
    // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0, so "010" is 8. Text that
    // does not start with a number gives 0.
    const long long value = std::strtoll(eq + 1, nullptr, 0);
    if (std::strcmp(line, "format_version") == 0) {
        if (value > GAME_OPTIONS_FORMAT_VERSION) {
            g_dbg_ver_bad = 1;
            return false;
        }
        return true;
    }
    const int i = field_named(line);
    if (i < 0) return true;
    // Compared as long long, before the cast to 32 bits, so 4294967296 is rejected rather than
    // stored as 0. A rejected line does not stop the load.
    if (value < g_vmin[i] || value > g_vmax[i]) {
        ++g_dbg_rejected;
        return true;
    }
    g_loaded[i] = (uint32_t)value;
    g_loaded_valid[i] = 1;
    ++matched;
    return true;
}

void load_values_file() {
    FILE* f = psx_file_fopen_regular(g_path);
    if (!f) {
        // A missing file is the normal state before the first save and is passed over in silence.
        if (errno != ENOENT)
            std::fprintf(stderr, "quorvane: cannot read %s: %s; the game's own option values apply\n", g_path,
                         psx_file_error_text(errno));
        return;
    }
    g_dbg_fopen = 1;
    PsxTextLines lines(f, g_path);
    int32_t matched = 0;
    while (char* line = lines.next())
        if (!load_line(line, matched)) {
            // Leaving here keeps g_have_file at 0, so values read before the version line are not
            // handed out either.
            std::fclose(f);
            return;
        }
    std::fclose(f);
    g_dbg_matched = matched;
    // A file in which no line matched an armed field counts as no file.
    g_have_file = matched > 0 ? 1 : 0;
}

}  // namespace

extern "C" void game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes,
                                       const char* const* names, const int32_t* mins, const int32_t* maxs,
                                       int32_t count) {
    // Cleared before the arguments are checked, so a call with a null path or no fields disarms
    // the earlier set.
    g_count = 0;
    if (!path || count < 1) return;
    std::snprintf(g_path, sizeof g_path, "%s", path);
    const int32_t n = count < GAME_OPTIONS_MAX_FIELDS ? count : GAME_OPTIONS_MAX_FIELDS;
    for (int32_t i = 0; i < n; ++i) {
        g_addr[i] = addrs[i];
        g_size[i] = sizes[i] == 2 ? 2 : 1;
        std::snprintf(g_name[i], sizeof g_name[i], "%s", names && names[i] ? names[i] : "f");
        g_vmin[i] = mins ? mins[i] : kNoMin;
        g_vmax[i] = maxs ? maxs[i] : kNoMax;
        g_loaded_valid[i] = 0;
    }
    // Must be set before load_values_file, because field_named searches only the first g_count
    // entries.
    g_count = n;
    g_have_file = g_dbg_fopen = g_dbg_ver_bad = 0;
    g_dbg_matched = g_dbg_rejected = 0;
    load_values_file();
}

extern "C" uint32_t psx_game_option_store(uint32_t addr, uint32_t value) {
    if (!g_have_file) return value;
    for (int i = 0; i < g_count; ++i)
        if ((g_addr[i] & kMirrorMask) == (addr & kMirrorMask)) return g_loaded_valid[i] ? g_loaded[i] : value;
    return value;
}

extern "C" void game_options_save_now(void) {
    if (g_count <= 0) return;
    uint32_t values[GAME_OPTIONS_MAX_FIELDS];
    bool any = false;
    // The assignment happens inside the comparison, and |= does not short-circuit, so every slot
    // of values is filled even after a non-zero one is found. The text below relies on that.
    for (int i = 0; i < g_count; ++i) any |= (values[i] = guest_value(i)) != 0;
    // A fresh game leaves no file of zeros behind.
    if (!any && !g_have_file) return;
    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
    text += "format_version=" + std::to_string(GAME_OPTIONS_FORMAT_VERSION) + "\n";
    for (int i = 0; i < g_count; ++i) text += std::string(g_name[i]) + "=" + std::to_string(values[i]) + "\n";
    // Through a temporary file: a failed write keeps the old values.
    std::string error;
    if (!QuorvaneV4::write_file_atomically(g_path, text, &error))
        std::fprintf(stderr, "quorvane: could not write the game option values %s\n", error.c_str());
}

extern "C" int game_options_debug_json(char* buf, size_t cap) {
    std::string path = g_path;
    for (char& c : path)
        if (c == '\\') c = '/';
    // Through the JSON writer: the path and the field names are outside text
    // and may hold quotes or control characters.
    psx::JsonWriter w(buf, cap);
    w.begin_object();
    w.key("count").sint(g_count).key("have_file").uint(g_have_file).key("fopen").uint(g_dbg_fopen);
    w.key("matched").sint(g_dbg_matched).key("rejected").sint(g_dbg_rejected).key("version_rejected").uint(g_dbg_ver_bad);
    w.key("format_version").uint(GAME_OPTIONS_FORMAT_VERSION).key("path").string(path.c_str());
    w.key("fields").begin_array();
    for (int i = 0; i < g_count; ++i) {
        w.begin_object().key("name").string(g_name[i]).key("addr").hex(g_addr[i]).key("size").uint(g_size[i]);
        w.key("min").sint(g_vmin[i]).key("max").sint(g_vmax[i]).key("loaded").uint(g_loaded[i]);
        // "loaded" is the number from the file, while "cur" is read from guest RAM at the time of
        // the call, so the two can differ.
        w.key("valid").uint(g_loaded_valid[i]).key("cur").uint(guest_value(i)).end_object();
    }
    w.end_array().end_object();
    return (int)w.wanted();
}
