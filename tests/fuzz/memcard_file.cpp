// Memory-card files: the input is the file bound to card 1, loaded as a
// session loads it and summarised as the launcher shows it. A file shorter
// than a card leaves the slot empty; a frame written by the game reaches a
// file of a card's size and never touches a file of another size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "fuzz_target.h"
#include "runtime/input/memcard.h"

namespace {

constexpr char kTarget[] = "memcard_file";

constexpr u32 kWrittenFrame = 70;

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void check_summary(const std::string& path, const uint8_t* data, size_t size) {
    MemcardSummary s;
    memcard_summary_path(path.c_str(), &s);
    const bool valid = size >= MEMCARD_BYTES && data[0] == 'M' && data[1] == 'C';
    if (!s.exists || s.valid != (valid ? 1 : 0)) fuzz::finding(kTarget, "the summary misjudges the file");
    if (s.used_blocks < 0 || s.used_blocks > (i32)MEMCARD_BLOCKS)
        fuzz::finding(kTarget, "a used block count out of range");
}

// Card 1 writes one frame; only a file of a card's size takes it.
void check_write(const std::string& path, const uint8_t* data, size_t size) {
    u8 frame[MEMCARD_FRAME_BYTES];
    if (memcard_read_sector(0, 0, frame) != 0 || std::memcmp(frame, data, sizeof frame) != 0)
        fuzz::finding(kTarget, "the first frame is not the file's");
    for (u32 i = 0; i < sizeof frame; ++i) frame[i] = (u8)(i ^ 0x5A);
    if (memcard_write_sector(0, kWrittenFrame, frame) != 0) fuzz::finding(kTarget, "a present card refused a frame");
    memcard_flush(0);
    std::vector<uint8_t> expect(data, data + size);
    if (size == MEMCARD_BYTES) std::memcpy(expect.data() + kWrittenFrame * MEMCARD_FRAME_BYTES, frame, sizeof frame);
    if (file_bytes(path) != expect) fuzz::finding(kTarget, "the card file holds something else than it should");
}

std::vector<uint8_t> formatted() {
    std::vector<uint8_t> card(MEMCARD_BYTES);
    memcard_format(card.data());
    return card;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::write_scratch("card1.mcd", data, size);
    const MemcardSlotConfig config[2] = {{path.c_str(), 1}, {nullptr, 0}};
    const int present = memcard_init_slots(fuzz::scratch_dir().c_str(), config);
    if (present != (size >= MEMCARD_BYTES ? 1 : 0))
        fuzz::finding(kTarget, "a card is present exactly when the file is long enough");
    check_summary(path, data, size);
    if (present)
        check_write(path, data, size);
    else if (file_bytes(path) != std::vector<uint8_t>(data, data + size))
        fuzz::finding(kTarget, "a short file was changed");
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    std::vector<uint8_t> card = formatted();
    sink("formatted.mcd", card);
    // One save in block 1: its directory frame says "in use, first block".
    card[MEMCARD_FRAME_BYTES] = 0x51;
    sink("one_save.mcd", card);
    card.push_back(0);
    sink("longer.mcd", card);
    card.resize(MEMCARD_BYTES - 1);
    sink("shorter.mcd", card);
    sink("tiny.mcd", fuzz::bytes_of("MC"));
}
