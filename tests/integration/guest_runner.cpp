/*
 * Runs a PS-X EXE on the process-wide emulated machine and gathers what it did into a
 * GuestRunResult. guest_run parses the file, sets up the devices, copies the payload into RAM and
 * hands a CPU record to the scheduler. While that call runs, the kernel hook and the vblank
 * callback fill the result through s_run, and either can ask the run loop to return. The picture
 * is read once the loop has returned. The hash, PNG and WAV functions need only the filled result,
 * not the machine.
 */
#include "guest_runner.h"
#include "kernel_text.h"
#include "spu_recorder.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <stb/stb_image_write.h>
#include <unistd.h>

#include "diag/debug_server.h"
#include "runtime/audio/spu.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/dma.h"
#include "runtime/core/fatal.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/mdec/mdec.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/psx_exe.h"
#include "runtime/exec/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/exec/machine.h"

namespace {

constexpr uint32_t kDefaultStackTop = 0x801FFF00u;
constexpr uint32_t kBiosRomBytes = 512 * 1024;

// One run at a time: the runtime's devices are process-wide.
GuestRunResult* s_run = nullptr;
int s_frame_budget = 0;

// Returns 1 for a call served here and 0 for one left alone. s_run is used without a null check,
// so the hook may be installed only while a run is set.
int32_t runner_hook(CPUState* cpu, uint32_t target) {
    if (kernel_text_call(cpu, target, s_run->text)) return 1;
    if (!kernel_exit_call(cpu, target)) return 0;
    s_run->exited = true;
    s_run->status = (int)cpu->gpr[4];
    // Copied at the exit call itself, so r4 still holds the status and r9 the function number, 6.
    std::memcpy(s_run->regs, cpu->gpr, sizeof cpu->gpr);
    s_run->regs[32] = cpu->hi;
    s_run->regs[33] = cpu->lo;
    s_run->cycles = psx_get_cycle_count();
    psx_request_return_to_lobby();  // leaves the run loop
    return 1;
}

// A fatal stop ends the process inside the run: the program's text so far
// comes out first, then the last-run report the stop's message names.
void runner_fatal_reports(const char* reason) {
    // The fatal hooks stay installed after guest_run returns; with no run set, only the report is
    // written.
    if (s_run) {
        std::fwrite(s_run->text.data(), 1, s_run->text.size(), stdout);
        std::fflush(stdout);
    }
    psx_crash_trace_write_fatal_reports(reason);
}

const PsxFatalHooks kRunnerFatalHooks = {runner_fatal_reports, nullptr, nullptr};

void runner_vblank() {
    if (!s_run) return;
    // With a budget of 3 the third vblank stops the run, leaving frames at 3. A program that has
    // already exited gets no error.
    if (++s_run->frames >= s_frame_budget && !s_run->exited) {
        s_run->error = "the program did not finish within " + std::to_string(s_frame_budget) +
                       " frames";
        s_run->cycles = psx_get_cycle_count();
        psx_request_return_to_lobby();
    }
}

// The bus wants a ROM image; the runner boots no BIOS, so a blank one will do.
bool make_blank_rom(std::string& path, std::string& error) {
    // mkstemp replaces the X's in place, so the template must be a writable array; it then holds
    // the real path.
    char tmpl[] = "/tmp/psx_runner_rom_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) {
        error = "cannot create a temporary ROM file";
        return false;
    }
    std::vector<uint8_t> zeros(kBiosRomBytes, 0);
    bool ok = write(fd, zeros.data(), zeros.size()) == (ssize_t)zeros.size();
    close(fd);
    path = tmpl;
    if (!ok) error = "cannot write the temporary ROM file";
    return ok;
}

void capture_display(GuestRunResult& out) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // Without a display size the image stays empty, which guest_write_png reports as no picture.
    if (info.width <= 0 || info.height <= 0) return;
    out.width = (uint32_t)info.width;
    out.height = (uint32_t)info.height;
    out.image.resize((size_t)out.width * out.height);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x)
            out.image[(size_t)y * out.width + x] = gpu_display_pixel_argb(&info, (int)x, (int)y);
}

// Needs s_run set first, because the recorder is given the address of its audio vector.
void setup_devices(const std::string& rom) {
    psx_machine_attach_devices();
    psx_fatal_hooks_install(&kRunnerFatalHooks);
    memory_init(rom.c_str());
    psx_cycles_reset_for_boot();
    psx_event_step_conservative_env_init();  // as start-up does
    interrupts_controller_reset();
    timers_init();
    dma_init();
    mdec_init();
    gpu_init();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_init(gpu_get_vram());
    gpu_set_vblank_callback(runner_vblank);
    spu_init();
    spu_recorder_start(&s_run->audio);
    psx_bios_activate(&OpenBIOS_psx_bios_backend);
    g_psx_bios_hle_hook = runner_hook;
    // Exit and an overrun budget both end a run through this request, so one left from an earlier
    // run is cleared.
    psx_clear_return_to_lobby();
}

}  // namespace

