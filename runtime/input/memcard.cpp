// Memory-card image files. The card write path runs inside guest register
// writes, so it keeps to plain buffers and POSIX calls (no objects with
// destructors on a path that may be left by longjmp).
#include "runtime/input/memcard.h"
#include "runtime/input/memcard_testing_cpp.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/core/file_read.h"
#include "runtime/core/file_write.h"
#include "runtime/core/hooks.h"

namespace {

constexpr u32 kFrameBytes = MEMCARD_FRAME_BYTES;
constexpr u32 kDirectoryFrames = 15;
constexpr u32 kBrokenListFirst = 16, kBrokenListLast = 35;
constexpr u32 kHeaderCopyFrame = 63;
constexpr u32 kFirstDataFrame = 64;
constexpr u8 kBlockFree = 0xA0;

// The descriptors that hold a card's two locks: the lock file beside the
// card's name, and the card's file itself.
struct CardLocks {
    int lock_fd = -1;
    int card_fd = -1;
    // The file system's reason (ENOLCK, EOPNOTSUPP) when it cannot lock at
    // all, else 0. The descriptors are kept all the same, to know the card's
    // files by, but they guard nothing.
    int no_lock_error = 0;
};

struct Slot {
    u8 image[MEMCARD_BYTES];
    char path[MEMCARD_PATH_MAX];
    i32 present;
    i32 dirty;
    // The write path's state: a failure was reported and not yet followed
    // by a good write; the file on disk has another size than a card.
    bool failing;
    bool wrong_size_reported;
    // The card's locks (see "the card lock" below): open while path is set,
    // -1 otherwise (card_fd also while no file of the card could be opened).
    CardLocks locks;
};

Slot s_cards[2];

void no_message(const char*) {}
const PsxMemcardHooks k_defaults = {no_message};
PsxMemcardHooks s_installed;

// ---- reports
//
// Every report is a full line on standard error, naming the file and the
// reason, and a short notice for the window, which shows only
// MEMCARD_NOTICE_MAX characters of it: "Card 2 unreadable: left empty".

enum class Notice { kInUse, kSameFile, kNotLocked, kNotCreated, kTooShort, kUnreadable, kTooLong, kNotSaved,
                    kSavedAgain, kHardLinked, kNoLocks };

// What a notice says after "Card N " (one), after "Cards 1 and 2 " (both,
// null when the same words do), and after "Card N " beside the other card's
// tag when the two cards have different notices.
struct NoticeText {
    const char* one;
    const char* both;
    const char* tag;
};

constexpr NoticeText kNotices[] = {
    {"is in use elsewhere: empty", "in use elsewhere: empty", "in use"},
    {"is the other card's file: empty", "share one file: empty", "same file"},
    {"cannot be locked: left empty", "cannot be locked: empty", "not locked"},
    {"cannot be created: left empty", "not created: left empty", "not created"},
    {"file too short: left empty", "too short: left empty", "too short"},
    {"unreadable: left empty", nullptr, "unreadable"},
    {"too long: saves kept in memory", "too long: kept in memory", "too long"},
    {"not saved: kept in memory", nullptr, "not saved"},
    {"saved again", nullptr, "saved again"},
    {"is hard-linked: a save splits it", "hard-linked: saves split", "hard-linked"},
    {"not locked: sharing unchecked", "used without locks", "no lock"},
};

constexpr char kOneCard[] = "Card %d %s";
constexpr char kBothCards[] = "Cards 1 and 2 %s";
constexpr char kMixed[] = "Card 1 %s, card 2 %s";

constexpr size_t text_len(const char* s) { return std::char_traits<char>::length(s); }

// Every notice fits the window whole ("%d" is one digit, "%s" a tag).
constexpr bool notices_fit() {
    size_t longest_tag = 0;
    for (const NoticeText& t : kNotices) {
        if (text_len(kOneCard) - 3 + text_len(t.one) > MEMCARD_NOTICE_MAX) return false;
        if (text_len(kBothCards) - 2 + text_len(t.both ? t.both : t.one) > MEMCARD_NOTICE_MAX) return false;
        longest_tag = std::max(longest_tag, text_len(t.tag));
    }
    return text_len(kMixed) - 4 + 2 * longest_tag <= MEMCARD_NOTICE_MAX;
}
static_assert(notices_fit(), "a card notice is longer than the window shows");

const NoticeText& notice_text(Notice kind) { return kNotices[(int)kind]; }

// While a start-up or a rebind runs, each card's notice waits for the other
// card's, so that the window shows one notice about both (a new window
// notice replaces the one before it). The last notice of a card wins.
struct Gathered {
    bool gathering;
    bool has[2];
    Notice kind[2];
};
Gathered s_gathered;

void show_notice(int n, Notice kind) {
    char text[MEMCARD_NOTICE_MAX + 1];
    std::snprintf(text, sizeof text, kOneCard, n + 1, notice_text(kind).one);
    g_psx_memcard_hooks->message(text);
}

void notify(int n, Notice kind) {
    if (!s_gathered.gathering) {
        show_notice(n, kind);
        return;
    }
    s_gathered.has[n] = true;
    s_gathered.kind[n] = kind;
}

void begin_gathering() { s_gathered = Gathered{true, {false, false}, {}}; }

void show_gathered() {
    const Gathered g = s_gathered;
    s_gathered.gathering = false;
    if (!g.has[0] || !g.has[1]) {
        for (int n = 0; n < 2; ++n)
            if (g.has[n]) show_notice(n, g.kind[n]);
        return;
    }
    char text[MEMCARD_NOTICE_MAX + 1];
    if (g.kind[0] == g.kind[1]) {
        const NoticeText& t = notice_text(g.kind[0]);
        std::snprintf(text, sizeof text, kBothCards, t.both ? t.both : t.one);
    } else {
        std::snprintf(text, sizeof text, kMixed, notice_text(g.kind[0]).tag, notice_text(g.kind[1]).tag);
    }
    g_psx_memcard_hooks->message(text);
}

// The full line on standard error, and card n's notice for the window.
void report(int n, Notice kind, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void report(int n, Notice kind, const char* fmt, ...) {
    char text[768];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "memcard: %s\n", text);
    notify(n, kind);
}

void copy_path(char* dst, const char* src) {
    std::snprintf(dst, MEMCARD_PATH_MAX, "%s", src ? src : "");
}

u8 frame_check(const u8* frame) {
    u8 x = 0;
    for (u32 i = 0; i + 1 < kFrameBytes; ++i) x ^= frame[i];
    return x;
}

// ---- file access

// Replaces the file at path with image through the core's atomic writer. A
// link stays, and the card it leads to is the one replaced; a link that
// leads nowhere is not replaced. On failure the card is as it was and no
// temporary file remains; errno tells why.
bool write_card_file(const char* path, const u8* image) {
    return psx_file_write_atomic(path, image, MEMCARD_BYTES, PSX_FILE_FOLLOW_LINK) == 0;
}

enum class Load { kOk, kMissing, kShort, kUnreadable };

// Reads a card file. A longer file gives its first 131,072 bytes and sets
// *longer. Anything but a regular file is unreadable, found without
// blocking on a FIFO.
Load read_card_file(const char* path, u8* image, bool* longer) {
    *longer = false;
    const int fd = psx_file_open_regular(path);
    if (fd < 0) return errno == ENOENT ? Load::kMissing : Load::kUnreadable;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return Load::kUnreadable;
    }
    size_t got = 0;
    while (got < MEMCARD_BYTES) {
        const ssize_t r = ::read(fd, image + got, MEMCARD_BYTES - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += (size_t)r;
    }
    ::close(fd);
    if (got < MEMCARD_BYTES) return Load::kShort;
    *longer = (u64)st.st_size > MEMCARD_BYTES;
    return Load::kOk;
}

// Creates dir and its parents (mode 0755); errors are ignored.
void ensure_dir(const char* dir) {
    if (!dir || !*dir) return;
    char p[MEMCARD_PATH_MAX];
    copy_path(p, dir);
    size_t n = std::strlen(p);
    while (n > 0 && (p[n - 1] == '/' || p[n - 1] == '\\')) p[--n] = 0;
    if (n < 2) {
        if (n > 0) ::mkdir(p, 0755);
        return;
    }
    for (size_t i = 1; i < n; ++i) {
        if (p[i] != '/' && p[i] != '\\') continue;
        p[i] = 0;
        ::mkdir(p, 0755);
        p[i] = '/';
    }
    ::mkdir(p, 0755);
}

// Leaves the slot empty. Its lock, if any, is the caller's to keep or close.
void clear_slot(Slot& s) {
    std::memset(s.image, 0, sizeof s.image);
    s.path[0] = 0;
    s.present = s.dirty = 0;
    s.failing = s.wrong_size_reported = false;
    s.locks = CardLocks{};
}

// ---- the card lock
//
// Each program keeps its whole card in memory and rewrites the file at every
// save, so two programs on one card would wipe each other's saves. A slot
// bound to a card therefore holds two advisory locks for as long as it is
// bound:
// - flock on "<card>.lock" beside the card's resolved path, which every
//   spelling of the card and every symbolic link to it shares. The lock file
//   is created when missing and never deleted.
// - flock on the card's file itself, which every hard link to it shares
//   (each hard link is a real path of its own, with a lock file of its own).
//   A save renames a new file over the card, so the slot then moves this
//   lock to the new file (no other name leads to that file yet); while the
//   card's file does not exist, the lock file alone guards it.
// Both are opened close-on-exec, so a relaunched program or a spawned tool
// does not inherit them, and for writing where this user may: NFS carries
// flock out with a byte-range lock, and an exclusive one needs a descriptor
// open for writing. A program that finds either lock taken runs with that
// card absent. Where the file system cannot lock at all, the card is used
// without the locks, and says so: another program on it goes unnoticed.

constexpr size_t kLockPathMax = PATH_MAX + 8;

enum class Lock { kTaken, kReadOnlyPlace, kNoLocks, kInUse, kSameAsOtherSlot, kFailed };

int system_flock(int fd, int operation) { return ::flock(fd, operation); }
// Takes the locks (a test puts in one that locks as another file system
// does, or fails as one without locks does).
int (*s_flock)(int fd, int operation) = system_flock;

// Whether a failed flock says that the file system has no locks at all.
bool file_system_has_no_locks(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP; }

// The card's real path (links, "." and ".." resolved), so that two
// spellings of one card name one lock file; the path as given when the card
// does not exist yet (its lock file then is the same file whatever links its
// directories are reached through).
void resolve_card_path(const char* path, char* out) {
    if (!::realpath(path, out)) std::snprintf(out, PATH_MAX, "%s", path);
}

bool same_file(int a, int b) {
    struct stat sa, sb;
    return a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Opens (creating it when missing) the regular file at path without
// following a link at path or blocking: a descriptor, or -1 with errno. It
// is open for writing unless this user may only read the file (or the file
// system is read-only); such a descriptor still locks where flock is a lock
// of its own (local file systems).
int open_lock_file(const char* path) {
    constexpr int kFlags = O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    int fd = ::open(path, O_RDWR | kFlags, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path, O_RDONLY | kFlags, 0644);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    ::close(fd);
    errno = PSX_FILE_NOT_REGULAR;
    return -1;
}

// Whether the directory of the card at path refuses new files: then no
// program can replace the card either (every write goes through a file
// beside it), so there is nothing for a lock file to protect.
bool in_read_only_place(const char* path, int open_error) {
    if (open_error != EROFS && open_error != EACCES) return false;
    char dir[PATH_MAX];
    std::snprintf(dir, sizeof dir, "%s", path);
    char* slash = std::strrchr(dir, '/');
    if (!slash) std::snprintf(dir, sizeof dir, ".");
    else if (slash == dir) dir[1] = 0;
    else *slash = 0;
    return ::access(dir, W_OK) != 0;
}

// Opens the regular file of the card at path for its lock: for writing
// where this user may (see open_lock_file), else for reading. Only a file
// found regular is opened for writing. -1 with errno when none opens.
int open_card_for_lock(const char* path) {
    const int fd = psx_file_open_regular(path);
    if (fd < 0) return -1;
    const int writable = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (writable < 0) return fd;
    // The file checked is the one kept, whatever took its name meanwhile.
    const bool same = same_file(fd, writable);
    ::close(same ? fd : writable);
    return same ? writable : fd;
}

// Locks fd (open on a lock file or on the card) into slot n's field. A
// flock lock belongs to one open file description, so a lock this program
// already holds on the same file, among spare (the descriptors of bindings
// being replaced, picked by field), is kept and taken out of spare rather
// than asked for again: a new open of the file would find it held by this
// very program. The other slot holding the file refuses it. A file system
// that cannot lock keeps fd in the slot unlocked (kNoLocks).
Lock lock_into(int n, int fd, int CardLocks::*field, CardLocks spare[2]) {
    if (same_file(fd, s_cards[1 - n].locks.*field)) {
        ::close(fd);
        return Lock::kSameAsOtherSlot;
    }
    CardLocks& locks = s_cards[n].locks;
    for (int i = 0; i < 2; ++i) {
        if (!same_file(fd, spare[i].*field)) continue;
        ::close(fd);
        locks.*field = spare[i].*field;
        spare[i].*field = -1;
        if (spare[i].no_lock_error == 0) return Lock::kTaken;
        locks.no_lock_error = spare[i].no_lock_error;
        return Lock::kNoLocks;
    }
    if (s_flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (file_system_has_no_locks(err)) {
            locks.*field = fd;
            locks.no_lock_error = err;
            return Lock::kNoLocks;
        }
        ::close(fd);
        errno = err;
        return err == EWOULDBLOCK ? Lock::kInUse : Lock::kFailed;
    }
    locks.*field = fd;
    return Lock::kTaken;
}

// Takes the lock file of the card bound to slot n into the slot.
Lock take_lock_file(int n, CardLocks spare[2], char* lock_path) {
    char real[PATH_MAX];
    resolve_card_path(s_cards[n].path, real);
    if (std::snprintf(lock_path, kLockPathMax, "%s.lock", real) >= (int)kLockPathMax) {
        errno = ENAMETOOLONG;
        return Lock::kFailed;
    }
    const int fd = open_lock_file(lock_path);
    if (fd < 0) return in_read_only_place(real, errno) ? Lock::kReadOnlyPlace : Lock::kFailed;
    return lock_into(n, fd, &CardLocks::lock_fd, spare);
}

// Takes the lock on the file of the card bound to slot n into the slot. A
// file that does not open is not locked here: a missing one is locked once
// created, and the load reports one it cannot read.
Lock take_card_file_lock(int n, CardLocks spare[2]) {
    const int fd = open_card_for_lock(s_cards[n].path);
    if (fd < 0) return Lock::kTaken;
    return lock_into(n, fd, &CardLocks::card_fd, spare);
}

// The other names of the card bound to slot n, by its locked file's link
// count.
unsigned long other_hard_links(int n) {
    struct stat st;
    const int fd = s_cards[n].locks.card_fd;
    return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 1 ? (unsigned long)st.st_nlink - 1 : 0;
}

// Releases the locks held in locks.
void release_locks(CardLocks& locks) {
    if (locks.lock_fd >= 0) ::close(locks.lock_fd);
    if (locks.card_fd >= 0) ::close(locks.card_fd);
    locks = CardLocks{};
}

// Locks the card just bound to slot n, or says why not and leaves the slot
// empty (nothing of the card is read or written then). A card with other
// hard links is named: its first save gives this name a file of its own. A
// card on a file system that cannot lock is used unlocked, and named too.
bool lock_bound(int n, CardLocks spare[2]) {
    Slot& s = s_cards[n];
    char lock_path[kLockPathMax];
    const Lock by_name = take_lock_file(n, spare, lock_path);
    const bool named = by_name == Lock::kTaken || by_name == Lock::kReadOnlyPlace || by_name == Lock::kNoLocks;
    const Lock got = named ? take_card_file_lock(n, spare) : by_name;
    const char* locked = named ? s.path : lock_path;
    switch (got) {
    case Lock::kTaken:
    case Lock::kNoLocks:
    case Lock::kReadOnlyPlace:  // read as it is; its saves fail with their own message
        if (const unsigned long others = other_hard_links(n); others > 0 && by_name != Lock::kReadOnlyPlace)
            report(n, Notice::kHardLinked,
                   "%s is one of %lu hard links to the same file; card %d's first save makes this name a file "
                   "of its own, apart from the other%s",
                   s.path, others + 1, n + 1, others == 1 ? "" : "s");
        if (s.locks.no_lock_error != 0)
            report(n, Notice::kNoLocks,
                   "cannot lock %s (%s): its file system has no locks; card %d is used without them, and another "
                   "program using the same card would go unnoticed",
                   s.path, psx_file_error_text(s.locks.no_lock_error), n + 1);
        return true;
    case Lock::kInUse:
        report(n, Notice::kInUse, "%s is in use by another program; card %d stays empty", s.path, n + 1);
        break;
    case Lock::kSameAsOtherSlot:
        report(n, Notice::kSameFile, "%s is card %d's file already; card %d stays empty", s.path, 2 - n, n + 1);
        break;
    case Lock::kFailed:
        report(n, Notice::kNotLocked, "cannot lock %s (%s); card %d stays empty and %s is left alone", locked,
               psx_file_error_text(errno), n + 1, s.path);
        break;
    }
    release_locks(s.locks);
    clear_slot(s);
    return false;
}

// Releases the locks of bindings that were replaced and not kept.
void close_spare(CardLocks spare[2]) {
    for (int i = 0; i < 2; ++i) release_locks(spare[i]);
}

// Moves slot n's lock on its card's file to the file now at its path, after
// this program created or replaced it. The new file is this program's alone
// (the lock file keeps other programs off the name), so the lock is free
// unless something else has already made its way to the file: the old lock
// is then kept.
void follow_card_file(int n) {
    Slot& s = s_cards[n];
    const int fd = open_card_for_lock(s.path);
    if (fd < 0) return;
    // Without locks the descriptor moves all the same: it tells the card's
    // file apart from the other slot's and from the card's other links.
    const bool moves = !same_file(fd, s.locks.card_fd) &&
                       (s_flock(fd, LOCK_EX | LOCK_NB) == 0 ||
                        (s.locks.no_lock_error != 0 && file_system_has_no_locks(errno)));
    if (!moves) {
        ::close(fd);
        return;
    }
    if (s.locks.card_fd >= 0) ::close(s.locks.card_fd);
    s.locks.card_fd = fd;
}

// Loads the file bound to slot n (card n + 1), creating it when missing.
void load_bound(int n) {
    Slot& s = s_cards[n];
    bool longer = false;
    switch (read_card_file(s.path, s.image, &longer)) {
    case Load::kOk:
        s.present = 1;
        if (longer)
            report(n, Notice::kTooLong,
                   "%s is longer than a memory card (%u bytes); its first %u bytes are used and the file "
                   "will not be overwritten",
                   s.path, MEMCARD_BYTES, MEMCARD_BYTES);
        s.wrong_size_reported = longer;
        break;
    case Load::kMissing:
        memcard_format(s.image);
        s.present = write_card_file(s.path, s.image) ? 1 : 0;
        if (s.present) follow_card_file(n);
        else
            report(n, Notice::kNotCreated, "cannot create %s (%s); card %d stays empty", s.path,
                   psx_file_error_text(errno), n + 1);
        break;
    case Load::kShort:
        report(n, Notice::kTooShort,
               "%s is shorter than a memory card (%u bytes); card %d stays empty and the file is left alone",
               s.path, MEMCARD_BYTES, n + 1);
        break;
    case Load::kUnreadable:
        report(n, Notice::kUnreadable, "cannot read %s (%s); card %d stays empty and the file is left alone",
               s.path, psx_file_error_text(errno), n + 1);
        break;
    }
}

// Writes slot n to its file unless the file there is not a card any more.
bool store(int n) {
    Slot& s = s_cards[n];
    struct stat st;
    const bool exists = ::stat(s.path, &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || st.st_size != (off_t)MEMCARD_BYTES)) {
        if (s.wrong_size_reported) return false;
        if (!S_ISREG(st.st_mode))
            report(n, Notice::kNotSaved,
                   "%s is not a regular file; it is not replaced and card %d's changes stay in memory", s.path,
                   n + 1);
        else
            report(n, Notice::kNotSaved,
                   "%s is %lld bytes, not a memory card; it is not overwritten and card %d's changes stay in "
                   "memory",
                   s.path, (long long)st.st_size, n + 1);
        s.wrong_size_reported = true;
        return false;
    }
    s.wrong_size_reported = false;
    if (!write_card_file(s.path, s.image)) {
        if (!s.failing)
            report(n, Notice::kNotSaved,
                   "cannot write %s (%s); card %d's contents stay in memory and are written again at the "
                   "next save",
                   s.path, psx_file_error_text(errno), n + 1);
        s.failing = true;
        return false;
    }
    follow_card_file(n);
    if (s.failing) report(n, Notice::kSavedAgain, "%s written again", s.path);
    s.failing = false;
    s.dirty = 0;
    return true;
}

bool valid_frame(u32 slot, u32 frame) {
    return slot <= 1 && frame < MEMCARD_FRAMES && s_cards[slot].present;
}

}  // namespace

