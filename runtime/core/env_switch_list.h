/* Every environment switch the program reads, one row each:
 *   X(name, kind, default, min, max, meaning)
 * The kinds and the accessors are in env_switch.h; the README's list of
 * variables is checked against these rows (meaning word for word).
 * default: the value while the variable is unset (or empty, for most kinds);
 *   PSX_ENV_BY_CALLER where the caller supplies it (a setting, the game's
 *   configuration), PSX_ENV_NO_BOUND where a number has no bound.
 * A row of kind PSX_ENV_TEXT keeps its own parsing at the caller: its meaning
 * says the rule. Rows are grouped by the module that reads them. */
#ifndef PSX_ENV_SWITCH_LIST_H
#define PSX_ENV_SWITCH_LIST_H

/* The range of an i32, for numbers kept in one. */
#define PSX_ENV_I32_MIN (-0x7FFFFFFFLL - 1)

/* clang-format off */
#define PSX_ENV_SWITCH_ROWS(X) \
    /* core */ \
    X(PSX_CAIRN_CARD_EVCB_PROTECT, PSX_ENV_FIRST_1, 0, 0, 0, "drops the BIOS store that would clear a pending memory-card event block (after the game has started)") \
    X(PSX_EVENT_STEP_CONSERVATIVE, PSX_ENV_FIRST_1, 0, 0, 0, "steps device events conservatively, one check at a time") \
    X(PSX_FORCE_INTERP, PSX_ENV_FLAG, 0, 0, 0, "runs all RAM code from 0x10000 up in the interpreter instead of the translation") \
    X(PSX_ICACHE, PSX_ENV_FLAG, 1, 0, 0, "the instruction-cache timing model") \
    X(PSX_IDLE_SKIP, PSX_ENV_FIRST_1, 0, 0, 0, "skips the game's idle loops (overrides the game's idle_skip setting; any value counts as an override, on only when it starts with 1)") \
    X(PSX_KERNEL_BLESS, PSX_ENV_FLAG, 1, 0, 0, "runs the BIOS kernel bodies copied to RAM as translated code; off sends them to the interpreter") \
    X(PSX_LOAD_DELAY, PSX_ENV_FLAG, 1, 0, 0, "load-delay and wait-state timing of guest loads") \
    X(PSX_MMIO_WAIT, PSX_ENV_FLAG, 1, 0, 0, "wait states of I/O register accesses") \
    X(PSX_POLL_PROOF, PSX_ENV_INT, 0, 0, 0x7FFFFFFF, "extra cycles charged to every RAM load") \
    X(PSX_SHELLWIN_INTERP, PSX_ENV_FLAG, 0, 0, 0, "runs the RAM window 0x30000-0x5AFFF in the interpreter") \
    X(PSX_SPU_SAMPLE_EVENTS, PSX_ENV_TEXT, 0, 0, 0, "schedules an event per SPU sample for the mid-frame sound pump; off only when exactly 0") \
    X(PSX_TOLV_OT_OPAQUE_LAST, PSX_ENV_FLAG, 0, 0, 0, "the older name of PSX_TOLV_SIB_FLAP_LAST, read only while that one is unset or empty") \
    X(PSX_TOLV_SIB_FLAP_LAST, PSX_ENV_FLAG, 0, 0, 0, "moves the opaque ordering-table entries of the intro to the end of the GPU list") \
    /* devices */ \
    X(PSX_AUDIO_SHADOW, PSX_ENV_TEXT, 0, 0, 0, "plays the floating-point rebuild of the SPU (overrides [audio] spu_hq; on for a value starting with 1, t, y or on, any case)") \
    X(PSX_CD_DMA_TRACE, PSX_ENV_FLAG, 0, 0, 0, "traces every CD-ROM DMA transfer") \
    X(PSX_NET_VRAM_DIRTY_VERIFY, PSX_ENV_FLAG, 0, 0, 0, "checks the VRAM dirty tracking against a full compare") \
    X(PSX_POLLHACK_VBLANK, PSX_ENV_FIRST_1, 0, 0, 0, "raises a vblank interrupt on every 1000th GPU status poll") \
    X(PSX_RB_CD_BISECT, PSX_ENV_FLAG, 0, 0, 0, "traces the CD-ROM state that rollback compares") \
    X(PSX_SCREEN, PSX_ENV_TEXT, 0, 0, 0, "colour table of the displayed screen by name (overrides the setting; an unknown name keeps it)") \
    X(PSX_SIO_PAD_SYNC_RX, PSX_ENV_FIRST_1, 0, 0, 0, "makes the controller port's receive wait for the pad's reply") \
    X(PSX_WS_FORCE_2D, PSX_ENV_FIRST_1, 0, 0, 0, "forces the 2D widescreen path") \
    X(PSX_ZIB_CARD_UNSTICK, PSX_ENV_FLAG, PSX_ENV_BY_CALLER, 0, 0, "holds the memory-card interrupt while a card hand-off is unfinished (unset: on for the game's disc only)") \
    /* exec */ \
    X(PSX_DEFER_SWITCH, PSX_ENV_FLAG, 1, 0, 0, "defers a guest thread switch raised inside a nested call to the next suitable check") \
    X(PSX_DIRTY_ENTRY_POLL, PSX_ENV_FLAG, 1, 0, 0, "polls interrupts on entry to interpreted code") \
    X(PSX_EXC_CLEAR_RESUME_LATCH, PSX_ENV_INT, 1, PSX_ENV_I32_MIN, 0x7FFFFFFF, "clears the interpreter's safe resume address on exception entry when not 0") \
    X(PSX_FAIL_FAST_UNKNOWN_DISPATCH, PSX_ENV_FLAG, 1, 0, 0, "stops the program on a jump to code that has no translation") \
    X(PSX_FIBER_STACK_KB, PSX_ENV_INT, 1024, 256, PSX_ENV_NO_BOUND, "stack of each guest thread's host fiber, in KiB") \
    X(PSX_FNTRACE_ALL, PSX_ENV_FLAG, 0, 0, 0, "records every function entry in the function trace") \
    X(PSX_FNTRACE_ARM, PSX_ENV_TEXT, 0, 0, 0, "function-trace targets: addresses (0x hex, 0 octal or decimal) and \"all\", separated by spaces, commas or semicolons") \
    X(PSX_HLE_SCHEDULER, PSX_ENV_FLAG, PSX_ENV_BY_CALLER, 0, 0, "runs guest threads on the deterministic thread switcher; off runs them as host fibers (unset: the game's configuration)") \
    X(PSX_MIXED_OWNER, PSX_ENV_FLAG, 1, 0, 0, "lets interpreted code enter translated code (read, no further effect)") \
    X(PSX_MIXED_STACK_KB, PSX_ENV_INT, 700, 64, 0x7FFFFFFF, "stack for interpreted code entering translated code, in KiB (read, no further effect)") \
    X(PSX_PRECISE_ALWAYS, PSX_ENV_FIRST_1, 0, 0, 0, "slices every block precisely, not only those with a device event inside") \
    X(PSX_PRECISE_MARGIN, PSX_ENV_INT, 0, 0, 0x7FFFFFFF, "cycles added to a block's cost when deciding whether to slice it") \
    X(PSX_PRECISE_SLICE, PSX_ENV_FIRST_1, 0, 0, 0, "precise time slicing of interpreted blocks") \
    X(PSX_RECURSION_LIMIT, PSX_ENV_INT, 256, 32, 0x7FFFFFFF, "dispatch depth at which the recursion guard stops the program") \
    X(PSX_SAME_THREAD_RESTORE, PSX_ENV_TEXT, 0, 0, 0, "restore mode after an interrupt that stays on the same thread: one digit 0-3; anything else is automatic") \
    X(PSX_XPROBE_FRAME_TRIP, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_I32_MIN, 0x7FFFFFFF, "watched crossings in one frame that stop the program") \
    X(PSX_XPROBE_STK_KB, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_I32_MIN, 0x7FFFFFFF, "stack depth in KiB that stops the program at a watched crossing") \
    X(PSX_XPROBE_WARMUP, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_I32_MIN, 0x7FFFFFFF, "frames before the crossing probe starts counting") \
    X(PSX_XPROBE_WATCH, PSX_ENV_TEXT, 0, 0, 0, "addresses the crossing probe watches, separated by spaces, commas or semicolons (at most 32)") \
    /* app */ \
    X(PSX_BIOS_HLE, PSX_ENV_FLAG, PSX_ENV_BY_CALLER, 0, 0, "handles BIOS calls in the runtime (overrides the setting)") \
    X(PSX_BIOS_HLE_KEEP_INTRO, PSX_ENV_FLAG, PSX_ENV_BY_CALLER, 0, 0, "keeps the BIOS intro with BIOS calls handled in the runtime (overrides the setting)") \
    X(PSX_DEVTRACE, PSX_ENV_FLAG, 0, 0, 0, "arms the device-event trace") \
    X(PSX_EXIT_HALT, PSX_ENV_FLAG, 0, 0, 0, "stops in the fatal halt instead of ending when the game's top-level code returns") \
    X(PSX_FRAME_INTERPOLATION, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_NO_BOUND, PSX_ENV_NO_BOUND, "frame interpolation when not 0 (overrides the setting)") \
    X(PSX_FRAME_INTERPOLATION_FPS, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_I32_MIN, 0x7FFFFFFF, "display rate that frame interpolation aims at; taken only when 0 or above 89 (overrides the setting)") \
    X(PSX_GEOMETRY_CORRECTION, PSX_ENV_FLAG, PSX_ENV_BY_CALLER, 0, 0, "geometry correction (overrides the setting)") \
    X(PSX_GL_FORCE_CPU_PRESENT, PSX_ENV_FLAG, 0, 0, 0, "presents the CPU-side image instead of the OpenGL copy of VRAM") \
    X(PSX_HEADLESS, PSX_ENV_FLAG, 0, 0, 0, "the same as --headless") \
    X(PSX_LOAD_SLOT, PSX_ENV_SLOT, -1, 0, 11, "save-state slot to load at start; a value out of range is ignored") \
    X(PSX_LOW_LATENCY_INPUT, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_NO_BOUND, PSX_ENV_NO_BOUND, "low-latency input when not 0 (overrides the setting)") \
    X(PSX_NETPLAY, PSX_ENV_FLAG, 0, 0, 0, "turns netplay on; never turns it off") \
    X(PSX_NETPLAY_TIMING, PSX_ENV_FLAG, 0, 0, 0, "netplay present-gap statistics") \
    X(PSX_NET_BIND, PSX_ENV_TEXT, 0, 0, 0, "netplay local address and port (first 63 characters; 0.0.0.0:7777 by default)") \
    X(PSX_NET_DELAY, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_NO_BOUND, PSX_ENV_NO_BOUND, "netplay input delay in frames (2 by default)") \
    X(PSX_NET_FORCE_TURN, PSX_ENV_FLAG, 0, 0, 0, "forces a relayed netplay connection; never turns it off") \
    X(PSX_NET_INPUT_PLAYER, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_NO_BOUND, PSX_ENV_NO_BOUND, "local input player that feeds this peer's pad (-1, none chosen, by default)") \
    X(PSX_NET_LOBBY_URL, PSX_ENV_TEXT, 0, 0, 0, "netplay lobby address (empty: the built-in one)") \
    X(PSX_NET_MODE, PSX_ENV_TEXT, 0, 0, 0, "netplay mode: rollback or rb, delay or delay-sync; any other value changes nothing") \
    X(PSX_NET_PEER, PSX_ENV_TEXT, 0, 0, 0, "netplay remote address and port (first 63 characters)") \
    X(PSX_NET_PREDICTION, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_NO_BOUND, PSX_ENV_NO_BOUND, "netplay rollback prediction window in frames (4 by default)") \
    X(PSX_NET_SESSION_ID, PSX_ENV_UINT, PSX_ENV_BY_CALLER, 0, PSX_ENV_NO_BOUND, "netplay session number shared by the peers (1 by default)") \
    X(PSX_NET_SLOT, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_NO_BOUND, PSX_ENV_NO_BOUND, "this peer's netplay player slot (0 by default)") \
    X(PSX_NET_SLOTS, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_NO_BOUND, PSX_ENV_NO_BOUND, "number of netplay player slots (2 by default)") \
    X(PSX_NET_TRANSPORT, PSX_ENV_TEXT, 0, 0, 0, "netplay transport: ice or lan (either case); any other value changes nothing") \
    X(PSX_NO_LAUNCHER, PSX_ENV_SET, 0, 0, 0, "skips the launcher when set to any value, even 0") \
    X(PSX_OVERLAY_REGION_FLOOR, PSX_ENV_NUMBER, PSX_ENV_BY_CALLER, 0, 0, "RAM offset where run-time overlay code begins (0x hex, 0 octal or decimal; used when above 0xFFFF)") \
    X(PSX_PARITY_TCB, PSX_ENV_NUMBER, 0xA000E35C, 0, 0, "thread control block that the parity trace follows") \
    X(PSX_PARITY_TRACE, PSX_ENV_FLAG, 0, 0, 0, "arms the parity trace (and the device-event trace)") \
    X(PSX_PARITY_TRIGGER, PSX_ENV_NUMBER, 0x800CD3F8, 0, 0, "address that triggers the parity trace") \
    X(PSX_PARITY_WATCH, PSX_ENV_TEXT, 0, 0, 0, "addresses the parity trace watches, comma-separated (at most 6)") \
    X(PSX_PERSPECTIVE_TEXTURING, PSX_ENV_FLAG, PSX_ENV_BY_CALLER, 0, 0, "perspective-correct texturing (overrides the setting)") \
    X(PSX_PGXP_CPU_MODE, PSX_ENV_FLAG, PSX_ENV_BY_CALLER, 0, 0, "the precision shadow follows CPU arithmetic too (overrides the setting)") \
    X(PSX_POST_LOAD_PROBE, PSX_ENV_FIRST_1, 0, 0, 0, "traces the 300 frames after each state load on standard error") \
    X(PSX_SCANLINES, PSX_ENV_FLAG, PSX_ENV_BY_CALLER, 0, 0, "scanlines (overrides the setting)") \
    X(PSX_SCANLINE_STRENGTH, PSX_ENV_TEXT, 0, 0, 0, "scanline strength, a number from 0 to 1; anything else keeps the setting") \
    X(PSX_SMOOTH_60FPS, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_NO_BOUND, PSX_ENV_NO_BOUND, "60 FPS smoothing when not 0 (overrides the setting)") \
    X(PSX_START_BISECT, PSX_ENV_EXACT_1, 0, 0, 0, "logs every Start-button sample on its way to the game (netplay diagnostics)") \
    X(PSX_START_BISECT_NO_CATCHUP, PSX_ENV_EXACT_1, 0, 0, 0, "netplay diagnostics: no catch-up budget") \
    X(PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT, PSX_ENV_EXACT_1, 0, 0, 0, "netplay diagnostics: no gamepad update while waiting to admit a frame") \
    X(PSX_START_BISECT_NO_REPLAY_PRODUCE, PSX_ENV_EXACT_1, 0, 0, 0, "netplay diagnostics: the replay does not produce a new tip") \
    X(PSX_START_BISECT_NO_TIPHOLD_CAPTURE, PSX_ENV_EXACT_1, 0, 0, 0, "netplay diagnostics: no pad capture while the rollback tip is held") \
    X(PSX_START_BISECT_SPIN, PSX_ENV_EXACT_1, 0, 0, 0, "netplay diagnostics: logs the admit spin") \
    X(PSX_START_CONSUMER, PSX_ENV_EXACT_1, 0, 0, 0, "logs the Start bit each simulated frame hands the controller port (netplay diagnostics)") \
    X(PSX_VSYNC, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_I32_MIN, 0x7FFFFFFF, "vsync: 1 on, 0 off, -1 adaptive (overrides the setting)") \
    /* hostinput */ \
    X(PSX_DEV_INPUT, PSX_ENV_TEXT, 0, 0, 0, "feeds every connected gamepad into pad 1: 1, true, yes or on (any case)") \
    /* xlate */ \
    X(PSX_LANG, PSX_ENV_TEXT, 0, 0, 0, "translation language (overrides the setting; off shows the original text)") \
    X(PSX_XLATE_ALLOW_NUL, PSX_ENV_FIRST_1, 0, 0, 0, "lets a translation contain NUL characters") \
    X(PSX_XLATE_CAPTURE, PSX_ENV_TEXT, 0, 0, 0, "captures untranslated text: a value starting with 1 turns it on, with 0 off") \
    X(PSX_XLATE_LE, PSX_ENV_FIRST_1, 0, 0, 0, "reads the game's text as little-endian") \
    /* overlay */ \
    X(PSX_NATIVE_BLOCK, PSX_ENV_TEXT, 0, 0, 0, "addresses whose overlay functions never run natively, separated by spaces, tabs or commas (at most 64; a value starting with 0 is ignored)") \
    X(PSX_OVERLAY_AUTOCOMPILE_CMD, PSX_ENV_TEXT, 0, 0, 0, "replaces the overlay compile command that game.toml or the bundled toolchain gives (any non-empty value)") \
    X(PSX_OVERLAY_AUTOCOMPILE_CWD, PSX_ENV_TEXT, 0, 0, 0, "working directory of the overlay compiler (default: the project root)") \
    X(PSX_OVERLAY_AUTOCOMPILE_OFF, PSX_ENV_FLAG, 0, 0, 0, "turns the overlay compiler off") \
    X(PSX_OVERLAY_BACKEND, PSX_ENV_TEXT, 0, 0, 0, "overlay compiler: gcc, tcc, auto or auto-no-gcc; any other value is ignored") \
    X(PSX_OVERLAY_CACHE_INVENTORY, PSX_ENV_FLAG, 0, 0, 0, "lists the overlay cache's libraries on standard error at start") \
    X(PSX_OVERLAY_CAPTURES, PSX_ENV_TEXT, 0, 0, 0, "overlay capture file") \
    X(PSX_OVERLAY_CAPTURE_MAX_MB, PSX_ENV_INT, 256, 1, 1048576, "size of the overlay capture store, in megabytes") \
    X(PSX_OVERLAY_CAPTURE_ROOT, PSX_ENV_TEXT, 0, 0, 0, "folder of the overlay capture files") \
    X(PSX_OVERLAY_DIFF, PSX_ENV_TEXT, 0, 0, 0, "checks each overlay library against the interpreter while the game runs (any non-empty value)") \
    X(PSX_OVERLAY_DIFF_ADDR, PSX_ENV_NUMBER, 0, 0, 0, "the one function that the overlay check compares, on every call") \
    X(PSX_OVERLAY_FP_LOG, PSX_ENV_FLAG, 0, 0, 0, "logs register fingerprints of native overlay calls") \
    X(PSX_OVERLAY_IRQ_BUDGET, PSX_ENV_NUMBER, 0, 0, 0, "guest cycles between interrupt checks inside native overlay code") \
    X(PSX_OVERLAY_IRQ_DEFER_CDROM, PSX_ENV_FLAG, 0, 0, 0, "defers CD-ROM interrupts raised inside native overlay code") \
    X(PSX_OVERLAY_IRQ_NO_CDROM, PSX_ENV_FLAG, 0, 0, 0, "skips the CD-ROM-only interrupt checks inside native overlay code") \
    X(PSX_OVERLAY_IRQ_POST_PUMP, PSX_ENV_FLAG, 0, 0, 0, "checks interrupts when a native overlay call returns") \
    X(PSX_OVERLAY_IRQ_RATELIMIT, PSX_ENV_NUMBER, 0, 0, 0, "native overlay code checks interrupts every N calls (0 and 1 give 1)") \
    X(PSX_OVERLAY_IRQ_SUPPRESS, PSX_ENV_FLAG, 0, 0, 0, "no interrupt checks inside native overlay code") \
    X(PSX_OVERLAY_NATIVE_OFF, PSX_ENV_FLAG, 0, 0, 0, "runs overlays in the interpreter only") \
    X(PSX_OVERLAY_UNIT_DEFER, PSX_ENV_TEXT, 0, 0, 0, "defers native overlay calls from the interpreter as call units; off when it starts with 0, n or N") \
    /* state */ \
    X(PSX_RB_SELFCHECK, PSX_ENV_FLAG, 0, 0, 0, "the determinism self-check") \
    X(PSX_RB_SELFCHECK_FAULT, PSX_ENV_UINT, 0, 0, 1, "1 injects a fault into every self-check window") \
    X(PSX_RB_SELFCHECK_INTERVAL, PSX_ENV_UINT, 600, 120, 1000000, "frames between self-check windows") \
    X(PSX_RB_SELFCHECK_MASH, PSX_ENV_UINT, 0, 0, 1, "1 feeds random input to pad 1 outside the self-check's replays") \
    X(PSX_RB_SELFCHECK_MASH_RATE, PSX_ENV_UINT, 75, 1, 100, "percent of random draws that press buttons") \
    X(PSX_RB_SELFCHECK_MASH_SEED, PSX_ENV_UINT, 12648430, 1, 4294967295LL, "seed of the random input") \
    X(PSX_RB_SELFCHECK_PRIME, PSX_ENV_UINT, 1, 0, 4, "uncounted warm-up replays per self-check window") \
    X(PSX_RB_SELFCHECK_SPAN, PSX_ENV_UINT, 32, 4, 120, "frames recorded and replayed per self-check window") \
    X(PSX_RB_SPU_DIG_REGS_ONLY, PSX_ENV_EXACT_1, 0, 0, 0, "leaves SPU RAM out of the state digests") \
    X(PSX_REWIND, PSX_ENV_FLAG, PSX_ENV_BY_CALLER, 0, 0, "rewind (overrides [video] rewind)") \
    X(PSX_REWIND_DEPTH, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_NO_BOUND, PSX_ENV_NO_BOUND, "rewind depth: below 5 gives 4, above 199 or negative 200, then snapped to 50, 100, 150 or 200") \
    X(PSX_REWIND_FMV_INTERVAL, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_NO_BOUND, PSX_ENV_NO_BOUND, "frames between rewind captures during movies (4): 0 and 1 give 1, above 15 or negative 16") \
    X(PSX_REWIND_INTERVAL, PSX_ENV_INT, PSX_ENV_BY_CALLER, PSX_ENV_NO_BOUND, PSX_ENV_NO_BOUND, "frames between rewind captures: 0 and 1 give 1, above 59 or negative 60, then snapped to 1, 4, 8, 12 or 15") \
    /* diag */ \
    X(PSX_DEBUG_FMV_QUIET, PSX_ENV_FLAG, 1, 0, 0, "lets the debug server quiet the frame recorder during movies") \
    X(PSX_DISPLAY_RING, PSX_ENV_FLAG, 1, 0, 0, "keeps the last 64 displayed frames for the debug server") \
    X(PSX_FN_FILTER, PSX_ENV_TEXT, 0, 0, 0, "address range of the function trace: lo,hi (or lo-hi, lo:hi, lo;hi)") \
    X(PSX_PC_PROBE, PSX_ENV_TEXT, 0, 0, 0, "addresses the PC probe samples") \
    X(PSX_READ_WATCH, PSX_ENV_TEXT, 0, 0, 0, "RAM range whose reads are recorded: lo,hi") \
    X(PSX_RECORD_FRAME, PSX_ENV_TEXT, 0, 0, 0, "frame whose GPU commands are recorded") \
    X(PSX_TOLV_INTRO_PROBE, PSX_ENV_TEXT, 0, 0, 0, "PC probe preset for the intro (a number; empty or 0 is none)") \
    /* present */ \
    X(PSX_BENCH_WINDOW, PSX_ENV_TEXT, 0, 0, 0, "start:end, one [BENCH] line for those frames (with PSX_RUNTIME_PERF_DIAG)") \
    X(PSX_FAST_FORWARD_SPEED, PSX_ENV_TEXT, 0, 0, 0, "fast-forward speed: 2 to 16, or max (or 0) for no pacing; 4 otherwise") \
    X(PSX_FPS_TELEMETRY, PSX_ENV_FLAG, 0, 0, 0, "the game's frame rate in the window title") \
    X(PSX_FRAME_BLEND, PSX_ENV_FIRST_1, 0, 0, 0, "averages each frame with the previous one (software renderer)") \
    X(PSX_GL_INTERP_DIAG, PSX_ENV_FLAG, 0, 0, 0, "reports the OpenGL frame interpolation's decisions") \
    X(PSX_GL_PRESENT_PROBE, PSX_ENV_FIRST_1, 0, 0, 0, "probes the GL error and a back-buffer pixel at every present") \
    X(PSX_NET_FMV_PRESENT_DIV, PSX_ENV_SLOT, 2, 1, 8, "netplay shows one frame in this many while a 24-bit movie plays; a value out of range gives 2") \
    X(PSX_RUMBLE_TRACE, PSX_ENV_FLAG, 0, 0, 0, "traces the rumble sent to the gamepads") \
    X(PSX_RUNTIME_PERF_DIAG, PSX_ENV_FLAG, 0, 0, 0, "prints a cadence line every few seconds") \
    X(PSX_RUNTIME_PERF_DIAG_MS, PSX_ENV_TEXT, 0, 0, 0, "interval of the cadence line in milliseconds, 250 to 600000 (5000)") \
    X(PSX_TRUST_DRIVER_VSYNC, PSX_ENV_FLAG, 0, 0, 0, "uses the driver's vsync even under WSL") \
    X(QUORVANE_AUDIO_LEGACY, PSX_ENV_FLAG, 0, 0, 0, "hands the sound to the audio device's queue instead of the ring") \
    /* launcher */ \
    X(BRINMOOR_DATA_HOME, PSX_ENV_TEXT, 0, 0, 0, "data folder whose toolchains/cmake-clang-v1 holds downloaded toolchain packs") \
    X(BRINMOOR_PYTHON, PSX_ENV_TEXT, 0, 0, 0, "the Python interpreter of Generate & rebuild, when it is a file") \
    X(BRINMOOR_RELEASES_API, PSX_ENV_TEXT, 0, 0, 0, "address of the toolchain releases' API") \
    X(BRINMOOR_RELEASES_WEB, PSX_ENV_TEXT, 0, 0, 0, "address of the toolchain releases' web pages") \
    X(BRINMOOR_TOOLCHAIN_CACHE, PSX_ENV_TEXT, 0, 0, 0, "folder of downloaded toolchain packs, searched first") \
    X(BRINMOOR_TOOLCHAIN_DIR, PSX_ENV_TEXT, 0, 0, 0, "the toolchain pack to use") \
    X(BRINMOOR_TOOLCHAIN_MIN_VERSION, PSX_ENV_TEXT, 0, 0, 0, "oldest toolchain pack accepted (1.0.14; 0, off or none: any)") \
    X(BRINMOOR_TOOLCHAIN_REPO, PSX_ENV_TEXT, 0, 0, 0, "repository whose releases hold the toolchain packs") \
    X(BRINMOOR_TOOLCHAIN_SHA256, PSX_ENV_TEXT, 0, 0, 0, "checksum of the toolchain pack you trust to install") \
    X(BRINMOOR_TOOLCHAIN_SKIP_UPDATE, PSX_ENV_FLAG, 0, 0, 0, "no check for a newer toolchain pack") \
    X(LNG_BOOT_TIMING, PSX_ENV_FLAG, 0, 0, 0, "the older name of PSX_LAUNCHER_BOOT_TIMING, read only while that one is unset or empty") \
    X(LNG_FORCE_SCALE, PSX_ENV_TEXT, 0, 0, 0, "forces the launcher's large scale when above 1.0") \
    X(LNG_FORCE_USABLE_BOUNDS, PSX_ENV_TEXT, 0, 0, 0, "the launcher's usable screen size: WIDTHxHEIGHT") \
    X(LNG_NAV_ALWAYS, PSX_ENV_FIRST_1, 0, 0, 0, "keeps the launcher's navigation cursor visible") \
    X(LNG_SCRIPT, PSX_ENV_TEXT, 0, 0, 0, "launcher automation script: commands separated by ;") \
    X(LNG_SMOKE_FRAMES, PSX_ENV_TEXT, 0, 0, 0, "the launcher ends with status 2 after this many frames") \
    X(ORRINVALEVESKAR_BUILD_DIR, PSX_ENV_TEXT, 0, 0, 0, "build folder of Generate & rebuild") \
    X(ORRINVALEVESKAR_FORCE_SETUP, PSX_ENV_FLAG, 0, 0, 0, "makes Generate & rebuild ask for its setup") \
    X(ORRINVALEVESKAR_PROJECT_ROOT, PSX_ENV_TEXT, 0, 0, 0, "project folder of Generate & rebuild") \
    X(PSX_LAUNCHER_BOOT_TIMING, PSX_ENV_FLAG, 0, 0, 0, "prints start-up timing marks on standard error") \
    X(QUORVANE_BUILD_DIR, PSX_ENV_TEXT, 0, 0, 0, "ORRINVALEVESKAR_BUILD_DIR for a launcher without the game's setup table") \
    X(QUORVANE_FORCE_SETUP, PSX_ENV_FLAG, 0, 0, 0, "ORRINVALEVESKAR_FORCE_SETUP for a launcher without the game's setup table") \
    X(QUORVANE_PROJECT_ROOT, PSX_ENV_TEXT, 0, 0, 0, "ORRINVALEVESKAR_PROJECT_ROOT for a launcher without the game's setup table") \
    X(QUORVANE_TOOLCHAIN_DIR, PSX_ENV_TEXT, 0, 0, 0, "the toolchain pack to use when BRINMOOR_TOOLCHAIN_DIR is unset") \
    X(QUORVANE_XDELTA3, PSX_ENV_TEXT, 0, 0, 0, "the xdelta3 decoder that disc-image mods use") \
    X(TESSUI_BUILTIN_FILE_PICKER, PSX_ENV_TEXT, 0, 0, 0, "uses the launcher's own file browser; off for empty, 0, false or FALSE") \
    X(VESKAR_APPIMAGE_PATH, PSX_ENV_TEXT, 0, 0, 0, "a file whose folder the file browser opens when nothing else applies") \
    X(VESKAR_DISC_HINT, PSX_ENV_TEXT, 0, 0, 0, "a file whose folder the file browser opens for a game") \
    /* bench */ \
    X(PSX_BENCH_UNDER_XVFB, PSX_ENV_SET, 0, 0, 0, "set by the demo benchmark when it runs itself again under Xvfb")
/* clang-format on */

#endif
