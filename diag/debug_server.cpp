// The debug server's transport: start, the IO threads, the hand-over of one
// request at a time to the emulation thread, the reply buffer, sending,
// status and shutdown.
//
// A few IO threads each accept a connection and read its one request line,
// so a client that is slow to send (or sends nothing) holds up only its own
// thread, and only until its deadline. Pings are answered by the IO thread
// itself; every other request waits for its turn (one at a time) to be run
// by the emulation thread, which alone touches guest and device state.
//
// Every request handed over gets a ticket. The emulation thread marks a
// reply ready only for the ticket it ran, and the IO thread sends only the
// reply of its own ticket, so a command that finishes after its client was
// told the emulation is busy never answers the next client. The IO thread
// sends without holding the lock: once it has taken a reply the state is
// idle, and the emulation thread writes the reply buffer only for a request
// in waiting.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "diag/debug_server_cpp.h"
#include "diag/debug_request_cpp.h"
#include "diag/frame_recorder.h"
#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu_events.h"
#include "runtime/exec/call_entry.h"
#include "runtime/gpu/gpu.h"
#include "runtime/exec/interp/lockstep.h"

namespace {

constexpr size_t kLineBuf = DEBUG_SERVER_LINE_MAX + 1;
constexpr size_t kReplyFirstCap = 65536;
constexpr size_t kReplyMaxCap = 64u << 20;
constexpr int kBacklog = 16;
constexpr int kWaitStepMs = 1000;
constexpr int kDefaultWaitMs = 30000;
constexpr int kPollSliceMs = 100;         // how often blocked IO re-checks for shutdown
constexpr int kIoThreads = 8;             // connections read at the same time
constexpr int kDefaultRequestDeadlineMs = 10000;
constexpr size_t kDropChunk = 4096;
constexpr int kSendCallTimeoutS = 2;      // one send call
constexpr u64 kSendTotalLimitMs = 15000;  // a whole reply
constexpr size_t kSendChunk = 1u << 20;

enum IoState { kIdle = 0, kWaiting = 1, kReady = 2 };

constexpr char kBusyReplyFmt[] = "{\"id\":%d,\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
constexpr char kPongReplyFmt[] = "{\"id\":%d,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
constexpr char kTooLargeReplyFmt[] = "{\"id\":%d,\"ok\":false,\"error\":\"reply too large\"}";

int s_port = DEBUG_SERVER_DEFAULT_PORT;
int s_listen = -1;
int s_listen_err = 0;

pthread_mutex_t s_io_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t s_io_req_cv;
pthread_cond_t s_io_resp_cv;
bool s_sync_ready = false;  // conditions made; set once, before the IO threads start
std::atomic<int> s_io_running{0};
pthread_t s_io_threads[kIoThreads];
int s_io_thread_count = 0;
// Held by the IO thread whose request is with the emulation thread, from the
// hand-over until its reply is sent (the reply buffer is read meanwhile).
pthread_mutex_t s_turn_mutex = PTHREAD_MUTEX_INITIALIZER;

// Guarded by s_io_mutex.
int s_io_state = kIdle;
u64 s_io_ticket = 0;     // ticket of the request in s_io_req
u64 s_ready_ticket = 0;  // ticket whose reply is ready
u64 s_sent_ticket = 0;   // ticket whose reply the IO thread has sent
char s_io_req[kLineBuf];

// Written by the emulation thread while a command runs; read by the IO
// thread once the reply of its ticket is ready.
char* s_resp_buf = nullptr;
size_t s_resp_len = 0;
size_t s_resp_cap = 0;
u8 s_in_command = 0;
u64 s_running_ticket = 0;  // ticket of the command running (0: not from a client)
int s_running_id = 0;      // request id of the command running
bool s_reply_refused = false;  // the command's reply has been replaced by the too-large error

std::atomic<u64> s_tcp_send_stall_ms{0};
std::atomic<int> s_wait_total_ms{kDefaultWaitMs};
std::atomic<int> s_request_deadline_ms{kDefaultRequestDeadlineMs};

u64 monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000u + (u64)ts.tv_nsec / 1000000u;
}

