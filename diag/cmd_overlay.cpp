// Overlay commands that read the machine itself: the dump of the RAM regions
// whose code the guest changed or loaded at run time, and the switch of how
// finely the cycle core services device events while overlays run.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_commands_exec_cpp.h"
#include "diag/diag_files_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/hash.h"

namespace psx_diag {
namespace {

constexpr u32 kPageBytes = 4096;
constexpr u32 kOverlayFirstPage = 0x98000 / kPageBytes;
constexpr char kOverlayDirDefault[] = "overlays";

bool page_marked(u32 page) { return (dirty_ram_get_bitmap_word(page / 32) >> (page % 32)) & 1u; }

// Creates the directory and its missing parents (a checked relative name).
void make_dirs(const char* dir) {
    char path[kDiagPathMax];
    std::snprintf(path, sizeof path, "%s", dir);
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        ::mkdir(path, 0755);
        *p = '/';
    }
    ::mkdir(path, 0755);
}

struct RegionName {
    char text[16];
};

// The file name of a region: its CRC-32 as 8 upper-case hexadecimal digits.
RegionName region_name(u32 crc) {
    RegionName n;
    std::snprintf(n.text, sizeof n.text, "%08X.bin", crc);
    return n;
}

// Writes one region under dir/name through a temporary file. A region whose
// file cannot be written is still listed (the reply reports no file errors),
// except when the dumps' size limit refuses it: its refusal comes back.
const char* write_region(const char* dir, const char* name, const u8* bytes, u32 size) {
    char path[kDiagPathMax];
    if (std::snprintf(path, sizeof path, "%s/%s", dir, name) >= (int)sizeof path) return nullptr;
    DiagOut out;
    if (diag_out_begin(path, &out)) return nullptr;
    FILE* f = std::fopen(out.temp_path, "wb");
    if (!f) {
        diag_out_abort(&out);
        return nullptr;
    }
    const bool whole = std::fwrite(bytes, 1, size, f) == size;
    if (std::fclose(f) != 0 || !whole) {
        diag_out_abort(&out);
        return nullptr;
    }
    const char* why = diag_out_commit(&out, "cannot write");
    return out.over_limit ? why : nullptr;
}

}  // namespace

void cmd_overlay_dump(int id, const char* line) {
    char text[32];
    u32 first = kOverlayFirstPage;
    if (arg_text(line, "lo", text, sizeof text)) first = (u32)(std::strtoull(text, nullptr, 0) / kPageBytes);
    char dir[kDiagPathMax];
    if (!arg_text(line, "dir", dir, sizeof dir) || !dir[0]) std::snprintf(dir, sizeof dir, "%s", kOverlayDirDefault);
    // The directory is client-named: it stays inside the diagnostics directory.
    char placed[kDiagPathMax];
    if (const char* why = diag_place(dir, placed, sizeof placed)) return send_error(id, why);
    make_dirs(placed);
    // The regions are written first, so that a dump refused by the size limit
    // answers with that refusal alone.
    struct Region {
        u32 addr, size, crc;
    };
    Region regions[PSX_PAGE_BITMAP_WORDS * 32 / 2 + 1];  // runs lie at least one clear page apart
    u32 count = 0;
    const u32 pages = dirty_ram_get_bitmap_word_count() * 32;
    for (u32 page = first; page < pages && count < sizeof regions / sizeof regions[0];) {
        if (!page_marked(page)) {
            ++page;
            continue;
        }
        u32 end = page;
        while (end < pages && page_marked(end)) ++end;
        const u32 addr = page * kPageBytes, size = (end - page) * kPageBytes;
        const u8* bytes = ram_ptr() + addr;
        const u32 crc = crc32_compute(bytes, size);
        if (const char* refused = write_region(dir, region_name(crc).text, bytes, size))
            return send_error(id, refused);
        regions[count++] = Region{addr, size, crc};
        page = end;
    }
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("regions").begin_array();
    for (u32 i = 0; i < count; ++i) {
        const Region& g = regions[i];
        w.begin_object().key("addr").hex(g.addr).key("size").uint(g.size).key("crc32").hex(g.crc);
        w.key("file").string(region_name(g.crc).text).end_object();
    }
    w.end_array();
    r.send(true);
}

void cmd_overlay_native_event_granularity(int id, const char* line) {
    char mode[32];
    if (!arg_text(line, "mode", mode, sizeof mode)) return send_error(id, "missing mode (conservative|normal)");
    g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0;
    Reply r(id);
    r.w().key("event_granularity").string(g_event_step_conservative ? "conservative" : "normal");
    r.send(true);
}

}  // namespace psx_diag
