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

#   psx_add_program_disc(<target> PROGRAM <guest program> BOOT <name> OUTPUT <dir/stem.cue>
#                        [ROOT <dir>] [VOLUME_ID <id>])
#
# A disc that boots one guest program (a psx_guest_program target): its PS-X
# EXE as BOOT in the disc's root directory ROOT (by default <stem>_root beside
# OUTPUT), with the SYSTEM.CNF that boots it.
function(psx_add_program_disc target)
  cmake_parse_arguments(PARSE_ARGV 1 P "" "PROGRAM;BOOT;OUTPUT;ROOT;VOLUME_ID" "")
  get_target_property(exe ${P_PROGRAM} PSX_EXE_PATH)
  get_filename_component(out_dir ${P_OUTPUT} DIRECTORY)
  get_filename_component(stem ${P_OUTPUT} NAME_WE)
  set(root ${P_ROOT})
  if(NOT root)
    set(root ${out_dir}/${stem}_root)
  endif()
  file(MAKE_DIRECTORY ${root})
  # Only the disc's own files: anything else in the folder (a boot file of an
  # earlier name left by an older build) would be put on the disc too.
  file(GLOB stale ${root}/*)
  list(REMOVE_ITEM stale ${root}/SYSTEM.CNF ${root}/${P_BOOT})
  if(stale)
    file(REMOVE_RECURSE ${stale})
  endif()
  # Written only when it changes, so that configuring again does not make
  # the disc again.
  file(CONFIGURE OUTPUT ${root}/SYSTEM.CNF
       CONTENT "BOOT = cdrom:\\${P_BOOT};1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n" @ONLY)
  add_custom_command(
    OUTPUT ${root}/${P_BOOT}
    COMMAND ${CMAKE_COMMAND} -E copy ${exe} ${root}/${P_BOOT}
    DEPENDS ${P_PROGRAM} ${exe}
    COMMENT "Disc ${stem}: ${P_BOOT}"
    VERBATIM)
  set(volume "")
  if(P_VOLUME_ID)
    set(volume VOLUME_ID ${P_VOLUME_ID})
  endif()
  psx_add_disc(${target} ROOT ${root} OUTPUT ${P_OUTPUT} ${volume} DEPENDS ${root}/${P_BOOT} ${root}/SYSTEM.CNF)
endfunction()
