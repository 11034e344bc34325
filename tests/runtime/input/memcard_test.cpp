// Memory-card image files: the formatted layout, binding and loading, the
// summary, sector access, and writes that never leave a broken file.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>

#include "../../support/card_layout.h"
#include "../../support/fifo_guard.h"
#include "runtime/core/file_write.h"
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

// The temporary files left in dir (there should never be any).
size_t temporary_files(const std::string& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += psx_file_is_temp_name(e.path().filename().c_str());
    return n;
}

std::vector<std::string> s_messages;
void sink(const char* text) { s_messages.push_back(text); }

class Memcard : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        s_messages.clear();
        const PsxMemcardHooks hooks = {sink};
        psx_memcard_hooks_install(&hooks);
    }
    void TearDown() override { psx_memcard_hooks_install(nullptr); }
    std::string card(int n) const { return dir.file("card" + std::to_string(n) + ".mcd"); }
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
    ASSERT_EQ(s_messages.size(), 2u);
    EXPECT_NE(s_messages[0].find(card(1)), std::string::npos) << s_messages[0];
    EXPECT_NE(s_messages[1].find(card(2)), std::string::npos) << s_messages[1];

    // A longer card loads, takes frame writes, but its file is not rewritten.
    const std::vector<u8> longer(131072 + 1, 0x33);
    write_file(card(1), longer);
    fs::remove(card(2));
    const MemcardSlotConfig one[2] = {{nullptr, 1}, {nullptr, 0}};
    s_messages.clear();
    ASSERT_EQ(memcard_init_slots(dir.path.c_str(), one), 1);
    const u8 frame[128] = {1, 2, 3};
    ASSERT_EQ(memcard_write_sector(0, 70, frame), 0);
    memcard_flush(0);
    memcard_flush(0);
    EXPECT_EQ(file_bytes(card(1)), longer);
    i32 dirty = 0;
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 1) << "the change is kept in memory";
    EXPECT_EQ(s_messages.size(), 1u) << "reported once";
}

// A FIFO at a card's path neither blocks start-up (opening it for reading
// would wait for a writer) nor is ever replaced by a card.
TEST_F(Memcard, FifoAtACardPathIsRefusedWithoutBlocking) {
    ASSERT_EQ(mkfifo(card(1).c_str(), 0600), 0);
    const MemcardSlotConfig one[2] = {{nullptr, 1}, {nullptr, 0}};
    int present = -1;
    ASSERT_TRUE(finishes_despite_fifo(card(1), [&] { present = memcard_init_slots(dir.path.c_str(), one); }));
    EXPECT_EQ(present, 0);
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_NE(s_messages[0].find("cannot read " + card(1) + " (Not a regular file)"), std::string::npos)
        << s_messages[0];

    // Neither an import nor a flush puts a card where the FIFO is.
    std::vector<u8> image(131072, 0);
    memcard_format(image.data());
    EXPECT_EQ(memcard_import_raw(0, image.data()), 0);
    memcard_flush_all();
    EXPECT_TRUE(fs::is_fifo(card(1)));
    EXPECT_NE(s_messages.back().find(card(1) + " is not a regular file"), std::string::npos) << s_messages.back();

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
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_NE(s_messages[0].find("cannot write " + card(1)), std::string::npos) << s_messages[0];
    i32 dirty = 0;
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 1);

    memcard_flush_all();
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(frame_of(file_bytes(card(1)), 64), std::vector<u8>(128, 0x5C));
    EXPECT_EQ(temporary_files(dir.path), 0u);
}

// The card a link points to is the one rewritten; the link stays.
TEST_F(Memcard, WritesThroughALink) {
    const std::string real = dir.file("real.mcd");
    ASSERT_EQ(memcard_format_file(real.c_str()), 0);
    fs::create_symlink(real, card(1));
    const MemcardSlotConfig one[2] = {{nullptr, 1}, {nullptr, 0}};
    ASSERT_EQ(memcard_init_slots(dir.path.c_str(), one), 1);
    const u8 frame[128] = {9};
    memcard_write_sector(0, 100, frame);
    memcard_flush(0);
    EXPECT_TRUE(fs::is_symlink(card(1)));
    EXPECT_EQ(file_bytes(real)[100 * 128], 9);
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

}  // namespace
