// demo_boot_runner FRAMES [OUT [DISC]]
// Boots the demo disc (or DISC) from reset through the project's BIOS,
// headless, for FRAMES vblanks; prints "frames=N size=WxH hash=H" for the displayed picture
// and writes it to OUT (PNG when OUT ends in .png, else raw 0xAARRGGBB
// little-endian words). Built twice: with the demo's generated game layer and
// without it (the demo then runs interpreted).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "app/attach.h"
#include "app/runtime_paths_cpp.h"
#include "app/startup_cpp.h"
#include "present/host_present.h"
#include "runtime/exec/scheduler.h"
#include "runtime/gpu/gpu.h"

namespace {

int s_budget = 0, s_frames = 0;
uint32_t s_w = 0, s_h = 0;
std::vector<uint32_t> s_image;

void capture() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    s_w = info.width > 0 ? (uint32_t)info.width : 0;
    s_h = info.height > 0 ? (uint32_t)info.height : 0;
    s_image.resize((size_t)s_w * s_h);
    for (uint32_t y = 0; y < s_h; ++y)
        for (uint32_t x = 0; x < s_w; ++x) s_image[(size_t)y * s_w + x] = gpu_display_pixel_argb(&info, (int)x, (int)y);
}

void on_vblank() {
    sdl_vblank_present();
    if (++s_frames == s_budget) {
        capture();
        psx_request_return_to_lobby();  // leaves the run loop
    }
}

uint64_t fnv(const std::vector<uint32_t>& px) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : px)
        for (int i = 0; i < 4; ++i) {
            h ^= (p >> (8 * i)) & 0xFFu;
            h *= 1099511628211ull;
        }
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (s_budget = std::atoi(argv[1])) <= 0) {
        std::fprintf(stderr, "usage: demo_boot_runner FRAMES [OUT [DISC]]\n");
        return 2;
    }
    char tmpl[] = "/tmp/demo_boot_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir || chdir(dir) != 0) return 2;
    psx_attach_all();
    SessionPlan plan;
    plan.bios = OPENBIOS_ROM;
    plan.disc = plan.mounted = normalize_disc_path_for_launch(argc > 3 ? argv[3] : DEMO_CUE);
    plan.headless = true;
    plan.memcard_dir = dir;
    plan.vblank_callback = on_vblank;
    const int rc = run_session(plan);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (rc != 0 || s_frames < s_budget || s_image.empty()) {
        std::fprintf(stderr, "demo_boot_runner: the session ended after %d frames (status %d)\n", s_frames, rc);
        return 1;
    }
    std::printf("frames=%d size=%ux%u hash=%016llx\n", s_frames, s_w, s_h, (unsigned long long)fnv(s_image));
    const std::string out = argc > 2 ? argv[2] : "";
    if (!out.empty() && out.size() > 4 && out.substr(out.size() - 4) == ".png") {
        std::vector<uint8_t> rgb(s_image.size() * 3);
        for (size_t i = 0; i < s_image.size(); ++i) {
            rgb[i * 3] = (uint8_t)(s_image[i] >> 16);
            rgb[i * 3 + 1] = (uint8_t)(s_image[i] >> 8);
            rgb[i * 3 + 2] = (uint8_t)s_image[i];
        }
        stbi_write_png(out.c_str(), (int)s_w, (int)s_h, 3, rgb.data(), (int)s_w * 3);
    } else if (!out.empty()) {
        FILE* f = std::fopen(out.c_str(), "wb");
        if (!f || std::fwrite(s_image.data(), 4, s_image.size(), f) != s_image.size()) return 1;
        std::fclose(f);
    }
    return 0;
}
