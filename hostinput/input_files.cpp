/*
 * Forwards a write request to the runtime's atomic writer and turns its errno into text for the
 * caller.
 */
#include "hostinput/input_files_cpp.h"

#include <cerrno>

#include "runtime/core/file_write.h"

bool input_write_text_atomically(const std::string& path, const std::string& text, std::string* why) {
    if (psx_file_write_atomic(path.c_str(), text.data(), text.size(), PSX_FILE_FOLLOW_LINK) == 0) return true;
    if (why) *why = psx_file_error_text(errno);
    return false;
}
