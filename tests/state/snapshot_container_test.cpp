// The machine snapshot container: a round trip restores every device, and a
// container that is damaged anywhere is refused with the machine exactly as
// it was (nothing applied, the CPU record untouched).
#include <gtest/gtest.h>
#include <malloc.h>

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <stdexcept>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "state/boot_state.h"
#include "state_test_machine.h"
#include "runtime/core/file_write.h"

using namespace statetest;

namespace {

std::vector<u8> cpu_bytes(const CPUState& c) {
    const u8* p = reinterpret_cast<const u8*>(&c);
    return {p, p + sizeof c};
}

struct BootState : testing::Test {
    CPUState cpu{};
    std::vector<u8> container;  // of the machine with seed 1
    std::vector<u8> image1;     // raw image of the machine with seed 1
    void SetUp() override {
        machine_reset(cpu, 1);
        container = machine_container(cpu);
        image1 = machine_image(cpu);
        machine_reset(cpu, 2);
    }
    int load(const std::vector<u8>& c) { return boot_state_load_buffer(c.data(), c.size(), kBios, kEntry, &cpu); }
};

TEST_F(BootState, RoundTripRestoresTheWholeMachine) {
    ASSERT_NE(machine_image(cpu), image1);
    EXPECT_EQ(boot_state_parse_check(container.data(), container.size(), kBios, kEntry), 1);
    ASSERT_EQ(load(container), 1);
    EXPECT_EQ(machine_image(cpu), image1);

    // Through a file, the raw form too.
    const std::string dir = temp_dir("boot_state");
    const std::string path = dir + "/s.pst";
    machine_reset(cpu, 1);
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_FALSE(psx_file_is_temp_name(e.path().filename().c_str())) << e.path();
    EXPECT_LT(file_bytes(path).size(), image1.size()) << "file states are compressed";
    machine_reset(cpu, 3);
    ASSERT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &cpu), 1);
    EXPECT_EQ(machine_image(cpu), image1);
    machine_reset(cpu, 3);
    ASSERT_EQ(load(image1), 1);
    EXPECT_EQ(machine_image(cpu), image1);
    std::filesystem::remove_all(dir);
}

