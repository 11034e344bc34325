// The DMA controller: registers, channel starts, transfers over guest time,
// completions with DICR flags and interrupt 3, scheduling queries, the
// snapshot payload and the transfer diagnostics.
#include "runtime/core/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/core/bus_game_constants_cpp.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/device_ops.h"
#include "runtime/core/device_timeline.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/fatal.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_internal_cpp.h"
#include "runtime/core/snap_pack_cpp.h"
#include "runtime/core/state_table_cpp.h"
#include "runtime/core/overlay_hooks.h"

// The controller's state, each variable listed once (state_table_cpp.h):
// X(type, name, reset value). The snapshot block holds them in this order,
// each record member by member (snap_fields below).
#define DMA_STATE(X)                                                     \
    X(DmaChannel[PSX_DMA_CHANNELS], channels, DmaChannel{})             \
    X(u32, dpcr, PSX_DMA_DPCR_RESET)                                     \
    X(u32, dicr, 0)                                                      \
    X(DmaAsyncTransfer[2], mdec_async, DmaAsyncTransfer{})              \
    X(DmaAsyncTransfer, cdrom_async, DmaAsyncTransfer{})                \
    X(DmaGpuLlState, gpu_linked_list, DmaGpuLlState{})                  \
    X(DmaPendingCompletion[PSX_DMA_CHANNELS], delayed_complete, DmaPendingCompletion{})

extern "C" {
// The same list later generates the reset, the members of DmaState, the capture, the walk and the
// commit. A variable added to it therefore changes the snapshot layout, and PSX_DMA_SNAPSHOT_BYTES
// has to follow.
DMA_STATE(PSX_STATE_DEFINE)

i32 g_dma_exec_depth = 0;
// The channel being executed, or -1 between executions. start_channel and dma_advance both put it
// back to -1 when they finish.
i32 g_dma_cur_ch = -1;
// The per-word loops that write RAM through psx_write_word set this before each access, so it
// names the word being moved and not the start of the transfer.
u32 g_dma_cur_madr = 0;
u32 g_dma_cur_bcr = 0;
// The program counter of the last store when a channel starts. Work resumed later by dma_advance
// reloads it from s_dma_ch_initiator_pc, because by then the last store may belong to unrelated
// code.
u32 g_dma_initiator_pc = 0;
}

// The members of each record in block order, for the writer and the reader
// alike (found by the snapshot packer, snap_pack_cpp.h).
static void snap_fields(auto io, psx::record_of<DmaChannel> auto &c) { io(c.madr), io(c.bcr), io(c.chcr); }

// The order of these calls is the byte order in the block. Swapping two of them changes the format
// for writer and reader together, and blocks saved earlier would decode into the wrong members.
static void snap_fields(auto io, psx::record_of<DmaAsyncTransfer> auto &t) {
    io(t.active), io(t.started), io(t.total), io(t.remaining), io(t.budget), io(t.start);
}

static void snap_fields(auto io, psx::record_of<DmaGpuLlState> auto &g) {
    io(g.active), io(g.phase), io(g.emit), io(g.aborted);
    io(g.start), io(g.current), io(g.next), io(g.payload_words), io(g.cycles_to_next), io(g.nodes_visited);
    io(g.node_limit), io(g.words_counted), io(g.ot_rank);
}

static void snap_fields(auto io, psx::record_of<DmaPendingCompletion> auto &p) {
    io(p.pending), io(p.words), io(p.cycles_left);
}

