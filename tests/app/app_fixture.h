// Shared helpers of the start-up tests: temporary directories, small files,
// a BIOS ROM registered through a test registry, and forked children.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/hash.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/irq_entry.h"
#include "present/host_frontend.h"

namespace fs = std::filesystem;

// A fresh directory removed at the end of the test.
struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/psx_app_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    fs::path operator/(const std::string& s) const { return path / s; }
};

// Changes the working directory for one test; declared after the test's
// TempDir, it goes back before that directory is removed.
struct WorkingDirectory {
    fs::path saved = fs::current_path();
    explicit WorkingDirectory(const fs::path& dir) { fs::current_path(dir); }
    ~WorkingDirectory() { fs::current_path(saved); }
};

inline void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every entry below dir, relative, sorted.
inline std::vector<std::string> list_tree(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.push_back(fs::relative(it->path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// A 512 KiB ROM whose reset vector spins: j 0xBFC00000; nop.
inline std::string spinning_rom() {
    std::string rom(512 * 1024, '\0');
    const uint32_t j_self = 0x0BF00000u;
    std::memcpy(&rom[0], &j_self, 4);
    return rom;
}

// Stands in for the generated code of the reset vector: spends guest time,
// passes the interrupt check point and jumps to itself.
// On its first entry it writes the CPU record as the guest finds it to
// "entry.txt" in the working directory.
inline u32 g_fixture_reset_entries = 0;
inline void fixture_reset_spin(CPUState* cpu) {
    if (g_fixture_reset_entries++ == 0) {
        bool others_zero = cpu->hi == 0 && cpu->lo == 0;
        for (int i = 0; i < 32; ++i) {
            others_zero = others_zero && cpu->gpr[i] == 0 && cpu->gte_data[i] == 0 && cpu->gte_ctrl[i] == 0;
            if (i != PSX_COP0_SR && i != PSX_COP0_PRID) others_zero = others_zero && cpu->cop0[i] == 0;
        }
        if (FILE* f = std::fopen("entry.txt", "w")) {
            std::fprintf(f, "sr=%08X zero=%d ld_which=%u slots=%d vblank=%u ws=%d\n", cpu->cop0[PSX_COP0_SR],
                         others_zero ? 1 : 0,
                         (unsigned)cpu->ld_which,
                         cpu->read_word && cpu->write_word && cpu->read_half && cpu->write_half &&
                                 cpu->read_byte && cpu->write_byte
                             ? 1
                             : 0,
                         vblank_cycles, g_ws_engaged);
            std::fclose(f);
        }
    }
    psx_advance_cycles(2000);
    psx_check_interrupts_at(cpu, PSX_RESET_PC);
    cpu->pc = PSX_RESET_PC;
}

// Stands in for a guest that ends at once: no next address.
inline void fixture_reset_end(CPUState* cpu) {
    psx_advance_cycles(2000);
    cpu->gpr[29] = 0x801FFF00u;
    cpu->gpr[31] = 0x80012345u;
    cpu->pc = 0;
}

// A registry with one backend recognising the given ROM bytes, whose
// dispatch table holds a reset-vector function (by default the spinning one).
struct FixtureRegistry {
    PsxBiosImage image{};
    PsxBiosBackend backend{};
    BiosDispatchEntry table[1];
    const PsxBiosBackend* list[1];
    FixtureRegistry(const std::string& rom, const char* id, bool bundled,
                    PsxGeneratedFn reset = fixture_reset_spin) {
        table[0].key = psx_bios_dispatch_key(PSX_RESET_PC);
        table[0].function = reset;
        backend.table = table;
        backend.table_count = 1;
        image.size = (uint32_t)rom.size();
        image.crc32 = crc32_compute(rom.data(), rom.size());
        image.image_id = id;
        image.bundled = bundled ? 1 : 0;
        backend.image = &image;
        backend.dispatch = OpenBIOS_psx_dispatch;
        backend.dispatch_call = OpenBIOS_psx_dispatch_call;
        list[0] = &backend;
    }
};

struct ChildOutcome {
    int status = -1;
    bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};
