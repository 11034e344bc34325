#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "runtime/disc/iso_reader.h"
#include "disc_fixture.h"

using namespace disc_test;

namespace {

// A disc made by the builder: files in the root and in one directory.
class IsoLookup : public ::testing::Test {
protected:
    static TempDir* dir;
    static void SetUpTestSuite() {
        dir = new TempDir();
        const fs::path root = dir->path / "root";
        write_file(root / "SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\n");
        write_file(root / "SLUS_123.45", pattern(6000, 1));
        write_file(root / "DATA" / "FILE.BIN", pattern(3000, 2));
        write_file(root / "DATA" / "TWOK.BIN", pattern(2048, 3));
        ASSERT_TRUE(build_disc(root, dir->path / "disc.cue", {"--volume-id", "LOOKUP"}));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(reader.Open((dir->path / "disc.cue").string())); }
    PS1::ISOReader reader;
};
TempDir* IsoLookup::dir = nullptr;

TEST_F(IsoLookup, FindFilePaths) {
    struct Case {
        const char* path;
        const char* name;  // null: not found
        uint32_t size;
        bool directory;
    } cases[] = {
        {"SYSTEM.CNF", "SYSTEM.CNF", 29, false}, {"system.cnf", "SYSTEM.CNF", 29, false},
        {"/SYSTEM.CNF", "SYSTEM.CNF", 29, false}, {"SYSTEM.CNF;1", nullptr, 0, false},
        {"DATA\\FILE.BIN", "FILE.BIN", 3000, false}, {"DATA/FILE.BIN", "FILE.BIN", 3000, false},
        {"data/file.bin", "FILE.BIN", 3000, false}, {"DATA", "DATA", 2048, true},
        {"A/B/C.BIN", nullptr, 0, false},           {"DATA/FILE.BIN/X", nullptr, 0, false},
        {"FILE.BIN", nullptr, 0, false},            {"", nullptr, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PS1::ISOFileEntry e;
        ASSERT_EQ(reader.FindFile(c.path, e), c.name != nullptr);
        if (!c.name) continue;
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.size, c.size);
        EXPECT_EQ(e.is_directory, c.directory);
        EXPECT_GT(e.lba, 16u);
    }
    EXPECT_EQ(reader.GetFileSize("DATA/FILE.BIN"), 3000u);
    EXPECT_EQ(reader.GetFileSize("NOPE"), 0u);
}

TEST_F(IsoLookup, ReadFileAndListings) {
    EXPECT_EQ(reader.GetVolumeID(), "LOOKUP");
    std::vector<uint8_t> buf(8192, 0xEE);
    const std::string cnf = "BOOT = cdrom:\\SLUS_123.45;1\r\n";
    ASSERT_EQ(reader.ReadFile("SYSTEM.CNF", buf.data(), 2047), cnf.size());
    EXPECT_EQ(0, std::memcmp(buf.data(), cnf.data(), cnf.size()));
    ASSERT_EQ(reader.ReadFile("DATA/FILE.BIN", buf.data(), buf.size()), 3000u);
    EXPECT_EQ(0, std::memcmp(buf.data(), pattern(3000, 2).data(), 3000));
    std::fill(buf.begin(), buf.end(), 0xEE);
    ASSERT_EQ(reader.ReadFile("DATA/TWOK.BIN", buf.data(), 2047), 2047u);
    EXPECT_EQ(0, std::memcmp(buf.data(), pattern(2048, 3).data(), 2047));
    EXPECT_EQ(buf[2047], 0xEE);
    EXPECT_EQ(reader.ReadFile("DATA/TWOK.BIN", nullptr, 100), 0u);
    EXPECT_EQ(reader.ReadFile("DATA/NONE.BIN", buf.data(), 100), 0u);

    auto names = [](const std::vector<PS1::ISOFileEntry>& list) {
        std::vector<std::string> n;
        for (const auto& e : list) n.push_back(e.name);
        return n;
    };
    EXPECT_EQ(names(reader.ListFiles("")), (std::vector<std::string>{"DATA", "SLUS_123.45", "SYSTEM.CNF"}));
    EXPECT_EQ(names(reader.ListFiles("data")), (std::vector<std::string>{"FILE.BIN", "TWOK.BIN"}));
    EXPECT_TRUE(reader.ListFiles("SYSTEM.CNF").empty());
    EXPECT_TRUE(reader.ListFiles("NOPE").empty());
    reader.Close();
    PS1::ISOFileEntry e;
    EXPECT_FALSE(reader.FindFile("SYSTEM.CNF", e));
    EXPECT_TRUE(reader.ListFiles("").empty());
}

// Hand-made image for the directory walk's edge cases.
struct ImageWriter {
    std::vector<uint8_t> bytes;
    explicit ImageWriter(uint32_t sectors) : bytes((size_t)sectors * 2048, 0) {}
    uint8_t* sector(uint32_t lba) { return &bytes[(size_t)lba * 2048]; }
    static void both32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; i++) {
            p[i] = (uint8_t)(v >> (8 * i));
            p[7 - i] = (uint8_t)(v >> (8 * i));
        }
    }
    // Appends a directory record at *pos of sector lba; returns its length.
    size_t record(uint32_t lba, size_t& pos, const std::string& id, uint32_t extent, uint32_t size, bool dir,
                  int id_len_override = -1) {
        uint8_t* r = sector(lba) + pos;
        size_t len = 33 + id.size();
        len += len & 1;
        r[0] = (uint8_t)len;
        both32(r + 2, extent);
        both32(r + 10, size);
        r[25] = dir ? 2 : 0;
        r[32] = (uint8_t)(id_len_override >= 0 ? id_len_override : (int)id.size());
        std::memcpy(r + 33, id.data(), id.size());
        pos += len;
        return len;
    }
};

