// Replacing a file through a temporary file beside it.
#include "state/state_file.h"

#include <cerrno>

extern "C" {

int state_file_temp_open(const char* path, StateFileTemp* t) {
    if (!t) return 0;
    // Cleared before the open, so a commit after a failed open returns 0.
    t->file = nullptr;
    if (psx_file_atomic_open(&t->out, path) != 0) return 0;
    t->file = t->out.f;
    return 1;
}

int state_file_temp_commit(StateFileTemp* t, int ok) {
    if (!t || !t->file) return 0;
    // Marks the record as finished; a second commit returns 0.
    t->file = nullptr;
    if (!ok) {
        // The abort may change errno, and the caller wants the error of the failed write.
        const int e = errno;
        psx_file_atomic_abort(&t->out);
        errno = e;
        return 0;
    }
    return psx_file_atomic_commit(&t->out) == 0 ? 1 : 0;
}

int state_file_write_atomic(const char* path, const void* data, u64 length) {
    return psx_file_write_atomic(path, data, (size_t)length, 0) == 0 ? 1 : 0;
}

}  // extern "C"
