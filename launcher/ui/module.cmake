# The screens draw with Dear ImGui (Debian's static library, which carries
# its SDL2 and OpenGL3 back-ends and takes its font rasteriser from the
# system's stb library) over the launcher's SDL window.
find_library(PSX_IMGUI_LIB imgui REQUIRED)
find_library(PSX_STB_LIB stb REQUIRED)
find_path(PSX_IMGUI_INCLUDE imgui.h PATH_SUFFIXES imgui REQUIRED)
target_include_directories(${t} PUBLIC ${PSX_IMGUI_INCLUDE})
target_link_libraries(${t} PUBLIC ${PSX_IMGUI_LIB} ${PSX_STB_LIB} m)
