// CD-ROM snapshot block, with a small disc in the drive (a data track and an
// audio track): load, then run the controller for a few frames while the
// guest reads responses and sector data and acknowledges interrupts.
#include <string>

#include "fuzz_machine.h"
#include "fuzz_target.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/psx_cycles.h"

namespace {

constexpr u32 kStatus = 0x1F801800u, kCmd = 0x1F801801u, kData = 0x1F801802u, kIrq = 0x1F801803u;

const fuzz::SnapshotOps kOps = {cdrom_snapshot_bytes, cdrom_snapshot_write, cdrom_snapshot_read};

// A cue sheet with a 40-sector Mode 2 data track and a 30-sector audio track.
std::string make_disc() {
    std::vector<uint8_t> data(40 * 2352, 0), audio(30 * 2352, 0);
    for (size_t s = 0; s < 40; ++s) {
        data[s * 2352 + 15] = 2;
        for (size_t i = 24; i < 2072; ++i) data[s * 2352 + i] = (uint8_t)(s + i);
    }
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = (uint8_t)(i * 13);
    fuzz::write_scratch("data.bin", data.data(), data.size());
    fuzz::write_scratch("audio.bin", audio.data(), audio.size());
    const std::string cue =
        "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
        "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:10\n";
    return fuzz::write_scratch("disc.cue", reinterpret_cast<const uint8_t*>(cue.data()), cue.size());
}

// The controller just after start-up with the disc in the drive.
const std::vector<uint8_t>& fresh() {
    static std::vector<uint8_t> block;
    if (block.empty()) {
        fuzz::machine_once();
        cdrom_init(make_disc().c_str());
        block = fuzz::save(kOps);
    }
    return block;
}

void command(u8 op, std::initializer_list<u8> params) {
    cdrom_write(kStatus, 0);
    for (u8 p : params) cdrom_write(kData, p);
    cdrom_write(kCmd, op);
}

void run(u64 cycles) {
    while (cycles) {
        u32 step = cdrom_cycles_to_irq(0xFFFFFFFFu);
        if (step == 0 || step > 100000) step = step ? 100000 : 1024;
        if (step > cycles) step = (u32)cycles;
        psx_cycle_count += step;
        cdrom_advance(step);
        cycles -= step;
    }
}

// What a guest does with the drive between interrupts.
void guest_turn() {
    cdrom_write(kStatus, 0);
    for (int i = 0; i < 17; ++i) cdrom_read(kCmd);
    cdrom_write(kIrq, 0x80);  // want data
    for (int i = 0; i < 9; ++i) cdrom_read(kData);
    for (int i = 0; i < 3; ++i) cdrom_dma_read();
    cdrom_write(kStatus, 1);
    cdrom_read(kIrq);
    cdrom_write(kIrq, 0x1F);  // acknowledge
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t>& reset = fresh();
    cdrom_snapshot_read(reset.data(), (u32)reset.size());
    if (!fuzz::load_checked(kOps, data, size)) return 0;
    for (int turn = 0; turn < 4; ++turn) {
        run(150000);
        guest_turn();
    }
    fuzz::check_rewrite(kOps);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    const std::vector<uint8_t>& reset = fresh();
    cdrom_snapshot_read(reset.data(), (u32)reset.size());
    sink("reset", reset);
    command(0x0E, {0x80});  // Setmode: double speed
    run(10000);
    guest_turn();
    command(0x02, {0x00, 0x02, 0x05});  // Setloc 00:02:05
    run(10000);
    guest_turn();
    command(0x06, {});  // ReadN
    run(10000);
    guest_turn();
    sink("read_started", fuzz::seed_block(kOps));
    run(300000);
    sink("sector_ready", fuzz::seed_block(kOps));
    guest_turn();
    command(0x0E, {0x24});  // whole sectors, report
    run(10000);
    guest_turn();
    command(0x03, {0x02});  // Play track 2
    run(10000);
    sink("playing", fuzz::seed_block(kOps));
    guest_turn();
    run(500000);
    sink("playing_later", fuzz::seed_block(kOps));
    command(0x09, {});  // Pause: second response pending
    run(1000);
    sink("pausing", fuzz::seed_block(kOps));
}