// Grows the reply buffer to hold `need` bytes; false when that would pass
// 64 MiB or memory is short.
bool reply_reserve(size_t need) {
    if (need <= s_resp_cap) return true;
    size_t cap = s_resp_cap ? s_resp_cap : kReplyFirstCap;
    while (cap < need) cap *= 2;
    if (cap > kReplyMaxCap) return false;
    char* grown = static_cast<char*>(std::realloc(s_resp_buf, cap));
    if (!grown) return false;
    s_resp_buf = grown;
    s_resp_cap = cap;
    return true;
}

// Starts the reply of a command with request id `id`.
void reply_begin(int id) {
    s_resp_len = 0;
    if (s_resp_buf) s_resp_buf[0] = '\0';
    s_running_id = id;
    s_reply_refused = false;
    s_in_command = 1;
}

// Appends one reply line: the text and a newline. A line that does not fit
// is answered by the too-large error in its place.
void reply_line(const char* text, size_t len) {
    if (!s_in_command || s_reply_refused) return;
    if (!reply_reserve(s_resp_len + len + 2)) return psx_diag::reply_too_large(s_resp_len);
    std::memcpy(s_resp_buf + s_resp_len, text, len);
    s_resp_len += len;
    s_resp_buf[s_resp_len++] = '\n';
    s_resp_buf[s_resp_len] = '\0';
}

// The command name: "cmd" of a JSON request, or the first 63 characters of a
// bare line without trailing blanks.
void command_name(const char* line, char name[64]) {
    if (json_get_str(line, "cmd", name, 64)) return;
    size_t n = std::strlen(line);
    if (n > 63) n = 63;
    std::memcpy(name, line, n);
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\r' || line[n - 1] == '\t')) --n;
    name[n] = '\0';
}

// Runs one request line on the calling thread into the reply buffer.
void run_request(const char* line) {
    const int id = json_get_int(line, "id", 0);
    reply_begin(id);
    if (line[0] != '\0') {
        char name[64];
        if (psx_diag::request_is_malformed(line)) {
            psx_diag::send_error(id, "request is not a valid JSON object");
        } else {
            command_name(line, name);
            if (DebugCommandHandler h = psx_diag::debug_command_find(name)) {
                // The handler's own guest-memory reads are not the guest's.
                ls_suppress_begin();
                h(id, line);
                ls_suppress_end();
            } else {
                debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"unknown command\"}", id);
            }
        }
    }
    s_in_command = 0;
}

// ---- IO threads ----

enum class Wait { kReady, kTimedOut, kStopped };

// Waits until fd is readable, the deadline (monotonic ms; 0 for none) passes,
// or the server stops.
Wait wait_readable(int fd, u64 deadline) {
    while (s_io_running.load()) {
        int slice = kPollSliceMs;
        if (deadline != 0) {
            const u64 now = monotonic_ms();
            if (now >= deadline) return Wait::kTimedOut;
            if (deadline - now < (u64)slice) slice = (int)(deadline - now);
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, slice);
        if (r > 0) return Wait::kReady;
        if (r < 0 && errno != EINTR) return Wait::kStopped;
    }
    return Wait::kStopped;
}

// Reads and drops the rest of a line that was cut, up to its newline, so the
// connection is closed with nothing left unread: that would reset it and
// could lose the reply. Stops early at the end of the input or the deadline.
void drop_rest_of_line(int fd, u64 deadline) {
    char scratch[kDropChunk];
    while (wait_readable(fd, deadline) == Wait::kReady) {
        const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || std::memchr(scratch, '\n', (size_t)n)) return;
    }
}

