// The serial port's file-level state, shared by its source files (port and
// pacing, pad protocol, card protocol, snapshot, diagnostics, hand-off
// workaround). Plain data only: everything here is touched on the guest's
// paths, which may be left by longjmp.
#pragma once

#include "runtime/core/psx_types.h"
#include "runtime/input/sio.h"
#include "runtime/input/sio_hooks.h"

namespace sio {

// Timing, in guest cycles.
constexpr i32 kShiftCycles = 1088;
constexpr i32 kAckDelay = 170;
constexpr i32 kSyncPadAckDelay = kShiftCycles + kAckDelay;
constexpr i32 kCardAckRetry = 16;
constexpr i32 kAckVisibleReads = 2;
constexpr u32 kDebugPollPeriod = 1024;
constexpr u32 kTickQuantum = 64;

// Status bits.
constexpr u16 kStatTxReady = 0x0001;
constexpr u16 kStatRxReady = 0x0002;
constexpr u16 kStatTxDone = 0x0004;
constexpr u16 kStatAck = 0x0080;
constexpr u16 kStatIrq = 0x0200;
constexpr u16 kStatIdle = kStatTxReady | kStatTxDone;
constexpr u16 kStatAnswer = kStatTxReady | kStatRxReady | kStatTxDone;

// Control bits.
constexpr u16 kCtrlTxEnable = 0x0001;
constexpr u16 kCtrlSelect = 0x0002;
constexpr u16 kCtrlAcknowledge = 0x0010;
constexpr u16 kCtrlReset = 0x0040;
constexpr u16 kCtrlAckIrqEnable = 0x1000;
constexpr u16 kCtrlSlot = 0x2000;

// The game's own RAM that the card hand-off workaround and the diagnostics
// read: W1 the card driver's step (negative: no hand-off), W2 work pending,
// W3 finished; and a byte the rings record with every event.
constexpr u32 kGameWordW1 = 0x800A6C10u;
constexpr u32 kGameWordW2 = 0x800B4E30u;
constexpr u32 kGameWordW3 = 0x800B4E38u;
constexpr u32 kGameRamByteOffset = 0x7514u;

// Devices behind the port, and the bus owner by first byte.
enum Device : i32 { kDevNone = 0, kDevPad = 1, kDevCard = 2 };
enum BusOwner : i32 { kOwnerNone = 0, kOwnerCard = 1, kOwnerPad = 2, kOwnerOther = 3 };
constexpr u8 kSelectCard = 0x81;
constexpr u8 kSelectPad = 0x01;

// Pending-interrupt source.
constexpr u8 kIrqSourceCard = 1;
constexpr u8 kIrqSourcePad = 2;

// The records below start, when value-initialised, in their power-on
// state: every member not given a value here is zero.
struct Port {
    u8 tx_data;
    u8 rx_data = 0xFF;
    u16 stat = kStatIdle;
    u16 mode;
    u16 ctrl;
    u16 baud;

    i32 shift_active;
    u8 shift_byte;
    i32 shift_remaining;
    i32 shift_ack_irq_en;
    i32 tx_buffered;
    u8 tx_buffer;
    i32 tx_buffer_ack_irq_en;
    i32 pending_ack;
    i32 ack_remaining;
    i32 pending_ack_irq_en;
    i32 ack_visible_reads;
    i32 bus_owner;
    i32 bus_byte_index;

    i32 active_device;
    u32 selected_slot;

    i32 irq_pending;
    i32 irq_countdown;
    u8 irq_source;
    u8 irq_slot;
    u8 irq_delay;
    u8 irq_mc_state;
    u32 irq_byte_seq;

    // Whether the device's last answer carried an ACK.
    bool answered_ack;
};

constexpr int kPadAnswerBytes = 8;
constexpr int kMotorMapBytes = 6;

struct Pads {
    u16 buttons[2] = {0xFFFF, 0xFFFF};                      // all released
    u8 stick[2][4] = {{0x80, 0x80, 0x80, 0x80}, {0x80, 0x80, 0x80, 0x80}};  // LX, LY, RX, RY
    u8 analog[2];
    u8 in_config[2];
    i8 type_req[2] = {-1, -1};
    u8 locked[2];
    u8 config_capable[2] = {1, 1};
    u8 motor_map[2][kMotorMapBytes] = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    u8 motor_small[2];
    u8 motor_large[2];
    u8 connected;  // bit per slot

