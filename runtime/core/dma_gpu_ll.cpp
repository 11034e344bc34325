// GPU linked-list walker: one header or one payload per step, each step with
// its cycle cost, through the caller's callback table.
#include <cstring>

#include "runtime/core/dma.h"

namespace {
constexpr u32 kEnd = 0xFFFFFFu;
constexpr u32 kFirstStep = 8;
constexpr u32 kHeaderToPayload = 5;
constexpr u32 kToNextHeader = 8;

constexpr u32 kOutsideRam = 0x800000u;

inline u32 resolve(const DmaGpuLlOps *ops, void *ctx, u32 a) {
    return ops->resolve_address ? ops->resolve_address(ctx, a) : a;
}

// The chain ends at the 0xFFFFFF marker, and (as on the console) at any next
// address with bit 23 set, which lies outside the RAM window; some games end
// their lists that way. Such an address goes on only when the resolver maps
// it into an arena of its own (the mods' GPU-DMA arena keeps bit 23 when it
// resolves; anything else resolves to a RAM offset without it).
bool ends_chain(const DmaGpuLlOps *ops, void *ctx, u32 next) {
    if (next == kEnd) return true;
    if (!(next & kOutsideRam)) return false;
    return !ops->resolve_address || !(ops->resolve_address(ctx, next) & kOutsideRam);
}

void finish(DmaGpuLlState *s, const DmaGpuLlOps *ops, void *ctx) {
    s->active = 0;
    s->phase = 0;
    s->cycles_to_next = 0;
    if (ops->complete) ops->complete(ctx, s->aborted);
}
}  // namespace

extern "C" {

void dma_gpu_ll_start(DmaGpuLlState *s, u32 start, u32 node_limit) {
    std::memset(s, 0, sizeof *s);
    s->active = 1;
    s->phase = 1;
    s->start = s->current = start;
    s->cycles_to_next = kFirstStep;
    s->node_limit = node_limit;
    s->ot_rank = 0xFFFFFFFFu;
}

void dma_gpu_ll_cancel(DmaGpuLlState *s) { std::memset(s, 0, sizeof *s); }

u32 dma_gpu_ll_cycles_to_event(const DmaGpuLlState *s) {
    if (!s->active) return 0xFFFFFFFFu;
    return s->cycles_to_next ? s->cycles_to_next : 1;
}

void dma_gpu_ll_advance(DmaGpuLlState *s, u32 cycles, const DmaGpuLlOps *ops, void *ctx) {
    if (!ops || cycles == 0 || !s->active || !ops->read_word) return;
    if (s->cycles_to_next > cycles) {
        s->cycles_to_next -= cycles;
        return;
    }
    s->cycles_to_next = 0;
    if (s->phase == 1) {
        if (s->nodes_visited >= s->node_limit) {
            s->aborted = 1;
            finish(s, ops, ctx);
            return;
        }
        s->current = resolve(ops, ctx, s->current);
        const u32 header = ops->read_word(ctx, s->current);
        s->payload_words = header >> 24;
        s->next = header & kEnd;
        ++s->nodes_visited;
        ++s->words_counted;
        if (s->payload_words) {
            s->phase = 2;
            s->emit = 1;
            s->cycles_to_next = kHeaderToPayload;
            return;
        }
        ++s->ot_rank;
        s->emit = ops->begin_node ? (ops->begin_node(ctx, s->current, 0) != 0) : 1;
        if (ends_chain(ops, ctx, s->next)) {
            finish(s, ops, ctx);
            return;
        }
        s->current = resolve(ops, ctx, s->next);
        s->cycles_to_next = kToNextHeader;
        return;
    }
    if (s->phase == 2) {
        u32 address = resolve(ops, ctx, s->current + 4);
        s->emit = ops->begin_node ? (ops->begin_node(ctx, s->current, s->payload_words) != 0) : 1;
        if (s->emit) {
            for (u32 i = 0; i < s->payload_words; ++i) {
                const u32 word = ops->read_word(ctx, address);
                if (ops->emit_word) ops->emit_word(ctx, address, word);
                address = resolve(ops, ctx, address + 4);
            }
        }
        s->words_counted += s->payload_words;
        if (ends_chain(ops, ctx, s->next)) {
            s->phase = 3;
            s->cycles_to_next = s->payload_words;
        } else {
            s->phase = 1;
            s->current = resolve(ops, ctx, s->next);
            s->cycles_to_next = s->payload_words + kToNextHeader;
        }
        return;
    }
    if (s->phase != 3) s->aborted = 1;  // a corrupt phase ends the walk
    finish(s, ops, ctx);
}
}
