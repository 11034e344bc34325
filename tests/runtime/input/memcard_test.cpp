// Memory-card image files: the formatted layout, binding and loading, the
// summary, sector access, and writes that never leave a broken file.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "../../support/card_layout.h"
#include "../../support/fifo_guard.h"
#include "runtime/core/file_write.h"
#include "runtime/input/memcard_testing_cpp.h"
#include "sio_harness.h"

namespace {

using namespace siotest;
namespace fs = std::filesystem;

std::vector<u8> file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

std::vector<u8> frame_of(const std::vector<u8>& card, u32 n) {
    return std::vector<u8>(card.begin() + n * 128, card.begin() + (n + 1) * 128);
}

// While it lives, no file of this process may grow past a few bytes: every
// write of a card fails part-way, as on a full disk.
struct FileSizeLimit {
    rlimit old{};
    void (*old_handler)(int) = nullptr;
    FileSizeLimit() {
        getrlimit(RLIMIT_FSIZE, &old);
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit tiny{16, old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_handler);
    }
};

// Runs child in a child process as a user other than root ("nobody" when
// the test runs as root, since root passes every permission check) and
// gives its result: the exit status, 90 when it could not drop to that user,
// or -1 when the child did not exit.
template <typename Child>
int exit_status_as_nobody(Child child) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && ::setuid(65534) != 0) _exit(90);
        _exit(child());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The temporary files left in dir (there should never be any).
size_t temporary_files(const std::string& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += psx_file_is_temp_name(e.path().filename().c_str());
    return n;
}

// Another copy of the program, as a forked child: it binds its cards when
// created (before this process does) and saves frames when asked, as the card
// protocol does (a frame write, then a flush). It ends when destroyed.
class OtherProgram {
public:
    OtherProgram(const std::string& dir, const MemcardSlotConfig config[2]) {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            serve(dir, config, down[0], up[1]);
        }
        ::close(down[0]);
        ::close(up[1]);
        to_ = down[1];
        from_ = up[0];
        char n = -1;
        if (pid_ > 0 && ::read(from_, &n, 1) == 1) present = n;
    }
    ~OtherProgram() { finish(); }

    // Frame `frame` of card 1 filled with `fill`, on disk when this returns true.
    bool save(u32 frame, u8 fill) {
        const u8 ask[5] = {(u8)frame, (u8)(frame >> 8), (u8)(frame >> 16), (u8)(frame >> 24), fill};
        char ok = 0;
        return ::write(to_, ask, sizeof ask) == (ssize_t)sizeof ask && ::read(from_, &ok, 1) == 1 && ok == 1;
    }

    // Ends the program (its locks go with it): true when it exited normally.
    bool finish() {
        if (pid_ <= 0) return false;
        ::close(to_);
        ::close(from_);
        int status = 0;
        const bool ok = ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        pid_ = -1;
        return ok;
    }

    int present = -1;  // cards the program found present

private:
    [[noreturn]] static void serve(const std::string& dir, const MemcardSlotConfig config[2], int in, int out) {
        const char n = (char)memcard_init_slots(dir.c_str(), config);
        if (::write(out, &n, 1) != 1) ::_exit(1);
        u8 ask[5];
        while (::read(in, ask, sizeof ask) == (ssize_t)sizeof ask) {
            u8 frame[128];
            std::memset(frame, ask[4], sizeof frame);
            const u32 f = ask[0] | ask[1] << 8 | ask[2] << 16 | (u32)ask[3] << 24;
            i32 dirty = 1;
            const bool written = memcard_write_sector(0, f, frame) == 0;
            memcard_flush(0);
            memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
            const char ok = written && dirty == 0;
            if (::write(out, &ok, 1) != 1) ::_exit(1);
        }
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// The lock file of the card at path: "<card>.lock" beside its real path.
std::string lock_of(const std::string& path) { return fs::weakly_canonical(path).string() + ".lock"; }

// True when some open file description holds the lock at path (one held by
// this process counts too: a new open of the file is refused it).
bool lock_held(const std::string& lock) {
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The descriptors of this process open on the file at path.
std::vector<int> descriptors_on(const std::string& path) {
    std::vector<int> fds;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) == path) fds.push_back(std::stoi(e.path().filename().string()));
    }
    return fds;
}

