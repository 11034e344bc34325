// card_kill_writer DIR
// Writes memory-card frames without end through the serial port, as a
// game's card driver does, to card1.mcd in DIR: frame after frame of the
// data blocks, each frame stamped with its number and a generation so that
// a reader can tell a whole frame from a torn one. A test kills it at
// random moments (card_kill_test.cpp). It says "ready" on standard output
// once the card is loaded.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "card_stamp.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/input/memcard.h"
#include "runtime/input/sio.h"

namespace {

void run(u32 n) {
    while (n > 0) {
        const u32 next = sio_cycles_to_irq(0xFFFFFFFFu);
        const u32 step = next < n ? next : n;
        psx_cycle_count += step;
        sio_advance(step);
        n -= step;
    }
}

u8 exchange(u8 byte) {
    sio_write(SIO_REG_DATA, byte);
    run(1088 + 170);
    const u8 v = (u8)sio_read(SIO_REG_DATA);
    sio_write(SIO_REG_CTRL, 0x1013);
    i_stat &= ~(1u << PSX_IRQ_SIO);
    return v;
}

// One frame write with the card's protocol; the status byte.
u8 write_frame(u32 frame, const u8* data) {
    sio_write(SIO_REG_CTRL, 0x1003);
    u8 sum = (u8)(frame >> 8) ^ (u8)frame;
    for (u8 b : {(u8)0x81, (u8)0x57, (u8)0, (u8)0, (u8)(frame >> 8), (u8)frame}) exchange(b);
    for (int i = 0; i < 128; ++i) {
        exchange(data[i]);
        sum ^= data[i];
    }
    exchange(sum);
    exchange(0);
    exchange(0);
    const u8 status = exchange(0);
    sio_write(SIO_REG_CTRL, 0);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: card_kill_writer DIR\n");
        return 2;
    }
    interrupts_controller_reset();
    sio_init();
    const MemcardSlotConfig cards[2] = {{nullptr, 1}, {nullptr, 0}};
    if (memcard_init_slots(argv[1], cards) != 1) {
        std::fprintf(stderr, "card_kill_writer: no card in %s\n", argv[1]);
        return 1;
    }
    // Go on from the newest generation on the card, so that every run writes
    // frames no earlier run wrote.
    u8 data[128];
    u32 generation = 0;
    for (u32 f = card_stamp_first_frame; f < MEMCARD_FRAMES; ++f) {
        memcard_read_sector(0, f, data);
        const u32 g = data[2] | data[3] << 8 | data[4] << 16 | (u32)data[5] << 24;
        if (card_stamp_whole(f, data) && !(data[0] == 0xFF && data[1] == 0xFF) && g > generation) generation = g;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (++generation;; ++generation) {
        const u32 frame = card_stamp_first_frame + generation % card_stamp_frames;
        card_stamp(frame, generation, data);
        if (write_frame(frame, data) != 0x47) {
            std::fprintf(stderr, "card_kill_writer: frame %u refused\n", frame);
            return 1;
        }
    }
}
