// Neutral CD-ROM start-up calls: the image is opened with the disc reader so
// that a mount failure shows, but the drive itself does nothing with it.
#include "runtime/cdrom/placeholder_app.h"

#include "runtime/cdrom/disc_image.h"

namespace {
void* s_disc = nullptr;
}

extern "C" {

__attribute__((weak)) void cdrom_init(const char* disc_path) {
    if (s_disc) {
        iso_close(s_disc);
        s_disc = nullptr;
    }
    if (disc_path && *disc_path) s_disc = iso_open(disc_path);
}

__attribute__((weak)) int cdrom_has_disc(void) { return s_disc ? 1 : 0; }

}  // extern "C"