// Every row damages the container of machine 1 in one way; loading it into
// machine 2 must fail and leave machine 2 and its CPU record as they were.
// The layout checks alone (boot_state_parse_check) refuse every row but
// those that only a device can refuse.
TEST_F(BootState, DamagedContainersLeaveTheMachineUnchanged) {
    using Edit = std::function<void(std::vector<u8>&)>;
    auto sections = [](std::vector<u8>& c, const std::function<void(std::vector<Section>&)>& f) {
        std::vector<Section> s = split_sections(c);
        f(s);
        c = join_sections(c, s);
    };
    auto of = [](std::vector<Section>& s, u32 id) -> Section& {
        for (Section& x : s)
            if (x.id == id) return x;
        throw std::runtime_error("no section");
    };
    const struct {
        const char* name;
        Edit edit;
        bool by_device;
    } rows[] = {
        {"truncated to half", [](std::vector<u8>& c) { c.resize(c.size() / 2); }},
        {"truncated to 35 bytes", [](std::vector<u8>& c) { c.resize(35); }},
        {"oversize", [](std::vector<u8>& c) { c.resize(BOOT_STATE_MAX_BYTES + 1); }},
        {"wrong magic", [](std::vector<u8>& c) { c[0] ^= 1; }},
        {"wrong version", [](std::vector<u8>& c) { c[4] = 4; }},
        {"another BIOS", [](std::vector<u8>& c) { c[8] ^= 0xFF; }},
        {"other generated code", [](std::vector<u8>& c) { c[16] ^= 0xFF; }},
        {"section count past the end", [](std::vector<u8>& c) { c[28] = 17; }},
        {"section length past the end", [](std::vector<u8>& c) { c[BOOT_STATE_HEADER_BYTES + 11] = 0x01; }},
        {"unknown flags", [&](std::vector<u8>& c) { sections(c, [&](auto& s) { of(s, 12).flags = 2; }); }},
        {"missing SIO section", [&](std::vector<u8>& c) {
             sections(c, [](auto& s) { std::erase_if(s, [](const Section& x) { return x.id == 13; }); });
         }},
        {"missing RAM section", [&](std::vector<u8>& c) {
             sections(c, [](auto& s) { std::erase_if(s, [](const Section& x) { return x.id == 2; }); });
         }},
        {"zlib length other than the stream's", [&](std::vector<u8>& c) {
             sections(c, [&](auto& s) {
                 auto& p = of(s, 2).payload;
                 p[0] = 0xF0, p[1] = 0xFF, p[2] = 0x1F;  // 0x1FFFF0, 16 bytes short of the stream
             });
         }},
        {"zlib length beyond the section's size", [&](std::vector<u8>& c) {
             sections(c, [&](auto& s) { of(s, 2).payload[3] = 0x7F; });
         }},
        {"corrupt zlib stream", [&](std::vector<u8>& c) {
             sections(c, [&](auto& s) { auto& p = of(s, 8).payload; p[p.size() / 2] ^= 0x55; });
         }},
        {"corrupt zlib stream in a section of an unknown id", [&](std::vector<u8>& c) {
             sections(c, [&](auto& s) {
                 Section unknown = of(s, 8);
                 unknown.id = 40;
                 unknown.payload[unknown.payload.size() / 2] ^= 0x55;
                 s.insert(s.begin() + 3, unknown);
             });
         }},
        {"compressed section without its length word", [&](std::vector<u8>& c) {
             sections(c, [&](auto& s) { of(s, 2).payload.resize(3); });
         }},
        {"CPU section short", [&](std::vector<u8>& c) {
             sections(c, [&](auto& s) { of(s, 1) = stored_section(1, std::vector<u8>(520)); });
         }},
        {"CPU register 0 not zero", [&](std::vector<u8>& c) {
             sections(c, [&](auto& s) {
                 std::vector<u8> b = section_bytes(of(s, 1));
                 b[0] = 1;
                 of(s, 1) = stored_section(1, b);
             });
         }},
        {"VRAM one byte short", [&](std::vector<u8>& c) {
             sections(c, [&](auto& s) {
                 std::vector<u8> b = section_bytes(of(s, 8));
                 b.pop_back();
                 of(s, 8) = stored_section(8, b);
             });
         }},
        {"hostile root counter fraction", [&](std::vector<u8>& c) {
             sections(c, [&](auto& s) { std::memset(of(s, 5).payload.data() + 36, 0xFF, 4); });
         }, true},
        {"cycle count past 2^62", [&](std::vector<u8>& c) {
             sections(c, [&](auto& s) { std::memset(of(s, 6).payload.data(), 0xFF, 8); });
         }, true},
        {"hostile interrupt mask", [&](std::vector<u8>& c) {
             sections(c, [&](auto& s) { std::memset(of(s, 4).payload.data() + 4, 0xFF, 4); });
         }, true},
        // The MDEC block comes after the GPU, SPU, CD-ROM, DMA and serial
        // port blocks: their blocks, already taken, must be put back.
        {"MDEC block refused after the other devices", [&](std::vector<u8>& c) {
             sections(c, [&](auto& s) {
                 std::vector<u8> b = section_bytes(of(s, 15));
                 b[0] ^= 0xFF;  // its layout version
                 of(s, 15) = stored_section(15, b);
             });
         }, true},
        {"GPU block of the wrong length", [&](std::vector<u8>& c) {
             sections(c, [&](auto& s) { of(s, 7) = stored_section(7, std::vector<u8>(100)); });
         }, true},
        {"instruction cache of the wrong length", [&](std::vector<u8>& c) {
             sections(c, [&](auto& s) { of(s, 16) = stored_section(16, std::vector<u8>(16)); });
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        machine_reset(cpu, 2);
        cpu.hi = 0x5A5A5A5Au;
        const std::vector<u8> before = machine_image(cpu), record = cpu_bytes(cpu);
        std::vector<u8> c = container;
        row.edit(c);
        EXPECT_EQ(boot_state_parse_check(c.data(), c.size(), kBios, kEntry), row.by_device ? 1 : 0);
        EXPECT_EQ(load(c), 0);
        EXPECT_EQ(machine_image(cpu), before);
        EXPECT_EQ(cpu_bytes(cpu), record);
    }
}

TEST_F(BootState, UnknownSectionsAreSkippedAndTheCacheTagsAreOptional) {
    std::vector<Section> s = split_sections(container);
    s.insert(s.begin() + 3, stored_section(40, std::vector<u8>(77, 0xEE)));
    // A compressed one too (a copy of the VRAM section's stream under id 41).
    Section compressed = *std::find_if(s.begin(), s.end(), [](const Section& x) { return x.id == 8; });
    ASSERT_EQ(compressed.flags, 1u);
    compressed.id = 41;
    s.insert(s.begin() + 5, compressed);
    ASSERT_EQ(load(join_sections(container, s)), 1);
    EXPECT_EQ(machine_image(cpu), image1);

    machine_reset(cpu, 2);
    s = split_sections(container);
    std::erase_if(s, [](const Section& x) { return x.id == 16; });
    EXPECT_EQ(load(join_sections(container, s)), 1);
}

// A compressed section of zeros that inflates to n bytes.
Section zeros_section(u32 id, u32 n) {
    std::vector<u8> zeros(n);
    uLongf packed_len = compressBound(n);
    Section s{id, 1, std::vector<u8>(4 + packed_len)};
    std::memcpy(s.payload.data(), &n, 4);
    compress2(s.payload.data() + 4, &packed_len, zeros.data(), n, 1);
    s.payload.resize(4 + packed_len);
    return s;
}

// A later copy of a section replaces the earlier one; what all compressed
// sections of one container inflate to, dropped and replaced copies
// included, is bounded by the container's own 64 MiB, so that a small file
// cannot keep a load inflating for minutes. Each row is refused with its
// reason and the machine as it was.
TEST_F(BootState, RepeatedAndUnknownSectionsAreBoundedInAll) {
    std::vector<Section> s = split_sections(container);
    const Section ram = zeros_section(2, PSX_RAM_SIZE);
    // Ten copies of RAM (20 MiB inflated), the last one machine 1's.
    ASSERT_EQ(s[1].id, 2u);
    s.insert(s.begin() + 1, 9, ram);
    ASSERT_EQ(load(join_sections(container, s)), 1);
    EXPECT_EQ(machine_image(cpu), image1);

    const Section quarter = zeros_section(40, 16u << 20);
    const struct {
        const char* name;
        std::function<void(std::vector<Section>&)> edit;
        const char* reason;
    } rows[] = {
        // Each under the cap alone; the fourth takes the total past it.
        {"unknown sections of 16 MiB each",
         [&](std::vector<Section>& v) { v.insert(v.end(), 4, quarter); },
         "compressed sections inflate to more than 67108864 bytes in all"},
        {"one unknown section of 64 MiB after a whole machine",
         [&](std::vector<Section>& v) { v.push_back(zeros_section(41, BOOT_STATE_MAX_BYTES)); },
         "compressed sections inflate to more than 67108864 bytes in all"},
        {"the RAM section 40 times",
         [&](std::vector<Section>& v) { v.insert(v.end(), 39, ram); },
         "compressed sections inflate to more than 67108864 bytes in all"},
        {"no sections counted", [](std::vector<Section>& v) { v.clear(); }, "section count 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        machine_reset(cpu, 2);
        const std::vector<u8> before = machine_image(cpu), record = cpu_bytes(cpu);
        std::vector<Section> edited = split_sections(container);
        row.edit(edited);
        const std::vector<u8> c = join_sections(container, edited);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(c), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("boot_state: reject \xE2\x80\x94 ") + row.reason + "\n"), std::string::npos) << err;
        EXPECT_EQ(machine_image(cpu), before);
        EXPECT_EQ(cpu_bytes(cpu), record);
    }
}

// A load that goes on to resume the guest puts the saved pc to the caller's
// check once the container has parsed and before anything is applied.
int g_checked_pc_calls = 0;
int refuse_every_pc(u32) { return ++g_checked_pc_calls, 0; }
int accept_every_pc(u32) { return ++g_checked_pc_calls, 1; }

TEST_F(BootState, AResumingLoadChecksTheSavedPcBeforeApplying) {
    const std::vector<u8> before = machine_image(cpu), record = cpu_bytes(cpu);
    u32 pc = 1;
    g_checked_pc_calls = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load_buffer_resuming(container.data(), container.size(), kBios, kEntry, &cpu, refuse_every_pc,
                                              &pc),
              BOOT_STATE_LOAD_BAD_RESUME);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing applied, nothing timed";
    EXPECT_EQ(g_checked_pc_calls, 1);
    EXPECT_EQ(pc, 0x80010004u) << "machine 1's pc";
    EXPECT_EQ(machine_image(cpu), before);
    EXPECT_EQ(cpu_bytes(cpu), record);

    // A damaged container is refused before its pc is asked about.
    std::vector<u8> damaged = container;
    damaged[8] ^= 0xFF;
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load_buffer_resuming(damaged.data(), damaged.size(), kBios, kEntry, &cpu, accept_every_pc, &pc),
              BOOT_STATE_LOAD_REFUSED);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_checked_pc_calls, 1);
    EXPECT_EQ(pc, 0u);

    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load_buffer_resuming(container.data(), container.size(), kBios, kEntry, &cpu, accept_every_pc,
                                              &pc),
              BOOT_STATE_LOAD_APPLIED);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(machine_image(cpu), image1);
}

