/* The DMA controller: seven channels (0 MDEC in, 1 MDEC out, 2 GPU, 3 CD-ROM,
 * 4 SPU, 5 PIO, 6 OTC), DPCR and DICR, transfers moved at start or over guest
 * time, delayed completions, the GPU linked-list walker, the snapshot payload
 * and the transfer diagnostics. */
#ifndef PSX_DMA_H
#define PSX_DMA_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define PSX_DMA_CHANNELS 7
#define PSX_DMA_SNAPSHOT_BYTES 249u
#define PSX_DMA_DPCR_RESET 0x07654321u
#define PSX_DMA_GPU_LL_NODE_LIMIT 0x40000u
#define PSX_DMA_TRACE_SIZE 16384u
#define PSX_DMA_CDROM_HISTORY_SIZE 8192u
#define PSX_CD_DMA_LOG_SIZE 65536u

typedef struct DmaChannel {
    u32 madr;
    u32 bcr;
    u32 chcr;
} DmaChannel;

typedef struct DmaAsyncTransfer {
    u8 active;
    u8 started;
    u32 total;
    u32 remaining;
    u32 budget;     /* cycles credited and not yet spent */
    u32 start;
} DmaAsyncTransfer;

typedef struct DmaPendingCompletion {
    u8 pending;
    u32 words;
    u32 cycles_left;
} DmaPendingCompletion;

/* ---- GPU linked-list walker ---- */
typedef struct DmaGpuLlState {
    u8 active;
    u8 phase;        /* 1 header, 2 payload, 3 finished */
    u8 emit;
    u8 aborted;
    u32 start;
    u32 current;
    u32 next;
    u32 payload_words;
    u32 cycles_to_next;
    u32 nodes_visited;
    u32 node_limit;
    u32 words_counted;
    u32 ot_rank;     /* empty nodes seen minus one; starts at 0xFFFFFFFF */
} DmaGpuLlState;

typedef struct DmaGpuLlOps {
    u32 (*resolve_address)(void *ctx, u32 address);
    u32 (*read_word)(void *ctx, u32 address);
    int (*begin_node)(void *ctx, u32 node, u32 payload_words);
    void (*emit_word)(void *ctx, u32 address, u32 word);
    void (*complete)(void *ctx, int aborted);
} DmaGpuLlOps;

void dma_gpu_ll_start(DmaGpuLlState *s, u32 start, u32 node_limit);
void dma_gpu_ll_advance(DmaGpuLlState *s, u32 cycles, const DmaGpuLlOps *ops, void *ctx);
u32 dma_gpu_ll_cycles_to_event(const DmaGpuLlState *s);
void dma_gpu_ll_cancel(DmaGpuLlState *s);

/* ---- controller state ---- */
extern DmaChannel channels[PSX_DMA_CHANNELS];
extern u32 dpcr;
extern u32 dicr;
extern DmaAsyncTransfer mdec_async[2];
extern DmaAsyncTransfer cdrom_async;
extern DmaGpuLlState gpu_linked_list;
extern DmaPendingCompletion delayed_complete[PSX_DMA_CHANNELS];

/* Transfer context: a store made while g_dma_exec_depth > 0 comes from DMA. */
extern i32 g_dma_exec_depth;
extern i32 g_dma_cur_ch;          /* -1 when none */
extern u32 g_dma_cur_madr;
extern u32 g_dma_cur_bcr;
extern u32 g_dma_initiator_pc;

void dma_init(void);
u32 dma_read(u32 address);
void dma_write(u32 address, u32 value);
void dma_write_masked(u32 address, u32 value, u32 mask);
void dma_advance(u32 cycles);
int dma_every_step(void); /* a transfer that depends on the MDEC or CD-ROM runs */
u32 dma_cycles_to_irq(u32 i_mask);
u32 dma_cycles_to_internal_event(void);
u32 dma_cycles_to_deliverable_irq(u32 i_mask);
u32 dma_get_dicr(void);
u32 dma_get_dpcr(void);
int dma_cdrom_transfer_active(void);

u32 dma_snapshot_bytes(void);
void dma_snapshot_write(u8 *buffer);
int dma_snapshot_read(const u8 *buffer, u32 size); /* 1 ok, 0 refused */

/* ---- diagnostics ---- */
typedef struct DmaTraceEntry {
    u64 seq;
    u32 frame;
    u32 kind;        /* 'S' start, 'C' complete, 'W' DICR write */
    u32 channel;     /* 0xFFFFFFFF for a DICR write */
    u32 words;
    u32 reg_address;
    u32 value;
    u32 write_mask;
    u32 madr, bcr, chcr, dpcr;
    u32 dicr_before, dicr_after;
    u32 i_stat_before, i_stat_after;
    u32 func;
    u32 pc;
} DmaTraceEntry;

typedef struct CdromDmaHistoryEntry {
    u64 seq;
    u32 frame_start, frame_end, start_addr, final_addr, requested_words, moved_words, bcr, chcr,
        dpcr, dicr_start, dicr_end, i_stat_start, i_stat_end, func, pc, lba, sector_size,
        sector_read_pos_start, sector_read_pos_end;
    u8 mode, sector_available_start, sector_available_end, completed;
    u8 first_count, last_count;
    u32 first_words[16];
    u32 last_words[16];
} CdromDmaHistoryEntry;

typedef struct CdDmaLogEntry {
    i32 lba;
    u32 ram_offset;
    u32 length;
} CdDmaLogEntry;

typedef struct DmaDebugChannel {
    u32 madr, bcr, chcr, active, remaining_words, cycles;
} DmaDebugChannel;
typedef struct DmaDebugState {
    u32 dpcr;
    u32 dicr;
    DmaDebugChannel ch[PSX_DMA_CHANNELS];
} DmaDebugState;

void dma_debug_get_state(DmaDebugState *out);
/* The rings are allocated on first use; null (and sequence 0) before that. */
u64 dma_debug_get_trace(const DmaTraceEntry **ring_out);
void dma_debug_clear_trace(void);
u64 dma_debug_get_cdrom_history(const CdromDmaHistoryEntry **ring_out);
void dma_debug_clear_cdrom_history(void);
u32 cd_dma_log_get_total(void);
void cd_dma_log_get_entry(u32 index, i32 *lba_out, u32 *addr_out, u32 *len_out);

PSX_EXTERN_C_END

#endif