namespace {
// Each channel has 16 bytes of registers from here: MADR at +0, BCR at +4 and CHCR at +8. Channel
// 2's CHCR is thus at 0x1F8010A8.
constexpr u32 kBase = 0x1F801080u;
constexpr u32 kDpcr = 0x1F8010F0u;
constexpr u32 kDicr = 0x1F8010F4u;
constexpr u32 kStart = 1u << 24;
constexpr u32 kTrigger = 1u << 28;
constexpr u32 kFromRam = 1u << 0;
constexpr u32 kDecrement = 1u << 1;
// The DICR bits that a write simply replaces: 0 to 6, 15 and 16 to 23. The flags in bits 24 to 30
// are cleared by writing ones, and bit 31 is computed on reading.
constexpr u32 kDicrWritable = 0x00FF807Fu;
constexpr u32 kDicrFlags = 0x7F000000u;
constexpr u32 kDicrForce = 1u << 15;
constexpr u32 kDicrMasterEnable = 1u << 23;
constexpr u32 kRamMask = 0x1FFFFCu;
// 0x80000 words are 2 MiB, as much as kRamMask can address. A longer block transfer would wrap
// over its own data.
constexpr u32 kInsaneWords = 0x80000u;
constexpr u32 kSpuCyclesPerWord = 48;
constexpr u32 kMdecOutCyclesPerWord = 14;
constexpr u32 kCaptureCeiling = 0x1C0000u;
constexpr u32 kGpuLlEnd = 0xFFFFFFu;

// The kick, done and schedule events carry the channel number as their detail, while kEvEnq and
// kEvDeq carry the channel number plus one. Readers of the event ring must allow for the
// difference.
constexpr int kEvDmaKick = 5, kEvDmaDone = 6, kEvDmaSched = 8, kEvEnq = 9, kEvDeq = 10;
constexpr u32 kAudioTraceFromRam = 8, kAudioTraceToRam = 11;

using namespace psx_bus_game;

u32 s_dma_ch_initiator_pc[PSX_DMA_CHANNELS];

// Diagnostics, allocated on first use.
psx::DiagRing<DmaTraceEntry, PSX_DMA_TRACE_SIZE> dma_trace;
psx::DiagRing<CdromDmaHistoryEntry, PSX_DMA_CDROM_HISTORY_SIZE> cdrom_dma_history;
// The entry of the CD-ROM transfer in progress. It is built here and copied into the ring only by
// history_close, so the ring holds finished or cancelled transfers, not half-filled ones.
CdromDmaHistoryEntry cdrom_dma_active_entry;
u8 cdrom_dma_history_active = 0;
psx::DiagRing<CdDmaLogEntry, PSX_CD_DMA_LOG_SIZE> cd_dma_log;

// -1 means the switches have not been read yet; afterwards the cached answer is used until
// dma_switch_reset.
int s_tolv_filter = -1;

// DPCR gives each channel four bits, of which the top one enables it: channel 2 yields 8 << 8 =
// 0x800.
inline u32 enable_bit(int n) { return 8u << (4 * n); }
// The mask wraps the address inside RAM and keeps it word aligned: 0x1FFFFC steps up to 0, and 0
// steps down to 0x1FFFFC.
inline u32 step_addr(u32 a, u32 chcr) { return ((chcr & kDecrement) ? a - 4 : a + 4) & kRamMask; }
// A size field of 0 stands for 0x10000 words, so this never returns 0.
inline u32 block_size(u32 bcr) { return (bcr & 0xFFFF) ? (bcr & 0xFFFF) : 0x10000u; }
inline u32 block_count(u32 bcr) { return (bcr >> 16) ? (bcr >> 16) : 1u; }
inline u32 sync_mode(u32 chcr) { return (chcr >> 9) & 3; }
// Counts one cycle per word and subtracts cycles already earned: 100 words left with a budget of
// 30 gives 70. It stops at 0 instead of wrapping to a huge wait.
inline u32 time_left(const DmaAsyncTransfer &t) { return t.remaining > t.budget ? t.remaining - t.budget : 0; }
// An unsigned sum smaller than an operand has wrapped. Pinning it at the maximum keeps a large
// budget from turning into a tiny one.
inline u32 sat_add(u32 a, u32 b) { return a + b < a ? 0xFFFFFFFFu : a + b; }
inline u32 min_u32(u32 a, u32 b) { return a < b ? a : b; }

// Call this after the registers have changed, passing the earlier DICR and I_STAT values, since
// the "after" values are read here. A channel number out of range, as DICR writes pass, leaves the
// three channel registers zero in the entry.
void trace(u32 kind, u32 ch, u32 words, u32 reg, u32 value, u32 mask, u32 dicr_before,
           u32 istat_before) {
    auto [slot, seq] = dma_trace.record();
    if (!slot) return;
    DmaTraceEntry &e = *slot;
    e.seq = seq;
    e.frame = (u32)s_frame_count;
    e.kind = kind;
    e.channel = ch;
    e.words = words;
    e.reg_address = reg;
    e.value = value;
    e.write_mask = mask;
    const bool is_ch = ch < PSX_DMA_CHANNELS;
    e.madr = is_ch ? channels[ch].madr : 0;
    e.bcr = is_ch ? channels[ch].bcr : 0;
    e.chcr = is_ch ? channels[ch].chcr : 0;
    e.dpcr = dpcr;
    e.dicr_before = dicr_before;
    e.dicr_after = dma_get_dicr();
    e.i_stat_before = istat_before;
    e.i_stat_after = i_stat;
    e.func = g_debug_current_func_addr;
    e.pc = g_debug_last_store_pc;
}

// Ends a transfer: the channel becomes idle, and its DICR flag is set only if both its own enable
// bit (16 + n) and the master enable are set. For channel 2 these are bits 18 and 23, and the flag
// is bit 26.
void complete_transfer(int n) {
    const u32 before = dma_get_dicr(), istat_before = i_stat;
    channels[n].chcr &= ~(kStart | kTrigger);
    if ((dicr & (1u << (16 + n))) && (dicr & kDicrMasterEnable)) {
        dicr |= 1u << (24 + n);
        // The interrupt is raised only when bit 31 goes from 0 to 1. If an earlier flag still
        // holds it at 1, this completion adds its flag without a new request.
        if (!(before >> 31)) psx_irq_raise(PSX_IRQ_DMA, (i32)((dicr & kDicrFlags) >> 24));
    }
    trace('C', (u32)n, 0, 0, 0, 0, before, istat_before);
    g_psx_diag_hooks->event_ring_record_aux(kEvDmaDone, (u8)n, channels[n].chcr);
    g_psx_diag_hooks->event_ring_record_aux(kEvDeq, (u8)(n + 1), channels[n].chcr);
}

// Used when the words have already moved but the guest should see the channel busy for longer.
// CHCR keeps its start bit until dma_advance has counted the cycles down and calls
// complete_transfer.
void schedule_completion(int n, u32 words, u32 cycles) {
    delayed_complete[n] = {1, words, cycles};
    g_psx_diag_hooks->event_ring_record_aux(kEvDmaSched, (u8)n, channels[n].chcr);
}

// ---- CD-ROM history ----

void history_open(u32 words) {
    u32 sector_size = 0, read_pos = 0;
    u8 mode = 0, available = 0;
    g_psx_devices->cdrom_sector_state(&sector_size, &read_pos, &mode, &available);
    CdromDmaHistoryEntry &e = cdrom_dma_active_entry;
    std::memset(&e, 0, sizeof e);
    const DmaChannel &c = channels[3];
    // The sequence number the entry will get when history_close records it. This holds because
    // only one CD-ROM transfer is open at a time.
    e.seq = cdrom_dma_history.total();
    e.frame_start = (u32)s_frame_count;
    e.start_addr = e.final_addr = c.madr & kRamMask;
    e.requested_words = words;
    e.bcr = c.bcr;
    e.chcr = c.chcr;
    e.dpcr = dpcr;
    e.dicr_start = dma_get_dicr();
    e.i_stat_start = i_stat;
    e.func = g_debug_current_func_addr;
    e.pc = g_debug_last_store_pc;
    e.lba = (u32)g_psx_devices->cdrom_get_setloc_lba();
    e.sector_size = sector_size;
    e.sector_read_pos_start = read_pos;
    e.mode = mode;
    e.sector_available_start = available;
    cdrom_dma_history_active = 1;
}

// Keeps the first 16 and the last 16 words. For a transfer of 20 words, first_words ends with
// words 0 to 15 and last_words with words 4 to 19.
void history_word(u32 w) {
    if (!cdrom_dma_history_active) return;
    CdromDmaHistoryEntry &e = cdrom_dma_active_entry;
    if (e.first_count < 16) e.first_words[e.first_count++] = w;
    if (e.last_count < 16) {
        e.last_words[e.last_count++] = w;
    } else {
        std::memmove(e.last_words, e.last_words + 1, 15 * sizeof(u32));
        e.last_words[15] = w;
    }
    ++e.moved_words;
}

// Does nothing without an open entry, so a transfer whose entry was cleared midway can still
// finish normally. cancel_channel passes false to mark a transfer that was stopped.
void history_close(bool completed) {
    if (!cdrom_dma_history_active) return;
    u32 sector_size = 0, read_pos = 0;
    u8 mode = 0, available = 0;
    g_psx_devices->cdrom_sector_state(&sector_size, &read_pos, &mode, &available);
    CdromDmaHistoryEntry &e = cdrom_dma_active_entry;
    e.frame_end = (u32)s_frame_count;
    // advance_cdrom stores the stepped address in MADR before closing the entry, so this is the
    // address after the last word moved.
    e.final_addr = channels[3].madr & kRamMask;
    e.dicr_end = dma_get_dicr();
    e.i_stat_end = i_stat;
    e.sector_read_pos_end = read_pos;
    e.sector_available_end = available;
    e.completed = completed ? 1 : 0;
    if (CdromDmaHistoryEntry *slot = cdrom_dma_history.record().entry) *slot = e;
    cdrom_dma_history_active = 0;
}

void cd_log_append(i32 lba, u32 start, u32 len) {
    if (CdDmaLogEntry *slot = cd_dma_log.record().entry) *slot = {lba, start, len};
}

// ---- GPU linked-list callbacks ----

bool tolv_filter_on() {
    if (s_tolv_filter < 0) {
        // PSX_TOLV_OT_OPAQUE_LAST answers only while PSX_TOLV_SIB_FLAP_LAST is unset or empty.
        s_tolv_filter = psx_env_on_or(ENV_PSX_TOLV_SIB_FLAP_LAST, psx_env_on(ENV_PSX_TOLV_OT_OPAQUE_LAST));
        if (s_tolv_filter) {
            std::fputs("quorvane: PSX_TOLV_SIB_FLAP_LAST enabled\n", stdout);
            std::fflush(stdout);
        }
    }
    return s_tolv_filter != 0;
}

// Sign-extends the low 11 bits: 0x3FF gives 1023, 0x400 gives -1024 and 0x7FF gives -1.
i32 sext11(u32 v) { return (i32)((v & 0x7FFu) ^ 0x400u) - 0x400; }

u32 ll_resolve(void *, u32 a) { return psx_mod_gpu_dma_resolve_address(a); }
u32 ll_read(void *, u32 a) { return psx_read_word(a); }

// Returns 0 for a node the filter drops, before the GPU is told about it, and 1 otherwise. A node
// is dropped only when its size, its rank, its command byte and its largest x value all match the
// filter's limits; the rank range excludes its upper end.
int ll_begin_node(void *, u32 node, u32 words) {
    if (tolv_filter_on() && words > kOtFilterMinWords && gpu_linked_list.ot_rank >= kOtFilterRankLo &&
        gpu_linked_list.ot_rank < kOtFilterRankHi) {
        // Payload word i lies past the four-byte node header, hence node + 4 + 4 * i. Each address
        // is resolved separately, as the walker's own reads are through ll_resolve.
        auto word = [node](u32 i) { return psx_read_word(psx_mod_gpu_dma_resolve_address(node + 4 + 4 * i)); };
        if ((word(0) >> 24) == kOtFilterCommand) {
            i32 x = sext11(word(1));
            if (sext11(word(3)) > x) x = sext11(word(3));
            if (sext11(word(5)) > x) x = sext11(word(5));
            if (x >= kOtFilterMaxX) return 0;
        }
    }
    g_psx_devices->gpu_set_gp0_linked_list_node(node, words);
    return 1;
}

// The source address goes to the GPU before the word, so that it is already in place when the word
// is processed.
void ll_emit(void *, u32 a, u32 w) {
    g_psx_devices->gpu_set_gp0_source((i32)a);
    g_psx_devices->gpu_write_gp0(w);
}

// MADR ends at the end marker after a full walk, or at the current node after an aborted one. The
// end call closes the bracket that start_gpu or a snapshot load opened.
void ll_complete(void *, int aborted) {
    channels[2].madr = aborted ? gpu_linked_list.current : kGpuLlEnd;
    g_psx_devices->gpu_ws_end_linked_list();
    complete_transfer(2);
}

const DmaGpuLlOps gpu_ll_ops = {ll_resolve, ll_read, ll_begin_node, ll_emit, ll_complete};

// ---- channel starts ----

void start_gpu(u32 words_record) {
    // A linked list is only armed here and walked by dma_advance. A block transfer moves all its
    // words at once and delays just its completion.
    DmaChannel &c = channels[2];
    (void)words_record;
    // Mask 0x601 picks the direction bit and the two sync mode bits; 0x401 means from RAM in mode
    // 2, the linked list.
    if ((c.chcr & 0x601u) == 0x401u) {
        // A second start while the list is being walked must not restart it or open a second
        // bracket.
        if (gpu_linked_list.active) return;
        const u32 a = psx_mod_gpu_dma_resolve_address(c.madr);
        g_psx_devices->gpu_ws_begin_linked_list();
        g_psx_devices->gpu_ws_prepass_linked_list(a);
        dma_gpu_ll_start(&gpu_linked_list, a, PSX_DMA_GPU_LL_NODE_LIMIT);
        g_psx_diag_hooks->event_ring_record_aux(kEvDmaSched, 2, c.chcr);
        return;
    }
    const u32 mode = sync_mode(c.chcr);
    u64 words;
    // Block mode multiplies the raw BCR fields, so a zero in either one gives zero words here,
    // unlike block_size and block_count. That case completes below without moving anything.
    if (mode == 1)
        words = (u64)(c.bcr >> 16) * (c.bcr & 0xFFFF);
    else if (c.chcr & kFromRam)
        words = block_size(c.bcr);
    else {
        complete_transfer(2);  // GPU to RAM outside block mode: nothing moves
        return;
    }
    if (words == 0) {
        c.madr &= kRamMask;
        complete_transfer(2);
        return;
    }
    u32 a = c.madr & kRamMask;
    for (u64 i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        if (c.chcr & kFromRam) {
            g_psx_devices->gpu_set_gp0_source((i32)a);
            g_psx_devices->gpu_write_gp0(psx_read_word(a));
        } else {
            psx_write_word(a, g_psx_devices->gpu_read_gpuread());
        }
        a = step_addr(a, c.chcr);
    }
    c.madr = a;
    // One cycle per word: 4 blocks of 16 words have moved already, and the completion follows 64
    // cycles later.
    schedule_completion(2, (u32)words, (u32)words);
}

// Only arms the transfer; advance_cdrom moves the words when the drive has data. A start in the
// RAM-to-device direction just clears the start bits, with no DICR flag and no interrupt. A start
// during a running transfer is ignored.
void start_cdrom(u32 words) {
    DmaChannel &c = channels[3];
    if (c.chcr & kFromRam) {
        c.chcr &= ~(kStart | kTrigger);
        return;
    }
    if (cdrom_async.active) return;
    // The start address is kept apart from MADR, which advances with every step, because the
    // capture at the end needs the whole range.
    cdrom_async = {1, 0, words, words, 0, c.madr & kRamMask};
    history_open(words);
    if (words == 0) {
        history_close(true);
        cdrom_async = {};
        delayed_complete[3] = {};
        complete_transfer(3);
    }
}

// Needs both the start bit in CHCR and the channel's enable bit in DPCR. Channels 0, 1 and 3 are
// armed for dma_advance, channel 4 moves its words now and completes later, and channels 5 and 6
// move and complete at once. Channel 2 depends on its mode.
void start_channel(int n) {
    DmaChannel &c = channels[n];
    if (!(c.chcr & kStart) || !(dpcr & enable_bit(n))) return;
    const u32 dicr_before = dma_get_dicr(), istat_before = i_stat;
    c.chcr &= ~kTrigger;
    const u32 mode = sync_mode(c.chcr);
    // On the CD-ROM channel a block size of 0 means the device's current sector size, not 0x10000
    // words.
    const bool cd_sector = n == 3 && (c.bcr & 0xFFFF) == 0;
    u64 size = cd_sector ? g_psx_devices->cdrom_dma_sector_word_count() : block_size(c.bcr);
    // A BCR of 0x00040020 in mode 1 asks for 0x20 * 4 = 128 words. In the other modes the upper
    // half of BCR is not counted.
    const u64 words = mode == 1 ? size * block_count(c.bcr) : size;
    trace('S', (u32)n, (u32)words, 0, 0, 0, dicr_before, istat_before);
    g_psx_diag_hooks->event_ring_record_aux(kEvDmaKick, (u8)n, c.chcr);
    g_psx_diag_hooks->event_ring_record_aux(kEvEnq, (u8)(n + 1), (u32)words);
    const bool linked = n == 2 && mode == 2;
    // A linked list is exempt because BCR does not give its length.
    if (!linked && (mode == 1 || cd_sector) && words > kInsaneWords) {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)",
                      n, (u32)words, c.madr, c.bcr, c.chcr);
        psx_fatal_halt(msg);
    }
    s_dma_ch_initiator_pc[n] = g_dma_initiator_pc = g_debug_last_store_pc;
    ++g_dma_exec_depth;
    g_dma_cur_ch = n;
    g_dma_cur_madr = c.madr;
    g_dma_cur_bcr = c.bcr;
    const u32 w = (u32)words;
    u32 a = c.madr & kRamMask;
    switch (n) {
    case 0:
    case 1: {
        DmaAsyncTransfer &t = mdec_async[n];
        // A running transfer is left alone. This leaves the switch rather than the function, so
        // that the depth counter and the current channel are still restored below.
        if (t.active) break;
        t = {1, 1, w, w, 0, 0};
        if (n == 0)
            g_psx_devices->mdec_debug_dma_in_start(a);
        else
            g_psx_devices->mdec_debug_dma_out_start(a);
        break;
    }
    case 2: start_gpu(w); break;
    case 3: start_cdrom(w); break;
    case 4: {
        // The address moves with the loop, and the audio trace below needs the first one.
        const u32 start = a;
        for (u32 i = 0; i < w; ++i) {
            g_dma_cur_madr = a;
            if (c.chcr & kFromRam)
                g_psx_devices->spu_dma_write(psx_read_word(a));
            else
                psx_write_word(a, g_psx_devices->spu_dma_read());
            a = step_addr(a, c.chcr);
        }
        g_psx_devices->audio_trace_event((c.chcr & kFromRam) ? kAudioTraceFromRam : kAudioTraceToRam, w, start);
        c.madr = a;
        // Computed in 64 bits so that the clamp sees the true product. 512 words take 512 * 48 =
        // 24576 cycles.
        const u64 cyc = (u64)w * kSpuCyclesPerWord;
        schedule_completion(4, w, cyc > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)cyc);
        break;
    }
    // No device is attached here: words read from RAM are discarded, and the other direction fills
    // RAM with zeros.
    case 5:
        for (u32 i = 0; i < w; ++i) {
            g_dma_cur_madr = a;
            if (c.chcr & kFromRam)
                (void)psx_read_word(a);
            else
                psx_write_word(a, 0);
            a = step_addr(a, c.chcr);
        }
        c.madr = a;
        complete_transfer(5);
        break;
    // Builds an empty ordering table downwards from MADR, whatever the step bit says. With MADR
    // 0x1000 and a count of 4, 0x1000 points to 0xFFC, 0xFFC to 0xFF8 and 0xFF8 to 0xFF4, which
    // gets the end marker. MADR itself is not changed.
    case 6: {
        const u32 count = block_size(c.bcr);
        u32 at = c.madr;
        for (u32 i = 0; i + 1 < count; ++i) {
            const u32 p = at & kRamMask;
            g_dma_cur_madr = p;
            psx_write_word(p, (p - 4) & 0xFFFFFCu);
            at -= 4;
        }
        psx_write_word(at & kRamMask, kGpuLlEnd);
        complete_transfer(6);
        break;
    }
    default: break;
    }
    --g_dma_exec_depth;
    g_dma_cur_ch = -1;
}

