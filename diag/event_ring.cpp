// The shared device event ring: an always-on log of interrupt, DMA and
// scheduler events stamped with guest time, guest position and the
// interrupt registers. The ring is allocated by the first event.
#include <cstdio>

#include "diag/debug_server.h"
#include "diag/diag_reset_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/json_writer_cpp.h"

namespace {

// Events go into one ring through event_ring_record_aux, which stamps them with the machine state
// of that moment. Readers copy a single event by sequence number, or have the newest ones written
// as JSON to a file or a caller's buffer. Both dumps walk from the ring's tail start up to its
// total, oldest first, and share one entry format.
constexpr const char* kDefaultDumpFile = "event_ring.json";
constexpr int kDefaultTail = 256;
constexpr size_t kTailReserve = 600;  // room kept for one entry and the closing text
constexpr psx::JsonLayout kFileLines{"", ",\n", ":", ""};

psx::DiagRing<EventRingEntry, EVENT_RING_SIZE> s_ring;

void write_entry(psx::JsonWriter& w, const EventRingEntry& e) {
    w.begin_object();
    w.key("seq").uint(e.seq);
    w.key("cycle").uint(e.cycle);
    w.key("kind").string(event_ring_kind_str(e.kind));
    w.key("mode").string(event_ring_mode_str(e.mode));
    w.key("pc").hex(e.pc);
    w.key("func").hex(e.func);
    w.key("ovl").hex(e.ovl);
    w.key("istat").hex(e.istat);
    w.key("imask").hex(e.imask);
    w.key("detail").uint(e.detail);
    w.key("aux").hex(e.aux);
    w.end_object();
}

}  // namespace

extern "C" {

void event_ring_record_aux(int kind, u8 detail, u32 aux) {
    auto [e, seq] = s_ring.record();
    if (!e) return;
    e->seq = seq;
    e->cycle = psx_diag::cycle_now();
    // The position is the PC noted for the last store, so it can lag behind the code that caused
    // the event.
    e->pc = psx_diag::last_store_pc();
    e->func = psx_diag::current_func();
    e->ovl = psx_diag::overlay_inprogress();
    e->istat = psx_diag::istat_now();
    e->imask = psx_diag::imask_now();
    e->aux = aux;
    e->kind = (u16)kind;
    // The overlay test comes first: an event raised while an overlay is in progress and the
    // interpreter is active counts as NATIVE_OVERLAY.
    if (psx_diag::overlay_inprogress() != 0) {
        e->mode = EVR_MODE_NATIVE_OVERLAY;
    } else if (psx_diag::interp_active()) {
        e->mode = EVR_MODE_INTERP;
    } else {
        e->mode = EVR_MODE_STATIC;
    }
    e->detail = detail;
}

void event_ring_record(int kind, u8 detail) { event_ring_record_aux(kind, detail, 0); }

void event_ring_clear(void) { s_ring.clear(); }

u64 event_ring_total(void) { return s_ring.total(); }

int event_ring_get(u64 seq, EventRingEntry* out) {
    const EventRingEntry* e = s_ring.at(seq);
    if (!out || !e) return 0;
    *out = *e;
    return 1;
}
const char* event_ring_kind_str(int kind) {
    static const char* const kNames[] = {"NONE",     "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE",
                                         "ISTAT_CHANGE", "DMA_KICK", "DMA_DONE", "MODE",
                                         "DMA_SCHED", "ENQ",         "DEQ"};
    // The names are indexed by the kind itself, so a kind added at the end needs its name in the
    // table as well as a new upper bound here.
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

// Returns the number of entries written, -1 when the file cannot be opened, or -2 when writing or
// closing it fails.
int event_ring_dump_file(const char* path) {
    std::FILE* f = std::fopen(path ? path : kDefaultDumpFile, "w");
    if (!f) return -1;
    char buf[16384];
    psx::JsonWriter w(buf, sizeof buf, psx::text_out_file_sink, f);
    w.begin_array(kFileLines);
    int count = 0;
    for (u64 seq = s_ring.tail_start(EVENT_RING_SIZE); seq < s_ring.total(); ++seq, ++count)
        write_entry(w, *s_ring.at(seq));
    w.end_array().text("\n");
    // A full disk shows only when the buffered rest is written out: a file
    // cut short must not be reported as the dump.
    const bool written = w.flush() && std::fflush(f) == 0 && !std::ferror(f);
    const bool closed = std::fclose(f) == 0;
    return written && closed ? count : -2;
}

// Returns the text's length. The total covers more than the entries listed when n or the buffer
// limits them.
int event_ring_dump_json(char* buf, size_t size, int n) {
    if (!buf || size == 0) return 0;
    if (n <= 0) n = kDefaultTail;
    psx::JsonWriter w(buf, size);
    w.begin_object().key("total").uint(s_ring.total()).key("events").begin_array();
    for (u64 seq = s_ring.tail_start((u64)n); seq < s_ring.total(); ++seq) {
        // The size is tested first because the unsigned subtraction would wrap for a buffer under
        // 600 bytes, which gets an empty event list. With 4,096 bytes, entries stop once the text
        // reaches 3,496; what is left out is the newest end of the tail.
        if (size < kTailReserve || w.length() >= size - kTailReserve) break;
        write_entry(w, *s_ring.at(seq));
    }
    w.end_array().end_object();
    return (int)w.length();
}

}  // extern "C"

void psx_diag::reset_event_ring() { s_ring.release(); }