bool guest_run(const std::string& path, int max_frames, GuestRunResult& out) {
    out = GuestRunResult{};
    std::string error;
    auto exe = Quorvane::PS1ExeParser::parse_file(path, error);
    if (!exe) {
        out.error = path + ": " + error;
        return false;
    }
    std::string rom;
    if (!make_blank_rom(rom, out.error)) return false;

    s_run = &out;
    s_frame_budget = max_frames;
    setup_devices(rom);
    unlink(rom.c_str());

    const auto& h = exe->header;
    uint8_t* ram = memory_get_ram_ptr();
    // Drops the segment bits to get an offset into 2 MiB of RAM: 0x80010000 becomes 0x10000.
    const uint32_t base = h.t_addr & 0x1FFFFFu;
    std::memcpy(ram + base, exe->payload.data(), exe->payload.size());
    // The loaded program is the reference against which translated code is
    // checked before it runs natively (as a session registers its executable).
    dirty_ram_register_text_image(base, exe->payload.data(), (uint32_t)exe->payload.size());
    out.loaded = true;

    static CPUState cpu;  // the record outlives any escape out of the run loop
    // Being static, the record still holds the previous run's registers.
    std::memset(&cpu, 0, sizeof cpu);
    cpu.ld_which = 32;
    memory_bind_cpu_slots(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    cpu.pc = h.pc0;
    cpu.gpr[28] = h.gp0;
    // A header without a stack address gets the default, 256 bytes below the end of RAM at
    // 0x80200000.
    cpu.gpr[29] = h.s_addr ? h.s_addr + h.s_size : kDefaultStackTop;
    cpu.gpr[30] = cpu.gpr[29];

    psx_scheduler_run(&cpu);

    // A budget error set by the vblank callback is kept; this one covers a loop that ended by
    // itself.
    if (!out.exited && out.error.empty()) out.error = "the program ended without calling exit";
    // Zero means that neither exit nor the budget recorded the count.
    if (!out.cycles) out.cycles = psx_get_cycle_count();
    capture_display(out);
    // The callbacks are detached before s_run is dropped, since the result belongs to the caller.
    g_psx_bios_hle_hook = nullptr;
    gpu_set_vblank_callback(nullptr);
    spu_recorder_stop();
    s_run = nullptr;
    return out.exited;
}

// Width and height go in first, so the same pixels as 2x8 and 4x4 hash differently. Values are fed
// low byte first, whatever the host's byte order.
uint64_t guest_image_hash(const GuestRunResult& r) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    mix(r.width);
    mix(r.height);
    for (uint32_t p : r.image) mix(p);
    return h;
}

bool guest_write_png(const GuestRunResult& r, const std::string& path, std::string& error) {
    if (r.image.empty()) {
        error = "no picture is displayed";
        return false;
    }
    // Alpha is dropped: 0xFF102030 becomes the bytes 10 20 30.
    std::vector<uint8_t> rgb(r.image.size() * 3);
    for (size_t i = 0; i < r.image.size(); ++i) {
        rgb[i * 3 + 0] = (uint8_t)(r.image[i] >> 16);
        rgb[i * 3 + 1] = (uint8_t)(r.image[i] >> 8);
        rgb[i * 3 + 2] = (uint8_t)r.image[i];
    }
    if (!stbi_write_png(path.c_str(), (int)r.width, (int)r.height, 3, rgb.data(),
                        (int)r.width * 3)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool guest_write_wav(const GuestRunResult& r, const std::string& path, std::string& error) {
    // The vector counts single samples, so a second of stereo is 88,200 entries, or 176,400 bytes.
    const uint32_t data = (uint32_t)(r.audio.size() * sizeof(int16_t));
    const uint32_t rate = SPU_OUTPUT_RATE;
    uint8_t h[44];
    auto le32 = [&h](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = (uint8_t)(v >> (8 * i));
    };
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the
    // samples.
    le32(4, data + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    le32(16, 16);
    // Two 16-bit fields go out in one store: 01 00 02 00.
    le32(20, 1 | (2u << 16));         // PCM, two channels
    le32(24, rate);
    le32(28, rate * 4);
    le32(32, 4 | (16u << 16));        // block of 4 bytes, 16 bits
    std::memcpy(h + 36, "data", 4);
    le32(40, data);
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(h, 1, sizeof h, f) == sizeof h &&
              std::fwrite(r.audio.data(), 1, data, f) == data;
    // Buffered data may fail to reach the disk only at the close, so its result counts too.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) error = "cannot write " + path;
    return ok;
}
