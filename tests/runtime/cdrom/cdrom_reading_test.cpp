// Reading data sectors: a file through the data FIFO and DMA channel 3 at
// both speeds with their sector timing, an unacknowledged INT1 pended then
// lost, a sector refilled under a running DMA, and the whole-sector modes.
#include "cdrom_harness.h"
#include "runtime/core/dma.h"
#include "runtime/core/memory.h"
#include "runtime/exec/machine.h"

using namespace cd_test;

namespace {

constexpr u32 kDpcr = 0x1F8010F0u;
constexpr u32 kMadr3 = 0x1F8010B0u, kBcr3 = 0x1F8010B4u, kChcr3 = 0x1F8010B8u;
constexpr u32 kRamDest = 0x10000u;

class CdromReading : public CdromDiscTest {
protected:
    void SetUp() override {
        CdromDiscTest::SetUp();
        psx_machine_attach_devices();
        dma_init();
        dma_write(kDpcr, 0x0FFFFFFFu);
        i_stat = 0;
    }

    // DMA channel 3 into RAM at dest: words, or the current sector with 0.
    static void dma_start(u32 dest, u32 words) {
        dma_write(kMadr3, dest);
        dma_write(kBcr3, words ? (0x00010000u | words) : 0);
        dma_write(kChcr3, 0x11000000u);
    }
    static bool dma_busy() { return channels[3].chcr & (1u << 24); }
    static std::string ram(u32 at, u32 n) {
        std::string s(n, '\0');
        for (u32 i = 0; i < n; ++i) s[i] = (char)(psx_read_word((0x80000000u | (at + i)) & ~3u) >> (8 * (i & 3)));
        return s;
    }
};

TEST_F(CdromReading, ReadsAFileThroughTheDataFifoAndDmaAtBothSpeeds) {
    struct Case { const char* name; u8 mode; u64 first; u64 period; bool dma; };
    const Case cases[] = {{"1x, data FIFO", 0x00, 903168, 451584, false}, {"2x, DMA channel 3", 0x80, 451584, 225792, true}};
    const u32 sectors = (u32)(disc->file.size() + 2047) / 2048;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cdrom_init(disc->cue.c_str());
        Guest g;
        g.command(0x0E, {c.mode});
        g.setloc((i32)disc->file_lba);
        const u64 t0 = psx_cycle_count;
        g.command(0x06);
        std::string got;
        u64 last = t0;
        for (u32 s = 0; s < sectors; ++s) {
            i_stat = 0;
            ASSERT_NE(g.wait_irq(), ~0ull);
            EXPECT_EQ(psx_cycle_count - last, s == 0 ? c.first : c.period) << "sector " << s;
            last = psx_cycle_count;
            if (s == 0) {
                g.run(4999);
                EXPECT_EQ(i_stat & 4u, 0u);
                g.run(1);
                EXPECT_EQ(i_stat & 4u, 4u) << "INT1 presented 5,000 cycles after it was raised";
            }
            EXPECT_EQ(g.flag(), 1);
            EXPECT_EQ(g.response(), std::vector<u8>({0x22}));
            g.ack();
            g.request(true);
            if (c.dma) {
                EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
                dma_start(kRamDest, 0);
                for (int i = 0; i < 100 && dma_busy(); ++i) dma_advance(64);
                EXPECT_FALSE(dma_busy());
                got += ram(kRamDest, 2048);
            } else {
                for (int i = 0; i < 2048; ++i) got.push_back((char)cdrom_read(kData));
                g.index(0);
                EXPECT_EQ(cdrom_read(kStatus) & 0x40, 0) << "sector fully read";
                EXPECT_EQ(cdrom_read(kData), 0);
            }
            g.request(false);
        }
        EXPECT_TRUE(got.substr(0, disc->file.size()) == disc->file);
        EXPECT_EQ(g.command(0x09), std::vector<u8>({0x02}));
    }
}

// A guest that leaves INT1 unacknowledged: the next sector pends its INT1 and
// becomes the current slot; the one after loses the pended INT1. After the
// acknowledge the pended INT1 arrives 500 cycles later with the status taken
// when its sector arrived.
TEST_F(CdromReading, UnacknowledgedInt1IsPendedThenLost) {
    Guest g;
    g.start_read(0x80, (i32)disc->file_lba);
    ASSERT_NE(g.wait_irq(), ~0ull);
    EXPECT_EQ(g.flag(), 1);
    CdromDebugSnapshot s;
    g.run(225792 + 2048);
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.int1_pended, 1u);
    EXPECT_EQ(s.int1_lost, 0u);
    EXPECT_EQ(s.int1_pending_now, 1);
    EXPECT_EQ(s.last_sector_lba, (i32)disc->file_lba + 1);
    g.run(225792);
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.int1_pended, 2u);
    EXPECT_EQ(s.int1_lost, 1u);

    g.response();
    g.ack();
    EXPECT_EQ(g.flag(), 0);
    g.run(499);
    EXPECT_EQ(g.flag(), 0);
    g.run(1);
    EXPECT_EQ(g.flag(), 1);
    EXPECT_EQ(g.response(), std::vector<u8>({0x22}));
    g.request(true);
    std::string got;
    for (int i = 0; i < 16; ++i) got.push_back((char)cdrom_read(kData));
    EXPECT_EQ(got, disc->file.substr(2 * 2048, 16)) << "the pended sector is the third";
}

