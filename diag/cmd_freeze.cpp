// Freeze check, context rings and cycle watch commands: a one-shot report of
// the counters that tell a stalled guest from a busy one, the small rings
// other subsystems keep (writes to one watched RAM word, interrupt-handler
// contexts, stack-domain changes, the latest dispatches, CD-ROM data-sector
// timing), and the cycle watch between two code addresses.
#include <cstring>
#include <initializer_list>

#include "diag/debug_commands_exec_cpp.h"
#include "diag/diag_reset_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "diag/frame_recorder.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/exec/traps.h"
#include "runtime/input/sio.h"
#include "runtime/input/sio_diag.h"

namespace psx_diag {
namespace {

constexpr u32 kPhysMask = 0x1FFFFFFFu;
// Budget for the text of one d44 reply. The loop tests it before it writes a record, not after, so
// the text may pass the cap by up to one record.
constexpr size_t kD44TextCap = 7936;
constexpr int kIrqctxDefault = 128;
constexpr int kIrqctxMax = 4096;
// Characters allowed per record. The handlers multiply this by the number of records they mean to
// send, so 128 records give a budget of 128 * 410 = 52480.
constexpr size_t kIrqctxRecordText = 410;
constexpr size_t kSpRecordText = 200;
constexpr size_t kDispRecordText = 130;
constexpr int kTimingTailDefault = 1024;
constexpr int kTimingTailMax = 4096;

// The addresses the cycle watch was armed with, as the client gave them.
u32 s_cyc_anchor_given = 0;
u32 s_cyc_end_given = 0;

// Writes the addresses twice, as given by the client and as the watch holds them. The given ones
// come from the file's statics, so those must be set before this runs. Arming and dumping share
// it, so a client can parse both headers alike. A zero end in the watch is reported as region 0.
void cyc_header(psx::JsonWriter& w, const CycleWatch& c) {
    w.key("anchor").hex(s_cyc_anchor_given).key("anchor_phys").hex(c.anchor).key("end").hex(s_cyc_end_given);
    w.key("end_phys").hex(c.end).key("region").sint(c.end != 0 ? 1 : 0);
}

void freeze_interrupts(psx::JsonWriter& w) {
    u64 checks = 0, entries = 0, reentry = 0;
    u32 dispatches = 0, in_exc = 0, cooldown = 0;
    // The pointers are not in the order of the members written below. Several share a type, so two
    // swapped arguments would still compile and put a value under the wrong key.
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
    w.key("current_func").hex(current_func()).key("last_store_pc").hex(last_store_pc());
    w.key("total_checks").uint(checks).key("dispatch_count").uint(dispatches).key("in_exception").sint(in_exc);
    w.key("post_exception_cooldown").sint(cooldown).key("exception_entries").uint(entries);
    w.key("exception_reentry_blocks").uint(reentry);
    u32 pending = 0, countdown = 0, card = 0;
    u16 stat = 0, ctrl = 0;
    // stat and ctrl are 16-bit and are printed with four hex digits; the other three are 32-bit.
    sio_get_freeze_diag(&pending, &countdown, &stat, &ctrl, &card);
    w.key("sio_irq_pending").sint(pending).key("sio_irq_countdown").sint(countdown).key("sio_stat").hex(stat, 4);
    w.key("sio_ctrl").hex(ctrl, 4).key("sio_card_active").sint(card);
    w.key("i_stat").hex(istat_now()).key("i_mask").hex(imask_now());
    w.key("async_rfe_resume_pc").hex(g_async_rfe_resume_pc).key("dirty_safe_resume_pc").hex(g_dirty_safe_resume_pc);
    // The runtime never arms an asynchronous RFE, so no arming is counted.
    w.key("async_rfe_set").uint(0).key("async_rfe_fire").uint(g_async_rfe_fire_count);
    w.key("reach_dirty").uint(g_sentinel_reach_dirty).key("reach_traps").uint(g_sentinel_reach_traps);
    w.key("reach_async").hex(g_sentinel_reach_async);
}

// Copies the interpreter's globals straight into the open object and resets none of them, so a
// client can take two reports and compare the counters between them.
void freeze_interpreter(psx::JsonWriter& w) {
    w.key("dirty_ram_blocks").uint(g_dirty_ram_blocks_run).key("dirty_ram_insns").uint(g_dirty_ram_insns_run);
    w.key("dirty_ram_aborts").uint(g_dirty_ram_aborts).key("dirty_ram_guard_yields").uint(g_dirty_ram_guard_yields);
    w.key("slice_fired").uint(g_slice_fired).key("slice_irq_taken").uint(g_slice_irq_taken);
    w.key("slice_block").hex(g_slice_last_block).key("slice_first_pc").hex(g_slice_last_first_pc);
    w.key("slice_first_insn").hex(g_slice_last_first_insn).key("slice_committed").hex(g_slice_last_committed);
    w.key("slice_istat").hex(g_slice_last_istat).key("slice_imask").hex(g_slice_last_imask);
    w.key("slice_sr").hex(g_slice_last_sr).key("slice_entry_deliverable").uint(g_slice_entry_deliverable);
    // A constant, not a counter: a client must not read this zero as proof that no function was
    // entered.
    w.key("fn_entry_total").uint(0);
}

// Adds the serial port, memory card and clock members, then the two groups of latched and gate
// values. The window argument affects nothing but the member that repeats it.
void freeze_ports(psx::JsonWriter& w, int window) {
    // Null pointers are passed because only the returned total is wanted here, not the ring's
    // contents.
    w.key("sio_irq_total").uint(sio_get_irq_ring(nullptr, nullptr)).key("sio_byte_seq").uint(sio_get_seq());
    w.key("mc_max_state").sint(sio_get_mc_max_state()).key("mc_aborts").sint(sio_get_mc_abort_count());
    w.key("mc_read_done").sint(sio_get_mc_read_done()).key("tx_writes").sint(sio_get_tx_writes());
    w.key("psx_cycle_count").uint(cycle_now()).key("frame_count").uint(frame_now());
    // The server keeps no pause, step, run-to target or connection.
    w.key("paused").sint(0).key("step_count").sint(0).key("run_to").uint(0).key("client_connected").sint(0);
    w.key("window").sint(window);
    w.key("recent_func_min").hex(0).key("recent_func_max").hex(0).key("recent_total").uint(0);
    // The details describe one latched event, so they are reported as zero until the latch is set.
    // The count beside them is printed either way.
    const bool latched = g_pczero_latched != 0;
    w.key("pczero_count").uint(g_pczero_count).key("pczero_addr").hex(latched ? g_pczero_target : 0);
    w.key("pczero_ra").hex(latched ? g_pczero_ra : 0).key("pczero_in_exc").uint(latched ? g_pczero_in_exception : 0);
    w.key("pczero_async_rfe").hex(latched ? g_pczero_async_rfe_pc : 0);
    w.key("pczero_dirty_safe").hex(latched ? g_pczero_safe_resume_pc : 0);
    w.key("nestgate_depth").uint(g_nestgate_depth).key("nestgate_rfepend").uint(g_nestgate_rfepend);
    w.key("nestgate_escreason").uint(g_nestgate_escreason).key("nestgate_iec").uint(g_nestgate_iec);
}

}  // namespace

// The three helpers write into the same open object and none of them closes it, so their call
// order is the order of the members in the reply. The empty hist array comes last.
void cmd_freeze_check(int id, const char* line) {
    const int window = arg_count(line, "window", 256, 65536);
    Reply r(id);
    freeze_interrupts(r.w());
    freeze_interpreter(r.w());
    freeze_ports(r.w(), window);
    r.w().key("hist").begin_array().end_array();
    r.send();
}

// Sends the records still held in the ring, oldest first. A record's slot is its sequence number
// modulo the ring size, and g_d44_seq is the number the next record will get.
void cmd_d44_ring(int id, const char*) {
    const u64 total = g_d44_seq;
    // Until the ring has filled, just the slots below total hold records. With a total of 10 and a
    // larger ring, n is 10 and the walk covers 0 to 9.
    const u64 n = total < PSX_D44_RING_SIZE ? total : PSX_D44_RING_SIZE;
    // Taken before the Reply is constructed, as the baseline for the text cap. Moving it below the
    // constructor would shift what the cap measures.
    const size_t start = reply_length();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(total).key("entries").begin_array();
    // The walk runs from old to new, so when the cap ends it early the newest records are the ones
    // left out.
    for (u64 s = total - n; s < total && reply_text_since(start, w) < kD44TextCap; ++s) {
        const D44RingEntry& e = g_d44_ring[s % PSX_D44_RING_SIZE];
        w.begin_object().key("seq").uint(e.seq).key("frame").uint(e.frame).key("old").hex(e.old_value);
        w.key("new").hex(e.new_value).key("store_pc").hex(e.store_pc).key("dma_depth").sint(e.dma_depth);
        w.key("dma_ch").sint(e.dma_ch).key("dma_madr").hex(e.dma_madr).key("dma_bcr").hex(e.dma_bcr).end_object();
    }
    w.end_array();
    r.send();
}

// Picks the newest records by count first and applies the frame filter to those. A filter
// therefore narrows the choice but never reaches further back; to find older frames the client
// must raise count.
void cmd_irqctx_ring(int id, const char* line) {
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    const int count = arg_count(line, "count", kIrqctxDefault, kIrqctxMax);
    const u64 total = g_irqctx_seq;
    const u64 n = (u64)count < total ? (u64)count : total;
    const size_t start = reply_length();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(total).key("entries").begin_array();
    int emitted = 0;
    // The budget grows with the number of records asked for. An empty ring gives n = 0, and the
    // loop ends at once because s equals total.
    for (u64 s = total - n; s < total && reply_text_since(start, w) < n * kIrqctxRecordText; ++s) {
        const IrqContextRecord* e = psx_irqctx_entry(s);
        // The accessor may have no record for a sequence number; such gaps are skipped and not
        // counted in emitted.
        if (!e) continue;
        // Both bounds are inclusive and a negative one is open, so frame_lo 100 with frame_hi 100
        // keeps one frame, while frame_lo 100 alone keeps frame 100 and later.
        if ((frame_lo >= 0 && (i32)e->frame < frame_lo) || (frame_hi >= 0 && (i32)e->frame > frame_hi)) continue;
        w.begin_object().key("seq").uint(e->seq).key("cycle").uint(e->cycle).key("frame").uint(e->frame);
        w.key("vblank").uint(e->vblank).key("d44").hex(e->d44).key("cdrom_active").uint(e->cdrom_active);
        w.key("dma_depth").sint((i32)e->dma_depth).key("sr").hex(e->sr).key("istat").hex(e->istat).key("imask").hex(e->imask);
        w.key("take_pc").hex(e->take_pc).key("real_epc").hex(e->real_epc).key("exit_pc").hex(e->exit_pc);
        w.key("exit_reason").uint(e->exit_reason).key("same_thread").uint(e->same_thread).key("restored").uint(e->restored);
        w.key("v0_exit").hex(e->v0_exit).key("v0_saved").hex(e->v0_saved).key("v1_exit").hex(e->v1_exit);
        w.key("v1_saved").hex(e->v1_saved).key("ra_exit").hex(e->ra_exit).key("ra_saved").hex(e->ra_saved);
        // Two keys differ from the fields behind them: redirects carries restore_escapes, and
        // entry_sp carries sp. Clients depend on the key names.
        w.key("redirects").uint(e->restore_escapes).key("entry_sp").hex(e->sp).key("pump_site").uint(e->pump_site);
        w.end_object();
        ++emitted;
    }
    w.end_array().key("emitted").sint(emitted);
    r.send();
}

// Sends the newest count records, oldest of them first. With a total of 1000 and the default count
// of 64, and a ring at least that large, the walk covers 936 to 999.
void cmd_sp_ring(int id, const char* line) {
    int count = json_get_int(line, "count", 64);
    if (count < 1) count = 1;
    const u64 total = g_spdom_seq;
    u64 n = (u64)count < total ? (u64)count : total;
    // Needed besides the limit by total: a sequence number more than one ring length back maps to
    // a slot that has since been overwritten, so a longer walk would show the same records twice.
    n = n < PSX_SPDOM_ENTRIES ? n : PSX_SPDOM_ENTRIES;
    const size_t start = reply_length();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(total).key("entries").begin_array();
    for (u64 s = total - n; s < total && reply_text_since(start, w) < n * kSpRecordText; ++s) {
        const PsxSpdomEntry& e = g_spdom_ring[s % PSX_SPDOM_ENTRIES];
        w.begin_object().key("seq").uint(e.seq).key("cycle").uint(e.cycle).key("frame").uint(e.frame);
        w.key("prev_sp").hex(e.prev_sp).key("new_sp").hex(e.new_sp).key("target").hex(e.target).key("ra").hex(e.ra);
        w.key("tcb").hex(e.bios_thread).end_object();
    }
    w.end_array();
    r.send();
}

// Works as cmd_sp_ring does, on the ring of dispatches, with its own text budget per record.
void cmd_disp_ring(int id, const char* line) {
    int count = json_get_int(line, "count", 64);
    if (count < 1) count = 1;
    const u64 total = g_disp_tail_seq;
    u64 n = (u64)count < total ? (u64)count : total;
    n = n < PSX_DISP_TAIL_ENTRIES ? n : PSX_DISP_TAIL_ENTRIES;
    const size_t start = reply_length();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(total).key("entries").begin_array();
    // The fixed 56 characters come on top of the per-record share, so a single record has a budget
    // of 130 + 56 = 186.
    for (u64 s = total - n; s < total && reply_text_since(start, w) < n * kDispRecordText + 56; ++s) {
        const PsxDispTailEntry& e = g_disp_tail[s % PSX_DISP_TAIL_ENTRIES];
        // The sequence number here is the loop's own position, not a field of the entry as in the
        // other rings.
        w.begin_object().key("seq").uint(s).key("cycle").uint(e.cycle).key("target").hex(e.target);
        w.key("ra").hex(e.ra).key("sp").hex(e.sp).end_object();
    }
    w.end_array();
    r.send();
}

// Arms the watch and answers with the addresses it took. A missing pc is refused before anything
// is touched, so an earlier watch and its records survive a bad request.
void cmd_cyc_watch(int id, const char* line) {
    u32 pc = 0, end = 0;
    if (!arg_address(line, "pc", &pc)) return send_error(id, "cyc_watch requires pc");
    // The result is ignored because end is optional; it starts at zero, which stands for a watch
    // without an end address.
    arg_address(line, "end", &end);
    const int n = arg_count(line, "n", 16, (int)CYCLE_WATCH_MAX_HITS);
    CycleWatch* c = debug_cycle_watch();
    // The order matters: disarm, wipe the old records, note the given addresses, then arm. Wiping
    // while armed could erase a new hit or leave an old one among the new.
    c->armed = 0;
    std::memset(c->records, 0, sizeof c->records);
    s_cyc_anchor_given = pc;
    s_cyc_end_given = end;
    cycle_watch_arm(pc, end, (u32)n);
    Reply r(id);
    // Written after arming, so the physical addresses are those the watch now holds rather than
    // ones worked out here.
    cyc_header(r.w(), *c);
    r.w().key("max_hits").uint(c->max_hits);
    r.send();
}

// Sends the reply in pieces instead of through Reply, so the fixed buffer needs to hold just the
// header. It neither disarms nor clears the watch, so it can be repeated while hits are still
// coming in.
void cmd_cyc_watch_dump(int id, const char*) {
    const CycleWatch& c = *debug_cycle_watch();
    char head[512];
    psx::JsonWriter w(head, sizeof head);
    w.begin_object().key("id").sint(id).key("ok");
    json_bool(w, true);
    cyc_header(w, c);
    w.key("armed").sint(c.armed ? 1 : 0).key("max_hits").uint(c.max_hits).key("hits").uint(c.hits);
    // The bracket goes in as plain text, because this writer never sees the array's end; the
    // records and the closing characters are sent separately.
    w.key("entries").text("[");
    debug_server_send_line(head);
    // Bounded by the array's size as well as by hits, so a hit count above the capacity cannot
    // read past the records.
    for (u32 i = 0; i < c.hits && i < CYCLE_WATCH_MAX_HITS; ++i)
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "", c.records[i].index,
                              c.records[i].phys, (unsigned long long)c.records[i].cycles);
    // Closes both the entries array and the object that the header left open.
    debug_server_send_line("]}");
}