// Called when a write clears the start bit. Progress and any pending completion are dropped with
// no flag and no interrupt, and words already moved stay where they are. The GPU bracket is closed
// only if a list was being walked, so begin and end calls stay paired.
void cancel_channel(int n) {
    if (n == 0 || n == 1) mdec_async[n] = {};
    if (n == 3) {
        if (cdrom_dma_history_active) history_close(false);
        cdrom_async = {};
    }
    if (n == 2 && gpu_linked_list.active) {
        g_psx_devices->gpu_ws_end_linked_list();
        dma_gpu_ll_cancel(&gpu_linked_list);
    }
    delayed_complete[n] = {};
}

// ---- advance ----

void finish_mdec(int n, u32 a) {
    // The end hooks report the total, so the transfer is cleared only after them.
    if (n == 0)
        g_psx_devices->mdec_debug_dma_in_end(a, mdec_async[n].total);
    else
        g_psx_devices->mdec_debug_dma_out_end(a, mdec_async[n].total);
    mdec_async[n] = {};
    delayed_complete[n] = {};
    complete_transfer(n);
}

// Moves as many words as the earned cycles pay for: one cycle each into the decoder, 14 out of it.
void advance_mdec(int n, u32 cycles) {
    DmaAsyncTransfer &t = mdec_async[n];
    DmaChannel &c = channels[n];
    if (!t.active || !(c.chcr & kStart) || !(dpcr & enable_bit(n))) return;
    // Channel 0 can only read RAM and channel 1 can only write it. A transfer set up the other way
    // completes without moving a word.
    const bool wrong = n == 0 ? !(c.chcr & kFromRam) : (c.chcr & kFromRam);
    if (wrong) {
        finish_mdec(n, c.madr & kRamMask);
        return;
    }
    // Leaving before the budget grows means that time spent waiting for the decoder is not saved
    // up for a burst later.
    if (!(n == 0 ? g_psx_devices->mdec_dma_write_ready() : g_psx_devices->mdec_dma_read_ready())) return;
    t.budget = sat_add(t.budget, cycles);
    const u32 cost = n == 0 ? 1 : kMdecOutCyclesPerWord;
    // On channel 1 a budget of 30 pays for 2 words, and the 2 cycles left over carry into the next
    // step.
    u32 k = t.budget / cost;
    if (k == 0) return;
    if (n == 1) {
        ++g_dma_exec_depth;
        g_dma_cur_ch = 1;
        g_dma_cur_bcr = c.bcr;
        g_dma_initiator_pc = s_dma_ch_initiator_pc[1];
    }
    u32 a = c.madr & kRamMask;
    u32 moved = 0;
    // Stepping upwards, the decoder can take whole runs straight from RAM. Each offer ends at the
    // top of RAM: from 0x1FFFF8 with 2 MiB it is at most 2 words, and the next run starts at
    // address 0.
    if (n == 0 && !(c.chcr & kDecrement)) {
        const u32 *ram = (const u32 *)memory_get_ram_ptr();
        while (t.remaining && k && g_psx_devices->mdec_dma_write_ready()) {
            const u32 offer = min_u32(min_u32(t.remaining, k), (PSX_RAM_SIZE - a) / 4);
            const u32 took = g_psx_devices->mdec_dma_write_words(ram + a / 4, offer);
            // Without this exit a decoder that reports ready but takes nothing would keep the loop
            // running forever.
            if (took == 0) break;
            moved += took;
            t.remaining -= took;
            k -= took;
            a = (a + 4 * took) & kRamMask;
            if (took == offer && (t.remaining == 0 || k == 0)) break;
        }
    } else if (n == 0) {
        while (t.remaining && k) {
            g_psx_devices->mdec_dma_write_word(psx_read_word(a));
            a = step_addr(a, c.chcr);
            ++moved;
            --t.remaining;
            --k;
        }
    } else {
        while (t.remaining && k && g_psx_devices->mdec_dma_read_ready()) {
            g_dma_cur_madr = a;
            psx_write_word(a, g_psx_devices->mdec_dma_read_word());
            a = step_addr(a, c.chcr);
            ++moved;
            --t.remaining;
            --k;
        }
    }
    if (n == 1) {
        g_dma_cur_ch = -1;
        --g_dma_exec_depth;
    }
    if (!moved) return;
    // Only words that really moved are charged. If the decoder stopped early, the unused cycles
    // stay in the budget.
    t.budget -= moved * cost;
    c.madr = a;
    if (t.remaining == 0) finish_mdec(n, a);
}

