# The host window, renderer and events come from SDL2; the OpenGL renderer's
# entry points from libepoxy.
find_package(SDL2 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
target_link_libraries(${t} PUBLIC SDL2::SDL2 PkgConfig::EPOXY)
