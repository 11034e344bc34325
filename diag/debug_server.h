/* Diagnostics services the runtime calls: the last-run
 * report and the process signal handlers, the shared device event ring, the
 * unknown-dispatch recorder, the parity and device traces, the memory-card
 * data-write watch, and the debug server's poll and trace hooks.
 *
 * Nothing in the program starts the debug server (debug_server_init): its
 * poll then returns at once, and its hot-path trace hooks are never armed. */
#ifndef PSX_DIAG_DEBUG_SERVER_H
#define PSX_DIAG_DEBUG_SERVER_H

#include "runtime/core/psx_types.h"
#include "runtime/core/fatal.h"
#include "runtime/core/run_state.h"
#include "runtime/core/cpu_state.h"

PSX_EXTERN_C_BEGIN

/* Installs the diagnostics' hooks into the layers below: the fatal halt's
 * reports and debug-server status, the event ring, the traces and watches,
 * the debug server's hooks (runtime/core/fatal.h, runtime/core/diag_hooks.h).
 * Start-up calls it through psx_attach_all; so does every test that wants
 * those hooks. */
void psx_diag_attach(void);

/* Returns every diagnostic ring, store, trace, watch, override and command
 * table to its state at process start: rings and stores are freed, watches
 * disarmed, switches read from the environment again on their next use. The
 * hooks stay installed; a running debug server and phase sampler are left
 * alone. For tests that share one process; nothing in the program calls it. */
void psx_diag_reset_for_test(void);

/* ---- Last-run report and handlers -------------------------------------- */

/* Builds and writes psx_last_run_report.json in the working directory.
 * Uses static buffers only; an unwritable file is skipped silently. */
void psx_crash_trace_dump(const char* reason);

/* Installs the crash handlers (SIGSEGV, SIGABRT), the quit handlers
 * (SIGINT, SIGTERM, SIGUSR1), a handler that does nothing for SIGPIPE (a
 * write to a closed pipe fails with EPIPE instead of ending the program;
 * programs it starts get the default back) and the exit handler. Call once,
 * early.
 * A quit signal only raises a flag (psx_crash_trace_quit_requested) that the
 * frame loop turns into a normal shutdown; a second quit signal before that
 * happens writes the report and ends the process at once with status 0. */
void psx_crash_trace_install_handlers(void);

/* 1 once a quit signal has arrived; the frame loop then shuts down through
 * its normal path (flushing cards) and exits with status 0. */
int psx_crash_trace_quit_requested(void);

/* Names what ended the run ("sdl_window_close", ...). The text is kept by
 * reference and must live for the whole run; null is ignored. */
void psx_crash_trace_set_exit_origin(const char* origin);

/* The fatal halt's reports (installed as its hook): the last-run report,
 * then the freeze dump. */
void psx_crash_trace_write_fatal_reports(const char* reason);

/* Writes the freeze dump for a fatal halt (diag/freeze_dump.h). */
void freeze_heartbeat_fatal_dump(const char* reason);

/* ---- Debug server ------------------------------------------------------ */

/* The server is a JSON-lines service on 127.0.0.1: a client connects, sends
 * one request line, reads the reply until the server closes the connection.
 * A few IO threads accept and read, each connection within a deadline; every
 * command runs on the emulation thread inside debug_server_poll, one at a
 * time. Nothing in the program starts it: a tool or a
 * test that wants it calls debug_server_init in its own process. */
#define DEBUG_SERVER_DEFAULT_PORT 4370
#define DEBUG_SERVER_LINE_MAX 8191

/* Starts the server on 127.0.0.1 (a port of 0 or less keeps the current one,
 * 4370 at first): reads the recorder switches from the environment, binds,
 * starts the IO thread and the phase sampler, allocates the command stores
 * and arms the device recorders only its commands read (SPU events, audio
 * traces, the GP0 packet ring). A failed socket or bind is reported on
 * standard output and by debug_server_get_status. */
void debug_server_init(int port);
/* Emulation-thread pump: runs at most one waiting request. Costs one test
 * while the server was never started. */
void debug_server_poll(void);
/* Reports whether the server listens, its port and its last listen error
 * (errno). Each pointer may be null. */
void debug_server_get_status(int* listening, int* port, int* err);
/* Stops the IO thread and closes the listening socket; the stores stay. */
void debug_server_shutdown(void);
/* Always 0: the server keeps no connection between requests. */
int debug_server_is_connected(void);
/* Milliseconds spent sending replies, and clients dropped (always 0). */
u64 debug_server_get_tcp_stall_ms(void);
u64 debug_server_get_tcp_drops(void);

