/* The movie decoder (MDEC): data/command port 0x1F801820, status/control port
 * 0x1F801824, the word paths of DMA channels 0 (in) and 1 (out), the activity
 * queries used to notice a playing movie, the snapshot payload and the debug
 * record. Decoding runs at once inside the call that delivers the last
 * parameter halfword of a decode command. Main guest thread only. */
#ifndef PSX_MDEC_H
#define PSX_MDEC_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Snapshot payload layout version and fixed header size. */
#define MDEC_SNAPSHOT_VERSION 1u
#define MDEC_SNAPSHOT_HEADER_BYTES 340u

/* Why the last decode ended (decode_stop_reason). */
#define MDEC_STOP_NONE 0u
#define MDEC_STOP_INPUT_CONSUMED 1u
/* 2..7: input ran out in block Cr, Cb, Y1, Y2, Y3, Y4 of a colour macroblock. */
#define MDEC_STOP_OUT_OF_INPUT_CR 2u
#define MDEC_STOP_OUT_OF_INPUT_Y1 4u

/* The debug record, in the order of the debug dump keys. */
typedef struct MdecDebugState {
    u32 command;
    u32 expected_halfwords;
    u32 input_count;
    u32 output_size;
    u32 output_pos;
    u32 output_depth;
    u32 output_signed;
    u32 output_bit15;
    u32 busy;
    u32 input_full;
    u32 enable_dma_in;
    u32 enable_dma_out;
    u32 last_status;
    u32 decode_macroblocks;
    u32 decode_blocks;
    u32 decode_stop_reason;
    u32 decode_input_pos;
    u32 decode_input_end;
    u32 dma_in_words;
    u32 dma_out_words;
    u32 dma_read_underflows;
} MdecDebugState;

/* One entry of the MDEC event log. This build keeps no such log; the type
 * exists for the debug server's copy call, which always copies nothing. */
typedef struct MdecDebugEvent {
    u64 seq;
    u32 frame;
    u32 kind;
    u32 value;
    u32 command;
    u32 input_count;
    u32 expected_halfwords;
    u32 output_size;
    u32 output_pos;
    u32 macroblocks;
    u32 blocks;
    u32 stop_reason;
    u32 underruns;
} MdecDebugEvent;

/* Decode commands executed since start (survives a control reset). */
extern u32 g_mdec_decode_count;
/* Guest cycle at which the last colour decode finished; -1000 = never. */
extern i64 mdec_last_color_decode_cycle;

/* Runs the start-up self-check of the fast decode paths (stops the program
 * through psx_fatal_halt when they disagree with the definition), then puts
 * the MDEC in its start state. */
void mdec_init(void);

/* Bus access: address & 7 == 0 is the data/command port, else status/control. */
u32 mdec_read(u32 address);
void mdec_write(u32 address, u32 value);

/* DMA channel 0 (into the MDEC) and 1 (out of it). */
int mdec_dma_write_ready(void);
int mdec_dma_read_ready(void);
void mdec_dma_write_word(u32 word);
u32 mdec_dma_write_words(const u32* words, u32 count);
u32 mdec_dma_read_word(void);
u32 mdec_dma_read_words(u32* destination, u32 count);

/* Activity queries. */
int mdec_recently_active(int hundredths);
i64 mdec_color_age_cycles(void);
u32 mdec_get_decode_count(void);

/* Snapshot payload (machine snapshot section 15). */
u32 mdec_snapshot_bytes(void);
void mdec_snapshot_write(u8* buffer);
int mdec_snapshot_read(const u8* buffer, u32 length);

/* Debug server and DMA diagnostics hooks. */
void mdec_debug_get_state(MdecDebugState* out);
void mdec_debug_dma_in_start(u32 address);
void mdec_debug_dma_in_end(u32 address, u32 words);
void mdec_debug_dma_out_start(u32 address);
void mdec_debug_dma_out_end(u32 address, u32 words);
u32 mdec_debug_get_event_total(void);
u32 mdec_debug_copy_events(u64 first_seq, u64 last_seq, MdecDebugEvent* out, u32 capacity);
void mdec_debug_clear(void);

PSX_EXTERN_C_END

#endif
