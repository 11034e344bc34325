// A freshly formatted memory card as its layout table gives it, row by row
// (frames, bytes of each frame, value), with the check bytes the table
// states; every new card the program writes must equal it byte for byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace card_layout {

constexpr size_t kFrameBytes = 128;
constexpr size_t kCardBytes = 131072;

struct Row {
    unsigned first_frame, last_frame;
    unsigned first_byte, last_byte;
    uint8_t value;
};

// Frame 63, a copy of frame 0, follows the rows.
constexpr Row kRows[] = {
    {0, 0, 0, 0, 0x4D},          {0, 0, 1, 1, 0x43},          {0, 0, 2, 126, 0x00},
    {0, 0, 127, 127, 0x0E},      // header: "MC", zeros, check byte
    {1, 15, 0, 0, 0xA0},         {1, 15, 1, 7, 0x00},         {1, 15, 8, 9, 0xFF},
    {1, 15, 10, 126, 0x00},      {1, 15, 127, 127, 0xA0},     // free directory entries
    {16, 35, 0, 3, 0xFF},        {16, 35, 4, 7, 0x00},        {16, 35, 8, 9, 0xFF},
    {16, 35, 10, 126, 0x00},     {16, 35, 127, 127, 0x00},    // empty broken-frame list
    {36, 62, 0, 127, 0x00},      {64, 1023, 0, 127, 0xFF},    // unused frames, data blocks
};

inline std::vector<uint8_t> formatted_card() {
    std::vector<uint8_t> card(kCardBytes, 0x5A);  // a byte no row writes: a gap shows
    for (const Row& r : kRows)
        for (unsigned f = r.first_frame; f <= r.last_frame; ++f)
            for (unsigned b = r.first_byte; b <= r.last_byte; ++b) card[f * kFrameBytes + b] = r.value;
    std::memcpy(&card[63 * kFrameBytes], &card[0], kFrameBytes);
    return card;
}

// Empty when card is the layout; else where it first differs.
inline std::string mismatch(const uint8_t* card, size_t size) {
    if (size != kCardBytes) return "the card has " + std::to_string(size) + " bytes, not " + std::to_string(kCardBytes);
    const std::vector<uint8_t> want = formatted_card();
    for (size_t i = 0; i < kCardBytes; ++i)
        if (card[i] != want[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "frame %zu byte %zu is 0x%02X, the layout gives 0x%02X", i / kFrameBytes,
                          i % kFrameBytes, card[i], want[i]);
            return text;
        }
    return "";
}

}  // namespace card_layout