// While an interrupt is flagged and a CD DMA runs, a new sector replaces the
// current slot without an interrupt, so the transfer continues into it.
TEST_F(CdromReading, SectorArrivingDuringDmaRefillsWithoutInterrupt) {
    Guest g;
    g.start_read(0x80, (i32)disc->file_lba);
    ASSERT_NE(g.wait_irq(), ~0ull);
    g.request(true);
    dma_start(kRamDest, 1024);  // two sectors' worth; INT1 stays flagged
    dma_advance(600);
    EXPECT_TRUE(dma_busy());
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    g.run(225792 + 2048);
    for (int i = 0; i < 20 && dma_busy(); ++i) dma_advance(64);
    EXPECT_FALSE(dma_busy());
    EXPECT_TRUE(ram(kRamDest, 4096) == disc->file.substr(0, 4096));
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.int1_pended, 0u);
    EXPECT_EQ(g.flag(), 1);
}

// The 2048-byte image as CHD tracks: cooked 2048-byte frames (MODE1/2048,
// what converting an .iso gives) and Mode 1 raw sectors (MODE1/2352, sync and
// header in place, the user data at byte 16). Uncompressed, so any size works.
struct CookedChds {
    TempDir dir;
    std::string mode1, mode1_raw;
    bool build(const std::string& iso_path) {
        const std::vector<uint8_t> iso = read_file(iso_path);
        std::string m1raw;
        for (size_t at = 0; at + 2048 <= iso.size(); at += 2048) {
            const u32 n = (u32)(at / 2048) + 150;
            m1raw += std::string("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0", 12);
            m1raw += {(char)bcd(n / 4500), (char)bcd((n % 4500) / 75), (char)bcd(n % 75), 0x01};
            m1raw.append(reinterpret_cast<const char*>(&iso[at]), 2048);
            m1raw += std::string(288, '\0');  // EDC and ECC, not checked here
        }
        write_file(dir.path / "cooked.iso", std::string(iso.begin(), iso.end()));
        write_file(dir.path / "m1raw.bin", m1raw);
        mode1 = (dir.path / "mode1.chd").string();
        mode1_raw = (dir.path / "mode1_raw.chd").string();
        return make_chd_of("cooked.iso", "MODE1/2048", mode1) && make_chd_of("m1raw.bin", "MODE1/2352", mode1_raw);
    }
    bool make_chd_of(const std::string& file, const std::string& type, const std::string& chd) {
        const fs::path cue = dir.path / "one.cue";
        write_file(cue, "FILE \"" + file + "\" BINARY\n  TRACK 01 " + type + "\n    INDEX 01 00:00:00\n");
        return make_chd(cue, chd, "none");
    }
};

// Whole-sector reads hand out the raw sector after its sync; an image without
// raw sectors (a 2048-byte image, a CHD of cooked or Mode 1 sectors) gets a
// header made from the position and Mode 2. User-data reads give the file.
TEST_F(CdromReading, WholeSectorModes) {
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(disc->cue));
    u8 raw[2352];
    ASSERT_TRUE(reader.ReadRawSector(disc->file_lba, raw));
    const u32 n = disc->file_lba + 150;
    std::string synth = {(char)bcd(n / 4500), (char)bcd((n % 4500) / 75), (char)bcd(n % 75), 0x02};
    synth += std::string(8, '\0') + disc->file.substr(0, 2048);
    CookedChds chds;
    ASSERT_TRUE(chds.build(disc->iso));
    TempDir raw_dir;
    const std::string raw_chd = (raw_dir.path / "raw.chd").string();
    ASSERT_TRUE(make_chd(disc->cue, raw_chd, "none"));
    struct Case { const char* name; std::string image; u32 words; std::string expect; };
    const Case cases[] = {
        {"raw sectors", disc->cue, 585, std::string((const char*)raw + 12, 2340)},
        {"2,048-byte image", disc->iso, 515, synth},
        {"CHD of the raw sectors", raw_chd, 585, std::string((const char*)raw + 12, 2340)},
        {"CHD of cooked 2,048-byte sectors", chds.mode1, 515, synth},
        {"CHD of Mode 1 sectors", chds.mode1_raw, 515, synth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cdrom_init(c.image.c_str());
        Guest g;
        g.start_read(0x20, (i32)disc->file_lba);
        ASSERT_NE(g.wait_irq(), ~0ull);
        g.response();
        g.ack();
        EXPECT_EQ(cdrom_dma_sector_word_count(), c.words);
        g.request(true);
        std::string got;
        for (size_t i = 0; i < c.expect.size(); ++i) got.push_back((char)cdrom_read(kData));
        EXPECT_TRUE(got == c.expect);
        EXPECT_EQ(cdrom_dma_ready(), 0);
        g.request(false);  // clearing the request rewinds the slot
        g.request(true);
        EXPECT_EQ(cdrom_read(kData), (u8)c.expect[0]);

        cdrom_init(c.image.c_str());
        Guest user;
        user.start_read(0x00, (i32)disc->file_lba);
        ASSERT_NE(user.wait_irq(), ~0ull);
        user.response();
        user.ack();
        user.request(true);
        got.clear();
        for (int i = 0; i < 2048; ++i) got.push_back((char)cdrom_read(kData));
        EXPECT_TRUE(got == disc->file.substr(0, 2048));
    }
}

}  // namespace