void memcard_set_flock_for_test(int (*lock)(int fd, int operation)) { s_flock = lock ? lock : system_flock; }

extern "C" {

const PsxMemcardHooks* g_psx_memcard_hooks = &k_defaults;

void psx_memcard_hooks_install(const PsxMemcardHooks* hooks) {
    g_psx_memcard_hooks = static_cast<const PsxMemcardHooks*>(
        psx_hooks_install(&s_installed, hooks, &k_defaults, g_psx_memcard_hooks, sizeof s_installed));
}

void memcard_format(u8* image) {
    std::memset(image, 0, MEMCARD_BYTES);
    u8* f0 = image;
    f0[0] = 'M';
    f0[1] = 'C';
    for (u32 n = 1; n <= kDirectoryFrames; ++n) {
        u8* f = image + n * kFrameBytes;
        f[0] = kBlockFree;
        f[8] = f[9] = 0xFF;
    }
    for (u32 n = kBrokenListFirst; n <= kBrokenListLast; ++n) {
        u8* f = image + n * kFrameBytes;
        std::memset(f, 0xFF, 4);
        f[8] = f[9] = 0xFF;
    }
    for (u32 n = 0; n <= kBrokenListLast; ++n) {
        u8* f = image + n * kFrameBytes;
        f[kFrameBytes - 1] = frame_check(f);
    }
    std::memcpy(image + kHeaderCopyFrame * kFrameBytes, f0, kFrameBytes);
    std::memset(image + kFirstDataFrame * kFrameBytes, 0xFF, (MEMCARD_FRAMES - kFirstDataFrame) * kFrameBytes);
}

int memcard_init_slots(const char* dir, const MemcardSlotConfig config[2]) {
    // The old locks are kept aside until the new bindings have taken theirs,
    // so that a card bound again is never unlocked in between.
    CardLocks spare[2];
    for (int n = 0; n < 2; ++n) {
        spare[n] = s_cards[n].locks;
        clear_slot(s_cards[n]);
    }
    ensure_dir(dir);
    begin_gathering();
    int present = 0;
    for (int n = 0; n < 2; ++n) {
        Slot& s = s_cards[n];
        if (config && !config[n].enabled) continue;
        const char* p = config ? config[n].path : nullptr;
        if (p && *p) copy_path(s.path, p);
        else if (dir && *dir) std::snprintf(s.path, sizeof s.path, "%s/card%d.mcd", dir, n + 1);
        else continue;
        if (!lock_bound(n, spare)) continue;
        load_bound(n);
        present += s.present;
    }
    close_spare(spare);
    show_gathered();
    return present;
}

int memcard_init(const char* dir) { return memcard_init_slots(dir, nullptr); }

int memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    u8* image = (u8*)std::malloc(MEMCARD_BYTES);
    if (!image) return -1;
    memcard_format(image);
    const bool ok = write_card_file(path, image);
    std::free(image);
    return ok ? 0 : -1;
}