// One cycle pays for one word. As with the MDEC, cycles count only while the device is ready, and
// a transfer can spread over many calls.
void advance_cdrom(u32 cycles) {
    DmaAsyncTransfer &t = cdrom_async;
    DmaChannel &c = channels[3];
    if (!t.active || !(c.chcr & kStart) || (c.chcr & kFromRam) || !(dpcr & enable_bit(3)) ||
        !g_psx_devices->cdrom_dma_ready())
        return;
    t.budget = sat_add(t.budget, cycles);
    u32 a = c.madr & kRamMask;
    g_dma_cur_ch = 3;
    g_dma_cur_bcr = c.bcr;
    g_dma_initiator_pc = s_dma_ch_initiator_pc[3];
    // True only before the first word has moved, so the overlay hook still sees the old RAM
    // contents. The length is cut at the end of RAM.
    if (t.remaining == t.total && a < kCaptureCeiling) {
        const u64 want = (u64)t.remaining * 4;
        g_psx_overlay_hooks->overlay_capture_before_dma(a, (u32)(want < PSX_RAM_SIZE - a ? want : PSX_RAM_SIZE - a));
    }
    u32 moved = 0;
    while (t.remaining && moved < t.budget && g_psx_devices->cdrom_dma_ready()) {
        const u32 w = g_psx_devices->cdrom_dma_read();
        g_dma_cur_madr = a;
        psx_write_word(a, w);
        history_word(w);
        dirty_ram_mark_executable_range(a, 4);
        --t.remaining;
        ++moved;
        a = step_addr(a, c.chcr);
    }
    t.budget -= moved;
    c.madr = a;
    if (t.remaining) return;
    history_close(true);
    // Only an upward transfer covers the range that begins at its start address, so downward ones
    // are not reported. A negative sector position skips the log entry but not the overlay hook.
    if (t.total && !(c.chcr & kDecrement) && t.start < kCaptureCeiling) {
        const u64 want = (u64)t.total * 4;
        const u32 len = (u32)(want < PSX_RAM_SIZE - t.start ? want : PSX_RAM_SIZE - t.start);
        const i32 lba = g_psx_devices->cdrom_get_setloc_lba();
        if (lba >= 0) cd_log_append(lba, t.start, len);
        g_psx_overlay_hooks->overlay_capture_on_dma(t.start, len, memory_get_ram_ptr() + t.start);
    }
    cdrom_async = {};
    delayed_complete[3] = {};
    complete_transfer(3);
}

