/* Diagnostics of the serial port: the byte trace, the interrupt ring, the
 * memory-card transactions, the card hand-off log, the acknowledge audit of
 * the synchronous pad path and the port's counters. The rings are allocated
 * when they receive their first record; until then their getters report no
 * ring and sequence 0. Read on the main thread only. */
#ifndef PSX_SIO_DIAG_H
#define PSX_SIO_DIAG_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define SIO_BYTE_TRACE_ENTRIES 1048576u
#define SIO_IRQ_RING_ENTRIES 1048576u
#define SIO_CARD_TXN_ENTRIES 65536u
#define SIO_CARD_TXN_BYTES 256u
#define SIO_HANDOFF_ENTRIES 256u

typedef struct SioByteTraceRecord {
    u32 seq;
    u8 sent;
    u8 answer;
    u8 card_state_before;
    u8 card_state_after;
    u8 device_before;
    u8 device_after;
    u16 control;
    u32 guest_function;
    u8 abort_flag;
    u8 irq_countdown;  /* clamped to 255 */
    u8 in_exception;
    u8 ram_7514;
    u32 guest_sr;
    u8 context0_state;
    u8 context1_state;
} SioByteTraceRecord;

typedef struct SioIrqRecord {
    u32 seq;
    u32 byte_seq;
    u32 istat_before;
    u32 istat_after;
    u32 card_state;
    u32 active_device;
    u32 control;
    u32 guest_function;
    u32 ram_7514;
    u8 source;
    u8 slot;
    u8 delay;
} SioIrqRecord;

/* Close reasons: 1 completed, 2 slot selected again mid-transfer, 3 port
 * reset, 4 first byte for the other slot mid-transfer, 5 unknown command,
 * 6 select ended or the machine went idle unexpectedly. */
typedef struct SioCardTxnRecord {
    u32 seq;
    u32 byte_seq_open;
    u32 byte_seq_last;
    u32 function_open;
    u32 function_close;
    u8 slot;
    u8 first_command;
    u16 frame;  /* 0xFFFF: none */
    u16 select_acks;
    u8 state_at_close;
    u8 close_reason;
    u16 byte_count;
    u8 sent[SIO_CARD_TXN_BYTES];
    u8 answers[SIO_CARD_TXN_BYTES];
} SioCardTxnRecord;

/* Kinds: 1 torn read, 2 I_MASK bit 7 set by the guest, 3 cleared by the
 * guest, 4 data-register byte, 5 card ACK interrupt, 6 unstick pulse, 7 card
 * ACK forced at the end of select, 8 card ACK deferred, 9 torn-read pulse,
 * 10 I_MASK bit 7 held. */
typedef struct SioHandoffRecord {
    u8 kind;
    u8 value;
    u16 imask;  /* I_MASK & 0x7FF */
    u32 store_pc;
    u32 guest_function;
    u32 w1, w2, w3;
    u64 cycle;
} SioHandoffRecord;

typedef struct SioArmAuditBlock {
    u32 transfers;
    u32 ack_armed;
    u32 no_ack;
    u32 ack_without_irq_enable;
    u32 control;
    u32 status_before;
    u32 status_after;
} SioArmAuditBlock;

typedef struct SioArmAudit {
    SioArmAuditBlock card, pad, none;
} SioArmAudit;

u32 sio_get_trace(void** ring, i32* index);
u32 sio_get_irq_ring(void** ring, i32* index);
u32 sio_get_card_txns(void** ring, i32* index, i32* open);
const SioCardTxnRecord* sio_get_card_txn_live(void);
const SioHandoffRecord* sio_get_card_handoff(i32* index, i32* count);
u32 sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);
void sio_get_card_arm_audit(SioArmAudit* out);
u32 sio_get_card_arm_countdown_after(void);

u32 sio_get_mc_probe_count(void);
u32 sio_get_mc_ack_count(void);
u32 sio_get_mc_cmd_count(void);
u32 sio_get_mc_read_count(void);
u32 sio_get_mc_read_done(void);
u32 sio_get_mc_last_caller(void);
u32 sio_get_mc_abort_count(void);
u32 sio_get_mc_abort_state(void);
u32 sio_get_mc_abort_ctrl(void);
u32 sio_get_mc_max_state(void);
u32 sio_get_tx_writes(void);
u32 sio_get_tx_gated(void);
u32 sio_get_last_ctrl_on_tx(void);
u64 sio_get_advance_called(void);
u64 sio_get_advance_with_work(void);

u16 sio_peek_stat(void);
u16 sio_peek_ctrl(void);
u8 sio_peek_rx_data(void);
void sio_get_freeze_diag(u32* countdown_pending, u32* countdown, u16* status, u16* control,
                         u32* card_transfer_open);
/* 1 (version), 64 (quantum), shift active, shift remaining, byte waiting, ACK
 * pending, ACK remaining, bus owner, bus byte index, writes buffered, writes
 * dropped, 0, buffer promotions, promotions during a card transfer, pad
 * selects during card data, 0. */
void sio_get_pace_state(u64 out[16]);
/* Not collected: zero-fills. */
void sio_get_burst_stats(u64 out[10]);

PSX_EXTERN_C_END

#endif
