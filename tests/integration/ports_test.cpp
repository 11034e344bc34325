// Guest programs that use the pads and the memory card, booted through the
// BIOS: byte-for-byte transcripts through the port's registers, the BIOS's
// pad buffers and card calls, and the card file they leave on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bios_boot.h"
#include "runtime/input/memcard.h"
#include "runtime/input/sio.h"

namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/psx_ports_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

std::vector<uint8_t> file_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void expect_clean_finish(const BiosBootRun& run) {
    EXPECT_TRUE(run.exited) << run.text;
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_NE(run.text.find("status 0"), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("FAIL"), std::string::npos) << run.text;
}

// A digital pad in port 1 with Select held and its sticks set, nothing in
// port 2; Cross is pressed once the program waits for it.
TEST(Ports, PadThroughRegistersAndBios) {
    BiosBootRun run;
    run.setup = [] {
        sio_set_pad_connected(0, 1);
        sio_set_pad_connected(1, 0);
        sio_set_pad_config_capable(0, 1);
        sio_set_pad_analog(0, 0, 0x10, 0x20, 0x30, 0x40);
        sio_set_pad_state_slot(0, 0xFFFE);
    };
    run.on_vblank = [](BiosBootRun& r) {
        if (r.text.find("waiting for Cross") != std::string::npos) sio_set_pad_state_slot(0, 0xBFFF);
    };
    bios_boot(OPENBIOS_ROM, PAD_DISC, 900, run);
    expect_clean_finish(run);
    for (const char* line : {"ok digital poll", "ok analog poll driving the motors", "ok empty port 2",
                             "ok ACK interrupt after 1258 cycles", "ok digital pad 1 buffer filled at vblank",
                             "ok analog pad 1 buffer filled at vblank",
                             "ok Cross pressed by the host reaches the buffer"})
        EXPECT_NE(run.text.find(line), std::string::npos) << line;
    u8 small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0xC0);
    EXPECT_EQ(large, 0x40);
}

// The card file afterwards, byte for byte: the formatted card with one file
// GTCARD (first 1 KiB written) and the deleted GTTEMP in the directory.
std::vector<uint8_t> expected_card() {
    std::vector<uint8_t> c(MEMCARD_BYTES);
    memcard_format(c.data());
    auto entry = [&c](int block, uint8_t state, const char* name) {
        uint8_t* e = c.data() + (block + 1) * 128;
        std::memset(e, 0, 128);
        e[0] = state;
        e[5] = 0x20;  // 8192 bytes
        e[8] = e[9] = 0xFF;
        std::memcpy(e + 0x0A, name, std::strlen(name));
        for (int i = 0; i < 127; ++i) e[127] ^= e[i];
    };
    entry(0, 0x51, "GTCARD");
    entry(1, 0xA1, "GTTEMP");
    for (int i = 0; i < 1024; ++i) c[64 * 128 + i] = (uint8_t)(i * 7 + (i >> 7) + 1);
    return c;
}

TEST(Ports, CardThroughRegistersAndBiosLeavesAByteExactFile) {
    TempDir dir;
    BiosBootRun run;
    run.setup = [&dir] {
        const MemcardSlotConfig cards[2] = {{nullptr, 1}, {nullptr, 0}};
        memcard_init_slots(dir.path.c_str(), cards);
    };
    bios_boot(OPENBIOS_ROM, CARD_DISC, 3000, run);
    expect_clean_finish(run);
    for (const char* line : {"ok identify", "ok read of the header frame", "ok read of frame 0x400: FF and end byte FF",
                             "ok write of frame 0x400 answers FF", "ok card info, port 1: a new card",
                             "ok read back what was written", "ok erase GTTEMP", "ok firstfile finds GTCARD"})
        EXPECT_NE(run.text.find(line), std::string::npos) << line;
    const std::vector<uint8_t> file = file_bytes(dir.path / "card1.mcd");
    const std::vector<uint8_t> want = expected_card();
    ASSERT_EQ(file.size(), want.size());
    for (size_t frame = 0; frame < MEMCARD_FRAMES; ++frame)
        ASSERT_TRUE(std::equal(want.begin() + frame * 128, want.begin() + (frame + 1) * 128,
                               file.begin() + frame * 128))
            << "frame " << frame;
    EXPECT_FALSE(fs::exists(dir.path / "card2.mcd"));
}

}  // namespace
