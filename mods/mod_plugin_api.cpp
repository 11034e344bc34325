// The plugin C interface over the runtime mod session, the bus, the mod
// arenas and the GPU's display facts. Registration is in mod_registry.cpp.
#include <cstring>

#include "mods/mod_plugin_api.h"
#include "mods/mod_session_cpp.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/memory.h"
#include "runtime/exec/call_entry.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/ws_sites.h"

using namespace QuorvaneV4;

namespace {

// Passes plugin calls on to the runtime: memory access to the bus, allocation to the arenas,
// display questions to the GPU. The two text queries read the shared session from state() and need
// it initialized with an active plan that is ok. They answer through the caller's buffer, and the
// resource query also depends on which plugin the session currently marks as running.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

// Copies text with its NUL when it is not empty and fits.
int copy_out(const std::string& text, char* out, u32 out_size) {
    // Text that does not fit is refused, not cut: three characters need an out_size of at least 4.
    if (text.empty() || text.size() + 1 > out_size) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

extern "C" {

int psx_mod_game_started(void) { return fntrace_is_game_started(); }

int psx_mod_option_value(const char* package, const char* feature, const char* option, char* out, u32 out_size) {
    // Emptied before the other checks, so a caller that ignores a 0 result still reads an empty
    // string.
    if (out && out_size) out[0] = '\0';
    if (!package || !feature || !option || !out || !out_size) return 0;
    const RuntimeMods& s = state();
    if (!s.initialized || !s.active.ok) return 0;
    return copy_out(s.manager.feature_option_value(package, feature, option), out, out_size);
}

int psx_mod_current_resource_path(const char* resource, char* out, u32 out_size) {
    if (out && out_size) out[0] = '\0';
    if (!resource || !*resource || !out || !out_size) return 0;
    const RuntimeMods& s = state();
    const ModResolution::Plugin* plugin = s.current_plugin;
    if (!plugin || !s.active.ok || !s.initialized) return 0;
    // Package, feature and resource must all match, so a plugin gets the paths of its own feature
    // and not those of another.
    for (const ModResolution::Resource& r : s.active.resources)
        if (r.package == plugin->package && r.feature == plugin->feature && r.resource == resource)
            return copy_out(r.path.native(), out, out_size);
    return 0;
}

u8 psx_mod_read_byte(u32 address) { return psx_read_byte(address); }
u16 psx_mod_read_half(u32 address) { return psx_read_half(address); }
u32 psx_mod_read_word(u32 address) { return psx_read_word(address); }
void psx_mod_write_byte(u32 address, u8 value) { psx_write_byte(address, value); }
void psx_mod_write_half(u32 address, u16 value) { psx_write_half(address, value); }
void psx_mod_write_word(u32 address, u32 value) { psx_write_word(address, value); }

void psx_mod_write_code_word(u32 address, u32 value) {
    psx_write_word(address, value);
    // The mask drops the top three address bits, so 0x80010000 and 0xA0010000 both mark
    // 0x00010000. psx_mod_write_word does not make this call itself, so patched instructions
    // should go through here.
    dirty_ram_mark_executable_range(address & kPhysicalMask, 4);
}

u32 psx_mod_alloc_guest_memory(u32 length, u32 alignment) { return psx_mod_memory_alloc(length, alignment); }
u32 psx_mod_alloc_gpu_dma_memory(u32 length, u32 alignment) { return psx_mod_gpu_dma_memory_alloc(length, alignment); }

i32 psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }

u32 psx_mod_display_width(void) {
    // Asked anew on each call, so a plugin sees a change of display mode.
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width;
}

u32 psx_mod_display_height(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.height;
}

}  // extern "C"
