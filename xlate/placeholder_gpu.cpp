// Neutral placeholder (weak): no translation patches loaded.
#include "xlate/placeholder_gpu.h"

extern "C" __attribute__((weak)) void text_xlate_vram_upload(int, int, int, int) {}
