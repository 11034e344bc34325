// Machine snapshot containers (save-state files): a refused container must
// leave the whole machine and the CPU record as they were; an accepted one
// must restore a machine whose own container loads again.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_machine.h"
#include "fuzz_target.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "state/boot_state.h"

namespace {

constexpr uint32_t kBios = 0x1234ABCDu, kEntry = 0x80010000u;

CPUState s_cpu;

void reset() {
    std::memset(&s_cpu, 0, sizeof s_cpu);
    s_cpu.pc = kEntry;
    s_cpu.ld_which = 32;
    memory_bind_cpu_slots(&s_cpu);
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
}

std::vector<uint8_t> raw() {
    u8* buf = nullptr;
    u64 len = 0;
    if (!boot_state_save_buffer_raw(&s_cpu, kBios, kEntry, &buf, &len)) std::abort();
    std::vector<uint8_t> v(buf, buf + len);
    std::free(buf);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::machine_once();
    reset();
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);  // refusals name their reason there
    (void)quiet;
    const std::vector<uint8_t> before = raw();
    const CPUState record = s_cpu;
    if (!boot_state_load_buffer(data, size, kBios, kEntry, &s_cpu)) {
        if (raw() != before || std::memcmp(&record, &s_cpu, sizeof record) != 0) {
            std::fputs("a refused container changed the machine\n", stdout);
            std::abort();
        }
        return 0;
    }
    const std::vector<uint8_t> again = raw();
    if (!boot_state_load_buffer(again.data(), again.size(), kBios, kEntry, &s_cpu)) {
        std::fputs("the machine's own container was refused after a load\n", stdout);
        std::abort();
    }
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    fuzz::machine_once();
    reset();
    u8* buf = nullptr;
    u64 len = 0;
    if (!boot_state_save_buffer(&s_cpu, kBios, kEntry, &buf, &len)) std::abort();
    const std::vector<uint8_t> c(buf, buf + len);
    std::free(buf);
    sink("machine", c);
    sink("header_only", std::vector<uint8_t>(c.begin(), c.begin() + BOOT_STATE_HEADER_BYTES));
    sink("half", std::vector<uint8_t>(c.begin(), c.begin() + (long)(c.size() / 2)));
}