// flock as NFS carries it out: a whole-file byte-range lock (one per open
// file description, like flock's), which a descriptor open only for reading
// cannot take exclusively (EBADF).
int byte_range_flock(int fd, int operation) {
    struct flock range = {};
    range.l_type = (operation & LOCK_UN) ? F_UNLCK : (operation & LOCK_EX) ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    if (::fcntl(fd, (operation & LOCK_NB) ? F_OFD_SETLK : F_OFD_SETLKW, &range) == 0) return 0;
    if (errno == EACCES) errno = EWOULDBLOCK;
    return -1;
}

// True when another open file description holds the byte-range lock at path.
bool byte_range_held(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = byte_range_flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// flock on a file system that has no locks at all: every call fails with
// s_no_lock_error.
int s_no_lock_error = ENOLCK;
int refuse_every_lock(int, int) {
    errno = s_no_lock_error;
    return -1;
}

// While it lives, the cards lock through lock in place of flock.
struct FlockStandIn {
    explicit FlockStandIn(int (*lock)(int, int)) { memcard_set_flock_for_test(lock); }
    ~FlockStandIn() { memcard_set_flock_for_test(nullptr); }
};

// Standard error of this process and of its children, sent into a pipe
// (where the file size limit of a test does not reach) and read back.
class StderrPipe {
public:
    StderrPipe() {
        int p[2];
        if (::pipe2(p, O_NONBLOCK) != 0) return;
        (void)::fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
        saved_ = ::dup(2);
        ::dup2(p[1], 2);
        ::close(p[1]);
        read_ = p[0];
    }
    ~StderrPipe() {
        if (saved_ >= 0) ::dup2(saved_, 2);
        ::close(saved_);
        ::close(read_);
    }
    std::string drain() {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(read_, buf, sizeof buf)) > 0;) out.append(buf, (size_t)n);
        return out;
    }

private:
    int saved_ = -1, read_ = -1;
};

// The window's notices; each must show whole there.
std::vector<std::string> s_notices;
void sink(const char* notice) {
    EXPECT_LE(std::strlen(notice), (size_t)MEMCARD_NOTICE_MAX) << notice;
    s_notices.push_back(notice);
}

class Memcard : public ::testing::Test {
protected:
    TempDir dir;
    StderrPipe err;
    void SetUp() override {
        s_notices.clear();
        const PsxMemcardHooks hooks = {sink};
        psx_memcard_hooks_install(&hooks);
    }
    void TearDown() override {
        // Unbinds both slots, so that no card stays locked into the next test.
        const MemcardSlotConfig none[2] = {{nullptr, 0}, {nullptr, 0}};
        memcard_init_slots(nullptr, none);
        psx_memcard_hooks_install(nullptr);
    }
    std::string card(int n) const { return dir.file("card" + std::to_string(n) + ".mcd"); }

    // The card module's lines on standard error since the last call (of
    // this program and its children), without their "memcard: ".
    std::vector<std::string> console() {
        std::istringstream text(err.drain());
        std::vector<std::string> lines;
        const std::string prefix = "memcard: ";
        for (std::string line; std::getline(text, line);)
            if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
        return lines;
    }
};

// A new card, byte for byte.
TEST_F(Memcard, EmptyDirectoryGetsTwoFormattedCards) {
    EXPECT_EQ(memcard_init_slots(dir.path.c_str(), nullptr), 2);
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_present(1), 1);
    const std::vector<u8> c = file_bytes(card(1));
    ASSERT_EQ(c.size(), 131072u);
    EXPECT_EQ(file_bytes(card(2)), c);

    EXPECT_EQ(card_layout::mismatch(c.data(), c.size()), "");
}

