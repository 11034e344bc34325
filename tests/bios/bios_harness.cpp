/*
 * Reads the layout description of a BIOS image and runs such an image on the runtime's bus,
 * following jumps itself and handing other instructions and delay slots to the interpreter. The
 * constructor resets the devices and puts pc at the reset vector; run_until then drives step, and
 * call reaches a kernel function by loading the registers and running to a magic return address.
 * Bus, devices and interpreter are global state, so two machines alive at once would disturb each
 * other.
 */
#include "bios_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/dma.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/exec/machine.h"

namespace {
constexpr uint32_t kReturnMagic = 0x80001FF0u;  // an address the kernel never runs
constexpr uint32_t kCallStackTop = 0x801FF000u;

// Only a failed lookup writes ok, so one flag set to true beforehand can collect the result of
// many lookups. The first match in text wins.
uint32_t hex_field(const std::string& text, const std::string& key, bool* ok) {
    std::smatch m;
    std::regex re("\"" + key + "\": \"(0x[0-9A-Fa-f]+)\"");
    if (!std::regex_search(text, m, re)) {
        *ok = false;
        return 0;
    }
    return (uint32_t)std::stoul(m[1].str(), nullptr, 16);
}

// The text ends at the first closing brace, so the object must not hold a nested one. A missing
// key gives an empty string, in which each later hex_field lookup fails and clears its flag.
std::string object_text(const std::string& text, const std::string& key) {
    size_t p = text.find("\"" + key + "\": {");
    if (p == std::string::npos) return "";
    size_t e = text.find('}', p);
    return text.substr(p, e == std::string::npos ? std::string::npos : e - p + 1);
}
}  // namespace

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool load_bios_layout(const std::string& path, BiosLayout& out, std::string& error) {
    std::vector<uint8_t> raw = read_file(path);
    if (raw.empty()) {
        error = path + ": cannot read the layout description";
        return false;
    }
    std::string t(raw.begin(), raw.end());
    bool ok = true;
    // Both objects have ram_lo and rom_off fields, so each is cut out first; a search of the whole
    // text would return the same first match for both.
    std::string k = object_text(t, "kernel"), s = object_text(t, "shell");
    out.kernel_lo = hex_field(k, "ram_lo", &ok);
    out.kernel_hi = hex_field(k, "ram_hi", &ok);
    out.kernel_rom_off = hex_field(k, "rom_off", &ok);
    out.shell_lo = hex_field(s, "ram_lo", &ok);
    out.shell_len = hex_field(s, "length", &ok);
    out.shell_rom_off = hex_field(s, "rom_off", &ok);
    out.reset = hex_field(t, "reset", &ok);
    out.bev_vector = hex_field(t, "bev_vector", &ok);
    out.exception_handler = hex_field(t, "exception_handler", &ok);
    out.restore_state = hex_field(t, "restore_state", &ok);
    out.crc32 = hex_field(t, "crc32", &ok);
    out.wordsum = hex_field(t, "image_wordsum", &ok);
    std::smatch m;
    if (std::regex_search(t, m, std::regex("\"size\": ([0-9]+)"))) out.size = std::stoul(m[1].str());
    else ok = false;
    if (std::regex_search(t, m, std::regex("\"sha256\": \"([0-9a-f]{64})\""))) out.sha256 = m[1].str();
    else ok = false;
    std::string fn = object_text(t, "functions");
    std::regex fre("\"([A-Za-z_0-9]+)\": \"0x([0-9A-Fa-f]+)\"");
    for (auto it = std::sregex_iterator(fn.begin(), fn.end(), fre); it != std::sregex_iterator(); ++it)
        out.functions[(*it)[1].str()] = (uint32_t)std::stoul((*it)[2].str(), nullptr, 16);
    // Functions and entries are optional: a missing list does not clear ok. Entries are appended,
    // so out should start empty.
    size_t ep = t.find("\"entries\": [");
    if (ep != std::string::npos) {
        std::string en = t.substr(ep, t.find(']', ep) - ep);
        std::regex ere("\"0x([0-9A-Fa-f]+)\"");
        for (auto it = std::sregex_iterator(en.begin(), en.end(), ere); it != std::sregex_iterator(); ++it)
            out.entries.push_back((uint32_t)std::stoul((*it)[1].str(), nullptr, 16));
    }
    if (!ok) error = path + ": a layout field is missing";
    return ok;
}

BiosMachine::BiosMachine(const std::string& rom_path, const char* disc) {
    psx_machine_attach_devices();
    memory_init(rom_path.c_str());
    // cdrom_init keeps the previous disc for a null path; a path that names
    // no file leaves the drive empty.
    cdrom_init(disc ? disc : PSX_BINARY_DIR "/tests/bios/discs/no-disc-in-the-drive.cue");
    psx_cycles_reset_for_boot();
    interrupts_controller_reset();
    timers_init();
    dma_init();
    gpu_init();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_init(gpu_get_vram());
    std::memset(&cpu, 0, sizeof cpu);
    cpu.ld_which = 32;
    cpu.read_absorb_which = 32;
    cpu.read_fudge = 32;
    memory_bind_cpu_slots(&cpu);
    // The bus is given a pointer into this object, which is why the destructor takes it back.
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    cpu.cop0[PSX_COP0_SR] = 0x00400000u;
    dirty_ram_ld_delay_discard();
    pc = 0xBFC00000u;
}

BiosMachine::~BiosMachine() { memory_set_sr_ptr(nullptr); }

uint8_t* BiosMachine::ram() const { return memory_get_ram_ptr(); }

