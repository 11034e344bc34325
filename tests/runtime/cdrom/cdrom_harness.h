// A scripted guest for the CD-ROM controller tests: register accesses as a
// BIOS makes them, guest time advanced the way the device scheduler does
// (steps bounded by the controller's next event), and a test disc built with
// the disc builder (a Mode 2 data track, two CD audio tracks).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/runtime/disc/disc_fixture.h"
#include "runtime/audio/cd_audio.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"

namespace cd_test {

using namespace disc_test;

constexpr u32 kStatus = 0x1F801800u;
constexpr u32 kCmd = 0x1F801801u;
constexpr u32 kData = 0x1F801802u;
constexpr u32 kIrq = 0x1F801803u;
// Longest single step: CD audio is streamed in the scheduler's regular steps.
constexpr u32 kMaxStep = 100000;

inline u8 bcd(u32 v) { return (u8)(((v / 10) << 4) | (v % 10)); }

struct Guest {
    u64 start = psx_cycle_count;

    void index(u8 i) { cdrom_write(kStatus, i); }
    void send(u8 op, std::vector<u8> params = {}) {
        index(0);
        for (u8 p : params) cdrom_write(kData, p);
        cdrom_write(kCmd, op);
    }
    u8 flag() {
        index(1);
        return cdrom_read(kIrq) & 7;
    }
    void ack(u8 bits = 0x1F) {
        index(1);
        cdrom_write(kIrq, bits);
    }
    std::vector<u8> response() {
        std::vector<u8> r;
        index(0);
        while (cdrom_read(kStatus) & 0x20) r.push_back(cdrom_read(kCmd));
        return r;
    }
    void request(bool on) {
        index(0);
        cdrom_write(kIrq, on ? 0x80 : 0x00);
    }
    // Advances guest time by n cycles in scheduler-sized steps.
    void run(u64 n) {
        while (n) {
            u32 to = cdrom_cycles_to_irq(0xFFFFFFFFu);
            u64 step = to == 0 ? 1024 : to;
            if (step > kMaxStep) step = kMaxStep;
            if (step > n) step = n;
            psx_cycle_count += step;
            cdrom_advance((u32)step);
            n -= step;
        }
    }
    // Runs until the flag register shows an interrupt; the cycles it took, or
    // ~0 when none came within limit.
    u64 wait_irq(u64 limit = 200000000ull) {
        const u64 t0 = psx_cycle_count;
        while (psx_cycle_count - t0 < limit) {
            if (flag()) return psx_cycle_count - t0;
            u32 to = cdrom_cycles_to_irq(0xFFFFFFFFu);
            u64 step = to == 0 ? 1 : to;
            if (step > kMaxStep) step = kMaxStep;
            psx_cycle_count += step;
            cdrom_advance((u32)step);
        }
        return flag() ? psx_cycle_count - t0 : ~0ull;
    }
    // Sends a command and takes its first response (acknowledged).
    std::vector<u8> command(u8 op, std::vector<u8> params = {}) {
        send(op, params);
        EXPECT_NE(flag(), 0) << "command " << std::hex << (int)op;
        std::vector<u8> r = response();
        ack();
        return r;
    }
    void setloc(i32 lba) {
        const u32 n = (u32)lba + 150;
        command(0x02, {bcd(n / 4500), bcd((n % 4500) / 75), bcd(n % 75)});
    }
    // Setmode, Setloc and ReadN: a read of lba starts in the given mode.
    void start_read(u8 mode, i32 lba) {
        command(0x0E, {mode});
        setloc(lba);
        command(0x06);
    }
};

// WAV file of 44.1 kHz 16-bit stereo frames, each (left, right).
inline void write_wav(const fs::path& p, u32 frames, i16 left, i16 right) {
    std::string d;
    auto le32 = [&](u32 v) { for (int i = 0; i < 4; ++i) d.push_back((char)(v >> (8 * i))); };
    auto le16 = [&](u16 v) { d.push_back((char)v); d.push_back((char)(v >> 8)); };
    d += "RIFF";
    le32(36 + frames * 4);
    d += "WAVEfmt ";
    le32(16); le16(1); le16(2); le32(44100); le32(44100 * 4); le16(4); le16(16);
    d += "data";
    le32(frames * 4);
    for (u32 i = 0; i < frames; ++i) { le16((u16)left); le16((u16)right); }
    write_file(p, d);
}

// One disc for a test suite: FILE.BIN of 5,000 pattern bytes, a European
// boot executable, then audio track 2 (75 sectors of (1000, -500)) and track 3
// (20 sectors of (-300, 200)), each behind a two-second pregap.
struct TestDisc {
    TempDir dir;
    std::string cue, iso;
    std::string file;
    u32 file_lba = 0;
    u32 sectors = 0;
    u32 track2 = 0, track3 = 0, track3_pregap = 0;

    bool build() {
        const fs::path root = dir.path / "root";
        write_file(root / "SYSTEM.CNF", "BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\n");
        write_file(root / "SLES_123.45", pattern(4096, 7));
        file = pattern(5000, 3);
        write_file(root / "FILE.BIN", file);
        write_wav(dir.path / "t2.wav", 75 * 588, 1000, -500);
        write_wav(dir.path / "t3.wav", 20 * 588, -300, 200);
        cue = (dir.path / "test.cue").string();
        iso = (dir.path / "test.iso").string();
        if (!build_disc(root, cue, {"--volume-id", "CDTEST", "--iso", iso, "--audio",
                                    (dir.path / "t2.wav").string(), "--audio", (dir.path / "t3.wav").string()}))
            return false;
        PS1::ISOReader r;
        if (!r.Open(cue)) return false;
        PS1::ISOFileEntry e;
        if (!r.FindFile("FILE.BIN", e)) return false;
        file_lba = e.lba;
        sectors = r.GetSectorCount();
        track2 = r.TrackStartLBA(2);
        track3 = r.TrackStartLBA(3);
        track3_pregap = r.TrackPregapLBA(3);
        return true;
    }
};

// Base of the controller suites: the test disc is built once a suite, the
// controller opens it before each test and is left without a disc after.
class CdromDiscTest : public ::testing::Test {
protected:
    static inline TestDisc* disc = nullptr;
    static void SetUpTestSuite() {
        disc = new TestDisc();
        ASSERT_TRUE(disc->build());
    }
    static void TearDownTestSuite() {
        delete disc;
        disc = nullptr;
    }
    void SetUp() override { cdrom_init(disc->cue.c_str()); }
    void TearDown() override { cdrom_init("/nonexistent/none.cue"); }
};

}  // namespace cd_test
