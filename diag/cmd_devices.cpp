// Interrupt, timer, CD-ROM and DMA commands: the interrupt controller and
// the CPU's enables, the vblank counters, the cycles to each device's next
// interrupt, the root counters, the CD-ROM controller's state and rings, and
// the DMA controller's state and rings.
#include <cstdlib>
#include <cstring>

#include "diag/debug_commands_cpp.h"
#include "diag/debug_helpers.h"
#include "diag/diag_sources_cpp.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/dma.h"
#include "runtime/core/root_counters.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/gpu/gpu.h"
#include "runtime/input/sio.h"

namespace psx_diag {
namespace {

constexpr int kSectorDumpDefault = 128;
constexpr int kSectorDumpMax = 2340;
constexpr int kSectorHistoryDefault = 64;
constexpr int kCommandHistoryDefault = 128;
constexpr int kHistoryMax = 8192;
constexpr int kCdTraceDefault = 256;
constexpr int kCdTraceMax = 65536;
constexpr int kDmaTraceDefault = 256;
constexpr int kDmaTraceMax = 16384;
constexpr int kCdDmaDefault = 256;
constexpr int kCdDmaMax = 8192;
// Bits of the COP0 status register: the current interrupt enable, the mask bit of the line the
// PlayStation's interrupt controller drives, and the boot exception vector select. A pending
// interrupt reaches the CPU when both IEc and IM2 are set.
constexpr u32 kSrIec = 1u << 0, kSrIm2 = 1u << 10, kSrBev = 1u << 22;

// Sequence number of the oldest record a ring can still hold. With a size of 64, a total of 100
// gives 36 (records 36 to 99 are held), and a total of 10 gives 0. The comparison comes first
// because the unsigned subtraction would wrap.
u64 oldest_of(u64 total, u64 size) { return total > size ? total - size : 0; }

// Both bounds are inclusive and a negative one means no limit: lo 10 and hi -1 pass frame 10 and
// everything later. The sign is tested before each cast, as -1 cast to u32 would turn into the
// largest frame number.
bool frame_passes(u32 frame, int lo, int hi) {
    return (lo < 0 || frame >= (u32)lo) && (hi < 0 || frame <= (u32)hi);
}

void msf(psx::JsonWriter& w, const char* key, int m, int s, int f) {
    w.key(key).begin_array().sint(m).sint(s).sint(f).end_array();
}

const char* cd_event_kind(u8 letter) {
    // Case matters: 'S' is a sector and 's' a skipped one, and 'A' and 'a', 'F' and 'f' differ in
    // the same way. A letter added to the trace needs a case here, or it is reported as "unknown".
    switch (letter) {
        case 'A': return "xa_audio";
        case 'C': return "cmd";
        case 'D': return "dma";
        case 'F': return "fire_irq";
        case 'I': return "set_irq";
        case 'N': return "init";
        case 'O': return "overwrite";
        case 'R': return "read";
        case 'S': return "sector";
        case 'W': return "write";
        case 'X': return "xa_unsupported";
        case 'a': return "xa_skip";
        case 'f': return "irq_masked";
        case 's': return "sector_skip";
        default: return "unknown";
    }
}

const char* cd_command_kind(u8 letter) { return letter == 'C' ? "exec" : letter == 'Q' ? "queued" : "unknown"; }

const char* dma_kind(u32 letter) {
    return letter == 'W' ? "write" : letter == 'S' ? "start" : letter == 'C' ? "complete" : "unknown";
}

// How a ring reply visits its records.
enum class Walk {
    NewestFirst,      // from the newest record back
    OldestFirst,      // from the oldest record held
    LastCountInOrder  // the newest `count` records, oldest of them first
};

// Replies "total", "oldest", "entries" [...], "emitted" for a ring that holds
// the records of sequence numbers oldest..total-1 at index seq % capacity.
// A slot whose record carries another sequence number was overwritten and
// is skipped, as is a record `keep` turns down; the walk stops once `count`
// entries are written. `write` writes one entry object.
template <class Record, class Keep, class Write>
void send_ring(int id, const Record* ring, u64 total, u64 capacity, Walk walk, int count, Keep keep, Write write) {
    // Worked example with a capacity of 8 and a total of 11: oldest is 3, the newest record is 10
    // and sits in slot 10 % 8 = 2, where record 2 was before it.
    const u64 oldest = oldest_of(total, capacity);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("total").uint(total).key("oldest").uint(oldest).key("entries").begin_array();
    int emitted = 0;
    auto visit = [&](u64 seq) {
        const Record& e = ring[seq % capacity];
        // The sequence check keeps a slot that holds some other record from being reported under
        // this number. Records skipped here do not raise emitted, so a filtered walk goes on to
        // further records to reach its count.
        if (e.seq != seq || !keep(e)) return;
        write(w, e);
        ++emitted;
    };
    if (walk == Walk::NewestFirst) {
        // s stays one above the record visited, so the unsigned counter can run down to oldest = 0
        // without wrapping. A null ring ends either loop at once and leaves an empty entries
        // array.
        for (u64 s = total; ring && s > oldest && emitted < count; --s) visit(s - 1);
    } else {
        u64 first = oldest;
        // With total 100, oldest 36 and count 10 the walk starts at 90 and yields 90 to 99; when
        // no more than count records are held it starts at the oldest. The window is fixed before
        // keep is asked, so in this mode count limits the records looked at, and a filter can
        // leave fewer entries.
        if (walk == Walk::LastCountInOrder && total - oldest > (u64)count) first = total - (u64)count;
        for (u64 s = first; ring && s < total && emitted < count; ++s) visit(s);
    }
    // Written after the array because the number is known only once the walk has ended.
    w.end_array().key("emitted").sint(emitted);
    r.send();
}

void last_sector(psx::JsonWriter& w, int lba, int size, u32 frame, u8 mode, u8 have_raw) {
    w.key("last_sector").begin_object();
    w.key("lba").sint(lba).key("size").sint(size).key("frame").uint(frame).key("mode").hex(mode, 2);
    w.key("have_raw").uint(have_raw);
    w.end_object();
}

void word_array(psx::JsonWriter& w, const char* key, const u32* words, u32 n) {
    // Room for 16 words of 14 characters each plus 8 spare, 232 bytes in all. Callers cap n at 16
    // to match, so the two limits have to change together.
    char buf[16 * 14 + 8];
    size_t pos = 0;
    append_word_array(buf, sizeof buf, &pos, words, n);
    // pos is held to the last index of buf, so raw_value does not read past the buffer if the
    // append reports a position at or beyond its end.
    w.key(key).raw_value(buf, pos < sizeof buf ? pos : sizeof buf - 1);
}

}  // namespace

void cmd_irq_state(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    // Without a CPU state the register reads as 0, so IEc, IM2 and BEV are all reported as 0 and
    // the rest of the reply is still sent.
    const u32 sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
    Reply r(id);
    psx::JsonWriter& w = r.w();
    // An interrupt is pending when it is both raised and enabled: i_stat 0x5 with i_mask 0x4 gives
    // 0x4.
    w.key("i_stat").hex(istat_now()).key("i_mask").hex(imask_now()).key("pending").hex(istat_now() & imask_now());
    w.key("cop0_sr").hex(sr).key("IEc").sint((sr & kSrIec) ? 1 : 0).key("IM2").sint((sr & kSrIm2) ? 1 : 0);
    w.key("BEV").sint((sr & kSrBev) ? 1 : 0).key("dpcr").hex(dma_get_dpcr()).key("dicr").hex(dma_get_dicr());
    r.send();
}

void cmd_vblank_rate(int id, const char*) {
    Reply r(id);
    psx::JsonWriter& w = r.w();
    // These are counters read as they stand and not reset here, so a rate takes the difference
    // between two replies.
    w.key("cycle_paced_raise").uint(g_vblank_raise_count).key("delivered").uint(g_vblank_deliver_count);
    w.key("pollhack_raise").uint(g_pollhack_vblank_count).key("doff_min").sint(g_doff_min_last);
    w.key("doff_max").sint(g_doff_max_last).key("doff_cnt").uint((u32)g_doff_cnt_last);
    r.send();
}

void cmd_cycles_to_next_event(int id, const char*) {
    // Read once and given to all four devices, so their distances are worked out for the same set
    // of enabled interrupts, the one shown as i_mask.
    const u32 mask = imask_now();
    const u32 next = cycles_to_next_event();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("i_stat").hex(istat_now()).key("i_mask").hex(mask).key("cycles_to_next_event").uint(next);
    w.key("timers").uint(timers_cycles_to_irq(mask)).key("cdrom").uint(cdrom_cycles_to_irq(mask));
    w.key("dma").uint(dma_cycles_to_irq(mask)).key("sio").uint(sio_cycles_to_irq(mask));
    r.send();
}

void cmd_timers_state(int id, const char*) {
    u16 counts[3], targets[3];
    u32 modes[3], toggles[3], fracs[3];
    // The order is counts, modes, targets, toggles, fracs, which is not the order of the
    // declarations above. Each array needs room for the three root counters.
    timers_get_snapshot(counts, modes, targets, toggles, fracs);
    Reply r(id);
    r.w().key("timers").begin_array();
    for (int ch = 0; ch < 3; ++ch) {
        r.w().begin_object().key("ch").sint(ch).key("counter").uint(counts[ch]).key("mode").hex(modes[ch], 4);
        // The toggle value is what goes out under the name irq_line.
        r.w().key("target").uint(targets[ch]).key("irq_line").sint((int)toggles[ch]).key("frac").uint(fracs[ch]);
        r.w().end_object();
    }
    r.w().end_array();
    r.send();
}

void cmd_cdrom_state(int id, const char*) {
    CdromDebugSnapshot s;
    // One snapshot feeds the whole reply, so the fields are not gathered by separate calls into
    // the controller.
    cdrom_debug_snapshot(&s);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("seq").uint(s.trace_seq).key("has_disc").sint(s.has_disc).key("index").uint(s.index_reg);
    w.key("stat").hex(s.stat_reg, 2).key("request").hex(s.request_reg, 2).key("irq_enable").hex(s.irq_enable, 2);
    w.key("irq_flag").hex(s.irq_flag, 2).key("mode").hex(s.mode_reg, 2).key("param_count").sint(s.param_count);
    w.key("response_read").sint(s.response_read).key("response_count").sint(s.response_count);
    w.key("sector_available").sint(s.sector_available).key("sector_read_pos").sint(s.sector_read_pos);
    w.key("sector_size").sint(s.sector_size).key("reading").sint(s.reading);
    msf(w, "read_msf", s.read_min, s.read_sec, s.read_sect);
    w.key("read_cmd").hex(s.read_cmd, 2).key("read_delay").sint(s.read_delay);
    w.key("read_hold_cycles").uint(s.read_hold_cycles).key("read_hold_events").uint(s.read_hold_events);
    w.key("int1_pended").uint(s.int1_pended).key("int1_lost").uint(s.int1_lost);
    w.key("int1_pending_now").uint(s.int1_pending_now).key("accel_consumer_waits").uint(s.accel_consumer_waits);
    w.key("accel_consumer_wait_cycles").uint(s.accel_consumer_wait_cycles).key("ring_starved").uint(s.ring_starved);
    w.key("ring_dropped").uint(s.ring_dropped).key("filter_file").uint(s.filter_file);
    w.key("filter_channel").uint(s.filter_channel).key("muted").uint(s.muted);
    // The seek target is reported apart from read_msf, the position of the read, so the two can be
    // compared.
    w.key("seek_msf").begin_array().uint(s.seek_min).uint(s.seek_sec).uint(s.seek_sect).end_array();
    // The command still waiting to run, with its remaining delay and phase; active tells whether
    // the other members mean anything at present.
    w.key("pending").begin_object().key("cmd").hex(s.pending_cmd, 2).key("active").sint(s.pending_active);
    w.key("delay").sint(s.pending_in).key("phase").sint(s.pending_phase).end_object();
    last_sector(w, s.last_sector_lba, s.last_sector_size, (u32)s.last_sector_frame, s.last_sector_mode,
                s.last_sector_have_raw);
    w.key("i_stat").hex(s.i_stat);
    r.send();
}

void cmd_cdrom_sector_dump(int id, const char* line) {
    int offset = json_get_int(line, "offset", 0);
    // Clamped before the cast to u32 below, where -1 would become an offset of 4294967295.
    if (offset < 0) offset = 0;
    const int len = arg_count(line, "len", kSectorDumpDefault, kSectorDumpMax);
    u8* bytes = static_cast<u8*>(std::malloc((size_t)len));
    // Nothing has been allocated on this path, so there is nothing to free.
    if (!bytes) return send_error(id, "oom");
    CdromLastSectorInfo info;
    // Cleared first so that the reply holds zeros, not stack contents, for any member the copy
    // leaves unset.
    std::memset(&info, 0, sizeof info);
    // got can be smaller than len, for example near the end of the sector. The reply uses got for
    // both "len" and the hex bytes, so the unwritten tail of the buffer is not sent.
    const u32 got = cdrom_debug_copy_last_sector((u32)offset, (u32)len, bytes, &info);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("current").begin_object().key("available").sint(info.data_available).key("read_pos").sint(info.slot_pos);
    w.key("size").sint(info.slot_size).end_object();
    w.key("last").begin_object().key("lba").sint(info.lba).key("size").sint(info.size).key("frame").uint((u32)info.frame);
    w.key("mode").hex(info.mode, 2).key("have_raw").uint(info.have_raw).end_object();
    w.key("offset").sint(offset).key("len").uint(got).key("hex").hex_bytes(bytes, got);
    r.send();
    // The buffer belongs to this function and is still needed while the reply is built. A return
    // added between the allocation and this line would have to free it too.
    std::free(bytes);
}

void cmd_cdrom_sector_history(int id, const char* line) {
    const int count = arg_count(line, "count", kSectorHistoryDefault, kHistoryMax);
    u32 lba = 0;
    // The result tells whether an lba was given at all, so sector 0 can be asked for; testing the
    // value against 0 could not tell the two apart.
    const bool by_lba = arg_address(line, "lba", &lba);
    const CdromSectorRecord* ring = nullptr;
    const u64 total = cdrom_debug_get_sector_history(&ring);
    // Since the walk runs newest first and counts just the matches, lba with count 4 returns the
    // four latest held records of that sector, however far back they lie.
    auto keep = [&](const CdromSectorRecord& e) { return !by_lba || e.lba == lba; };
    auto write = [](psx::JsonWriter& w, const CdromSectorRecord& e) {
        // Shown as signed, so a stored 0xFFFFFFFF comes out as -1.
        w.begin_object().key("seq").uint(e.seq).key("lba").sint((i32)e.lba).key("size").sint((i32)e.length);
        w.key("frame").uint(e.frame).key("mode").hex(e.mode_reg, 2).key("have_raw").uint(e.have_raw);
        // The four xa_sub bytes follow the CD-ROM XA subheader: file number, channel number,
        // submode, coding information.
        w.key("raw_mode").hex(e.raw_mode, 2).key("xa_file").uint(e.xa_sub[0]).key("xa_channel").uint(e.xa_sub[1]);
        w.key("xa_submode").hex(e.xa_sub[2], 2).key("xa_coding").hex(e.xa_sub[3], 2);
        w.key("data_delivered").uint(e.delivered).key("xa_audio_delivered").uint(e.xa_decoded);
        w.key("skip_reason").uint(e.not_delivered);
        // Limits the dump to the bytes the record can hold, whatever length it states; bytes_len
        // reports the limited number.
        const u32 n = e.preview_len < sizeof e.preview ? e.preview_len : sizeof e.preview;
        w.key("bytes_len").uint(n).key("hex").hex_bytes(e.preview, n).end_object();
    };
    send_ring(id, ring, total, CDROM_SECTOR_HISTORY_ENTRIES, Walk::NewestFirst, count, keep, write);
}

void cmd_cdrom_sector_history_clear(int id, const char*) {
    cdrom_debug_clear_sector_history();
    send_ok(id);
}

void cmd_cdrom_command_history(int id, const char* line) {
    const int count = arg_count(line, "count", kCommandHistoryDefault, kHistoryMax);
    // -1 stands for an absent bound, which frame_passes takes as no limit on that side.
    const int lo = json_get_int(line, "frame_lo", -1);
    const int hi = json_get_int(line, "frame_hi", -1);
    const CdromCommandRecord* ring = nullptr;
    const u64 total = cdrom_debug_get_command_history(&ring);
    // The filter and the reply use the same u32 cast of the frame, so a bound is compared with the
    // very number the client sees.
    auto keep = [&](const CdromCommandRecord& e) { return frame_passes((u32)e.frame, lo, hi); };
    auto write = [](psx::JsonWriter& w, const CdromCommandRecord& e) {
        w.begin_object().key("seq").uint(e.seq).key("cycle").uint(e.cycle).key("frame").uint((u32)e.frame);
        w.key("kind").string(cd_command_kind(e.kind)).key("cmd").hex(e.opcode, 2);
        w.key("param_count").uint(e.param_count).key("params").begin_array();
        // param_count goes out as recorded, while the list stops at the array's size, so it can be
        // shorter than the count. sizeof gives the number of elements only as long as params holds
        // single bytes.
        for (u32 i = 0; i < e.param_count && i < sizeof e.params; ++i) w.hex(e.params[i], 2);
        w.end_array();
        w.key("stat").hex(e.stat_reg, 2).key("request").hex(e.request_reg, 2).key("irq_enable").hex(e.irq_enable, 2);
        w.key("irq_flag").hex(e.irq_flag, 2).key("mode").hex(e.mode_reg, 2);
        w.key("seek_msf").begin_array().uint(e.seek_min).uint(e.seek_sec).uint(e.seek_sect).end_array();
        w.key("read_msf").begin_array().uint(e.read_min).uint(e.read_sec).uint(e.read_sect).end_array();
        w.key("read_cmd").hex(e.read_cmd, 2).key("reading").uint(e.reading).key("pending_cmd").hex(e.pending_cmd, 2);
        // Pending and queued are two separate places for a command, each with its own opcode and
        // flag, and both can be occupied in one record.
        w.key("pending").uint(e.pending_active).key("queued_cmd").hex(e.queued_cmd, 2).key("queued").uint(e.queued_active);
        w.key("func").hex(e.func).key("pc").hex(e.store_pc).key("i_stat").hex(e.i_stat).end_object();
    };
    send_ring(id, ring, total, CDROM_COMMAND_HISTORY_ENTRIES, Walk::NewestFirst, count, keep, write);
}

void cmd_cdrom_command_history_clear(int id, const char*) {
    cdrom_debug_clear_command_history();
    send_ok(id);
}

void cmd_cdrom_trace_dump(int id, const char* line) {
    const int count = arg_count(line, "count", kCdTraceDefault, kCdTraceMax);
    const int lo = json_get_int(line, "frame_lo", -1);
    const int hi = json_get_int(line, "frame_hi", -1);
    const CdromTraceEvent* ring = nullptr;
    const u64 total = cdrom_debug_get_trace(&ring);
    // The range is tested within the newest count events. With a total of 1000 and the default
    // count of 256, these are 744 to 999, so reaching earlier frames takes a larger count.
    auto keep = [&](const CdromTraceEvent& e) { return frame_passes((u32)e.frame, lo, hi); };
    auto write = [](psx::JsonWriter& w, const CdromTraceEvent& e) {
        // arg, value and extra go out as addr, val and w for every kind of event, so what they
        // mean depends on the kind.
        w.begin_object().key("seq").uint(e.seq).key("kind").string(cd_event_kind(e.kind)).key("addr").hex(e.arg);
        w.key("val").hex(e.value).key("w").uint(e.extra).key("func").hex(e.func).key("pc").hex(e.store_pc);
        w.key("frame").uint((u32)e.frame).key("i_stat").hex(e.i_stat).key("index").uint(e.index_reg);
        w.key("stat").hex(e.stat_reg, 2).key("request").hex(e.request_reg, 2).key("irq_enable").hex(e.irq_enable, 2);
        w.key("irq_flag").hex(e.irq_flag, 2).key("mode").hex(e.mode_reg, 2).key("param").uint(e.param_count);
        w.key("resp_read").uint(e.response_read).key("resp_count").uint(e.response_count);
        w.key("sector_avail").uint(e.data_available).key("sector_pos").sint(e.slot_pos);
        w.key("sector_size").sint(e.slot_size).key("pending_cmd").hex(e.pending_cmd, 2);
        // The two delays are cast to signed, so one that has run below zero shows as a small
        // negative number.
        w.key("pending").uint(e.pending_active).key("pending_delay").sint((i32)e.pending_in);
        w.key("reading").uint(e.reading).key("read_cmd").hex(e.read_cmd, 2).key("read_delay").sint((i32)e.read_delay);
        w.end_object();
    };
    send_ring(id, ring, total, CDROM_TRACE_ENTRIES, Walk::LastCountInOrder, count, keep, write);
}

void cmd_cdrom_trace_clear(int id, const char*) {
    cdrom_debug_clear_trace();
    send_ok(id);
}

void cmd_dma_state(int id, const char*) {
    DmaDebugState s;
    dma_debug_get_state(&s);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("dpcr").hex(s.dpcr).key("dicr").hex(s.dicr).key("channels").begin_array();
    // Channels are written in index order and idle ones are included, so the array has the same
    // length in each reply.
    for (int ch = 0; ch < PSX_DMA_CHANNELS; ++ch) {
        const DmaDebugChannel& c = s.ch[ch];
        w.begin_object().key("ch").sint(ch).key("madr").hex(c.madr).key("bcr").hex(c.bcr).key("chcr").hex(c.chcr);
        w.key("active").uint(c.active).key("remaining_words").uint(c.remaining_words);
        w.key("cycles_accum").uint(c.cycles).end_object();
    }
    w.end_array();
    r.send();
}

void cmd_dma_trace_dump(int id, const char* line) {
    const int count = arg_count(line, "count", kDmaTraceDefault, kDmaTraceMax);
    const DmaTraceEntry* ring = nullptr;
    const u64 total = dma_debug_get_trace(&ring);
    // send_ring needs a filter; this one accepts every record, which leaves the overwritten-slot
    // check as the sole reason to skip.
    auto keep = [](const DmaTraceEntry&) { return true; };
    auto write = [](psx::JsonWriter& w, const DmaTraceEntry& e) {
        w.begin_object().key("seq").uint(e.seq).key("frame").uint(e.frame).key("kind").string(dma_kind(e.kind));
        w.key("ch").uint(e.channel).key("words").uint(e.words).key("madr").hex(e.madr).key("bcr").hex(e.bcr);
        // DICR and I_STAT are recorded on both sides of the event, so one entry shows whether it
        // changed the interrupt flags.
        w.key("chcr").hex(e.chcr).key("dpcr").hex(e.dpcr).key("dicr_before").hex(e.dicr_before);
        w.key("dicr_after").hex(e.dicr_after).key("i_stat_before").hex(e.i_stat_before);
        w.key("i_stat_after").hex(e.i_stat_after).key("func").hex(e.func).key("pc").hex(e.pc).end_object();
    };
    send_ring(id, ring, total, PSX_DMA_TRACE_SIZE, Walk::LastCountInOrder, count, keep, write);
}

void cmd_dma_trace_clear(int id, const char*) {
    dma_debug_clear_trace();
    send_ok(id);
}

void cmd_dma_cdrom_history(int id, const char* line) {
    const int count = arg_count(line, "count", kCdDmaDefault, kCdDmaMax);
    const int lo = json_get_int(line, "frame_lo", -1);
    const int hi = json_get_int(line, "frame_hi", -1);
    // Picks the end of the ring to report. With 300 transfers held and a count of 100, the default
    // returns 0 to 99 and newest returns 200 to 299, both oldest first. With a frame range, the
    // default searches on until count entries match, while newest looks at the last 100 alone.
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const CdromDmaHistoryEntry* ring = nullptr;
    const u64 total = dma_debug_get_cdrom_history(&ring);
    // Judged by the starting frame: a transfer that began before frame_lo is left out even if it
    // ended inside the range.
    auto keep = [&](const CdromDmaHistoryEntry& e) { return frame_passes(e.frame_start, lo, hi); };
    auto write = [](psx::JsonWriter& w, const CdromDmaHistoryEntry& e) {
        w.begin_object().key("seq").uint(e.seq).key("frame_start").uint(e.frame_start);
        w.key("frame_end").uint(e.frame_end).key("start_addr").hex(e.start_addr).key("final_addr").hex(e.final_addr);
        // Fewer moved than requested words shows a transfer that was cut short or had not finished
        // when recorded; completed is reported separately.
        w.key("requested_words").uint(e.requested_words).key("moved_words").uint(e.moved_words);
        w.key("bcr").hex(e.bcr).key("chcr").hex(e.chcr).key("dpcr").hex(e.dpcr).key("dicr_start").hex(e.dicr_start);
        w.key("dicr_end").hex(e.dicr_end).key("i_stat_start").hex(e.i_stat_start).key("i_stat_end").hex(e.i_stat_end);
        w.key("func").hex(e.func).key("pc").hex(e.pc).key("lba").sint((i32)e.lba);
        w.key("sector_size").sint((i32)e.sector_size).key("sector_read_pos_start").sint((i32)e.sector_read_pos_start);
        w.key("sector_read_pos_end").sint((i32)e.sector_read_pos_end).key("mode").hex(e.mode, 2);
        w.key("sector_available_start").uint(e.sector_available_start);
        w.key("sector_available_end").uint(e.sector_available_end).key("completed").uint(e.completed);
        // The cap of 16 is what the buffer in word_array is sized for, and it also guards against
        // a larger recorded count.
        word_array(w, "first_words", e.first_words, e.first_count < 16 ? e.first_count : 16);
        word_array(w, "last_words", e.last_words, e.last_count < 16 ? e.last_count : 16);
        w.end_object();
    };
    send_ring(id, ring, total, PSX_DMA_CDROM_HISTORY_SIZE, newest ? Walk::LastCountInOrder : Walk::OldestFirst, count,
              keep, write);
}

}  // namespace psx_diag