TEST(IsoDirectoryWalk, RecordRunsAndPadding) {
    ImageWriter img(25);
    uint8_t* pvd = img.sector(16);
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memset(pvd + 40, ' ', 32);
    std::memcpy(pvd + 40, "MY DISC", 7);
    size_t p = 156;
    img.record(16, p, std::string(1, '\0'), 18, 4096, true);

    size_t pos = 0;
    img.record(18, pos, std::string(1, '\0'), 18, 4096, true);
    img.record(18, pos, std::string(1, '\1'), 18, 4096, true);
    img.record(18, pos, "A.TXT;1", 21, 5, false);
    // The rest of sector 18 is zero padding; the run continues in sector 19.
    pos = 0;
    img.record(19, pos, "EMPTY", 20, 0, true);
    img.record(19, pos, "STOP", 23, 4096, true);
    img.record(19, pos, "B.TXT;1", 22, 3, false);
    img.record(19, pos, "LONGID", 22, 3, false, 200);  // identifier longer than its record
    pos = 0;
    img.record(20, pos, "INNER.BIN;1", 22, 3, false);
    std::memcpy(img.sector(21), "hello", 5);
    std::memcpy(img.sector(22), "abc", 3);
    // Directory STOP: a zero length byte at a sector start ends the listing.
    pos = 0;
    img.record(24, pos, "HIDDEN.BIN;1", 22, 3, false);

    TempDir dir;
    write_file(dir.path / "hand.iso", std::string(img.bytes.begin(), img.bytes.end()));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir.path / "hand.iso").string()));
    EXPECT_EQ(r.GetVolumeID(), "MYDISC");
    EXPECT_EQ(r.GetRootDirectory(), std::make_pair(18u, 4096u));
    std::vector<std::string> names;
    for (const auto& e : r.ListFiles("")) names.push_back(e.name);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "A.TXT");
    EXPECT_EQ(names[1], "EMPTY");
    EXPECT_EQ(names[2], "STOP");
    EXPECT_EQ(names[3], "B.TXT");
    EXPECT_EQ(names[4].size(), 40u - 33u);  // clipped to the record

    auto inner = r.ListFiles("empty");  // data length 0 lists one sector
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].name, "INNER.BIN");
    EXPECT_TRUE(r.ListFiles("STOP").empty());

    uint8_t buf[16] = {0};
    EXPECT_EQ(r.ReadFile("a.txt", buf, sizeof buf), 5u);
    EXPECT_EQ(0, std::memcmp(buf, "hello", 5));
    EXPECT_EQ(r.ReadFile("EMPTY/INNER.BIN", buf, sizeof buf), 3u);
    EXPECT_EQ(0, std::memcmp(buf, "abc", 3));

    // A root that claims more sectors than the image has lists nothing.
    ImageWriter::both32(img.sector(16) + 156 + 10, 0x7FFFFFFF);
    write_file(dir.path / "huge.iso", std::string(img.bytes.begin(), img.bytes.end()));
    ASSERT_TRUE(r.Open((dir.path / "huge.iso").string()));
    EXPECT_TRUE(r.ListFiles("").empty());

    // No volume descriptor: the image opens and holds no files.
    write_file(dir.path / "blank.iso", std::string(20 * 2048, '\0'));
    ASSERT_TRUE(r.Open((dir.path / "blank.iso").string()));
    PS1::ISOFileEntry e;
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
    EXPECT_EQ(r.GetVolumeID(), "");
}

}  // namespace

