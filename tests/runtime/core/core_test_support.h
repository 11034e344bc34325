// Shared fixtures for the guest machine core tests: a BIOS image file in a
// temporary directory, a freshly initialised machine, and a table of
// recording device doubles.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/core_testing_cpp.h"
#include "runtime/core/device_ops.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "../../support/inherited_temp_dir.h"

namespace coretest {

// The test's temporary directory (shared with its death tests' children).
struct TempDir : InheritedTempDir {
    TempDir() : InheritedTempDir("CORE_TEST_TEMP_DIR", "psx_core_test") {}
    std::string file(const std::string &name) const { return (path / name).string(); }
};

// Writes n bytes whose byte i is (i * 7 + 3) & 0xFF.
inline std::string write_bios(const TempDir &dir, size_t n, const std::string &name = "bios.bin") {
    const std::string p = dir.file(name);
    std::FILE *f = std::fopen(p.c_str(), "wb");
    for (size_t i = 0; i < n; ++i) std::fputc((int)((i * 7 + 3) & 0xFF), f);
    std::fclose(f);
    return p;
}

// Recording device doubles: every call is logged as text; the next-event
// queries answer the configured values.
struct Recorder {
    std::vector<std::string> log;
    u32 to_vblank = 0xFFFFFFFFu, to_timer = 0xFFFFFFFFu, to_cdrom = 0xFFFFFFFFu,
        to_dma = 0xFFFFFFFFu, to_dma_irq = 0xFFFFFFFFu, to_sio = 0xFFFFFFFFu,
        to_spu = 0xFFFFFFFFu;
    u32 read_value = 0;
    int hold_bit7 = 0;
    bool log_service = true;  // log the scheduled-events calls too
    // Whether the doubles ask to be advanced at every step of a service (as
    // a device whose advance counts steps does); when not, each is advanced
    // only on its own next event or when it is caught up.
    bool every_step = true;
    std::vector<u64> advanced_at;  // the cycle count each advance call saw
};
Recorder &rec();
const PsxDeviceOps *recording_ops();
std::string hex(u32 v);

// Machine reset with the default devices.
class CoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string bios_path;
    void SetUp() override;
    void TearDown() override;
};

// Machine reset with the recording doubles installed.
class RecordedCoreTest : public CoreTest {
protected:
    void SetUp() override;
};

// A zeroed CPU record with no pending load.
CPUState fresh_cpu();

}  // namespace coretest
