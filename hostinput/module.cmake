# Host keyboards, mice and gamepads come from SDL2.
find_package(SDL2 REQUIRED)
target_link_libraries(${t} PUBLIC SDL2::SDL2)
