# Disc images for tests and the demo: wraps tools/discbuild/discbuild.py.
#
#   psx_add_disc(<target> ROOT <dir> OUTPUT <dir/stem.cue>
#                [VOLUME_ID <id>] [ISO <path.iso>] [MODE1]
#                [AUDIO <track.wav>...] [DEPENDS <file or target>...])
#
# Builds the directory ROOT into a raw 2352-byte data track <stem>.bin with the
# cue sheet OUTPUT beside it; each AUDIO file (44.1 kHz 16-bit stereo WAV)
# becomes "<stem> (Track NN).bin" with a two-second pregap. ISO also keeps the
# 2048-byte ISO 9660 image. DEPENDS names files or targets that produce the
# contents of ROOT when they are made at build time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PSX_DISCBUILD_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/discbuild.py CACHE INTERNAL "")

function(psx_add_disc target)
  cmake_parse_arguments(PARSE_ARGV 1 D "MODE1" "ROOT;OUTPUT;VOLUME_ID;ISO" "AUDIO;DEPENDS")
  if(NOT D_ROOT OR NOT D_OUTPUT)
    message(FATAL_ERROR "psx_add_disc(${target}): ROOT and OUTPUT are required")
  endif()
  get_filename_component(out_dir ${D_OUTPUT} DIRECTORY)
  get_filename_component(stem ${D_OUTPUT} NAME_WE)
  set(outputs ${D_OUTPUT} ${out_dir}/${stem}.bin)
  set(args --root ${D_ROOT} --out ${D_OUTPUT})
  if(D_VOLUME_ID)
    list(APPEND args --volume-id ${D_VOLUME_ID})
  endif()
  if(D_MODE1)
    list(APPEND args --mode1)
  endif()
  if(D_ISO)
    list(APPEND args --iso ${D_ISO})
    list(APPEND outputs ${D_ISO})
  endif()
  set(track 2)
  foreach(wav ${D_AUDIO})
    list(APPEND args --audio ${wav})
    if(track LESS 10)
      list(APPEND outputs "${out_dir}/${stem} (Track 0${track}).bin")
    else()
      list(APPEND outputs "${out_dir}/${stem} (Track ${track}).bin")
    endif()
    math(EXPR track "${track} + 1")
  endforeach()
  set(root_files "")
  if(IS_DIRECTORY ${D_ROOT})
    file(GLOB_RECURSE root_files CONFIGURE_DEPENDS ${D_ROOT}/*)
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${Python3_EXECUTABLE} ${PSX_DISCBUILD_SCRIPT} ${args}
    DEPENDS ${PSX_DISCBUILD_SCRIPT} ${root_files} ${D_AUDIO} ${D_DEPENDS}
    COMMENT "Building disc image ${stem}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