// Reads one request line (at most 8,191 characters, newline and a carriage
// return before it removed). A connection has the request deadline to send
// its first byte, and from that byte as long again for the whole line. False
// when the client closed, failed or ran out of time first.
bool read_line(int fd, char* buf) {
    const u64 limit = (u64)s_request_deadline_ms.load();
    u64 deadline = monotonic_ms() + limit;
    size_t len = 0;
    buf[0] = '\0';
    while (len < DEBUG_SERVER_LINE_MAX) {
        if (wait_readable(fd, deadline) != Wait::kReady) return false;
        const ssize_t n = ::recv(fd, buf + len, DEBUG_SERVER_LINE_MAX - len, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (len == 0) deadline = monotonic_ms() + limit;
        const size_t start = len;
        len += (size_t)n;
        buf[len] = '\0';
        if (char* nl = static_cast<char*>(std::memchr(buf + start, '\n', (size_t)n))) {
            *nl = '\0';
            len = (size_t)(nl - buf);
            if (len > 0 && buf[len - 1] == '\r') buf[--len] = '\0';
            return true;
        }
    }
    if (buf[len - 1] == '\r') buf[len - 1] = '\0';
    drop_rest_of_line(fd, deadline);
    return true;
}

void send_all_blocking(int fd, const char* data, size_t len) {
    const u64 start = monotonic_ms();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{kSendCallTimeoutS, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    size_t sent = 0;
    while (sent < len) {
        if (monotonic_ms() - start > kSendTotalLimitMs) break;
        size_t part = len - sent < kSendChunk ? len - sent : kSendChunk;
        ssize_t n = ::send(fd, data + sent, part, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += (size_t)n;
        starvation_watchdog_heartbeat();
    }
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags);
    s_tcp_send_stall_ms += monotonic_ms() - start;
}

void send_text(int fd, const char* fmt, int id) {
    char buf[128];
    int n = std::snprintf(buf, sizeof buf, fmt, id);
    if (n > 0) send_all_blocking(fd, buf, (size_t)n);
}

// Hands the line over and waits for its reply; sends the reply or, when the
// emulation thread does not answer in time, the busy reply.
void exchange(int fd, const char* line) {
    const int id = json_get_int(line, "id", 0);
    pthread_mutex_lock(&s_io_mutex);
    const u64 ticket = ++s_io_ticket;
    std::snprintf(s_io_req, sizeof s_io_req, "%s", line);
    s_io_state = kWaiting;
    pthread_cond_signal(&s_io_req_cv);
    const int total = s_wait_total_ms.load();
    const int step = total < kWaitStepMs ? total : kWaitStepMs;
    int waited = 0;
    while (!(s_io_state == kReady && s_ready_ticket == ticket) && s_io_running.load()) {
        timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += step / 1000;
        until.tv_nsec += (long)(step % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) until.tv_sec += 1, until.tv_nsec -= 1000000000L;
        if (pthread_cond_timedwait(&s_io_resp_cv, &s_io_mutex, &until) == ETIMEDOUT) {
            if (waited + step >= total) break;
            waited += step;
        }
    }
    const bool ready = s_io_state == kReady && s_ready_ticket == ticket;
    if (ready) s_io_state = kIdle;  // the buffer is ours until the next hand-over
    pthread_mutex_unlock(&s_io_mutex);
    if (!ready) {
        send_text(fd, kBusyReplyFmt, id);
    } else {
        if (s_resp_len > 0) send_all_blocking(fd, s_resp_buf, s_resp_len);
        pthread_mutex_lock(&s_io_mutex);
        s_sent_ticket = ticket;
        pthread_cond_broadcast(&s_io_resp_cv);
        pthread_mutex_unlock(&s_io_mutex);
    }
}

// Reads the connection's request and answers it: a ping at once, anything
// else once it had its turn with the emulation thread.
void serve_connection(int fd, char* line) {
    if (!read_line(fd, line)) return;
    if (psx_diag::request_is_ping(line)) return send_text(fd, kPongReplyFmt, json_get_int(line, "id", 0));
    pthread_mutex_lock(&s_turn_mutex);
    exchange(fd, line);
    pthread_mutex_unlock(&s_turn_mutex);
}

// One IO thread: accepts connections on the (non-blocking) listening socket
// it was given, one at a time, until the server stops.
void* io_thread_main(void* arg) {
    const int listen_fd = (int)(intptr_t)arg;
    char line[kLineBuf];
    while (s_io_running.load()) {
        if (wait_readable(listen_fd, 0) != Wait::kReady) break;
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (!s_io_running.load()) break;
            // Another IO thread took the connection, or accepting failed.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ::usleep(5000);
            continue;
        }
        serve_connection(fd, line);
        ::close(fd);
    }
    return nullptr;
}

// Starts the IO threads; when none can be started the server does not run.
void start_io_threads() {
    s_io_running = 1;
    for (int i = 0; i < kIoThreads; ++i) {
        pthread_t& t = s_io_threads[s_io_thread_count];
        if (pthread_create(&t, nullptr, io_thread_main, (void*)(intptr_t)s_listen) != 0) break;
        pthread_setname_np(t, "psx-dbg-io");
        ++s_io_thread_count;
    }
    if (s_io_thread_count == 0) s_io_running = 0;
}

bool make_sync() {
    if (s_sync_ready) return true;
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) return false;
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    bool ok = pthread_cond_init(&s_io_req_cv, &attr) == 0;
    ok = ok && pthread_cond_init(&s_io_resp_cv, &attr) == 0;
    pthread_condattr_destroy(&attr);
    s_sync_ready = ok;
    return ok;
}

