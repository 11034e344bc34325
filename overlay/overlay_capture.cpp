// Overlay capture: the capture file format, the latest file and the content
// store beside it, the durable history, the DMA block table and the preserve
// writer that saves the evidence of pages a CD-ROM DMA is about to overwrite.
// The guest thread alone reads the live evidence maps; writer threads see
// only CaptureSnapshot copies, and every commit holds the commit lock.
#include "overlay/overlay_capture.h"

#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "overlay/overlay_loader.h"
#include "overlay/overlay_testing_cpp.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/file_read.h"
#include "runtime/core/file_write.h"
#include "runtime/core/hash.h"
#include "runtime/core/memory.h"
#include "runtime/exec/call_entry.h"

namespace {

// Turns guest RAM and two bitmaps of executed and dispatched addresses into JSON capture files.
// Before a DMA overwrites executed pages, the guest thread freezes a snapshot, queues it and
// clears the bits; a background thread writes it, and direct writes take the same commit path. A
// commit stores the file under its digest, replaces the latest file unless a newer sequence is
// already there, prunes the store and records history. Set the path before configuring history,
// because the history file's place is derived from it.
constexpr u32 kRam = 0x200000u;
constexpr u32 kPages = 512u;
constexpr size_t kPathCap = 768;
// Start value and multiplier of the content digest. Changing either gives the same capture a new
// file name, so content already in the store would no longer be found as a duplicate.
constexpr u64 kDigestStart = 0x14650FB0739D0383ull;
constexpr u64 kDigestPrime = 0x100000001B3ull;
constexpr u32 kBlockCap = 4096;
constexpr size_t kPiece = 65536;

// commit_lock covers latest_committed and the history fields while a commit uses them. The
// sequence is atomic because it is handed out without that lock.
struct CaptureState {
    char path[kPathCap];
    int enabled;
    u8 active;
    std::atomic<u32> sequence{0};
    u64 latest_committed;
    std::mutex commit_lock;
    // History.
    int history;
    char persist_dir[600];
    char game_id[64];
    char session[64];
    u32 history_seq;
    u64 last_history_digest;
    // Tells a recorded digest from the initial 0, so the first capture is not compared with a
    // digest that was never written.
    bool history_written;
    char addendum[600];
};

// Static storage starts zeroed: capture begins disabled and inactive, with an empty path and no
// history.
CaptureState s;

// The table owns copy, which is heap memory of length bytes, freed when the block is replaced or
// the table is reset. The start address is kept as the caller gave it and serves as the key.
struct Block {
    u32 start, length;
    u8* copy;
};
Block s_blocks[kBlockCap];
u32 s_block_count = 0;

// ---- Evidence maps ----

bool map_bit(const u32* map, u32 addr) {
    // One bit stands for one 4-byte word, so one u32 covers 128 bytes. Address 0x10084 gives w =
    // 0x4021, which is bit 1 of map[0x201]. The address must be a RAM offset below 2 MiB, without
    // the segment bits, or the index leaves the 16384-word map.
    const u32 w = addr >> 2;
    return (map[w >> 5] >> (w & 31)) & 1u;
}

bool page_bit(const u32* map, u32 p) { return (map[p >> 5] >> (p & 31)) & 1u; }

// A 4096-byte page holds 1024 instruction words, hence 32 consecutive u32s of the map; page 16
// starts at executed[512].
bool page_executed(const u32* executed, u32 p) {
    for (u32 i = 0; i < 32; ++i)
        if (executed[p * 32 + i]) return true;
    return false;
}

// ---- Writing ----

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void put_base64(FILE* f, const u8* p, u32 n) {
    char out[4];
    for (u32 i = 0; i < n; i += 3) {
        const u32 rest = n - i;
        // Packs up to three bytes into 24 bits, with zeros for the missing ones. A single last
        // byte 0x4D gives v = 0x4D0000 and the output "TQ==".
        const u32 v = (u32)p[i] << 16 | (rest > 1 ? (u32)p[i + 1] << 8 : 0) | (rest > 2 ? p[i + 2] : 0);
        out[0] = kB64[v >> 18];
        out[1] = kB64[(v >> 12) & 63];
        out[2] = rest > 1 ? kB64[(v >> 6) & 63] : '=';
        out[3] = rest > 2 ? kB64[v & 63] : '=';
        fwrite(out, 1, 4, f);
    }
}

void put_list(FILE* f, const u32* map, u32 start, u32 size) {
    bool first = true;
    for (u32 a = start; a < start + size; a += 4) {
        if (!map_bit(map, a)) continue;
        // The maps hold RAM offsets; setting bit 31 prints them as guest addresses, so offset
        // 0x10000 becomes 0x80010000.
        fprintf(f, first ? "\"0x%08X\"" : ", \"0x%08X\"", a | 0x80000000u);
        first = false;
    }
}

bool any_bit(const u32* map, u32 start, u32 size) {
    for (u32 a = start; a < start + size; a += 4)
        if (map_bit(map, a)) return true;
    return false;
}

void write_window(FILE* f, u32 first_page, u32 pages, int* first, const u32* dispatch_map,
                  const u32* executed_map, const u8* ram) {
    const u32 start = first_page * 4096u;
    const u32 end_page = first_page + pages;
    // A window takes one word beyond its last page, except where it ends at the top of RAM and
    // that read would run past the buffer. Two pages from page 16 give 8196 bytes, while a window
    // ending at page 512 gets no extra word.
    const u32 size = pages * 4096u + (end_page >= kPages ? 0u : 4u);
    // Leaves before *first is touched, so a window without evidence adds neither an object nor a
    // stray comma to the JSON array.
    if (!any_bit(executed_map, start, size) && !any_bit(dispatch_map, start, size)) return;
    if (!*first) fputs(",\n", f);
    *first = 0;
    fputs("  {\n", f);
    fputs("    \"schema\": \"quorvane overlay capture v2\",\n", f);
    fprintf(f, "    \"load_addr\": \"0x%08X\",\n", start | 0x80000000u);
    fprintf(f, "    \"size\": %u,\n", size);
    fputs("    \"bytes_b64\": \"", f);
    put_base64(f, ram + start, size);
    fputs("\",\n", f);
    fputs("    \"executed_pcs\": [", f);
    put_list(f, executed_map, start, size);
    fputs("],\n", f);
    fputs("    \"dispatch_entry_pcs\": [", f);
    put_list(f, dispatch_map, start, size);
    fputs("],\n", f);
    fputs("    \"function_entry_pcs\": [],\n", f);
    fputs("    \"seeds\": [", f);
    put_list(f, dispatch_map, start, size);
    fputs("]\n", f);
    fputs("  }", f);
}

// Folds in each byte by XOR and then multiplication, so byte order matters. Callers must look at
// *ok, not just the result: it stays false when the file can't be opened, memory runs out or a
// read fails.
u64 digest_file(const char* path, bool* ok) {
    *ok = false;
    FILE* f = psx_file_fopen_regular(path);
    if (!f) return 0;
    u64 h = kDigestStart;
    u8* buf = static_cast<u8*>(malloc(kPiece));
    if (!buf) {
        fclose(f);
        return 0;
    }
    size_t n;
    while ((n = fread(buf, 1, kPiece, f)) > 0)
        for (size_t i = 0; i < n; ++i) h = (h ^ buf[i]) * kDigestPrime;
    *ok = !ferror(f);
    free(buf);
    fclose(f);
    return h;
}

bool same_content(const char* a, const char* b) {
    FILE* fa = psx_file_fopen_regular(a);
    FILE* fb = psx_file_fopen_regular(b);
    bool same = fa && fb;
    u8* x = static_cast<u8*>(malloc(kPiece));
    u8* y = static_cast<u8*>(malloc(kPiece));
    same = same && x && y;
    while (same) {
        const size_t n = fread(x, 1, kPiece, fa), m = fread(y, 1, kPiece, fb);
        if (n != m || memcmp(x, y, n) != 0 || ferror(fa) || ferror(fb)) same = false;
        // Reaching zero with same still true means that both files ended together. Lengths of
        // 65536 and 65537 pass the first round and differ in the second, 0 bytes against 1.
        if (n == 0) break;
    }
    free(x);
    free(y);
    if (fa) fclose(fa);
    if (fb) fclose(fb);
    return same;
}

bool sync_close(FILE* f) {
    bool ok = !ferror(f) && fflush(f) == 0 && fsync(fileno(f)) == 0;
    // fclose stands first so that the file is closed even when the flush or sync has failed; its
    // own failure also counts, since buffered data can be lost there.
    return fclose(f) == 0 && ok;
}

// Copies src to dst through the core's atomic writer (a new temporary file,
// flushed and synced, renamed over dst).
bool copy_durably(const char* src, const char* dst) {
    FILE* in = psx_file_fopen_regular(src);
    if (!in) return false;
    PsxAtomicFile out;
    if (psx_file_atomic_open(&out, dst) != 0) {
        fclose(in);
        return false;
    }
    u8* buf = static_cast<u8*>(malloc(kPiece));
    bool ok = buf != nullptr;
    size_t n;
    while (ok && (n = fread(buf, 1, kPiece, in)) > 0) ok = fwrite(buf, 1, n, out.f) == n;
    // fread returns 0 at the end of the file and on an error alike. Without this test a read error
    // would commit a truncated copy as if it were complete.
    ok = ok && !ferror(in);
    free(buf);
    fclose(in);
    if (!ok) {
        psx_file_atomic_abort(&out);
        return false;
    }
    return psx_file_atomic_commit(&out) == 0;
}

// ---- History ----

void json_path(FILE* f, const char* p) {
    fputc('"', f);
    for (; *p; ++p) {
        const unsigned char c = (unsigned char)*p;
        if (c == '"' || c == '\\') fprintf(f, "\\%c", c);
        else if (c < 0x20) fprintf(f, "\\u%04X", c);
        else fputc(c, f);
    }
    fputc('"', f);
}

// The capture file's text with whitespace outside strings removed.
void minified(FILE* out, const char* path) {
    FILE* in = psx_file_fopen_regular(path);
    if (!in) return;
    bool in_string = false, escaped = false;
    int c;
    while ((c = fgetc(in)) != EOF) {
        if (in_string) {
            fputc(c, out);
            // The character after a backslash is consumed here, so an escaped quote does not end
            // the string and spaces inside strings survive.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
            fputc(c, out);
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\v' && c != '\f') {
            fputc(c, out);
        }
    }
    fclose(in);
}

bool append_history(const char* reason, u64 digest, const char* persisted, const char* content) {
    struct stat st;
    bool need_lf = false;
    // If an earlier append was cut off before its newline, a newline goes first, so the broken
    // record spoils only its own line. The size test also keeps the one-byte seek back from the
    // end valid.
    if (stat(s.addendum, &st) == 0 && st.st_size > 0) {
        if (FILE* f = psx_file_fopen_regular(s.addendum)) {
            fseek(f, -1, SEEK_END);
            need_lf = fgetc(f) != '\n';
            fclose(f);
        }
    }
    FILE* f = fopen(s.addendum, "ab");
    if (!f) return false;
    if (need_lf) fputc('\n', f);
    // Version 2 records name the persisted snapshot file; version 1 records carry the capture text
    // itself on the same line. The game and session strings go in unescaped, which works because
    // configuration limits their characters.
    fprintf(f,
            "{\"schema\":\"quorvane overlay capture addendum v%d\",\"game\":\"%s\",\"session\":\"%s\","
            "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",\"%s\":",
            persisted ? 2 : 1, s.game_id, s.session, s.history_seq, reason, (unsigned long long)digest,
            persisted ? "snapshot" : "captures");
    if (persisted) json_path(f, persisted);
    else minified(f, content);
    fputs("}\n", f);
    return sync_close(f);
}

void record_history(const char* reason, u64 digest, const char* content) {
    // Only a repeat of the last recorded digest is skipped: captures A, A, B, A leave three
    // records.
    if (!s.history || (s.history_written && s.last_history_digest == digest)) return;
    // Advances before anything is written, so a failed append leaves a gap in the numbers rather
    // than using one twice.
    ++s.history_seq;
    bool persisted_ok = false;
    char persisted[kPathCap + 200] = "";
    if (s.persist_dir[0]) {
        snprintf(persisted, sizeof persisted, "%s/%s_%s_%04u_%016llX.json", s.persist_dir, s.game_id, s.session,
                 s.history_seq, (unsigned long long)digest);
        persisted_ok = copy_durably(content, persisted);
        if (!persisted_ok) fprintf(stderr, "quorvane: failed to persist overlay capture snapshot %s\n", persisted);
    }
    if (!append_history(reason, digest, persisted_ok ? persisted : nullptr, content)) {
        fprintf(stderr, "quorvane: failed to append overlay capture history %s\n", s.addendum);
        return;
    }
    // The digest is remembered only once everything asked for was written. If the snapshot copy
    // failed, the record embeds the text instead, and the next capture with the same content tries
    // the copy again.
    if (!s.persist_dir[0] || persisted_ok) {
        s.last_history_digest = digest;
        s.history_written = true;
    }
}

// Stores the temporary under its digest in the content store; the content
// file's name goes to out. False when it could not be stored.
bool store_content(const char* tmp, u64 digest, char* out, size_t out_size) {
    char store[kPathCap + 8];
    snprintf(store, sizeof store, "%s.d", s.path);
    if (mkdir(store, 0755) != 0 && errno != EEXIST) {
        // The name is filled in on failure too, because the caller prints it in its error message.
        snprintf(out, out_size, "%s/%016llX.json", store, (unsigned long long)digest);
        return false;
    }
    // Equal digests do not prove equal content, so an existing file is compared byte by byte. A
    // match needs no write; a different file moves the search on to the names ending in -1, -2 and
    // so on until one is free.
    for (u32 n = 0;; ++n) {
        if (n == 0) snprintf(out, out_size, "%s/%016llX.json", store, (unsigned long long)digest);
        else snprintf(out, out_size, "%s/%016llX-%u.json", store, (unsigned long long)digest, n);
        if (access(out, F_OK) != 0) break;
        if (same_content(out, tmp)) return true;
    }
    return copy_durably(tmp, out);
}

// Keeps the content store within PSX_OVERLAY_CAPTURE_MAX_MB (default 256):
// the oldest content files go first; the one just stored always stays.
void prune_content_store(const char* keep) {
    const long cap_mb = psx_env_number(ENV_PSX_OVERLAY_CAPTURE_MAX_MB);
    // Megabytes to bytes: 256 becomes 268435456.
    const u64 cap = (u64)cap_mb << 20;
    char store[kPathCap + 8];
    snprintf(store, sizeof store, "%s.d", s.path);
    // Each pass scans the directory afresh and removes at most one file, so the total is measured
    // again after each deletion.
    for (;;) {
        DIR* d = opendir(store);
        if (!d) return;
        u64 total = 0;
        time_t oldest_time = 0;
        char oldest[kPathCap + 300] = "";
        while (struct dirent* e = readdir(d)) {
            const size_t n = strlen(e->d_name);
            if (n < 5 || strcmp(e->d_name + n - 5, ".json") != 0) continue;
            char file[kPathCap + 300];
            snprintf(file, sizeof file, "%s/%s", store, e->d_name);
            struct stat st;
            if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) continue;
            total += (u64)st.st_size;
            // The kept file counts towards the total but is never a candidate. The comparison is
            // by string, so keep must be spelled with the same store prefix that is built here.
            if (strcmp(file, keep) != 0 && (!oldest[0] || st.st_mtime < oldest_time)) {
                oldest_time = st.st_mtime;
                snprintf(oldest, sizeof oldest, "%s", file);
            }
        }
        closedir(d);
        // Also stops when no candidate is left, as when the kept file alone exceeds the cap, and
        // when a deletion fails; otherwise the loop would never end.
        if (total <= cap || !oldest[0] || unlink(oldest) != 0) return;
    }
}