// ---- snapshot block ----

// The most words one channel start can ask for: a larger sync-mode-1
// request stops the program, and the other modes move at most one block of
// 0x10000 words.
constexpr u32 kMaxStartWords = kInsaneWords;
constexpr u32 kMaxPayloadWords = 0xFFu;  // a linked-list node header's top byte
// Cycles the walker waits at most: a payload of 255 words, then a header.
constexpr u32 kMaxWalkerWait = kMaxPayloadWords + 8;
// 0x80000 words at 48 cycles, the slowest rate any delayed completion uses, give 0x1800000 cycles,
// well within 32 bits.
constexpr u32 kMaxCompletionCycles = kMaxStartWords * kSpuCyclesPerWord;

// The snapshot block decoded, before it is checked and committed.
struct DmaState {
    DMA_STATE(PSX_STATE_MEMBER)
};

// One routine serves both directions: SnapPut writes each member and SnapGet fills it, so the two
// cannot disagree about the order.
template <typename Io, typename S>
void walk(Io io, S &rec) {
    DMA_STATE(PSX_STATE_WALK)
}

// Every size the transfers will move and every address they start from must
// be one a channel start can produce.
bool snapshot_valid(SnapCheck &check, const DmaState &rec) {
    const DmaAsyncTransfer *const async[3] = {&rec.mdec_async[0], &rec.mdec_async[1], &rec.cdrom_async};
    const DmaGpuLlState &g = rec.gpu_linked_list;
    const DmaPendingCompletion *done = rec.delayed_complete;
    static const char *const kNames[3][5] = {
        {"mdec_in.active", "mdec_in.started", "mdec_in.total", "mdec_in.remaining", "mdec_in.start"},
        {"mdec_out.active", "mdec_out.started", "mdec_out.total", "mdec_out.remaining", "mdec_out.start"},
        {"cdrom.active", "cdrom.started", "cdrom.total", "cdrom.remaining", "cdrom.start"},
    };
    for (int k = 0; k < 3; ++k) {
        const DmaAsyncTransfer &t = *async[k];
        // The limit for the remaining words is the total from the same block, which the row above
        // bounds in turn.
        const SnapField rows[] = {
            {kNames[k][0], t.active, 0, 1},
            {kNames[k][1], t.started, 0, 1},
            {kNames[k][2], t.total, 0, kMaxStartWords},
            {kNames[k][3], t.remaining, 0, t.total},
        };
        check.fields(rows);
        check.require(kNames[k][4], t.start, (t.start & ~kRamMask) == 0, "a word address in RAM");
    }
    // The phase is tied to the active flag: 1 to 3 while a list is being walked, exactly 0
    // otherwise.
    const SnapField walker[] = {
        {"gpu_ll.active", g.active, 0, 1},
        {"gpu_ll.phase", g.phase, g.active ? 1 : 0, g.active ? 3 : 0},
        {"gpu_ll.emit", g.emit, 0, 1},
        {"gpu_ll.aborted", g.aborted, 0, 1},
        {"gpu_ll.next", g.next, 0, kGpuLlEnd},
        {"gpu_ll.payload_words", g.payload_words, 0, kMaxPayloadWords},
        {"gpu_ll.cycles_to_next", g.cycles_to_next, 0, kMaxWalkerWait},
        {"gpu_ll.node_limit", g.node_limit, 0, PSX_DMA_GPU_LL_NODE_LIMIT},
        {"gpu_ll.nodes_visited", g.nodes_visited, 0, g.node_limit},
    };
    check.fields(walker);
    static const char *const kDone[PSX_DMA_CHANNELS][3] = {
        {"done[0].pending", "done[0].words", "done[0].cycles_left"},
        {"done[1].pending", "done[1].words", "done[1].cycles_left"},
        {"done[2].pending", "done[2].words", "done[2].cycles_left"},
        {"done[3].pending", "done[3].words", "done[3].cycles_left"},
        {"done[4].pending", "done[4].words", "done[4].cycles_left"},
        {"done[5].pending", "done[5].words", "done[5].cycles_left"},
        {"done[6].pending", "done[6].words", "done[6].cycles_left"},
    };
    for (int n = 0; n < PSX_DMA_CHANNELS; ++n) {
        const SnapField rows[] = {
            {kDone[n][0], done[n].pending, 0, 1},
            {kDone[n][1], done[n].words, 0, kMaxStartWords},
            {kDone[n][2], done[n].cycles_left, 0, kMaxCompletionCycles},
        };
        check.fields(rows);
    }
    return check.ok();
}

}  // namespace

