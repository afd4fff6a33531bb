# Fails when a source includes a header of a folder its layer may not use, so that every arrow
# points down (ARCHITECTURE.md draws the layers), or when a program includes an engine header
# that is not installed. Run as a test:
#   cmake -DSOURCE_DIR=<the project's root> -P cmake/check_layers.cmake

cmake_minimum_required(VERSION 3.25)

# Each folder, and the folders whose headers its files may include besides its own.
set(uses_platform "")
set(uses_engine/model platform)
set(uses_engine/formats engine/model platform)
set(uses_engine/playback engine/model platform)
set(uses_engine/mix engine/model platform)
set(uses_engine/song_api engine/formats engine/playback engine/mix engine/model platform)
set(uses_engine/device engine/song_api engine/formats engine/playback engine/mix engine/model platform)
set(uses_console platform)
set(uses_tools engine/model)
set(uses_program console engine/device engine/song_api platform)
set(uses_program/xmcue engine/device engine/song_api platform)
# The programs are clients of the libraries: of the engine they include only the headers that
# `cmake --install` installs.
set(installed_only program program/xmcue)
set(installed_headers engine/song_api/xmcue.h engine/device/player.h)
set(folders platform engine/model engine/formats engine/playback engine/mix engine/song_api engine/device console
    tools program program/xmcue)

# The folder of `folders` that `path` (from the root) lies in, the deepest one; "" for none.
function(owner path result)
  set(found "")
  foreach(folder IN LISTS folders)
    string(LENGTH "${folder}" length)
    string(LENGTH "${found}" found_length)
    if(path MATCHES "^${folder}/" AND length GREATER found_length)
      set(found ${folder})
    endif()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

set(faults "")
set(files "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND files ${found})
endforeach()
list(REMOVE_DUPLICATES files)
foreach(file IN LISTS files)
  owner(${file} folder)
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" header "${line}")
    if(NOT header MATCHES "/")
      continue()  # a header beside the file
    endif()
    owner(${header} layer)
    if(NOT layer STREQUAL folder AND NOT layer IN_LIST uses_${folder})
      list(APPEND faults "${file} includes ${header}: ${folder}/ may use only ${uses_${folder}}")
    elseif(folder IN_LIST installed_only AND layer MATCHES "^engine/" AND NOT header IN_LIST installed_headers)
      list(APPEND faults "${file} includes ${header}: ${folder}/ may use only the installed ${installed_headers}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "includes that point up a layer or past the installed headers:\n${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files: every include points down")