TEST_F(Memcard, BindingAndLoading) {
    const MemcardSlotConfig only_one[2] = {{nullptr, 1}, {nullptr, 0}};
    EXPECT_EQ(memcard_init_slots(dir.path.c_str(), only_one), 1);
    EXPECT_FALSE(fs::exists(card(2)));
    EXPECT_EQ(memcard_is_present(1), 0);

    // Trailing separators; a path of its own for card 2.
    const std::string nested = dir.file("a/b") + "//";
    const std::string own = dir.file("mine.mcd");
    const MemcardSlotConfig both[2] = {{nullptr, 1}, {own.c_str(), 1}};
    EXPECT_EQ(memcard_init_slots(nested.c_str(), both), 2);
    EXPECT_TRUE(fs::is_directory(dir.file("a/b")));
    EXPECT_TRUE(fs::exists(dir.file("a/b/card1.mcd")));
    EXPECT_EQ(fs::file_size(own), 131072u);

    // A longer file: its first 131,072 bytes.
    std::vector<u8> longer(131072 + 100, 0x11);
    longer[5 * 128] = 0x77;
    write_file(card(1), longer);
    memcard_init_slots(dir.path.c_str(), only_one);
    u8 frame[128];
    ASSERT_EQ(memcard_read_sector(0, 5, frame), 0);
    EXPECT_EQ(frame[0], 0x77);
    EXPECT_EQ(memcard_read_sector(0, 1024, frame), -1);
    EXPECT_EQ(memcard_read_sector(2, 0, frame), -1);
    u8 buf[100];
    EXPECT_EQ(memcard_debug_read_buffer(0, 0x1FFF0, 100, buf), 16u);
    EXPECT_EQ(memcard_debug_read_buffer(0, 0x20000, 100, buf), 0u);
}

// Files that are not cards are left alone: too short, longer, unreadable.
TEST_F(Memcard, FilesThatAreNotCardsAreNeverReplaced) {
    const MemcardSlotConfig cfg[2] = {{nullptr, 1}, {nullptr, 1}};
    const std::vector<u8> shorter(1000, 0x22);
    write_file(card(1), shorter);
    fs::create_directory(card(2));
    EXPECT_EQ(memcard_init_slots(dir.path.c_str(), cfg), 0);
    memcard_flush_all();
    EXPECT_EQ(file_bytes(card(1)), shorter);
    EXPECT_TRUE(fs::is_directory(card(2)));
    const std::vector<std::string> lines = console();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(card(1)), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(card(2)), std::string::npos) << lines[1];
    // One notice for both cards, each with its own reason.
    EXPECT_EQ(s_notices, std::vector<std::string>{"Card 1 too short, card 2 unreadable"});

    // A longer card loads, takes frame writes, but its file is not rewritten.
    const std::vector<u8> longer(131072 + 1, 0x33);
    write_file(card(1), longer);
    fs::remove(card(2));
    const MemcardSlotConfig one[2] = {{nullptr, 1}, {nullptr, 0}};
    s_notices.clear();
    ASSERT_EQ(memcard_init_slots(dir.path.c_str(), one), 1);
    const u8 frame[128] = {1, 2, 3};
    ASSERT_EQ(memcard_write_sector(0, 70, frame), 0);
    memcard_flush(0);
    memcard_flush(0);
    EXPECT_EQ(file_bytes(card(1)), longer);
    i32 dirty = 0;
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 1) << "the change is kept in memory";
    EXPECT_EQ(console().size(), 1u) << "reported once";
    EXPECT_EQ(s_notices, std::vector<std::string>{"Card 1 too long: saves kept in memory"});
}

// A FIFO at a card's path neither blocks start-up (opening it for reading
// would wait for a writer) nor is ever replaced by a card.
TEST_F(Memcard, FifoAtACardPathIsRefusedWithoutBlocking) {
    ASSERT_EQ(mkfifo(card(1).c_str(), 0600), 0);
    const MemcardSlotConfig one[2] = {{nullptr, 1}, {nullptr, 0}};
    int present = -1;
    ASSERT_TRUE(finishes_despite_fifo(card(1), [&] { present = memcard_init_slots(dir.path.c_str(), one); }));
    EXPECT_EQ(present, 0);
    std::vector<std::string> lines = console();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("cannot read " + card(1) + " (Not a regular file)", 0), 0u) << lines[0];
    EXPECT_EQ(s_notices, std::vector<std::string>{"Card 1 unreadable: left empty"});

    // Neither an import nor a flush puts a card where the FIFO is.
    std::vector<u8> image(131072, 0);
    memcard_format(image.data());
    EXPECT_EQ(memcard_import_raw(0, image.data()), 0);
    memcard_flush_all();
    EXPECT_TRUE(fs::is_fifo(card(1)));
    lines = console();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(card(1) + " is not a regular file", 0), 0u) << lines[0];
    EXPECT_EQ(s_notices.back(), "Card 1 not saved: kept in memory");

    MemcardSummary summary;
    ASSERT_TRUE(finishes_despite_fifo(card(1), [&] { memcard_summary_path(card(1).c_str(), &summary); }));
    EXPECT_EQ(summary.exists, 0);
}