namespace {

// One directory record: lba 20, size 100, a file, named id (length byte as
// given, identifier bytes only as far as the record reaches).
std::string record(uint8_t len, uint8_t id_len, const std::string& id) {
    std::string r(len, '\0');
    r[0] = (char)len;
    r[2] = 20;
    r[10] = 100;
    r[32] = (char)id_len;
    r.replace(33, std::min(id.size(), (size_t)len - 33), id.substr(0, (size_t)len - 33));
    return r;
}

// A cooked 2048-byte-sector image: the volume descriptor at sector 16 and a
// root directory of whole sectors from sector 18 holding `dir`.
std::string image_with_root(const std::string& dir) {
    const size_t sectors = (dir.size() + 2047) / 2048;
    std::string img((18 + sectors) * 2048, '\0');
    char* pvd = &img[16 * 2048];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[158] = 18;
    const uint32_t size = (uint32_t)(sectors * 2048);
    for (int i = 0; i < 4; i++) pvd[166 + i] = (char)(size >> (8 * i));
    img.replace(18 * 2048, dir.size(), dir);
    return img;
}

// The last record of the directory is 33 bytes, ending exactly where the
// directory ends, with an identifier length of 1: the identifier byte lies
// past the record (and past the buffer), so the record names nothing. The
// reader once read that byte before clamping the length.
TEST(IsoRecords, IdentifierNeverReadPastTheRecord) {
    std::string dir = record(40, 7, "A.BIN;1");
    for (int i = 0; i < 7; i++) dir += record(255, 2, "F" + std::to_string(i));
    dir += record(190, 1, "G");
    ASSERT_EQ(dir.size(), 2048u - 33u);
    dir += record(33, 1, "");
    ASSERT_EQ(dir.size(), 2048u);

    TempDir tmp;
    write_file(tmp.path / "edge.iso", image_with_root(dir));
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open((tmp.path / "edge.iso").string()));
    std::vector<std::string> names;
    for (const auto& e : reader.ListFiles("")) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A.BIN", "F0", "F1", "F2", "F3", "F4", "F5", "F6", "G"}));

    // Straight on the record: its length is all there is to read.
    const std::string rec = record(33, 1, "");
    PS1::ISOFileEntry e;
    EXPECT_FALSE(reader.ParseDirectoryRecord(reinterpret_cast<const uint8_t*>(rec.data()), e));
    EXPECT_EQ(e.lba, 20u) << "the fields before the name are still taken";
}

// The listing reads its directory a sector at a time; a record that runs on
// into the next sector is still read whole.
TEST(IsoRecords, RecordRunningIntoTheNextSector) {
    std::string dir;
    for (int i = 0; i < 8; i++) dir += record(254, 2, "R" + std::to_string(i));  // 2032 bytes
    dir += record(40, 7, "X.BIN;1");                                           // 2032 .. 2072
    dir += record(40, 7, "Y.BIN;1");
    dir.resize(2 * 2048, '\0');
    TempDir tmp;
    write_file(tmp.path / "run.iso", image_with_root(dir));
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open((tmp.path / "run.iso").string()));
    const auto list = reader.ListFiles("");
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[8].name, "X.BIN");
    EXPECT_EQ(list[9].name, "Y.BIN");
}

}  // namespace
