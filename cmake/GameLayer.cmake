# Which game layer a directory of generated sources holds; script-mode safe
# (tests/cmake runs it with cmake -P).
#
#   psx_select_game_layer(DIR OUT)
#
# sets OUT to the game layer that `generate` wrote to DIR: its function files
# <stem>_NNN.c and its dispatch file <stem>_dispatch.c (the marker), or to
# nothing when DIR holds no marker. Files of another stem are not part of it.
# Two markers are an error: which game the program is, is not guessed.
function(psx_select_game_layer dir out)
  set(${out} "" PARENT_SCOPE)
  file(GLOB markers "${dir}/*_dispatch.c")
  list(LENGTH markers count)
  if(count EQUAL 0)
    return()
  endif()
  if(count GREATER 1)
    list(TRANSFORM markers REPLACE "^.*/" "")
    list(JOIN markers ", " names)
    message(FATAL_ERROR "${dir} holds more than one generated game layer (${names}); "
                        "remove the ones this program is not to be built from")
  endif()
  get_filename_component(marker_name "${markers}" NAME)
  string(REGEX REPLACE "_dispatch\\.c$" "" stem "${marker_name}")
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" stem_re "${stem}")
  file(GLOB candidates "${dir}/*.c")
  set(parts "")
  foreach(f ${candidates})
    get_filename_component(name "${f}" NAME)
    if(name MATCHES "^${stem_re}_[0-9][0-9][0-9]\\.c$")
      list(APPEND parts "${f}")
    endif()
  endforeach()
  list(SORT parts)
  set(${out} ${parts} ${markers} PARENT_SCOPE)
endfunction()
