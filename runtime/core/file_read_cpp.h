// Opening a file the program reads as a C++ stream, with the same check as
// psx_file_open_regular: a FIFO, a device or a directory is refused without
// blocking.
#ifndef PSX_FILE_READ_CPP_H
#define PSX_FILE_READ_CPP_H

#include <filesystem>
#include <fstream>

#include "runtime/core/file_read.h"

// Opens in on the regular file at path (mode is or-ed with in): true, or
// false with in closed and errno telling why.
bool psx_ifstream_open_regular(std::ifstream& in, const std::filesystem::path& path,
                               std::ios::openmode mode = std::ios::binary);

#endif