TEST_F(BootState, OlderEightByteInterruptBlockLoadsWithoutVblankTime) {
    std::vector<Section> s = split_sections(container);
    for (Section& x : s)
        if (x.id == 4) x.payload.resize(8);
    interrupts_set_cycles_since_vblank(777);
    ASSERT_EQ(load(join_sections(container, s)), 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

TEST_F(BootState, SectionsAreCompressedByRule) {
    auto flags = [](const std::vector<u8>& c) {
        std::map<u32, u32> f;
        for (const Section& s : split_sections(c)) f[s.id] = s.flags;
        return f;
    };
    const std::vector<u32> order = [&] {
        std::vector<u32> ids;
        for (const Section& s : split_sections(container)) ids.push_back(s.id);
        return ids;
    }();
    EXPECT_EQ(order, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14}));
    auto packed = flags(container);
    EXPECT_EQ(packed[1], 1u) << "CPU (524 bytes)";
    EXPECT_EQ(packed[2], 1u);
    EXPECT_EQ(packed[12], 0u) << "DMA (249 bytes)";
    EXPECT_EQ(packed[14], 0u) << "bitmap (64 bytes)";
    EXPECT_EQ(packed[4], 0u);
    EXPECT_EQ(packed[5], 0u);
    EXPECT_EQ(packed[6], 0u);
    for (auto [id, f] : flags(image1)) EXPECT_EQ(f, 0u) << "raw section " << id;
}