// ---- Preserve writer ----

struct PreserveEntry {
    // The entry owns the snapshot from the moment it is queued until it is written or given up.
    CaptureSnapshot* snap;
    PreserveEntry* next;
    u32 retries;
};

// The lock guards all the other members. Head and tail are either both null or both set, and
// queue_push relies on that to tell an empty queue.
struct Preserve {
    std::mutex lock;
    std::condition_variable wake;
    PreserveEntry *head = nullptr, *tail = nullptr;
    bool stop = false;
    std::thread* thread = nullptr;
};
// Never destroyed: a writer still waiting on the condition when the process
// exits would otherwise block the exit handlers in the condition's destructor.
Preserve& s_preserve = *new Preserve;

// The caller must hold s_preserve.lock.
void queue_push(PreserveEntry* e) {
    e->next = nullptr;
    if (s_preserve.tail) s_preserve.tail->next = e;
    else s_preserve.head = e;
    s_preserve.tail = e;
}

// The preserve writer's thread name: "overlay-preserve-write" cut to the
// 15 characters Linux keeps.
constexpr char kPreserveThreadName[] = "ovl-preserve-wr";
static_assert(sizeof kPreserveThreadName <= 16, "a thread name holds at most 15 characters");

void preserve_write_thread_main() {
    capture_writer_low_priority(kPreserveThreadName);
    for (;;) {
        PreserveEntry* e = nullptr;
        bool stopping;
        {
            std::unique_lock<std::mutex> l(s_preserve.lock);
            s_preserve.wake.wait(l, [] { return s_preserve.head || s_preserve.stop; });
            // The wait ends with an empty queue only if stop is set, so the thread leaves after
            // draining the queue, not as soon as it is told to stop.
            if (!s_preserve.head) return;
            e = s_preserve.head;
            s_preserve.head = e->next;
            if (!s_preserve.head) s_preserve.tail = nullptr;
            // Copied while the lock is held, since the retry decision below is made after it has
            // been released.
            stopping = s_preserve.stop;
        }
        CaptureSnapshot* c = e->snap;
        // Runs without the queue lock, so the guest thread can go on queueing while the disk is
        // slow.
        const u64 d = write_and_commit_snapshot(c->word_count, c->page_map, c->dispatch_map, c->executed_map,
                                                c->ram, "preserve-outgoing", c->sequence);
        if (d) {
            capture_snapshot_free(c);
            free(e);
            continue;
        }
        ++e->retries;
        // While the writer runs, a failing entry is retried without limit. Once stop is seen, the
        // entry is dropped when its count of failures, including those before the stop, reaches
        // five, so that shutdown can finish.
        if (stopping && e->retries > 4) {
            fprintf(stderr, "quorvane: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
            capture_snapshot_free(c);
            free(e);
            continue;
        }
        {
            std::lock_guard<std::mutex> l(s_preserve.lock);
            // A failed entry goes to the back so that it does not hold up the others. The changed
            // order does no harm to the latest file, because the commit compares sequence numbers.
            queue_push(e);
        }
        // The waits are 100, 200 and 300 ms for the first three failures, then 1000 ms each.
        const u32 ms = e->retries <= 3 ? e->retries * 100u : 1000u;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

}  // namespace

extern "C" {

// Nice 10, never the idle class, so that a busy host still lets the writer
// finish. A name longer than 15 characters would be refused (ERANGE) and the
// thread would keep its parent's name.
void capture_writer_low_priority(const char* name) {
    pthread_setname_np(pthread_self(), name);
    // On Linux the nice value belongs to the thread, so passing the thread id lowers only the
    // calling writer and leaves the guest thread alone.
    setpriority(PRIO_PROCESS, (id_t)gettid(), 10);
}

int preserve_writer_start(void) {
    std::lock_guard<std::mutex> l(s_preserve.lock);
    if (s_preserve.thread) return 1;
    // Clears the flag left by an earlier stop; without this a restarted thread would exit as soon
    // as its queue was empty.
    s_preserve.stop = false;
    // Thread creation reports failure by throwing, and this function has C callers, so the
    // exception is turned into a 0 result here.
    try {
        s_preserve.thread = new std::thread(preserve_write_thread_main);
    } catch (...) {
        s_preserve.thread = nullptr;
    }
    return s_preserve.thread ? 1 : 0;
}

// On 1 the writer owns the snapshot; on 0 it still belongs to the caller, who must free it or save
// it another way.
int preserve_writer_enqueue(CaptureSnapshot* snap) {
    PreserveEntry* e = static_cast<PreserveEntry*>(calloc(1, sizeof(PreserveEntry)));
    if (!e || !preserve_writer_start()) {
        free(e);
        return 0;
    }
    e->snap = snap;
    {
        // Taken only after preserve_writer_start has returned, because that function locks the
        // same non-recursive mutex.
        std::lock_guard<std::mutex> l(s_preserve.lock);
        queue_push(e);
    }
    s_preserve.wake.notify_one();
    return 1;
}

void preserve_writer_stop(void) {
    std::thread* t;
    {
        std::lock_guard<std::mutex> l(s_preserve.lock);
        // Taking the pointer out under the lock means that a second stop finds null and does not
        // join the same thread twice.
        t = s_preserve.thread;
        s_preserve.thread = nullptr;
        s_preserve.stop = true;
    }
    s_preserve.wake.notify_all();
    if (t) {
        // Joined with the lock released, since the writer needs it to drain the queue. The call
        // can last as long as the remaining writes and their retries.
        t->join();
        delete t;
    }
}

int overlay_capture_set_path(const char* path) {
    if (!path || !*path) path = "overlay_captures.json";
    const size_t n = strlen(path);
    if (n >= kPathCap) {
        fprintf(stderr, "quorvane: overlay capture path is too long (%zu bytes)\n", n);
        return 0;
    }
    memcpy(s.path, path, n + 1);
    // The result may be ignored here, because queueing a snapshot tries to start the thread again.
    preserve_writer_start();
    return 1;
}

static int set_dir(const char* dir) {
    snprintf(s.path, sizeof s.path, "%s/overlay_captures.json", dir ? dir : ".");
    return preserve_writer_start();
}

int overlay_capture_init(const char* dir) { return set_dir(dir); }
int overlay_capture_set_out_dir(const char* dir) { return set_dir(dir); }
const char* overlay_capture_path(void) { return s.path; }
void overlay_capture_set_enabled(int on) { s.enabled = on != 0; }
int overlay_capture_enabled(void) { return s.enabled; }
int overlay_capture_active(void) { return s.active; }
u64 overlay_capture_next_sequence(void) { return (u64)++s.sequence; }

void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
    s.history = enabled;
    s.persist_dir[0] = '\0';
    s.history_seq = 0;
    s.last_history_digest = 0;
    s.history_written = false;
    const char* id = game_id && *game_id ? game_id : "UNKNOWN";
    size_t i = 0;
    for (; id[i] && i < 63; ++i) {
        const char c = id[i];
        // The id becomes part of a file name and of a JSON string, so other characters turn into
        // underscores: "AB.1/x" becomes "AB_1_x". At most 63 characters are kept.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        s.game_id[i] = keep ? c : '_';
    }
    s.game_id[i] = '\0';
    if (persist_dir && *persist_dir) snprintf(s.persist_dir, sizeof s.persist_dir, "%s", persist_dir);
    const char* slash = strrchr(s.path, '/');
    if (slash) {
        // The directory is cut to 511 characters, which with the 32 characters of the appended
        // name and the terminator fits the 600-byte buffer.
        const int dir_len = (int)(slash - s.path) > 511 ? 511 : (int)(slash - s.path);
        snprintf(s.addendum, sizeof s.addendum, "%.*s/overlay_captures.addendum.jsonl", dir_len, s.path);
    } else {
        snprintf(s.addendum, sizeof s.addendum, "./overlay_captures.addendum.jsonl");
    }
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // UTC start time plus process id keeps apart the records and snapshot files of separate runs,
    // whose sequence numbers all start at 1.
    snprintf(s.session, sizeof s.session, "%s-p%d", stamp, (int)getpid());
    if (enabled)
        printf("quorvane: durable overlay capture history enabled (%s%s%s)\n", s.addendum,
               s.persist_dir[0] ? "; immutable dir=" : "", s.persist_dir);
}

void capture_executed_pages(u32* page_map, u32 word_count, const u32* executed_map, u32 start, u32 end,
                            int widen) {
    // An empty or reversed range leaves the map cleared, which later yields an empty capture.
    memset(page_map, 0, word_count * sizeof(u32));
    if (start >= end) return;
    u32 first = start / 4096u;
    u32 last = ((end < kRam ? end : kRam) - 1) / 4096u;
    // Widening lets in the neighbouring page on each side, but only if it was executed too. The
    // range 0x10000 to 0x12000 covers pages 16 and 17 and is tested as 15 to 18. The bounds stop
    // it at page 0 and at page 511.
    if (widen) {
        if (first > 0) --first;
        if (end <= 0x1FF000u) ++last;
    }
    for (u32 p = first; p <= last && p < kPages; ++p)
        if (page_executed(executed_map, p) && p / 32 < word_count) page_map[p >> 5] |= 1u << (p & 31);
}

void write_json_window(FILE* f, u32 first_page, u32 end_page, int* first, const u32* page_map,
                       const u32* dispatch_map, const u32* executed_map, const u8* ram) {
    // Joins neighbouring marked pages into one window: pages 20, 21 and 23 give a window of two
    // pages and one of a single page. A run still open at the end of the region is written after
    // the loop.
    u32 run = 0;
    bool open = false;
    for (u32 p = first_page; p < end_page; ++p) {
        if (page_bit(page_map, p)) {
            if (!open) run = p;
            open = true;
        } else if (open) {
            write_window(f, run, p - run, first, dispatch_map, executed_map, ram);
            open = false;
        }
    }
    if (open) write_window(f, run, end_page - run, first, dispatch_map, executed_map, ram);
}

u64 write_and_commit_snapshot(u32 word_count, const u32* page_map, const u32* dispatch_map,
                              const u32* executed_map, const u8* ram, const char* reason, u64 sequence) {
    if (!reason) reason = "snapshot";
    (void)word_count;
    PsxAtomicFile out;
    if (psx_file_atomic_open(&out, s.path) != 0) return 0;
    FILE* f = out.f;
    u32 floor_page = g_overlay_region_floor / 4096u;
    // The clamp keeps the three regions in order and inside RAM. A floor at page 16 makes the
    // middle region empty. Since runs end at region borders, marked pages on both sides of the
    // floor become separate windows.
    if (floor_page < 16) floor_page = 16;
    if (floor_page > kPages) floor_page = kPages;
    int first = 1;
    fputs("[\n", f);
    write_json_window(f, 0, 16, &first, page_map, dispatch_map, executed_map, ram);
    write_json_window(f, 16, floor_page, &first, page_map, dispatch_map, executed_map, ram);
    write_json_window(f, floor_page, kPages, &first, page_map, dispatch_map, executed_map, ram);
    fputs("\n]\n", f);
    bool read_ok = false;
    // The temporary is read back through its own handle, so it must be flushed first or the digest
    // would miss buffered data.
    const u64 digest = fflush(f) == 0 && !ferror(f) ? digest_file(out.tmp, &read_ok) : 0;
    // A digest of 0 is rejected as well, because callers read 0 as failure.
    if (!read_ok || digest == 0) {
        psx_file_atomic_abort(&out);
        return 0;
    }
    // Taken only now, so that the slow formatting above can overlap with another writer's; each
    // has its own temporary file.
    std::lock_guard<std::mutex> l(s.commit_lock);
    char content[kPathCap + 64];
    // Must come before the commit or abort below, after which the temporary is no longer there to
    // copy from.
    const bool stored = store_content(out.tmp, digest, content, sizeof content);
    if (!stored) fprintf(stderr, "quorvane: ERROR: additive capture history write failed: %s\n", content);
    // Snapshots can finish out of order. If sequence 4 is committed before 3, number 3 still
    // reaches the store and the history but does not replace the newer latest file.
    if (sequence < s.latest_committed) {
        psx_file_atomic_abort(&out);
    } else if (psx_file_atomic_commit(&out) == 0) {
        s.latest_committed = sequence;
    } else {
        fprintf(stderr, "quorvane: ERROR: latest capture write failed: %s\n", s.path);
    }
    // The stored copy decides success: without it the preserve writer gets 0 and retries, even if
    // the latest file was written. A failure of the latest file alone still returns the digest.
    if (!stored) return 0;
    prune_content_store(content);
    record_history(reason, digest, content);
    return digest;
}

u64 overlay_capture_write_current(const char* reason, u32 start, u32 end, int widen) {
    if (!s.active) return 0;
    u32 pages[CAPTURE_PAGE_WORDS];
    capture_executed_pages(pages, CAPTURE_PAGE_WORDS, g_dirty_ram_exec_pc_bitmap, start, end, widen);
    return write_and_commit_snapshot(CAPTURE_PAGE_WORDS, pages, g_dirty_ram_dispatch_pc_bitmap,
                                     g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(), reason,
                                     overlay_capture_next_sequence());
}

u64 overlay_capture_write_json(void) { return overlay_capture_write_current("shutdown-or-manual", 0, kRam, 0); }

CaptureSnapshot* capture_snapshot_create(u32 start, u32 end) {
    CaptureSnapshot* c = static_cast<CaptureSnapshot*>(calloc(1, sizeof(CaptureSnapshot)));
    if (c) {
        c->ram = static_cast<u8*>(malloc(kRam));
        c->dispatch_map = static_cast<u32*>(malloc(CAPTURE_MAP_WORDS * 4));
        c->executed_map = static_cast<u32*>(malloc(CAPTURE_MAP_WORDS * 4));
        c->page_map = static_cast<u32*>(malloc(CAPTURE_PAGE_WORDS * 4));
    }
    // calloc left the pointers null, so a partly built snapshot can be handed to the normal free
    // function.
    if (!c || !c->ram || !c->dispatch_map || !c->executed_map || !c->page_map) {
        capture_snapshot_free(c);
        return nullptr;
    }
    memcpy(c->ram, memory_get_ram_ptr(), kRam);
    memcpy(c->dispatch_map, g_dirty_ram_dispatch_pc_bitmap, CAPTURE_MAP_WORDS * 4);
    memcpy(c->executed_map, g_dirty_ram_exec_pc_bitmap, CAPTURE_MAP_WORDS * 4);
    // Works from the frozen map rather than the live one, so the marked pages agree with the
    // evidence saved beside them.
    capture_executed_pages(c->page_map, CAPTURE_PAGE_WORDS, c->executed_map, start, end, 1);
    c->word_count = CAPTURE_PAGE_WORDS;
    // Numbered at the time of copying, not of writing, so that commits can be ranked by the age of
    // their evidence.
    c->sequence = overlay_capture_next_sequence();
    return c;
}

void capture_snapshot_free(CaptureSnapshot* c) {
    if (!c) return;
    free(c->ram);
    free(c->dispatch_map);
    free(c->executed_map);
    free(c->page_map);
    free(c);
}

void overlay_capture_before_dma(u32 start, u32 length) {
    if (!length || !s.enabled || !s.active) return;
    const u32 first = start & (kRam - 1);
    // Computed in 64 bits so that a large length can't wrap. A transfer past the top of RAM is cut
    // there and does not continue at address 0.
    const u64 end = (u64)first + length;
    const u32 last = end > kRam ? kRam - 1 : (u32)end - 1;
    // Widens to whole pages: start 0x80010800 with length 0x1000 gives first 0x10800 and last
    // 0x117FF, hence lo 0x10000 and hi 0x12000.
    const u32 lo = first & ~0xFFFu, hi = (last | 0xFFFu) + 1;
    bool executed = false;
    // Each step of 128 bytes tests one map word, that is 32 instructions.
    for (u32 a = lo; a < hi && !executed; a += 128) executed = g_dirty_ram_exec_pc_bitmap[a >> 7] != 0;
    if (!executed) return;
    CaptureSnapshot* snap = capture_snapshot_create(lo, hi);
    // If no snapshot can be made or queued, the evidence is written at once on this thread, since
    // the DMA is about to replace the bytes.
    if (!snap || !preserve_writer_enqueue(snap)) {
        capture_snapshot_free(snap);
        if (!overlay_capture_write_current("preserve-sync-fallback", lo, hi, 1))
            fprintf(stderr, "quorvane: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
    }
    // One map byte covers 32 bytes of RAM, so a page clears 128 map bytes. This happens even if
    // saving failed; otherwise old execution marks would be attached to the newly loaded bytes. It
    // must follow the snapshot, which copies these maps.
    memset(&g_dirty_ram_exec_pc_bitmap[lo >> 7], 0, (hi - lo) >> 5);
    memset(&g_dirty_ram_dispatch_pc_bitmap[lo >> 7], 0, (hi - lo) >> 5);
    for (u32 p = lo >> 12; p < hi >> 12; ++p) g_dirty_ram_exec_page_bitmap[p >> 5] &= ~(1u << (p & 31));
}

void overlay_capture_on_dma(u32 start, u32 length, const u8* bytes) {
    if (!length || !s.enabled) return;
    if (!s.active) {
        if (!fntrace_is_game_started()) return;
        s.active = 1;
    }
    for (u32 i = 0; i < s_block_count; ++i) {
        Block& b = s_blocks[i];
        // Blocks match by exact start address only, so overlapping blocks with different starts
        // stay side by side in the table.
        if (b.start != start) continue;
        if (b.length == length && memcmp(b.copy, bytes, length) == 0) return;
        // The new copy is allocated before the old one is freed, so running out of memory leaves
        // the earlier block intact.
        u8* copy = static_cast<u8*>(malloc(length));
        if (!copy) return;
        memcpy(copy, bytes, length);
        free(b.copy);
        b.copy = copy;
        b.length = length;
        return;
    }
    // A full table ignores new start addresses, while blocks already listed can still be updated.
    if (s_block_count >= kBlockCap) return;
    u8* copy = static_cast<u8*>(malloc(length));
    if (!copy) return;
    memcpy(copy, bytes, length);
    s_blocks[s_block_count++] = Block{start, length, copy};
}

u32 overlay_capture_count(void) { return s_block_count; }

u32 overlay_capture_get_region_crc(u32 start, u32 size) {
    // Zeroed, so bytes that no block supplies count as 0. At least one byte is requested, so that
    // null means failure even for size 0.
    u8* buf = static_cast<u8*>(calloc(size ? size : 1, 1));
    if (!buf) return 0;
    for (u32 i = 0; i < s_block_count; ++i) {
        const Block& b = s_blocks[i];
        // Comparing the difference avoids overflow in start + size. Only blocks that begin inside
        // the region contribute; where they overlap, the later table entry wins, and the copy is
        // cut at the region's end.
        if (b.start < start || b.start - start >= size) continue;
        const u32 off = b.start - start;
        memcpy(buf + off, b.copy, b.length < size - off ? b.length : size - off);
    }
    const u32 crc = crc32_compute(buf, size);
    free(buf);
    return crc;
}

}  // extern "C"

std::unique_lock<std::mutex> overlay_capture_hold_commits_for_test() {
    // The lock is returned held, so commits wait until the caller lets go of it.
    return std::unique_lock<std::mutex>(s.commit_lock);
}

void overlay_capture_reset_for_test() {
    overlay_autocapture_reset_for_test();
    s.active = 0;
    for (u32 i = 0; i < s_block_count; ++i) free(s_blocks[i].copy);
    s_block_count = 0;
}