int memcard_summary_path(const char* path, MemcardSummary* summary) {
    if (!summary) return -1;
    std::memset(summary, 0, sizeof *summary);
    summary->block_count = MEMCARD_BLOCKS;
    if (!path || !*path) return 0;
    FILE* f = psx_file_fopen_regular(path);
    if (!f) return 0;
    summary->exists = 1;
    u8* image = (u8*)std::malloc(MEMCARD_BYTES);
    if (!image) {
        std::fclose(f);
        return 0;
    }
    const size_t got = std::fread(image, 1, MEMCARD_BYTES, f);
    summary->bytes_read = got;
    if (got == MEMCARD_BYTES && image[0] == 'M' && image[1] == 'C') {
        summary->valid = 1;
        for (u32 b = 0; b < MEMCARD_BLOCKS; ++b) {
            const u8 state = image[(b + 1) * kFrameBytes];
            summary->block_used[b] = (state >> 4) == 0x5;
            summary->used_blocks += summary->block_used[b];
        }
    }
    struct stat st;
    if (::fstat(fileno(f), &st) == 0) summary->mtime = (i64)st.st_mtime;
    std::free(image);
    std::fclose(f);
    return 0;
}

int memcard_read_sector(u32 slot, u32 frame, u8* out) {
    if (!valid_frame(slot, frame)) return -1;
    std::memcpy(out, s_cards[slot].image + frame * kFrameBytes, kFrameBytes);
    return 0;
}

