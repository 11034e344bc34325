// Text translation with no language loaded: nothing to replace.
#include "xlate/text_xlate.h"

extern "C" {

void text_xlate_on_dispatch(struct CPUState* cpu, u32 target) {
    (void)cpu;
    (void)target;
}

void text_xlate_vram_upload(int x, int y, int w, int h) {
    (void)x;
    (void)y;
    (void)w;
    (void)h;
}

}  // extern "C"
