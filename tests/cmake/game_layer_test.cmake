# psx_select_game_layer on directories laid out as `generate` leaves them:
# the layer of the one marker's stem (function files sorted, the marker
# last), nothing without a marker, and an error naming both markers when a
# directory holds two layers.
include(${PSX_SOURCE_DIR}/cmake/GameLayer.cmake)

execute_process(COMMAND mktemp -d /tmp/psx_game_layer_XXXXXX OUTPUT_VARIABLE tmp OUTPUT_STRIP_TRAILING_WHITESPACE)
set(failures "")
macro(expect what got want)
  if(NOT "${got}" STREQUAL "${want}")
    string(APPEND failures "${what}:\n  got  ${got}\n  want ${want}\n")
  endif()
endmacro()

# A stem with a dot in it (as the setup host's marker has), its function
# files out of order, and files of other names that are not part of it: a
# near-miss stem, a two-digit part, another extension, an unrelated source.
set(g ${tmp}/generated)
foreach(f QRVX_517.29_002.c QRVX_517.29_000.c QRVX_517.29_001.c QRVX_517.29_dispatch.c QRVX_517x29_000.c
          QRVX_517.29_01.c QRVX_517.29_003.h notes.c)
  file(WRITE ${g}/${f} "")
endforeach()
psx_select_game_layer(${g} layer)
expect("one layer" "${layer}"
       "${g}/QRVX_517.29_000.c;${g}/QRVX_517.29_001.c;${g}/QRVX_517.29_002.c;${g}/QRVX_517.29_dispatch.c")

psx_select_game_layer(${tmp}/missing layer)
expect("no directory" "${layer}" "")
file(REMOVE ${g}/QRVX_517.29_dispatch.c)
psx_select_game_layer(${g} layer)
expect("function files without their marker" "${layer}" "")

# Two layers: the choice is refused, naming both markers.
file(WRITE ${g}/QRVX_517.29_dispatch.c "")
file(WRITE ${g}/OTHER_dispatch.c "")
file(WRITE ${tmp}/two.cmake "include(${PSX_SOURCE_DIR}/cmake/GameLayer.cmake)\npsx_select_game_layer(${g} layer)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -P ${tmp}/two.cmake RESULT_VARIABLE rc ERROR_VARIABLE err)
string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
if(rc EQUAL 0 OR NOT err MATCHES "more than one generated game layer \\(OTHER_dispatch.c, QRVX_517.29_dispatch.c\\)")
  string(APPEND failures "two layers: status ${rc}, message: ${err}\n")
endif()

file(REMOVE_RECURSE ${tmp})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "game layer choice: all cases pass")