// The mask folds cached and uncached addresses onto the 2 MB of RAM: 0x80001FF0 reads offset
// 0x1FF0. Addresses outside RAM are folded too, so ROM and device registers cannot be read here.
uint32_t BiosMachine::rd32(uint32_t addr) const {
    uint32_t v;
    std::memcpy(&v, ram() + (addr & 0x1FFFFFu), 4);
    return v;
}

void BiosMachine::wr32(uint32_t addr, uint32_t v) { std::memcpy(ram() + (addr & 0x1FFFFFu), &v, 4); }

bool BiosMachine::step() {
    const uint32_t p = pc & 0x1FFFFFFFu;
    if ((steps & 31) == 0) psx_devices_service_to_now();
    if (p == 0xA0 && cpu.gpr[9] == 0x06) {
        exited = true;
        exit_status = cpu.gpr[4];
        return false;
    }
    // Text out through the vectors, served as a host hook would.
    if ((p == 0xA0 && cpu.gpr[9] == 0x3C) || (p == 0xB0 && cpu.gpr[9] == 0x3D)) {
        text.push_back((char)cpu.gpr[4]);
        // The character becomes the result in v0 and execution goes on at ra, so the kernel's own
        // output routine does not run.
        cpu.gpr[2] = cpu.gpr[4] & 0xFF;
        pc = cpu.gpr[31];
        ++steps;
        return true;
    }
    const uint32_t w = fetch_word(p);
    {
        // A kernel load whose delay slot has passed lands before this
        // instruction (the interpreter commits it lazily).
        uint32_t reg, value, age;
        if (dirty_ram_ld_delay_peek(&reg, &value, &age) && age) dirty_ram_ld_delay_flush(&cpu);
    }
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    const int32_t vs = (int32_t)cpu.gpr[rs], vt = (int32_t)cpu.gpr[rt];
    // The offset counts words from the delay slot: at pc 0x80010000 an immediate of 0xFFFF is -1,
    // giving 0x80010004 - 4, a branch to itself.
    const uint32_t btarget = pc + 4 + ((uint32_t)(int32_t)(int16_t)(w & 0xFFFF) << 2);
    // Transfers are followed here (the interpreter treats calls as nested
    // dispatches): operands are read before the delay slot runs.
    bool transfer = true, taken = false;
    uint32_t target = 0, link_reg = 0;
    if (op == 0 && (w & 0x3F) == 8) {
        taken = true, target = cpu.gpr[rs];
    } else if (op == 0 && (w & 0x3F) == 9) {
        taken = true, target = cpu.gpr[rs], link_reg = rd ? rd : 31;
    } else if (op == 2 || op == 3) {
        taken = true, target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
        if (op == 3) link_reg = 31;
    } else if (op == 4 || op == 5) {
        taken = (op == 4) == (vs == vt), target = btarget;
    } else if (op == 6 || op == 7) {
        taken = (op == 6) == (vs <= 0), target = btarget;
    } else if (op == 1) {
        // Bit 0 of rt picks BGEZ over BLTZ. The linking forms write ra even when the branch is not
        // taken, as link_reg does not depend on taken.
        taken = (rt & 1) ? vs >= 0 : vs < 0, target = btarget;
        if ((rt & 0x1E) == 0x10) link_reg = 31;
    } else {
        transfer = false;
    }
    if (transfer) {
        // A load issued just before the transfer lands before its delay slot.
        dirty_ram_ld_delay_flush(&cpu);
        // The target was read earlier, so a JALR whose link register is also its source still
        // jumps to the old value, while the delay slot already sees the new link.
        if (link_reg) cpu.gpr[link_reg] = pc + 8;
        uint32_t slot_next = pc + 8;
        cpu.pc = 0;
        exec_one_fetched(&cpu, pc + 4, fetch_word((pc + 4) & 0x1FFFFFFFu), &slot_next);
        pc = taken ? target : pc + 8;
        steps += 2;
        return pc != 0;
    }
    uint32_t next = pc + 4;
    cpu.pc = 0;
    int r = exec_one_fetched(&cpu, pc, w, &next);
    // A non-zero result means the next address is in cpu.pc; otherwise it is in next.
    pc = r ? cpu.pc : next;
    ++steps;
    return pc != 0;
}

// The check comes before the step, so nothing runs when pc is already at stop, and the check after
// the loop catches a stop reached by the last permitted step. A stop address in a delay slot is
// passed unseen, as step runs the slot together with its jump.
bool BiosMachine::run_until(uint32_t stop, uint64_t max_steps) {
    static const bool trace = std::getenv("BIOS_TRACE") != nullptr;
    for (uint64_t n = 0; n < max_steps; ++n) {
        if ((pc & 0x1FFFFFFFu) == (stop & 0x1FFFFFFFu)) return true;
        if (trace) std::fprintf(stderr, "%08X %08X\n", pc, fetch_word(pc & 0x1FFFFFFFu));
        if (!step()) return false;
    }
    return (pc & 0x1FFFFFFFu) == (stop & 0x1FFFFFFFu);
}

// Registers not set here keep their values from earlier code. A function that exits or does not
// return within the limit is recorded as a non-fatal test failure and gives 0xDEADDEAD.
uint32_t BiosMachine::call(uint32_t vector, uint32_t fn, uint32_t a0, uint32_t a1, uint32_t a2,
                           uint32_t a3) {
    cpu.gpr[4] = a0;
    cpu.gpr[5] = a1;
    cpu.gpr[6] = a2;
    cpu.gpr[7] = a3;
    cpu.gpr[9] = fn;
    cpu.gpr[29] = kCallStackTop;
    cpu.gpr[31] = kReturnMagic;
    pc = vector;
    if (!run_until(kReturnMagic, 2000000)) {
        ADD_FAILURE_AT(__FILE__, __LINE__);
        return 0xDEADDEADu;
    }
    return cpu.gpr[2];
}