/* Reply text, one line per call, accepted only while a command runs. A piece
 * that would take the reply past 64 MiB is dropped, the error reply
 * {"id":N,"ok":false,"error":"reply too large"} takes its place and ends the
 * reply (the command's later pieces are dropped too). */
void debug_server_send_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void debug_server_send_line(const char* text);

/* Request fields. The request is parsed as a JSON object, so a name is only
 * found at a key position. json_get_str copies a string value as it stands;
 * any other value as its JSON text, except that a non-negative integer is
 * written as "0x%llX" so that every number can be read with base 0 or 16.
 * Returns out, or null when the key is absent (out is then ""). */
const char* json_get_str(const char* req, const char* name, char* out, size_t size);
/* An integer field: a number, or a string beginning with '-' or a digit read
 * with strtol base 0, truncated to 32 bits; def otherwise. */
int json_get_int(const char* req, const char* name, int def);
/* The same field before the cut to 32 bits (held to the range of long), for
 * a command that must refuse a value the cut would turn into a valid one. */
long json_get_long(const char* req, const char* name, long def);

/* Runs one request line on the calling thread exactly as a poll would run it
 * and returns the reply (NUL-terminated; *len gets its length when len is
 * not null). The text stays valid until the next request. For tools and
 * tests that drive commands without a socket. */
const char* debug_server_execute(const char* line, size_t* len);
/* How long the IO thread waits for the emulation thread before it answers
 * that the emulation is busy (30,000 ms by default; at least 10). */
void debug_server_set_reply_wait_ms(int total_ms);
/* How long a connection may take to send its first byte, and from that byte
 * its whole request line, before it is closed without a reply (10,000 ms by
 * default; at least 10). A line cut at its limit is answered all the same
 * once its rest is dropped, at the latest when this time is up. */
void debug_server_set_request_deadline_ms(int ms);

/* Registers the session's CPU record for debug readers. */
void debug_server_set_cpu(CPUState* cpu);

/* Trace hooks on the runtime's hot paths. The bus and the dispatcher call
 * them only while the matching watch bit is set, which nothing sets in this
 * build: they take their arguments and do nothing. */
void debug_server_wait_if_paused(void);
void debug_server_log_restore_event(int kind, u32 pc, int phase);
void debug_server_log_thread_event(int code, CPUState* cpu, u32 a, u32 b, u32 c);
void debug_server_trace_dispatch(u32 key);
void debug_server_trace_write_check(u32 ram_offset, u32 old_value, u32 new_value, int width);
void debug_server_trace_mmio_read(u32 address, u32 value, int width);
void debug_server_trace_mmio_write(u32 address, u32 value, int width);
void debug_server_log_sio_write(u32 value);
void debug_server_log_probe(void);
void debug_server_cyc_observe(void);
void debug_server_log_call_entry_cpu(void);

/* Stores the address in g_psx_last_fn_entry. */
void debug_server_log_call_entry_fn(u32 address);

/* The call-entry profile, which this build does not keep, as its fixed
 * text; returns the length the text has (written truncated when the buffer
 * is smaller). */
int ce_profile_json(char* buf, size_t size);

/* Host-side overrides that the input, turbo and FMV commands set. Nothing in
 * this build reads them; a host that wanted the debug server to drive its
 * pads would ask once per sampled frame. */
/* The pad word to force this frame, or -1 for none; counts the route's and
 * the timed press's frames down. */
int debug_server_get_input_override(void);
/* 1 and the four stick bytes (LX, LY, RX, RY) while the axis override is
 * set; 0 and nothing written otherwise. */
int debug_server_get_axis_override(u8 out[4]);
int debug_server_turbo_enabled(void);
/* Sets the FMV-quiet flag to (flag and permitted) and returns it; permission
 * is read once from PSX_DEBUG_FMV_QUIET (refused when it starts with '0'). */
int debug_server_set_fmv_quiet(int flag);
int debug_server_fmv_quiet(void);
int debug_server_check_watchpoints(void);

/* The widescreen debug gate's controls (g_dbg_mode, g_dbg_lo, g_dbg_hi,
 * g_dbg_clut), changed only by the debug server, live with the engine that
 * reads them (runtime/gpu/ws_debug_gate.h), as does the backdrop margin
 * g_ws_bd_margin (ws_sites.h). */

