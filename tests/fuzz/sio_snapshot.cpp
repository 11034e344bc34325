// Serial port snapshot block (registers, pad and card protocols, pacing,
// pending interrupt, motors): load, then carry on the exchange the block
// was in the middle of and start new ones with the pad and the card, as a
// driver does.
#include <string>
#include <utility>
#include <vector>

#include "fuzz_machine.h"
#include "fuzz_target.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/input/memcard.h"
#include "runtime/input/sio.h"
#include "runtime/input/sio_internal_cpp.h"

namespace {

constexpr u16 kCtrlSelected = 0x1003;  // transmit enable, select, ACK interrupt
constexpr u32 kByteCycles = sio::kShiftCycles + sio::kAckDelay;  // a byte shifted out, then its ACK

const fuzz::SnapshotOps kOps = {sio_snapshot_bytes, sio_snapshot_write, sio_snapshot_read};

// Steps the port's timing by n cycles, one event at a time.
void run(u32 n) {
    while (n > 0) {
        const u32 next = sio_cycles_to_irq(0xFFFFFFFFu);
        const u32 step = next == 0 ? 1 : next < n ? next : n;
        psx_cycle_count += step;
        sio_advance(step);
        n -= step;
    }
}

u8 exchange(u8 byte) {
    sio_write(SIO_REG_DATA, byte);
    run(kByteCycles);
    sio_read(SIO_REG_STAT);
    const u8 answer = (u8)sio_read(SIO_REG_DATA);
    sio_write(SIO_REG_CTRL, sio_read(SIO_REG_CTRL) | 0x10);
    i_stat &= ~(1u << PSX_IRQ_SIO);
    return answer;
}

void transfer(int slot, std::initializer_list<u8> bytes) {
    sio_write(SIO_REG_CTRL, kCtrlSelected | (slot ? 0x2000u : 0u));
    for (u8 b : bytes) exchange(b);
    sio_write(SIO_REG_CTRL, 0);
}

// A card in slot 0 (in the target's own directory), none in slot 1, and a
// pad in each port.
void setup_once() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz::machine_once();
    const MemcardSlotConfig cfg[2] = {{nullptr, 1}, {nullptr, 0}};
    memcard_init_slots(fuzz::scratch_dir().c_str(), cfg);
}

void reset() {
    setup_once();
    interrupts_controller_reset();
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_connected(1, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset();
    if (!fuzz::load_checked(kOps, data, size)) return 0;
    run(5000);
    for (int i = 0; i < 6; ++i) exchange(0x00);
    sio_write(SIO_REG_CTRL, 0);
    transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    transfer(1, {0x01, 0x43, 0x00, 0x01, 0x00});
    transfer(0, {0x81, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    run(100000);
    fuzz::check_rewrite(kOps);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    // Handed over at the end: running a seed resets the device this builds on.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    auto keep = [&seeds](const char* name, std::vector<uint8_t> bytes) { seeds.emplace_back(name, std::move(bytes)); };
    reset();
    keep("reset", fuzz::seed_block(kOps));
    // A pad poll under way: selected, two bytes exchanged.
    sio_write(SIO_REG_CTRL, kCtrlSelected);
    exchange(0x01);
    exchange(0x42);
    keep("pad_poll", fuzz::seed_block(kOps));
    // The byte just written, still shifting.
    sio_write(SIO_REG_DATA, 0x00);
    run(500);
    keep("pad_shifting", fuzz::seed_block(kOps));
    run(kByteCycles);
    sio_write(SIO_REG_CTRL, 0);
    // A card read of frame 5, forty bytes in.
    sio_write(SIO_REG_CTRL, kCtrlSelected);
    for (u8 b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x05}) exchange(b);
    for (int i = 6; i < 40; ++i) exchange(0x00);
    keep("card_read", fuzz::seed_block(kOps));
    sio_write(SIO_REG_CTRL, 0);
    // A card write of frame 9, half its data sent.
    sio_write(SIO_REG_CTRL, kCtrlSelected);
    for (u8 b : {0x81, 0x57, 0x00, 0x00, 0x00, 0x09}) exchange(b);
    for (int i = 0; i < 64; ++i) exchange((u8)(i * 3));
    keep("card_write", fuzz::seed_block(kOps));
    sio_write(SIO_REG_CTRL, 0);
    // The older layout, without the motors.
    std::vector<uint8_t> older = fuzz::seed_block(kOps);
    older.resize(SIO_SNAPSHOT_BYTES_V1);
    keep("older_layout", older);
    for (const auto& [name, bytes] : seeds) sink(name, bytes);
}