bool open_listener() {
    // Non-blocking, so that an IO thread that loses the race for a connection
    // to another one goes back to waiting instead of blocking in accept.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        s_listen_err = errno;
        std::printf("quorvane: debug server socket() FAILED\n");
        return false;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((u16)s_port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        s_listen_err = errno;
        std::printf("quorvane: debug server bind(%d) FAILED\n", s_port);
        ::close(fd);
        s_listen = -1;
        return false;
    }
    ::listen(fd, kBacklog);
    s_listen = fd;
    s_listen_err = 0;
    std::printf("quorvane: debug server LISTENING on 127.0.0.1:%d\n", s_port);
    return true;
}

}  // namespace

namespace psx_diag {

bool reply_append(const char* text, size_t len) {
    if (!s_in_command || s_reply_refused) return false;
    if (!reply_reserve(s_resp_len + len + 2)) return false;
    std::memcpy(s_resp_buf + s_resp_len, text, len);
    s_resp_len += len;
    s_resp_buf[s_resp_len] = '\0';
    return true;
}

size_t reply_length() { return s_resp_len; }

const char* run_handler(DebugCommandHandler handler, int id, const char* line, size_t* len) {
    if (len) *len = 0;
    if (s_in_command || !handler || !reply_reserve(kReplyFirstCap)) return "";
    reply_begin(id);
    handler(id, line ? line : "");
    s_in_command = 0;
    if (len) *len = s_resp_len;
    return s_resp_buf;
}

bool reply_deliver_now() {
    const u64 ticket = s_running_ticket;
    if (!s_in_command || ticket == 0) return false;
    pthread_mutex_lock(&s_io_mutex);
    bool handed = s_io_state == kWaiting && s_io_ticket == ticket;
    if (handed) {
        s_io_state = kReady;
        s_ready_ticket = ticket;
        pthread_cond_broadcast(&s_io_resp_cv);
        // The IO thread sends within its own time limit; wait a little longer.
        const u64 until = monotonic_ms() + kSendTotalLimitMs + 2000;
        while (s_sent_ticket < ticket && s_io_running.load() && monotonic_ms() < until) {
            timespec t;
            clock_gettime(CLOCK_MONOTONIC, &t);
            t.tv_nsec += 50 * 1000000L;
            if (t.tv_nsec >= 1000000000L) t.tv_sec += 1, t.tv_nsec -= 1000000000L;
            pthread_cond_timedwait(&s_io_resp_cv, &s_io_mutex, &t);
        }
        handed = s_sent_ticket >= ticket;
    }
    pthread_mutex_unlock(&s_io_mutex);
    return handed;
}

void reply_truncate(size_t len) {
    if (len >= s_resp_len) return;
    s_resp_len = len;
    s_resp_buf[len] = '\0';
}

void reply_too_large(size_t keep) {
    if (!s_in_command || s_reply_refused) return;
    s_reply_refused = true;
    char text[96];
    const int n = std::snprintf(text, sizeof text, kTooLargeReplyFmt, s_running_id);
    if (n <= 0 || (size_t)n >= sizeof text) return;
    reply_truncate(keep);
    // The earlier pieces give way when even the error does not fit after
    // them: the client gets an answer either way.
    if (!reply_reserve(s_resp_len + (size_t)n + 2)) reply_truncate(0);
    if (!reply_reserve(s_resp_len + (size_t)n + 2)) return;
    std::memcpy(s_resp_buf + s_resp_len, text, (size_t)n);
    s_resp_len += (size_t)n;
    s_resp_buf[s_resp_len++] = '\n';
    s_resp_buf[s_resp_len] = '\0';
}

}  // namespace psx_diag

namespace {

// The SPU's event ring, the audio telemetry's rings and the GPU's packet
// ring are read only through this server's commands: they record from the
// server's start on, and a run without the server never allocates them.
void arm_device_recorders() {
    if (!spu_event_arm(1)) std::fprintf(stderr, "quorvane: debug server: no memory for the SPU event ring\n");
    if (!audio_trace_arm(1)) std::fprintf(stderr, "quorvane: debug server: no memory for the audio trace rings\n");
    if (!gpu_gp0_ring_arm(1)) std::fprintf(stderr, "quorvane: debug server: no memory for the GP0 packet ring\n");
}

}  // namespace