/* ---- Unknown-dispatch recorder ------------------------------------------ */

#define PSX_UNKNOWN_DISPATCH_RING 65536u
#define PSX_UNKNOWN_DISPATCH_TALLY 1024u

typedef struct UnknownDispatchEntry {
    u64 seq;
    u32 addr;
    u32 phys;
    u32 ra;
    u32 a0;
    u32 a1;
    u32 frame;
} UnknownDispatchEntry;

typedef struct UnknownDispatchTallySlot {
    u32 phys; /* 0 = empty slot */
    u64 count;
} UnknownDispatchTallySlot;

/* Appends a record of a dispatch to an address without code and counts its
 * physical address among the distinct targets. */
void psx_unknown_dispatch_record(u32 addr, u32 phys, u32 ra, u32 a0, u32 a1);
/* Copies the entry in slot (index mod ring size); zeroes it when nothing
 * was ever recorded. */
void crash_trace_unknown_get(UnknownDispatchEntry* out, u64 index);
u64 crash_trace_unknown_seq_get(void);
/* The distinct-target tally (1,024 slots) and its count; either may be null. */
const UnknownDispatchTallySlot* crash_trace_unknown_tally(u32* distinct);
/* Empties the tally and counts the records the ring still holds again,
 * oldest first. */
void crash_trace_unknown_tally_rebuild(void);
/* The dispatch-tail ring does not exist in this build: both return 0. */
u64 crash_trace_dispatch_seq_get(void);
u32 crash_trace_dispatch_ring_get(u64 index);

/* ---- BIOS-call recorder ------------------------------------------------ */

#define PSX_BIOSCALL_RING 65536u
#define PSX_BIOSCALL_TALLY 2048u

typedef struct BiosCallEntry {
    u64 seq;
    u32 table; /* BIOS table address called through (0xA0, 0xB0, 0xC0) */
    u32 index; /* function number */
    u32 func;
    u32 a0, a1, a2, a3;
    u32 ra;
    u32 current_func; /* g_debug_current_func_addr */
    u32 frame;
    u8 in_exc; /* 1 inside the guest's exception handler */
} BiosCallEntry;

typedef struct BiosCallTallySlot {
    u32 table;
    u32 index;
    u64 count; /* 0 = empty slot */
} BiosCallTallySlot;

/* Appends a record of one BIOS call and counts its (table, index) pair. The
 * ring is allocated by the first record. */
void psx_bioscall_record(u32 table, u32 index, u32 func, u32 a0, u32 a1, u32 a2, u32 a3, u32 ra);
/* Copies the entry in slot (index mod ring size); zeroes it when nothing
 * was ever recorded. */
void psx_bioscall_get(BiosCallEntry* out, u64 index);
u64 psx_bioscall_seq_get(void);
/* The pair tally (2,048 slots) and its distinct count; either may be null. */
const BiosCallTallySlot* psx_bioscall_tally(u32* distinct);

/* ---- Event ring -------------------------------------------------------- */

#define EVENT_RING_SIZE 65536u

typedef enum EventRingKind {
    EVR_NONE = 0,
    EVR_IRQ_DELIVER = 1,
    EVR_IRQ_GATE = 2,
    EVR_ISTAT_RAISE = 3,
    EVR_ISTAT_CHANGE = 4,
    EVR_DMA_KICK = 5,
    EVR_DMA_DONE = 6,
    EVR_MODE = 7,
    EVR_DMA_SCHED = 8,
    EVR_ENQ = 9,
    EVR_DEQ = 10
} EventRingKind;

/* Execution modes stored with each entry. */
#define EVR_MODE_STATIC 1
#define EVR_MODE_NATIVE_OVERLAY 2
#define EVR_MODE_INTERP 3

typedef struct EventRingEntry {
    u64 seq;
    u64 cycle;
    u32 pc;    /* pc of the last guest store */
    u32 func;  /* current guest function */
    u32 ovl;   /* overlay function running natively, 0 when none */
    u32 istat;
    u32 imask;
    u32 aux;
    u16 kind;
    u8 mode;
    u8 detail;
} EventRingEntry;