// Rewind keeps dozens of raw snapshots at once: each buffer is no larger
// than its snapshot (within the allocator's page), the first one made as
// much as the later ones.
TEST_F(BootState, RawSnapshotsHoldNoSpareRoom) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        u8* buf = nullptr;
        u64 len = 0;
        ASSERT_EQ(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &buf, &len), 1);
        EXPECT_EQ(len, image1.size());
        EXPECT_LT(malloc_usable_size(buf), len + 4096);
        free(buf);
    }
}

TEST_F(BootState, HeaderReasonsNameEveryFailingField) {
    char reason[256];
    std::vector<u8> c = container;
    c[0] ^= 1;
    c[4] = 6;
    EXPECT_EQ(boot_state_check_buffer(c.data(), c.size(), kBios, kEntry, reason, sizeof reason), 0);
    char want[128];
    std::snprintf(want, sizeof want, "magic=%08X(want 50535842),version=6(want 5..5)", BOOT_STATE_MAGIC ^ 1);
    EXPECT_STREQ(reason, want);
    EXPECT_EQ(boot_state_check_buffer(c.data(), 35, kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing_or_truncated");
    EXPECT_EQ(boot_state_check_buffer(c.data(), BOOT_STATE_MAX_BYTES + 1, kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "too_large");
    // A short reason buffer gets what fits.
    char small[12];
    EXPECT_EQ(boot_state_check_buffer(c.data(), c.size(), kBios + 1, kEntry, small, sizeof small), 0);
    EXPECT_STREQ(small, "magic=50535");
    EXPECT_EQ(boot_state_check_buffer(container.data(), container.size(), kBios, kEntry, nullptr, 0), 1);
    EXPECT_EQ(boot_state_check_buffer(container.data(), container.size(), kBios, kEntry + 4, nullptr, 0), 0);

    // The file reader refuses sizes before reading.
    const std::string dir = temp_dir("boot_state_size");
    testing::internal::CaptureStderr();
    for (size_t n : {(size_t)35, (size_t)BOOT_STATE_MAX_BYTES + 1}) {
        std::ofstream(dir + "/f.pst", std::ios::binary).write(std::string(n, 'x').data(), (std::streamsize)n);
        EXPECT_EQ(boot_state_load((dir + "/f.pst").c_str(), kBios, kEntry, &cpu), 0);
    }
    EXPECT_EQ(boot_state_load((dir + "/none.pst").c_str(), kBios, kEntry, &cpu), 0);
    // Something that is there but is no file says so; it is not "missing".
    ASSERT_EQ(mkfifo((dir + "/fifo.pst").c_str(), 0600), 0);
    EXPECT_EQ(boot_state_load((dir + "/fifo.pst").c_str(), kBios, kEntry, &cpu), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("boot_state: reject \xE2\x80\x94 cannot read " + dir + "/fifo.pst: Not a regular file\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("boot_state: reject \xE2\x80\x94 bad size 35 for"), std::string::npos) << err;
    EXPECT_NE(err.find("bad size 67108865 for"), std::string::npos) << err;
    EXPECT_NE(err.find("boot_state: reject \xE2\x80\x94 missing " + dir + "/none.pst"), std::string::npos) << err;
    std::filesystem::remove_all(dir);
}

TEST_F(BootState, BootCaptureFiresOnce) {
    const std::string dir = temp_dir("boot_capture");
    const std::string path = dir + "/boot.pst";
    boot_state_trigger_capture(&cpu);  // not armed: nothing
    EXPECT_FALSE(std::filesystem::exists(path));
    boot_state_set_capture(path.c_str(), kBios, kEntry);
    boot_state_trigger_capture(&cpu);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &cpu), 1);
    std::filesystem::remove(path);
    boot_state_trigger_capture(&cpu);
    EXPECT_FALSE(std::filesystem::exists(path)) << "a second trigger writes nothing";
    std::filesystem::remove_all(dir);
}

}  // namespace
