// A single raw disc image (2352-byte or 2048-byte sectors), opened and
// searched through ISO 9660 as start-up and the CD-ROM controller do.
#include "fuzz_disc.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::exercise_disc(fuzz::write_scratch("image.bin", data, size));
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    sink("cooked.iso", fuzz::small_iso());
    sink("raw.bin", fuzz::small_bin());
}
