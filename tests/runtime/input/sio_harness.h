// Drives the serial port the way a guest's driver does, one register access
// at a time, with the port's own timing stepped by the test: a transfer is a
// select, bytes written and their answers read, and the end of select.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/machine.h"
#include "runtime/input/memcard.h"
#include "runtime/input/sio.h"
#include "runtime/input/sio_diag.h"
#include "runtime/input/sio_internal_cpp.h"
#include "runtime/exec/machine.h"

namespace siotest {

constexpr u32 kIrqSioBit = 1u << PSX_IRQ_SIO;
constexpr u16 kCtrlSelected = 0x1003;  // transmit enable, select, ACK interrupt

// One byte of a transfer: what the device answered and whether its ACK came.
struct Byte {
    u8 answer;
    bool ack;
};

// A directory removed at the end of the test.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/psx_sio_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Steps the port's timing by n cycles, one event at a time, as the device
// service does.
inline void run(u32 n) {
    while (n > 0) {
        const u32 next = sio_cycles_to_irq(0xFFFFFFFFu);
        const u32 step = next < n ? next : n;
        psx_cycle_count += step;
        sio_advance(step);
        n -= step;
    }
}

inline void begin(int slot) { sio_write(SIO_REG_CTRL, kCtrlSelected | (slot ? 0x2000u : 0u)); }
inline void end() { sio_write(SIO_REG_CTRL, 0); }

// Writes one byte, lets it shift and the ACK come, reads the answer, and
// acknowledges the interrupt as a driver does.
inline Byte exchange(u8 byte) {
    sio_write(SIO_REG_DATA, byte);
    run(sio::kShiftCycles + sio::kAckDelay);
    Byte b;
    b.ack = (sio_read(SIO_REG_STAT) & 0x80) != 0;
    b.answer = (u8)sio_read(SIO_REG_DATA);
    sio_write(SIO_REG_CTRL, sio_read(SIO_REG_CTRL) | 0x10);
    i_stat &= ~kIrqSioBit;
    return b;
}

// A whole transfer under one select.
inline std::vector<Byte> transfer(int slot, const std::vector<u8>& bytes) {
    begin(slot);
    std::vector<Byte> out;
    for (u8 b : bytes) out.push_back(exchange(b));
    end();
    return out;
}

inline std::vector<u8> answers(const std::vector<Byte>& bs) {
    std::vector<u8> v;
    for (const Byte& b : bs) v.push_back(b.answer);
    return v;
}

inline std::vector<bool> acks(const std::vector<Byte>& bs) {
    std::vector<bool> v;
    for (const Byte& b : bs) v.push_back(b.ack);
    return v;
}

// Every byte but the last acknowledged.
inline std::vector<bool> acked_but_last(size_t n) {
    std::vector<bool> v(n, true);
    if (n) v.back() = false;
    return v;
}

// The port after power-on, with the interrupt controller cleared.
class SioTest : public ::testing::Test {
protected:
    void SetUp() override {
        psx_machine_attach_devices();  // the port behind the core's register and interrupt paths
        unsetenv("PSX_SIO_PAD_SYNC_RX");
        unsetenv("PSX_ZIB_CARD_UNSTICK");
        sio_testing_reread_switches();
        sio_card_unstick_set_game_disc(0);
        interrupts_controller_reset();
        psx_cycle_count = 0;
        sio_init();
    }
};

}  // namespace siotest