// A write that fails keeps the card in memory and tries again later; the
// old file stays whole meanwhile.
TEST_F(Memcard, FailedWriteIsReportedAndRetried) {
    const MemcardSlotConfig one[2] = {{nullptr, 1}, {nullptr, 0}};
    ASSERT_EQ(memcard_init_slots(dir.path.c_str(), one), 1);
    const std::vector<u8> before = file_bytes(card(1));
    u8 frame[128];
    std::memset(frame, 0x5C, sizeof frame);
    ASSERT_EQ(memcard_write_sector(0, 64, frame), 0);
    {
        FileSizeLimit full_disk;
        memcard_flush(0);
        memcard_flush(0);
    }
    EXPECT_EQ(file_bytes(card(1)), before);
    EXPECT_EQ(temporary_files(dir.path), 0u);
    const std::vector<std::string> lines = console();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("cannot write " + card(1), 0), 0u) << lines[0];
    EXPECT_EQ(s_notices, std::vector<std::string>{"Card 1 not saved: kept in memory"});
    i32 dirty = 0;
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 1);

    memcard_flush_all();
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(frame_of(file_bytes(card(1)), 64), std::vector<u8>(128, 0x5C));
    EXPECT_EQ(temporary_files(dir.path), 0u);
    EXPECT_EQ(console(), std::vector<std::string>{card(1) + " written again"});
    EXPECT_EQ(s_notices.back(), "Card 1 saved again");
}