void event_ring_record_aux(int kind, u8 detail, u32 aux);
void event_ring_record(int kind, u8 detail);
void event_ring_clear(void);
/* Number of events ever recorded since the last clear. */
u64 event_ring_total(void);
/* Copies the entry of sequence number seq; 0 when it is not held. */
int event_ring_get(u64 seq, EventRingEntry* out);
/* Writes the held entries as a JSON array to path ("event_ring.json" when
 * null); returns the count written, -1 when the file cannot be opened or -2
 * when it could not be written whole (the file is then incomplete). */
int event_ring_dump_file(const char* path);
/* Writes {"total":N,"events":[...]} with the newest n entries (n <= 0 means
 * 256) into buf; returns the length the formatter counted. */
int event_ring_dump_json(char* buf, size_t size, int n);
const char* event_ring_kind_str(int kind);
const char* event_ring_mode_str(int mode);

/* ---- Device trace ------------------------------------------------------ */

#define DEVICE_TRACE_RING 1048576u

typedef struct DeviceTraceEvent {
    u64 seq;
    u64 cycle;
    u32 frame;
    u32 source;
    u32 value;
} DeviceTraceEvent;

void device_trace_arm(int flag);
int device_trace_is_armed(void);
u64 device_trace_total(void);
void device_trace_reset(void);
/* When armed, records one interrupt request (source = interrupt number). */
void device_trace_note(i32 source, i32 value);
/* Copies the newest n events, oldest first; returns the number copied. */
u32 device_trace_get(DeviceTraceEvent* out, u32 n);
const char* device_source_str(u32 source);

/* ---- Parity trace ------------------------------------------------------ */

#define PARITY_TRACE_RING 131072u
#define PARITY_TRACE_WATCHES 6

typedef struct ParityTraceEvent {
    u64 seq;
    u32 frame;
    u32 kind;
    u64 cycle;
    u32 tcb;
    u32 pc;
    u32 ra;
    u32 sp;
    u32 watched_epc;
    u32 watched_state;
    u32 target;
    u32 value[PARITY_TRACE_WATCHES];
    u32 writer_pc[PARITY_TRACE_WATCHES];
    u64 writer_cycle[PARITY_TRACE_WATCHES];
    u32 writer_frame[PARITY_TRACE_WATCHES];
    u32 writer_tcb[PARITY_TRACE_WATCHES];
} ParityTraceEvent;

/* Reads one guest word for the trace. */
typedef u32 (*ParityReadWordFn)(void* ctx, u32 address);

void parity_trace_config(u32 watched_tcb, u32 trigger, u32 epc_offset, u32 state_offset,
                         const u32* watch, int count);
void parity_trace_arm(int flag);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
u64 parity_trace_total(void);
u64 parity_trace_reads_total(void);
void parity_trace_reset(void);
void parity_trace_record(u32 kind, u32 pc, u32 ra, u32 sp, u32 target,
                         ParityReadWordFn read_word, void* ctx);
void parity_trace_note_write(u32 address, u32 size, u32 writer_pc);
void parity_trace_note_read(u32 address, u32 value, u32 reader_pc);
u32 parity_trace_get(ParityTraceEvent* out, u32 n);
u32 parity_trace_reads_get(ParityTraceEvent* out, u32 n);
const char* parity_kind_str(u32 kind);

/* ---- Memory-card data-write watch and starvation hooks ----------------- */

#define CARD_DATA_WRITES_RING 4096u

typedef struct CardDataWriteEntry {
    u64 seq;
    u64 cycle;
    u32 ram_offset;
    u32 store_pc;
    u32 func;
    u32 value;
    u16 card_state;
    u8 data_index;
    u8 width;
    u8 slot;
} CardDataWriteEntry;

void card_data_writes_arm(u8 value, u16 card_state, u8 data_index, u8 slot);
/* On every guest RAM write: when armed and the value's low byte equals the
 * armed byte, logs one entry, disarms and returns 1; else 0. */
int card_data_writes_check(u32 ram_offset, u32 value, int width);
u32 card_data_writes_get(const CardDataWriteEntry** ring, u64* total, u32* head);
void card_data_writes_reset(void);

/* The SIO starvation ring and watchdog are inert in this build. */
void starvation_ring_record(int event, u8 byte, u32 extra, u32 ctrl, u32 stat, int shift_active);
void starvation_watchdog_heartbeat(void);
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
void starvation_ring_reset(void);
u64 starvation_ring_total(void);
void starvation_ring_dump(void);
/* Copies up to count records into out; the ring is always empty here. */
u32 starvation_ring_get(u32 count, void* out);

PSX_EXTERN_C_END

#endif