extern "C" {

// Bit 31 is never kept in dicr; it is derived from the force bit, or from the master enable
// together with any flag. A stored 0x04840000 therefore reads as 0x84840000.
u32 dma_get_dicr(void) {
    const u32 v = dicr & 0x7FFFFFFFu;
    const bool master = (v & kDicrForce) || ((v & kDicrMasterEnable) && (v & kDicrFlags));
    return v | (master ? 0x80000000u : 0);
}

u32 dma_get_dpcr(void) { return dpcr; }

void dma_init(void) {
    DMA_STATE(PSX_STATE_RESET)
    dma_debug_clear_trace();
    dma_debug_clear_cdrom_history();
    psx_device_restart(PSX_CLOCK_DMA);
}

u32 dma_read(u32 address) {
    if (address == kDicr) return dma_get_dicr();
    if (address == kDpcr) return dpcr;
    if (address >= kBase && address <= 0x1F8010EFu) {
        // For 0x1F8010A8 the offset 0x28 gives channel 2, and address bits 2 and 3 give register
        // 2, CHCR. The range check keeps the index between 0 and 6.
        const DmaChannel &c = channels[(address - kBase) >> 4];
        switch ((address >> 2) & 3) {
        case 0: return c.madr;
        case 1: return c.bcr;
        case 2: return c.chcr;
        default: return 0;
        }
    }
    ++g_io_openbus_reads;
    return 0;
}

void dma_write(u32 address, u32 value) { dma_write_masked(address, value, 0xFFFFFFFFu); }

// Only bits set in the mask are affected, which is how writes narrower than a word leave the rest
// of a register alone.
void dma_write_masked(u32 address, u32 value, u32 mask) {
    if (address == kDicr) {
        const u32 before = dma_get_dicr(), istat_before = i_stat;
        const u32 w = mask & kDicrWritable;
        u32 next = (dicr & ~w) | (value & w);
        // Writing a one clears a flag: with 0x04840000 stored, writing the same value leaves
        // 0x00840000. Writing zeros keeps the flags.
        next &= ~(value & mask & kDicrFlags);
        dicr = next & 0x7FFFFFFFu;
        // A write can raise the interrupt itself, by forcing it or by setting the master enable
        // while flags are waiting. As in complete_transfer, that needs bit 31 to have been 0
        // before.
        if (!(before >> 31)) {
            if (value & mask & kDicrForce)
                psx_irq_raise(PSX_IRQ_DMA, (i32)((dicr & kDicrFlags) >> 24));
            else if ((dicr & kDicrMasterEnable) && (dicr & kDicrFlags))
                psx_irq_raise(PSX_IRQ_DMA, (i32)((dicr & kDicrFlags) >> 24));
        }
        trace('W', 0xFFFFFFFFu, 0, kDicr, value, mask, before, istat_before);
        return;
    }
    if (address == kDpcr) {
        dpcr = (dpcr & ~mask) | (value & mask);
        return;
    }
    if (address >= kBase && address <= 0x1F8010EFu) {
        const int n = (int)((address - kBase) >> 4);
        DmaChannel &c = channels[n];
        switch ((address >> 2) & 3) {
        case 0: c.madr = (c.madr & ~mask) | (value & mask); break;
        case 1: c.bcr = (c.bcr & ~mask) | (value & mask); break;
        case 2:
            c.chcr = (c.chcr & ~mask) | (value & mask);
            // A write that does not cover the start bit changes CHCR but neither starts nor
            // cancels anything.
            if (mask & kStart) {
                if (!(value & kStart))
                    cancel_channel(n);
                else if (c.chcr & kStart)
                    start_channel(n);
            }
            break;
        default: break;
        }
        return;
    }
    ++g_io_openbus_writes;
}

// Active transfers run first and the delayed completions are counted down after them. The current
// channel and the depth are restored at the end, so stores made afterwards are not taken for DMA.
void dma_advance(u32 cycles) {
    if (cycles == 0) return;
    ++g_dma_exec_depth;
    advance_mdec(0, cycles);
    advance_mdec(1, cycles);
    if (gpu_linked_list.active && (channels[2].chcr & kStart) && (dpcr & enable_bit(2))) {
        g_dma_cur_ch = 2;
        g_dma_cur_madr = gpu_linked_list.current;
        g_dma_cur_bcr = channels[2].bcr;
        g_dma_initiator_pc = s_dma_ch_initiator_pc[2];
        dma_gpu_ll_advance(&gpu_linked_list, cycles, &gpu_ll_ops, nullptr);
    }
    advance_cdrom(cycles);
    for (int n = 0; n < PSX_DMA_CHANNELS; ++n) {
        DmaPendingCompletion &p = delayed_complete[n];
        if (!p.pending) continue;
        if (p.cycles_left > cycles) {
            p.cycles_left -= cycles;
        } else {
            // Cleared before completing, so the slot is already free when the interrupt and the
            // hooks run.
            p = {};
            complete_transfer(n);
        }
    }
    g_dma_cur_ch = -1;
    --g_dma_exec_depth;
}

// A transfer to or from the MDEC or the CD-ROM moves words as its budget
// allows while the other side is ready, and earns budget only then: how
// much it moves depends on every step, and on the other device's state.
// The linked-list walker and the delayed completions only count down.
int dma_every_step(void) {
    return mdec_async[0].active || mdec_async[1].active || cdrom_async.active;
}

static u32 cycles_to_irq_impl(bool deliverable_only) {
    // For a deliverable interrupt a channel counts only if its DICR enable and the master enable
    // are both set, the same test complete_transfer makes before it sets a flag.
    auto counts = [deliverable_only](int n) {
        return !deliverable_only || ((dicr & kDicrMasterEnable) && (dicr & (1u << (16 + n))));
    };
    u32 best = 0xFFFFFFFFu;
    for (int n = 0; n < 2; ++n)
        if (mdec_async[n].active && mdec_async[n].remaining && counts(n))
            best = min_u32(best, time_left(mdec_async[n]));
    if (cdrom_async.active && cdrom_async.remaining && counts(3)) best = min_u32(best, time_left(cdrom_async));
    if (counts(2)) best = min_u32(best, dma_gpu_ll_cycles_to_event(&gpu_linked_list));
    for (int n = 0; n < PSX_DMA_CHANNELS; ++n)
        if (delayed_complete[n].pending && counts(n)) best = min_u32(best, delayed_complete[n].cycles_left);
    // Still 0xFFFFFFFF when nothing relevant is running, which means no event is in sight.
    return best;
}

u32 dma_cycles_to_irq(u32 mask) {
    if (!(mask & (1u << PSX_IRQ_DMA))) return 0xFFFFFFFFu;
    return cycles_to_irq_impl(false);
}

u32 dma_cycles_to_deliverable_irq(u32 mask) {
    if (!(mask & (1u << PSX_IRQ_DMA))) return 0xFFFFFFFFu;
    return cycles_to_irq_impl(true);
}

// Gives the time to the next step that changes something, not to a completion as dma_cycles_to_irq
// does. Transfers whose device is not ready are left out, since passing time alone does not move
// them.
u32 dma_cycles_to_internal_event(void) {
    u32 best = 0xFFFFFFFFu;
    const DmaAsyncTransfer &in = mdec_async[0], &out = mdec_async[1];
    if (in.active && in.remaining && (channels[0].chcr & kStart) && (dpcr & enable_bit(0))) {
        // A transfer in the wrong direction is finished by the very next step.
        if (!(channels[0].chcr & kFromRam)) return 1;
        if (g_psx_devices->mdec_dma_write_ready()) best = 1;
    }
    if (out.active && out.remaining && (channels[1].chcr & kStart) && (dpcr & enable_bit(1))) {
        if (channels[1].chcr & kFromRam) return 1;
        // With 10 cycles earned, the next word is 4 cycles away; with 14 or more it is due at
        // once, reported as 1.
        if (g_psx_devices->mdec_dma_read_ready())
            best = min_u32(best, out.budget >= kMdecOutCyclesPerWord ? 1 : kMdecOutCyclesPerWord - out.budget);
    }
    if (cdrom_async.active && cdrom_async.remaining && (channels[3].chcr & kStart) &&
        (dpcr & enable_bit(3))) {
        if (channels[3].chcr & kFromRam) return 1;
        if (g_psx_devices->cdrom_dma_ready()) best = 1;
    }
    if ((channels[2].chcr & kStart) && (dpcr & enable_bit(2)))
        best = min_u32(best, dma_gpu_ll_cycles_to_event(&gpu_linked_list));
    for (const DmaPendingCompletion &p : delayed_complete)
        if (p.pending) best = min_u32(best, p.cycles_left);
    return best;
}

int dma_cdrom_transfer_active(void) {
    return cdrom_async.active && (channels[3].chcr & kStart) && !(channels[3].chcr & kFromRam) &&
           (dpcr & enable_bit(3));
}

u32 dma_snapshot_bytes(void) { return PSX_DMA_SNAPSHOT_BYTES; }

void dma_snapshot_write(u8 *buffer) {
    if (!buffer) return;
    // Brings the controller up to the present first, so the block does not hold a state from an
    // earlier moment.
    psx_device_catch_up(PSX_CLOCK_DMA);
    DmaState rec;
    DMA_STATE(PSX_STATE_CAPTURE)
    SnapWriter w(buffer, PSX_DMA_SNAPSHOT_BYTES);
    walk(SnapPut{w}, rec);
}

int dma_snapshot_read(const u8 *buffer, u32 size) {
    SnapCheck check("dma");
    if (!buffer || !check.length(size, PSX_DMA_SNAPSHOT_BYTES)) return check.refuse();
    // Decoded into a record first: nothing changes unless the whole block is valid.
    DmaState rec;
    SnapReader r(buffer, size);
    walk(SnapGet{r}, rec);
    if (!check.consumed(r) || !snapshot_valid(check, rec)) return check.refuse();

    // Read before the commit overwrites it, because the bracket of the list being replaced must
    // still be closed.
    const bool was_active = gpu_linked_list.active != 0;
    DMA_STATE(PSX_STATE_COMMIT)
    dicr &= 0x7FFFFFFFu;
    const DmaGpuLlState &g = gpu_linked_list;
    if (was_active) g_psx_devices->gpu_ws_end_linked_list();
    if (g.active) {
        // Reopens the GPU's list state from the first node, then puts the saved rank back. The
        // rank has to come last, after the calls that set the list up again.
        g_psx_devices->gpu_ws_begin_linked_list();
        g_psx_devices->gpu_ws_prepass_linked_list(g.start);
        g_psx_devices->gpu_ws_restore_linked_list_rank(g.ot_rank);
    }
    psx_device_restart(PSX_CLOCK_DMA);
    return 1;
}

void dma_debug_get_state(DmaDebugState *out) {
    if (!out) return;
    psx_device_catch_up(PSX_CLOCK_DMA);
    out->dpcr = dpcr;
    out->dicr = dma_get_dicr();
    for (int n = 0; n < PSX_DMA_CHANNELS; ++n) {
        DmaDebugChannel &d = out->ch[n];
        d.madr = channels[n].madr;
        d.bcr = channels[n].bcr;
        d.chcr = channels[n].chcr;
        // The cycles field differs by kind: for MDEC and CD-ROM transfers it is budget already
        // earned, while for the list walker and delayed completions it is time still to wait.
        const DmaAsyncTransfer *t = n < 2 ? &mdec_async[n] : n == 3 ? &cdrom_async : nullptr;
        if (t && t->active) {
            d.active = 1;
            d.remaining_words = t->remaining;
            d.cycles = t->budget;
        } else if (n == 2 && gpu_linked_list.active) {
            d.active = 1;
            d.remaining_words = gpu_linked_list.payload_words;
            d.cycles = gpu_linked_list.cycles_to_next;
        } else {
            d.active = delayed_complete[n].pending;
            d.remaining_words = delayed_complete[n].words;
            d.cycles = delayed_complete[n].cycles_left;
        }
    }
}

// Entry s is in slot s modulo PSX_DMA_TRACE_SIZE. The array pointer is null until something has
// been recorded.
u64 dma_debug_get_trace(const DmaTraceEntry **ring_out) {
    if (ring_out) *ring_out = dma_trace.data();
    return dma_trace.total();
}

void dma_debug_clear_trace(void) { dma_trace.clear(); }

u64 dma_debug_get_cdrom_history(const CdromDmaHistoryEntry **ring_out) {
    if (ring_out) *ring_out = cdrom_dma_history.data();
    return cdrom_dma_history.total();
}

void dma_debug_clear_cdrom_history(void) {
    cdrom_dma_history.clear();
    std::memset(&cdrom_dma_active_entry, 0, sizeof cdrom_dma_active_entry);
    // Also drops the entry of a transfer in progress; its remaining words go unrecorded until the
    // next start opens a new one.
    cdrom_dma_history_active = 0;
}

u32 cd_dma_log_get_total(void) { return (u32)cd_dma_log.total(); }

// The index is a sequence number, not a slot. If that entry is not held, the sector comes back as
// -1 and the other two outputs are left untouched.
void cd_dma_log_get_entry(u32 index, i32 *lba_out, u32 *addr_out, u32 *len_out) {
    const CdDmaLogEntry *held = cd_dma_log.at(index);
    if (!held) {
        if (lba_out) *lba_out = -1;
        return;
    }
    const CdDmaLogEntry &e = *held;
    if (lba_out) *lba_out = e.lba;
    if (addr_out) *addr_out = e.ram_offset;
    if (len_out) *len_out = e.length;
}
}

// Makes the next linked-list node read the environment switches again.
void dma_switch_reset() { s_tolv_filter = -1; }