// A lock file and a card this user may only read are locked through
// descriptors that read (enough where flock is a lock of its own, as on a
// local file system), and the card is used: its saves replace the file, as
// the directory allows. Run as a user the files refuse: root drops to
// "nobody" in a child.
TEST_F(Memcard, FilesThisUserMayOnlyReadStillLock) {
    const MemcardSlotConfig one[2] = {{nullptr, 1}, {nullptr, 0}};
    ASSERT_EQ(memcard_init_slots(dir.path.c_str(), one), 1);
    const MemcardSlotConfig none[2] = {{nullptr, 0}, {nullptr, 0}};
    memcard_init_slots(nullptr, none);
    ASSERT_EQ(::chmod(card(1).c_str(), 0444), 0);
    ASSERT_EQ(::chmod(lock_of(card(1)).c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
    const int status = exit_status_as_nobody([&] {
        s_notices.clear();
        if (memcard_init_slots(dir.path.c_str(), one) != 1) return 1;
        if (!lock_held(lock_of(card(1)))) return 2;
        u8 frame[128];
        std::memset(frame, 0x6D, sizeof frame);
        i32 dirty = 1;
        memcard_write_sector(0, 64, frame);
        memcard_flush(0);
        memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
        if (dirty != 0) return 3;
        if (!s_notices.empty()) return 4;
        return 0;
    });
    ::chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(status, 0) << "1: card absent, 2: not locked, 3: not saved, 4: a notice";
    EXPECT_EQ(console(), std::vector<std::string>{});
    EXPECT_EQ(frame_of(file_bytes(card(1)), 64), std::vector<u8>(128, 0x6D));
}

// No program can replace a card in a directory that refuses new files, so
// the card is read without a lock (none can be made there), and its saves
// fail with their own message. Run as a user the directory refuses: root
// drops to "nobody" in a child.
TEST_F(Memcard, ACardInAReadOnlyDirectoryIsReadWithoutALock) {
    const MemcardSlotConfig one[2] = {{nullptr, 1}, {nullptr, 0}};
    ASSERT_EQ(memcard_init_slots(dir.path.c_str(), one), 1);
    const MemcardSlotConfig none[2] = {{nullptr, 0}, {nullptr, 0}};
    memcard_init_slots(nullptr, none);
    ASSERT_EQ(::unlink((card(1) + ".lock").c_str()), 0);
    const std::vector<u8> before = file_bytes(card(1));
    ASSERT_EQ(::chmod(card(1).c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0555), 0);
    const int status = exit_status_as_nobody([&] {
        s_notices.clear();
        if (memcard_init_slots(dir.path.c_str(), one) != 1) return 1;
        u8 frame[128];
        std::memset(frame, 0x5C, sizeof frame);
        if (memcard_write_sector(0, 64, frame) != 0) return 2;
        memcard_flush(0);
        if (s_notices != std::vector<std::string>{"Card 1 not saved: kept in memory"}) return 3;
        return 0;
    });
    ::chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(status, 0) << "1: card absent, 2: write refused, 3: no write failure reported";
    const std::vector<std::string> lines = console();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("cannot write " + card(1), 0), 0u) << lines[0];
    EXPECT_EQ(file_bytes(card(1)), before);
    EXPECT_FALSE(std::filesystem::exists(card(1) + ".lock"));
}

// The card a link points to is the one rewritten; the link stays. A link
// that leads nowhere is not replaced by a new card: that card stays empty.
TEST_F(Memcard, WritesThroughALink) {
    const std::string real = dir.file("real.mcd");
    ASSERT_EQ(memcard_format_file(real.c_str()), 0);
    fs::create_symlink(real, card(1));
    fs::create_symlink(dir.file("gone/card2.mcd"), card(2));
    const MemcardSlotConfig both[2] = {{nullptr, 1}, {nullptr, 1}};
    ASSERT_EQ(memcard_init_slots(dir.path.c_str(), both), 1);
    const u8 frame[128] = {9};
    memcard_write_sector(0, 100, frame);
    memcard_flush(0);
    EXPECT_TRUE(fs::is_symlink(card(1)));
    EXPECT_EQ(file_bytes(real)[100 * 128], 9);
    EXPECT_EQ(fs::read_symlink(card(2)), dir.file("gone/card2.mcd"));
    EXPECT_FALSE(fs::exists(dir.file("gone")));
    EXPECT_EQ(console(), std::vector<std::string>{"cannot create " + card(2) +
                                                  " (The link's target does not exist); card 2 stays empty"});
    EXPECT_EQ(s_notices, std::vector<std::string>{"Card 2 cannot be created: left empty"});
}

TEST_F(Memcard, Summary) {
    MemcardSummary s;
    EXPECT_EQ(memcard_summary_path(card(1).c_str(), nullptr), -1);
    EXPECT_EQ(memcard_summary_path(card(1).c_str(), &s), 0);
    EXPECT_EQ(s.exists, 0);
    EXPECT_EQ(s.block_count, 15u);

    ASSERT_EQ(memcard_format_file(card(1).c_str()), 0);
    std::vector<u8> c = file_bytes(card(1));
    c[2 * 128] = 0x51;
    c[3 * 128] = 0xA0;
    c[4 * 128] = 0x53;
    write_file(card(1), c);
    ASSERT_EQ(memcard_summary_path(card(1).c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.used_blocks, 2);
    EXPECT_EQ(s.block_used[1], 1);
    EXPECT_EQ(s.block_used[2], 0);
    EXPECT_EQ(s.block_used[3], 1);
    EXPECT_EQ(s.bytes_read, 131072u);
    EXPECT_GT(s.mtime, 0);

    write_file(card(2), std::vector<u8>(500, 'M'));
    ASSERT_EQ(memcard_summary_path(card(2).c_str(), &s), 0);
    EXPECT_EQ(s.valid, 0);
    EXPECT_EQ(s.bytes_read, 500u);
}

// Two copies of the program on one card: the second finds it locked, says
// so naming it, and runs without it, so the first's saves all stay on disk
// (each copy rewrites the whole card at every save; without the lock the
// second would write back its older card over the first's saves).
TEST_F(Memcard, SecondProgramOnACardRunsWithoutIt) {
    const MemcardSlotConfig one[2] = {{nullptr, 1}, {nullptr, 0}};
    OtherProgram first(dir.path, one);
    ASSERT_EQ(first.present, 1);

    EXPECT_EQ(memcard_init_slots(dir.path.c_str(), one), 0);
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(console(), std::vector<std::string>{card(1) + " is in use by another program; card 1 stays empty"});
    EXPECT_EQ(s_notices, std::vector<std::string>{"Card 1 is in use elsewhere: empty"});

    EXPECT_TRUE(first.save(64, 0xA1));
    EXPECT_TRUE(first.save(66, 0xA2));
    u8 frame[128];
    std::memset(frame, 0xB2, sizeof frame);
    EXPECT_EQ(memcard_write_sector(0, 65, frame), -1);
    memcard_flush_all();
    ASSERT_TRUE(first.finish());

    const std::vector<u8> c = file_bytes(card(1));
    ASSERT_EQ(c.size(), 131072u);
    EXPECT_EQ(frame_of(c, 64), std::vector<u8>(128, 0xA1));
    EXPECT_EQ(frame_of(c, 65), std::vector<u8>(128, 0xFF));
    EXPECT_EQ(frame_of(c, 66), std::vector<u8>(128, 0xA2));

    // The first program's lock went with it; its lock file stays.
    EXPECT_TRUE(fs::is_regular_file(lock_of(card(1))));
    EXPECT_EQ(memcard_init_slots(dir.path.c_str(), one), 1);
}

// Both cards held by another program: the window shows one notice naming
// both (a second notice would replace the first), standard error both lines.
TEST_F(Memcard, BothCardsInUseGiveOneNotice) {
    const MemcardSlotConfig both[2] = {{nullptr, 1}, {nullptr, 1}};
    OtherProgram first(dir.path, both);
    ASSERT_EQ(first.present, 2);
    EXPECT_EQ(memcard_init_slots(dir.path.c_str(), both), 0);
    EXPECT_EQ(s_notices, std::vector<std::string>{"Cards 1 and 2 in use elsewhere: empty"});
    EXPECT_EQ(console(), (std::vector<std::string>{card(1) + " is in use by another program; card 1 stays empty",
                                                   card(2) + " is in use by another program; card 2 stays empty"}));
}

// Two hard links to a card are two real paths, each with a lock file of its
// own: the card's file is what they share, and its lock keeps a second
// program off the other name. A save gives the saving name a file of its
// own (the other name keeps the card as it was), and the lock moves to it.
TEST_F(Memcard, HardLinksToOneCardShareItsLock) {
    const std::string card1 = card(1), other = dir.file("other.mcd"), later = dir.file("later.mcd");
    ASSERT_EQ(memcard_format_file(card1.c_str()), 0);
    fs::create_hard_link(card1, other);
    const MemcardSlotConfig on_card1[2] = {{card1.c_str(), 1}, {nullptr, 0}};
    const MemcardSlotConfig on_other[2] = {{other.c_str(), 1}, {nullptr, 0}};
    const MemcardSlotConfig on_later[2] = {{later.c_str(), 1}, {nullptr, 0}};
    const std::string split_note = card1 +
                                   " is one of 2 hard links to the same file; card 1's first save makes this name a "
                                   "file of its own, apart from the other";
    {
        OtherProgram first(dir.path, on_card1);
        ASSERT_EQ(first.present, 1);
        EXPECT_EQ(memcard_init_slots(dir.path.c_str(), on_other), 0);
        EXPECT_EQ(console(), (std::vector<std::string>{
                                 split_note, other + " is in use by another program; card 1 stays empty"}));
        EXPECT_EQ(s_notices, std::vector<std::string>{"Card 1 is in use elsewhere: empty"});

        ASSERT_TRUE(first.save(64, 0xA1));
        EXPECT_EQ(frame_of(file_bytes(card1), 64), std::vector<u8>(128, 0xA1));
        EXPECT_EQ(frame_of(file_bytes(other), 64), std::vector<u8>(128, 0xFF));
        fs::create_hard_link(card1, later);
        EXPECT_EQ(memcard_init_slots(dir.path.c_str(), on_later), 0) << "the lock moved to the saved file";
        EXPECT_EQ(memcard_init_slots(dir.path.c_str(), on_other), 1) << "the file left behind is nobody's";
        EXPECT_TRUE(first.finish());
    }

    // In one program: the note at start; the other slot refused the same
    // file; the card bound again under its other name keeps its lock.
    console();
    s_notices.clear();
    const MemcardSlotConfig both[2] = {{card1.c_str(), 1}, {later.c_str(), 1}};
    EXPECT_EQ(memcard_init_slots(dir.path.c_str(), both), 1);
    EXPECT_EQ(console(),
              (std::vector<std::string>{split_note, later + " is card 1's file already; card 2 stays empty"}));
    EXPECT_EQ(s_notices, std::vector<std::string>{"Card 1 hard-linked, card 2 same file"});
    EXPECT_EQ(memcard_init_slots(dir.path.c_str(), on_later), 1);
}

// One card under two spellings is one card to lock: another program is
// refused it, the other slot of this program is refused it, and this program
// binding it again under the other spelling keeps it.
TEST_F(Memcard, OneCardUnderAnyNameHasOneLock) {
    struct Case {
        const char* what;
        std::string first, second;
    };
    const std::string d = dir.path.string();
    fs::create_directory(dir.file("sub"));
    fs::create_directory_symlink(dir.path, dir.file("link"));
    fs::create_symlink("card1.mcd", dir.file("alias.mcd"));
    const Case cases[] = {
        {"dot and dot-dot", d + "/card1.mcd", d + "/./sub/../card1.mcd"},
        {"a linked directory, the card not there yet", d + "/link/card1.mcd", d + "/card1.mcd"},
        {"a link to the card", d + "/card1.mcd", d + "/alias.mcd"},
    };
    const MemcardSlotConfig none[2] = {{nullptr, 0}, {nullptr, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        memcard_init_slots(nullptr, none);  // the child must not inherit this program's lock
        fs::remove(card(1));
        console();
        const MemcardSlotConfig first_cfg[2] = {{k.first.c_str(), 1}, {nullptr, 0}};
        const MemcardSlotConfig second_cfg[2] = {{k.second.c_str(), 1}, {nullptr, 0}};
        {
            OtherProgram first(d, first_cfg);
            ASSERT_EQ(first.present, 1);
            EXPECT_EQ(memcard_init_slots(d.c_str(), second_cfg), 0);
            EXPECT_EQ(console(),
                      std::vector<std::string>{k.second + " is in use by another program; card 1 stays empty"});
            EXPECT_TRUE(first.finish());
        }
        EXPECT_EQ(memcard_init_slots(d.c_str(), first_cfg), 1);
        EXPECT_EQ(memcard_init_slots(d.c_str(), second_cfg), 1) << "this program keeps its own lock";
        EXPECT_TRUE(lock_held(lock_of(card(1))));

        s_notices.clear();
        const MemcardSlotConfig both[2] = {{k.first.c_str(), 1}, {k.second.c_str(), 1}};
        EXPECT_EQ(memcard_init_slots(d.c_str(), both), 1);
        EXPECT_EQ(memcard_is_present(1), 0);
        EXPECT_EQ(console(), std::vector<std::string>{k.second + " is card 1's file already; card 2 stays empty"});
        EXPECT_EQ(s_notices, std::vector<std::string>{"Card 2 is the other card's file: empty"});
    }
}

// The lock follows the binding: taken close-on-exec (a relaunched program or
// a spawned tool must not keep it), released when the slot is rebound or
// cleared, taken anew for the card a slot moves to.
TEST_F(Memcard, LockFollowsTheBinding) {
    const MemcardSlotConfig one[2] = {{nullptr, 1}, {nullptr, 0}};
    ASSERT_EQ(memcard_init_slots(dir.path.c_str(), one), 1);
    const std::string lock1 = lock_of(card(1));
    EXPECT_TRUE(lock_held(lock1));
    for (const std::string& locked : {lock1, card(1)}) {
        const std::vector<int> fds = descriptors_on(locked);
        ASSERT_EQ(fds.size(), 1u) << locked;
        EXPECT_NE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0) << locked;
    }

    ASSERT_EQ(memcard_rebind_paths(card(2).c_str(), nullptr), 0);
    EXPECT_FALSE(lock_held(lock1));
    EXPECT_TRUE(lock_held(lock_of(card(2))));

    const MemcardSlotConfig none[2] = {{nullptr, 0}, {nullptr, 0}};
    memcard_init_slots(dir.path.c_str(), none);
    EXPECT_FALSE(lock_held(lock_of(card(2))));

    ASSERT_EQ(memcard_init_slots(dir.path.c_str(), one), 1);
    const std::string moved = dir.file("moved");
    ASSERT_EQ(memcard_rebind_dir(moved.c_str()), 0);
    EXPECT_FALSE(lock_held(lock1));
    EXPECT_TRUE(lock_held(lock_of(moved + "/card1.mcd")));
    EXPECT_EQ(fs::file_size(moved + "/card1.mcd"), 131072u);

    // A card another program holds is not moved onto: the slot empties.
    const std::string taken = dir.file("taken");
    {
        OtherProgram other(taken, one);
        ASSERT_EQ(other.present, 1);
        console();
        ASSERT_EQ(memcard_rebind_dir(taken.c_str()), 0);
        EXPECT_EQ(memcard_is_present(0), 0);
        EXPECT_FALSE(lock_held(lock_of(moved + "/card1.mcd")));
        EXPECT_EQ(console(),
                  std::vector<std::string>{taken + "/card1.mcd is in use by another program; card 1 stays empty"});
    }
}

// Where flock is carried out with byte-range locks (NFS), both of a card's
// locks are taken through descriptors open for writing, so a second program
// is kept off the card, and the locks stay held across a save.
TEST_F(Memcard, CardsLockWhereFlockLocksByteRanges) {
    const FlockStandIn nfs(byte_range_flock);
    ASSERT_EQ(memcard_format_file(card(1).c_str()), 0);
    const int reader = ::open(card(1).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(byte_range_flock(reader, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EBADF) << "a descriptor that only reads cannot take the lock";
    ::close(reader);

    const MemcardSlotConfig one[2] = {{nullptr, 1}, {nullptr, 0}};
    {
        OtherProgram first(dir.path, one);
        ASSERT_EQ(first.present, 1);
        EXPECT_EQ(memcard_init_slots(dir.path.c_str(), one), 0);
        EXPECT_EQ(console(), std::vector<std::string>{card(1) + " is in use by another program; card 1 stays empty"});
        ASSERT_TRUE(first.finish());
    }

    s_notices.clear();
    const MemcardSlotConfig both[2] = {{nullptr, 1}, {nullptr, 1}};
    ASSERT_EQ(memcard_init_slots(dir.path.c_str(), both), 2);
    EXPECT_EQ(console(), std::vector<std::string>{});
    EXPECT_EQ(s_notices, std::vector<std::string>{});
    const u8 frame[128] = {0x4E};
    ASSERT_EQ(memcard_write_sector(0, 64, frame), 0);
    memcard_flush(0);
    EXPECT_EQ(file_bytes(card(1))[64 * 128], 0x4E);
    for (const std::string& locked : {lock_of(card(1)), card(1), lock_of(card(2)), card(2)})
        EXPECT_TRUE(byte_range_held(locked)) << locked;
}

// Where the file system cannot lock at all, the card is used without the
// locks: standard error and the window say so at every binding (one card,
// both, or beside the other card's own notice), and saves reach the file.
TEST_F(Memcard, ACardOnAFileSystemWithoutLocksIsUsedUnlocked) {
    const MemcardSlotConfig one[2] = {{nullptr, 1}, {nullptr, 0}};
    const MemcardSlotConfig both[2] = {{nullptr, 1}, {nullptr, 1}};
    const MemcardSlotConfig none[2] = {{nullptr, 0}, {nullptr, 0}};
    for (const int err : {ENOLCK, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(err));
        s_no_lock_error = err;
        const FlockStandIn no_locks(refuse_every_lock);
        const auto unlocked = [&](int n) {
            return "cannot lock " + card(n) + " (" + std::strerror(err) + "): its file system has no locks; card " +
                   std::to_string(n) + " is used without them, and another program using the same card would go "
                   "unnoticed";
        };
        memcard_init_slots(nullptr, none);
        fs::remove(card(1));
        fs::remove(card(2));
        console();
        s_notices.clear();

        ASSERT_EQ(memcard_init_slots(dir.path.c_str(), one), 1);
        EXPECT_EQ(console(), std::vector<std::string>{unlocked(1)});
        EXPECT_EQ(s_notices, std::vector<std::string>{"Card 1 not locked: sharing unchecked"});
        u8 frame[128];
        std::memset(frame, 0x5A, sizeof frame);
        ASSERT_EQ(memcard_write_sector(0, 64, frame), 0);
        memcard_flush(0);
        EXPECT_EQ(frame_of(file_bytes(card(1)), 64), std::vector<u8>(128, 0x5A));
        EXPECT_EQ(console(), std::vector<std::string>{});
        EXPECT_EQ(descriptors_on(card(1)).size(), 1u) << "the descriptor moved to the saved file";

        // Bound again (card 1 kept from the last binding), and beside card 2.
        s_notices.clear();
        ASSERT_EQ(memcard_init_slots(dir.path.c_str(), both), 2);
        EXPECT_EQ(console(), (std::vector<std::string>{unlocked(1), unlocked(2)}));
        EXPECT_EQ(s_notices, std::vector<std::string>{"Cards 1 and 2 used without locks"});

        write_file(card(2), std::vector<u8>(1000, 0x22));
        s_notices.clear();
        EXPECT_EQ(memcard_init_slots(dir.path.c_str(), both), 1);
        EXPECT_EQ(s_notices, std::vector<std::string>{"Card 1 no lock, card 2 too short"});
        EXPECT_EQ(console().size(), 3u) << "both unlocked, and card 2 too short";
    }
}

}  // namespace
