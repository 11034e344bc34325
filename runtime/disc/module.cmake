# Codecs of CHD images: deflate, LZMA, FLAC and zstd from the system libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PSX_CDROM_CODECS REQUIRED IMPORTED_TARGET liblzma flac libzstd)
target_link_libraries(${t} PUBLIC ZLIB::ZLIB PkgConfig::PSX_CDROM_CODECS)
