# The launcher window, its gamepads and its textures come from SDL2 and
# OpenGL; images are decoded by the presenter's picture decoder.
find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED)
target_link_libraries(${t} PUBLIC SDL2::SDL2 OpenGL::GL)
# The recompiler's progress lines and the toolchain packs' version files are
# read with a JSON parser.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(${t} PUBLIC nlohmann_json::nlohmann_json)