extern "C" {

void debug_server_init(int port) {
    if (port > 0) s_port = port;
    frame_recorder_init_from_env();
    pc_probe_init_from_env();
    if (s_io_running.load() || s_listen != -1) return;  // already serving
    if (!open_listener()) return;
    phase_sampler_start();
    if (!make_sync() || !reply_reserve(kReplyFirstCap)) return;
    start_io_threads();
    frame_recorder_allocate_stores();
    arm_device_recorders();
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
}

void debug_server_poll(void) {
    starvation_watchdog_heartbeat();
    if (!s_sync_ready || s_in_command) return;
    static char line[kLineBuf];
    pthread_mutex_lock(&s_io_mutex);
    if (s_io_state != kWaiting) {
        pthread_mutex_unlock(&s_io_mutex);
        return;
    }
    std::memcpy(line, s_io_req, sizeof line);
    const u64 ticket = s_io_ticket;
    pthread_mutex_unlock(&s_io_mutex);

    s_running_ticket = ticket;
    run_request(line);
    s_running_ticket = 0;

    pthread_mutex_lock(&s_io_mutex);
    // A newer request may have replaced this one while it ran (its client
    // was told the emulation is busy): then this reply is dropped and the
    // newer request runs at the next poll.
    if (s_io_state == kWaiting && s_io_ticket == ticket) {
        s_io_state = kReady;
        s_ready_ticket = ticket;
        pthread_cond_signal(&s_io_resp_cv);
    }
    pthread_mutex_unlock(&s_io_mutex);
}

const char* debug_server_execute(const char* line, size_t* len) {
    if (!reply_reserve(kReplyFirstCap)) {
        if (len) *len = 0;
        return "";
    }
    if (s_in_command) {  // a command that runs another gets nothing
        if (len) *len = 0;
        return "";
    }
    static char copy[kLineBuf];
    std::snprintf(copy, sizeof copy, "%s", line ? line : "");
    run_request(copy);
    if (len) *len = s_resp_len;
    return s_resp_buf;
}

void debug_server_set_reply_wait_ms(int total_ms) { s_wait_total_ms = total_ms < 10 ? 10 : total_ms; }

void debug_server_set_request_deadline_ms(int ms) { s_request_deadline_ms = ms < 10 ? 10 : ms; }

void debug_server_send_fmt(const char* fmt, ...) {
    if (!s_in_command || !fmt) return;
    char local[4096];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if ((size_t)n < sizeof local) {
        reply_line(local, (size_t)n);
        return;
    }
    char* big = static_cast<char*>(std::malloc((size_t)n + 1));
    if (!big) return psx_diag::reply_too_large(s_resp_len);
    va_start(ap, fmt);
    std::vsnprintf(big, (size_t)n + 1, fmt, ap);
    va_end(ap);
    reply_line(big, (size_t)n);
    std::free(big);
}

void debug_server_send_line(const char* text) {
    if (text) reply_line(text, std::strlen(text));
}

void debug_server_get_status(int* listening, int* port, int* err) {
    if (listening) *listening = s_listen != -1 ? 1 : 0;
    if (port) *port = s_port;
    if (err) *err = s_listen_err;
}

void debug_server_shutdown(void) {
    s_io_running = 0;
    if (s_io_thread_count > 0) {
        pthread_mutex_lock(&s_io_mutex);
        if (s_sync_ready) pthread_cond_broadcast(&s_io_resp_cv);
        pthread_mutex_unlock(&s_io_mutex);
        // Every IO thread sees the stop within one poll slice, a wait step or
        // its send's time limit.
        for (int i = 0; i < s_io_thread_count; ++i) {
            if (pthread_equal(pthread_self(), s_io_threads[i]))
                pthread_detach(s_io_threads[i]);
            else
                pthread_join(s_io_threads[i], nullptr);
        }
        s_io_thread_count = 0;
    }
    // Closed once no IO thread waits on it any more.
    if (s_listen != -1) {
        ::close(s_listen);
        s_listen = -1;
    }
}

int debug_server_is_connected(void) { return 0; }
u64 debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms.load(); }
u64 debug_server_get_tcp_drops(void) { return 0; }

}  // extern "C"
