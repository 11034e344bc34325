// The presenter's part of the debug server's picture commands: the
// screenshot of the next present, and the renderer's VRAM made current in
// the CPU copy before the diagnostics read the displayed area from it.
#include <cstdio>

#include "diag/debug_commands_exec_cpp.h"
#include "diag/diag_files_cpp.h"
#include "present/gpu_gl_renderer.h"
#include "present/present_shot.h"
#include "present/vk_renderer.h"
#include "runtime/gpu/gpu.h"

namespace {

constexpr char kPresentShotDefault[] = "psx_present_shot.png";

void sync_vram() {
    gl_renderer_sync_cpu();
    vk_renderer_sync_cpu();
}

// 24-bit pictures are read from VRAM as the GPU core holds it.
void sync_unless_depth24() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (!info.depth24) sync_vram();
}

void cmd_screenshot(int id, const char* line) {
    sync_unless_depth24();
    psx_diag::cmd_screenshot(id, line);
}

void cmd_screenshot_file(int id, const char* line) {
    sync_unless_depth24();
    psx_diag::cmd_screenshot_file(id, line);
}

void cmd_dump_buffer(int id, const char* line) {
    sync_vram();
    psx_diag::cmd_dump_buffer(id, line);
}

void cmd_wide_full(int id, const char* line) {
    gl_renderer_sync_cpu();
    psx_diag::cmd_wide_full(id, line);
}

void cmd_wide_shot(int id, const char* line) {
    sync_vram();
    psx_diag::cmd_wide_shot(id, line);
}

void cmd_present_shot(int id, const char* line) {
    char path[PRESENT_SHOT_PATH_MAX];
    if (!psx_diag::arg_text(line, "path", path, sizeof path)) std::snprintf(path, sizeof path, "%s", kPresentShotDefault);
    // The presenter writes the file later; the name must stay inside the
    // diagnostics directory like every other client-named file.
    char placed[PRESENT_SHOT_PATH_MAX];
    if (const char* why = psx_diag::diag_place(path, placed, sizeof placed)) return psx_diag::send_error(id, why);
    const int seq = present_shot_seq();
    if (!present_shot_request(placed))
        return psx_diag::send_error(
            id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
    psx_diag::Reply r(id);
    r.w().key("path").string(path).key("staged");
    psx_diag::json_bool(r.w(), true).key("seq").sint(seq);
    r.send();
}

void cmd_present_shot_seq(int id, const char*) {
    psx_diag::Reply r(id);
    r.w().key("seq").sint(present_shot_seq()).key("wrote").sint(present_shot_ok() ? 1 : 0);
    r.send();
}

}  // namespace

void present_picture_commands_install() {
    psx_diag::debug_command_install("screenshot", cmd_screenshot);
    psx_diag::debug_command_install("screenshot_file", cmd_screenshot_file);
    psx_diag::debug_command_install("dump_buffer", cmd_dump_buffer);
    psx_diag::debug_command_install("wide_full", cmd_wide_full);
    psx_diag::debug_command_install("wide_shot", cmd_wide_shot);
    psx_diag::debug_command_install("present_shot", cmd_present_shot);
    psx_diag::debug_command_install("present_shot_seq", cmd_present_shot_seq);
}
