// The shared device event ring: an always-on log of interrupt, DMA and
// scheduler events stamped with guest time, guest position and the
// interrupt registers. The ring is allocated by the first event.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_sources_cpp.h"

namespace {

constexpr const char* kDefaultDumpFile = "event_ring.json";
constexpr int kDefaultTail = 256;
constexpr size_t kTailReserve = 600;  // room kept for one entry and the closing text

EventRingEntry* s_ring = nullptr;
u64 s_seq = 0;

int format_entry(char* buf, size_t size, const EventRingEntry& e) {
    return std::snprintf(
        buf, size,
        "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
        "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
        "\"detail\":%u,\"aux\":\"0x%08X\"}",
        (unsigned long long)e.seq, (unsigned long long)e.cycle, event_ring_kind_str(e.kind),
        event_ring_mode_str(e.mode), e.pc, e.func, e.ovl, e.istat, e.imask, (unsigned)e.detail,
        e.aux);
}

}  // namespace

extern "C" {

void event_ring_record_aux(int kind, u8 detail, u32 aux) {
    if (!s_ring) {
        s_ring = static_cast<EventRingEntry*>(std::calloc(EVENT_RING_SIZE, sizeof(EventRingEntry)));
        if (!s_ring) return;
    }
    u64 seq = s_seq++;
    EventRingEntry& e = s_ring[seq % EVENT_RING_SIZE];
    e.seq = seq;
    e.cycle = psx_diag::cycle_now();
    e.pc = psx_diag::last_store_pc();
    e.func = psx_diag::current_func();
    e.ovl = psx_diag::overlay_inprogress();
    e.istat = psx_diag::istat_now();
    e.imask = psx_diag::imask_now();
    e.aux = aux;
    e.kind = (u16)kind;
    if (psx_diag::overlay_inprogress() != 0) {
        e.mode = EVR_MODE_NATIVE_OVERLAY;
    } else if (psx_diag::interp_active()) {
        e.mode = EVR_MODE_INTERP;
    } else {
        e.mode = EVR_MODE_STATIC;
    }
    e.detail = detail;
}

void event_ring_record(int kind, u8 detail) { event_ring_record_aux(kind, detail, 0); }

void event_ring_clear(void) {
    s_seq = 0;
    if (s_ring) std::memset(s_ring, 0, EVENT_RING_SIZE * sizeof(EventRingEntry));
}

u64 event_ring_total(void) { return s_seq; }

int event_ring_get(u64 seq, EventRingEntry* out) {
    if (!out || !s_ring || seq >= s_seq || s_seq - seq > EVENT_RING_SIZE) return 0;
    *out = s_ring[seq % EVENT_RING_SIZE];
    return 1;
}

const char* event_ring_kind_str(int kind) {
    static const char* const kNames[] = {"NONE",     "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE",
                                         "ISTAT_CHANGE", "DMA_KICK", "DMA_DONE", "MODE",
                                         "DMA_SCHED", "ENQ",         "DEQ"};
    if (kind < 1 || kind > EVR_DEQ) return "NONE";
    return kNames[kind];
}

const char* event_ring_mode_str(int mode) {
    switch (mode) {
        case EVR_MODE_STATIC: return "STATIC";
        case EVR_MODE_NATIVE_OVERLAY: return "NATIVE_OVERLAY";
        case EVR_MODE_INTERP: return "INTERP";
        default: return "UNKNOWN";
    }
}

int event_ring_dump_file(const char* path) {
    FILE* f = std::fopen(path ? path : kDefaultDumpFile, "w");
    if (!f) return -1;
    u64 count = s_seq < EVENT_RING_SIZE ? s_seq : EVENT_RING_SIZE;
    std::fputc('[', f);
    char line[512];
    for (u64 seq = s_seq - count; seq < s_seq; ++seq) {
        format_entry(line, sizeof line, s_ring[seq % EVENT_RING_SIZE]);
        if (seq != s_seq - count) std::fputs(",\n", f);
        std::fputs(line, f);
    }
    std::fputs("]\n", f);
    std::fclose(f);
    return (int)count;
}

int event_ring_dump_json(char* buf, size_t size, int n) {
    if (!buf || size == 0) return 0;
    if (n <= 0) n = kDefaultTail;
    size_t len = 0;
    auto put = [&](int wrote) {
        if (wrote > 0) len += (size_t)wrote;
        if (len > size - 1) len = size - 1;
    };
    put(std::snprintf(buf, size, "{\"total\":%llu,\"events\":[", (unsigned long long)s_seq));
    u64 first = s_seq > (u64)n ? s_seq - (u64)n : 0;
    if (s_seq - first > EVENT_RING_SIZE) first = s_seq - EVENT_RING_SIZE;
    bool any = false;
    for (u64 seq = first; seq < s_seq; ++seq) {
        if (size < kTailReserve || len >= size - kTailReserve) break;
        if (any) put(std::snprintf(buf + len, size - len, ","));
        put(format_entry(buf + len, size - len, s_ring[seq % EVENT_RING_SIZE]));
        any = true;
    }
    put(std::snprintf(buf + len, size - len, "]}"));
    return (int)len;
}

}  // extern "C"