int memcard_write_sector(u32 slot, u32 frame, const u8* in) {
    if (!valid_frame(slot, frame)) return -1;
    std::memcpy(s_cards[slot].image + frame * kFrameBytes, in, kFrameBytes);
    s_cards[slot].dirty = 1;
    return 0;
}

void memcard_flush(u32 slot) {
    if (slot > 1) return;
    Slot& s = s_cards[slot];
    if (!s.dirty || !s.path[0]) return;
    store((int)slot);
}

void memcard_flush_all(void) {
    memcard_flush(0);
    memcard_flush(1);
}

int memcard_is_present(u32 slot) { return slot <= 1 ? s_cards[slot].present : 0; }

int memcard_debug_info(u32 slot, const char** path, u8 first_bytes[2], i32* present, i32* dirty) {
    if (slot > 1) return -1;
    const Slot& s = s_cards[slot];
    if (path) *path = s.path;
    if (first_bytes) {
        first_bytes[0] = s.image[0];
        first_bytes[1] = s.image[1];
    }
    if (present) *present = s.present;
    if (dirty) *dirty = s.dirty;
    return 0;
}

u32 memcard_debug_read_buffer(u32 slot, u32 offset, u32 length, u8* dst) {
    if (slot > 1 || !s_cards[slot].present || offset >= MEMCARD_BYTES || length == 0 || !dst) return 0;
    if (length > MEMCARD_BYTES - offset) length = MEMCARD_BYTES - offset;
    std::memcpy(dst, s_cards[slot].image + offset, length);
    return length;
}

