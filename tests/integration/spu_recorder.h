// Records the SPU's mixed output as guest time passes: one stereo frame per
// 768 guest cycles, rendered up to the current cycle whenever the interrupt
// controller calls the mid-frame audio pump. One recording at a time (the
// runtime's devices are process-wide).
#ifndef SPU_RECORDER_H
#define SPU_RECORDER_H

#include <cstdint>
#include <vector>

// Starts recording into out from the current guest cycle.
void spu_recorder_start(std::vector<int16_t>* out);

// Renders what is due up to the current cycle.
void spu_recorder_pump();

// Stops recording and removes the pump.
void spu_recorder_stop();

#endif
