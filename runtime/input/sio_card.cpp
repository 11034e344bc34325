// The memory card's byte protocol behind the serial port: select, the read,
// write and identify commands, frame addressing and checksums, the FLAG
// byte, and the two per-slot contexts a transfer can be parked in.
#include <cstring>

#include "runtime/input/memcard.h"
#include "runtime/input/sio_internal_cpp.h"

namespace sio {

// Runs a card transfer as a numbered state machine: card_process_byte hands each byte to step,
// which stores the next state and passes an answer byte and an acknowledge flag to answer. Reads
// go through states 4 to 12, writes through 4, 5 and 13 to 18, identify through 19 to 22, and a
// finished command returns to state 0. The transfer in progress lives in g_card.active. Loading a
// slot's context overwrites it whole, so it must be saved first if its progress is to survive.
Card g_card;

namespace {

constexpr u8 kCmdRead = 0x52;
constexpr u8 kCmdIdentify = 0x53;
constexpr u8 kCmdWrite = 0x57;
constexpr u8 kStatusGood = 0x47;
constexpr u8 kStatusBadChecksum = 0x4E;
constexpr u8 kStatusBadFrame = 0xFF;

// XOR of both address bytes and the frame data: address 0x01, 0x20 with all-zero data gives 0x21.
u8 frame_checksum(const CardContext& c) {
    u8 x = c.msb ^ c.lsb;
    for (u8 b : c.data) x ^= b;
    return x;
}

bool frame_in_range(const CardContext& c) { return c.sector < kCardFrames; }

void prepare_read(CardContext& c) {
    // A high byte above 3 (frame 1024 and up) never reaches the card file; the transfer still runs
    // its full length, on 0xFF filler.
    if (c.msb <= 3) memcard_read_sector(g_card.slot, c.sector, c.data);
    else std::memset(c.data, 0xFF, sizeof c.data);
    c.checksum = frame_checksum(c);
}

void decide_write(CardContext& c, u8 received) {
    const bool sum_ok = frame_checksum(c) == received;
    // Both tests must pass before the card is touched. A bad address outranks a bad checksum in
    // the status kept for state 18.
    if (sum_ok && frame_in_range(c)) {
        memcard_write_sector(g_card.slot, c.sector, c.data);
        memcard_flush(g_card.slot);
        c.checksum = kStatusGood;
    } else {
        c.checksum = frame_in_range(c) ? kStatusBadChecksum : kStatusBadFrame;
    }
}

void read_completed(CardContext& c) {
    ++g_count.mc_read_done;
    hooks().card_read_summary_record(g_card.slot, c.cmd, c.sector, c.checksum, c.data_idx, c.data);
}

// One step of the machine: the answer and the next state.
void step(CardContext& c, u8 byte) {
    auto to = [&c](i32 next, u8 out, bool ack) {
        c.state = next;
        answer(out, ack);
    };
    switch (c.state) {
    case 0:
        if (byte != kSelectCard) return to(0, 0xFF, false);
        // Card reads and writes use this copy taken at select, not the port's current slot.
        g_card.slot = g_port.selected_slot;
        if (!memcard_is_present(g_card.slot)) return to(0, 0xFF, false);
        ++g_count.mc_ack;
        return to(1, 0xFF, true);
    case 1:
        if (byte != kCmdRead && byte != kCmdIdentify && byte != kCmdWrite) return to(0, 0xFF, false);
        c.cmd = byte;
        ++g_count.mc_cmd;
        if (byte == kCmdRead) ++g_count.mc_read;
        return to(2, c.flag, true);
    case 2: return to(3, 0x5A, true);
    case 3: return to(c.cmd == kCmdIdentify ? 19 : 4, 0x5D, true);
    case 4:
        c.msb = byte;
        return to(5, 0x00, true);
    case 5:
        c.lsb = byte;
        // High byte first: 0x01 then 0x20 gives 1 * 256 + 32 = frame 288.
        c.sector = (u16)(c.msb * 256 + c.lsb);
        c.data_idx = 0;
        if (c.cmd == kCmdRead) {
            // The whole frame and its checksum are fetched here, so states 10 and 11 only send
            // from the context.
            prepare_read(c);
            return to(6, 0x00, true);
        }
        return to(13, c.msb, true);
    case 6: return to(7, 0x5C, true);
    case 7: return to(8, 0x5D, true);
    case 8: return to(9, c.msb, true);
    case 9:
        c.data_idx = 0;
        return to(10, c.lsb, true);
    case 10: {
        const u8 out = c.data[c.data_idx];
        ++c.data_idx;
        return to(c.data_idx >= kFrameBytes ? 11 : 10, out, true);
    }
    case 11: return to(12, c.checksum, true);
    case 12:
        read_completed(c);
        return to(0, frame_in_range(c) ? kStatusGood : kStatusBadFrame, false);
    case 13:
        // The first data byte arrives while the low address byte is still being echoed, so state
        // 14 starts at index 1.
        c.data[0] = byte;
        c.data_idx = 1;
        return to(14, c.lsb, true);
    case 14:
        c.data[c.data_idx] = byte;
        ++c.data_idx;
        return to(c.data_idx >= kFrameBytes ? 15 : 14, 0x00, true);
    case 15:
        decide_write(c, byte);
        return to(16, 0x00, true);
    case 16: return to(17, 0x5C, true);
    case 17: return to(18, 0x5D, true);
    case 18:
        // Cleared at the end of a write whether or not the frame was accepted.
        c.flag = 0x00;
        return to(0, c.checksum, false);
    case 19: return to(20, 0x04, true);
    case 20: return to(21, 0x00, true);
    case 21: return to(22, 0x00, true);
    case 22: return to(0, 0x80, false);
    default: return to(0, 0xFF, false);
    }
}

// Leaves flag and data as they are.
void forget_transfer(CardContext& c) {
    c.state = 0;
    c.cmd = 0;
    c.sector = 0;
    c.msb = c.lsb = 0;
    c.data_idx = 0;
    c.checksum = 0;
}

}  // namespace

void card_power_on() { g_card = Card{}; }

void card_process_byte(u8 byte) {
    CardContext& c = g_card.active;
    if ((u32)c.state > g_count.mc_max_state) g_count.mc_max_state = (u32)c.state;
    g_card.took_byte = true;
    g_card.arrived_state = c.state;
    step(c, byte);
}

void card_load_context(u32 slot) {
    if (slot > 1) return;
    g_card.active = g_card.slots[slot];
}

void card_save_context(u32 slot) {
    if (slot > 1) return;
    g_card.slots[slot] = g_card.active;
}

// Touches the two parked contexts only; g_card.active keeps its transfer until a context is loaded
// over it.
void card_forget_transfers() {
    forget_transfer(g_card.slots[0]);
    forget_transfer(g_card.slots[1]);
}

}  // namespace sio