int memcard_export_raw(u32 slot, u8* dst) {
    if (slot > 1 || !dst || !s_cards[slot].present) return -1;
    std::memcpy(dst, s_cards[slot].image, MEMCARD_BYTES);
    return 0;
}

int memcard_import_raw(u32 slot, const u8* src) {
    if (slot > 1 || !src || !s_cards[slot].path[0]) return -1;
    Slot& s = s_cards[slot];
    std::memcpy(s.image, src, MEMCARD_BYTES);
    s.present = 1;
    s.dirty = 1;
    store((int)slot);
    return 0;
}

int memcard_rebind_dir(const char* dir) {
    if (!dir || !*dir) return -1;
    ensure_dir(dir);
    begin_gathering();
    for (int n = 0; n < 2; ++n) {
        Slot& s = s_cards[n];
        if (!s.present && !s.path[0]) continue;
        CardLocks spare[2] = {s.locks, {}};
        s.locks = CardLocks{};
        std::snprintf(s.path, sizeof s.path, "%s/card%d.mcd", dir, n + 1);
        if (lock_bound(n, spare)) {
            s.dirty = 1;
            s.failing = s.wrong_size_reported = false;
            store(n);
        }
        close_spare(spare);
    }
    show_gathered();
    return 0;
}

int memcard_rebind_paths(const char* path1, const char* path2) {
    const char* paths[2] = {path1, path2};
    begin_gathering();
    for (int n = 0; n < 2; ++n) {
        if (!paths[n] || !*paths[n]) continue;
        CardLocks spare[2] = {s_cards[n].locks, {}};
        s_cards[n].locks = CardLocks{};
        copy_path(s_cards[n].path, paths[n]);
        lock_bound(n, spare);
        close_spare(spare);
    }
    show_gathered();
    return 0;
}

int memcard_reload_bound(void) {
    for (int n = 0; n < 2; ++n) {
        Slot& s = s_cards[n];
        bool longer = false;
        const bool ok = s.path[0] && read_card_file(s.path, s.image, &longer) == Load::kOk;
        if (ok) follow_card_file(n);
        s.present = ok ? 1 : 0;
        s.dirty = 0;
        s.failing = false;
        s.wrong_size_reported = longer;
        if (!ok) std::memset(s.image, 0, sizeof s.image);
    }
    return 0;
}

}  // extern "C"
