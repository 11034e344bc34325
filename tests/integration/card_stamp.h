// The frames card_kill_writer writes: frame number and generation stamped
// into the first bytes, the rest derived from both, the last byte a check.
#pragma once

#include <cstdint>

inline constexpr uint32_t card_stamp_first_frame = 64;
inline constexpr uint32_t card_stamp_frames = 1024 - 64;

inline void card_stamp(uint32_t frame, uint32_t generation, uint8_t out[128]) {
    out[0] = (uint8_t)frame;
    out[1] = (uint8_t)(frame >> 8);
    for (int i = 0; i < 4; ++i) out[2 + i] = (uint8_t)(generation >> (8 * i));
    for (int i = 6; i < 127; ++i) out[i] = (uint8_t)(frame * 31 + generation * 7 + i);
    out[127] = 0;
    for (int i = 0; i < 127; ++i) out[127] ^= out[i];
}

// Whether a frame of the card is whole: never written (all 0xFF) or exactly
// what the writer wrote there in some generation.
inline bool card_stamp_whole(uint32_t frame, const uint8_t* got) {
    bool blank = true;
    for (int i = 0; i < 128; ++i) blank &= got[i] == 0xFF;
    if (blank) return true;
    const uint32_t generation = got[2] | got[3] << 8 | got[4] << 16 | (uint32_t)got[5] << 24;
    uint8_t want[128];
    card_stamp(frame, generation, want);
    for (int i = 0; i < 128; ++i)
        if (got[i] != want[i]) return false;
    return true;
}