    i32 state;  // 0 idle, 1 waiting for the command, 2 answering
    i32 active_logical = -1;
    u8 cmd;
    u8 response[kPadAnswerBytes];
    u8 response_len;
    u8 response_idx;
};

constexpr int kFrameBytes = 128;
constexpr u32 kCardFrames = 1024;
constexpr i32 kCardStateMax = 22;
constexpr u8 kFlagFresh = 0x08;

struct CardContext {
    i32 state;
    u8 cmd;
    u16 sector;
    u8 msb;
    u8 lsb;
    u8 data[kFrameBytes];
    i32 data_idx;
    u8 checksum;
    u8 flag = kFlagFresh;
};

struct Card {
    CardContext active;  // the card being talked to
    u32 slot;            // its slot
    CardContext slots[2];
    // Set by the card machine for the byte being routed: it took the byte,
    // in this state.
    bool took_byte;
    i32 arrived_state;
};

extern Port g_port;
extern Pads g_pads;
extern Card g_card;

// Host-side preferences that survive sio_init.
extern i32 g_legacy_cfg;
extern i32 g_multitap_analog;

inline const PsxSioHooks& hooks() { return *g_psx_sio_hooks; }

// ---- port (sio_port.cpp)
// Sets the answer of the device for the byte being routed.
void answer(u8 value, bool ack);
void clear_pacing();

// ---- pad protocol (sio_pad.cpp)
void pad_power_on();
void pad_go_idle();
void pad_process_byte(u8 byte);

// ---- card protocol (sio_card.cpp)
void card_power_on();
void card_process_byte(u8 byte);
void card_load_context(u32 slot);
void card_save_context(u32 slot);
// End of select: both contexts forget the transfer (FLAG and data stay).
void card_forget_transfers();

// ---- diagnostics (sio_diag.cpp)
struct Counters {
    u32 mc_probe;
    u32 mc_ack;
    u32 mc_cmd;
    u32 mc_read;
    u32 mc_read_done;
    u32 mc_last_caller;
    u32 mc_abort;
    u32 mc_abort_state;
    u16 mc_abort_ctrl;
    u32 mc_max_state;
    u32 tx_writes;
    u32 tx_gated;
    u16 last_ctrl_on_tx;
    u64 writes_buffered;
    u64 writes_dropped;
    u64 promotions;
    u64 promotions_card;
    u64 pad_select_during_card_data;
    u64 shift_completions;
    u64 ack_firings;
    u64 advance_called;
    u64 advance_with_work;
    u32 access_count;
};
extern Counters g_count;

// Register event codes for the starvation ring.
enum RegEvent : int {
    kEvDataWrite = 1, kEvDataRead, kEvStatusSeen, kEvCtrlWrite, kEvModeWrite, kEvBaudWrite,
    kEvShiftStart, kEvByteWaiting, kEvByteDropped, kEvShiftDone, kEvAckFired, kEvSelectRise,
    kEvSelectFall, kEvPortReset
};
void reg_event(int event, u8 byte, u32 extra);

u32 byte_seq();
void set_byte_seq(u32 seq);
// One record per routed byte; advances the byte-trace sequence.
void trace_byte(u8 sent, u8 mc_before, i32 dev_before, bool aborted);
void trace_irq(u32 istat_before, u32 istat_after);
void audit_sync_pad(bool ack, u16 stat_before);

// Card transactions.
bool txn_open();
void txn_open_new();
void txn_note_byte(u8 sent, u8 answer, i32 state_before, i32 state_after, bool select_acked);
void txn_close(u8 reason);
void txn_forget_open();  // sio_init: no transaction open

// Close reasons.
constexpr u8 kCloseDone = 1, kCloseReselect = 2, kCloseReset = 3, kCloseOtherSlot = 4,
             kCloseUnknownCommand = 5, kCloseSelectEnded = 6;

// ---- hand-off workaround (sio_handoff.cpp)
enum HandoffKind : u8 {
    kHoTornRead = 1, kHoImaskSet = 2, kHoImaskClear = 3, kHoDataByte = 4, kHoCardAckIrq = 5,
    kHoUnstickPulse = 6, kHoAckAtSelectEnd = 7, kHoAckDeferred = 8, kHoTornPulse = 9,
    kHoImaskHeld = 10
};
void handoff_log(u8 kind, u8 value);
void handoff_note_tx(u8 byte);
void handoff_on_txn_close(u8 reason, u32 byte_count, u8 first, u8 second);
void handoff_hold_thread_switch();
void unstick_check();
// sio_init: no hand-off seen yet (an empty log, nothing armed, held or
// pending); the switch and the game-disc flag stay as they are.
void handoff_power_on();
// Forgets the cached PSX_ZIB_CARD_UNSTICK switch (tests).
void handoff_reread_switch();

}  // namespace sio

// Test support: forget the cached environment switches so that the next use
// reads them again.
void sio_testing_reread_switches();