// Disarms first, then zeroes the hits, the region state and the records. max_hits is left alone,
// so a later dump still shows the last limit.
void cmd_cyc_watch_clear(int id, const char*) {
    CycleWatch* c = debug_cycle_watch();
    c->armed = 0;
    c->hits = 0;
    c->anchor = c->end = 0;
    c->in_region = 0;
    c->region_start = 0;
    std::memset(c->records, 0, sizeof c->records);
    // Cleared together with the watch's own addresses, or the next header would pair old given
    // addresses with zero physical ones.
    s_cyc_anchor_given = s_cyc_end_given = 0;
    send_ok(id);
}

// Streams the newest tail records one by one, so no text cap is needed; the tail limit bounds the
// reply. As in cmd_irqctx_ring, the filter applies within that tail and does not look further
// back.
void cmd_cdrom_timing_dump(int id, const char* line) {
    const int tail = arg_count(line, "tail", kTimingTailDefault, kTimingTailMax);
    const int lba_lo = json_get_int(line, "lba_lo", -1);
    const int lba_hi = json_get_int(line, "lba_hi", -1);
    const u64 total = cdrom_timing_total();
    const u64 n = (u64)tail < total ? (u64)tail : total;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    // Records can be skipped, so the loop position cannot tell whether a comma is due; this flag
    // stays true until one has really been sent.
    bool first = true;
    for (u64 s = total - n; s < total; ++s) {
        CdromTimingRecord t;
        if (!cdrom_timing_record(s, &t)) continue;
        if ((lba_lo >= 0 && t.lba < lba_lo) || (lba_hi >= 0 && t.lba > lba_hi)) continue;
        // The flags word is unpacked from bit 0 upward into data, dma, pended, lost, irq_armed and
        // intc_seen. A value of 0x13 has bits 0, 1 and 4 set, so data, dma and irq_armed are 1 and
        // the rest 0.
        debug_server_send_fmt("%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,\"intc\":%llu,"
                              "\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_seen\":%u}",
                              first ? "" : ",", (unsigned long long)t.seq, t.lba, (u32)t.frame,
                              (unsigned long long)t.scheduled_cycle, (unsigned long long)t.read_cycle,
                              (unsigned long long)t.armed_cycle, (unsigned long long)t.exposed_cycle, t.flags & 1u,
                              (t.flags >> 1) & 1u, (t.flags >> 2) & 1u, (t.flags >> 3) & 1u, (t.flags >> 4) & 1u,
                              (t.flags >> 5) & 1u);
        first = false;
    }
    debug_server_send_line("]}");
}

// Clears this file's own statics and nothing else; the watch itself is not touched here.
void reset_freeze_commands() {
    s_cyc_anchor_given = 0;
    s_cyc_end_given = 0;
}

}  // namespace psx_diag
