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
    tools program/xmcue program)

set(faults "")
set(checked "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    # A file belongs to the deepest folder listed, once.
    if(file IN_LIST checked)
      continue()
    endif()
    list(APPEND checked ${file})
    file(STRINGS ${file} includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue()  # a header beside the file
      endif()
      set(allowed FALSE)
      foreach(target IN ITEMS ${folder} ${uses_${folder}})
        string(FIND "${header}" "${target}/" at)
        if(at EQUAL 0)
          # The target's own folder, but not a deeper folder of it that is a layer of its own.
          set(allowed TRUE)
          foreach(other IN LISTS folders)
            if(NOT other STREQUAL target AND other MATCHES "^${target}/" AND header MATCHES "^${other}/"
               AND NOT other IN_LIST uses_${folder} AND NOT other STREQUAL folder)
              set(allowed FALSE)
            endif()
          endforeach()
        endif()
      endforeach()
      if(NOT allowed)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        list(APPEND faults "${shown} includes ${header}: ${folder}/ may use only ${uses_${folder}}")
      elseif(folder IN_LIST installed_only AND header MATCHES "^engine/" AND NOT header IN_LIST installed_headers)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        list(APPEND faults "${shown} includes ${header}: ${folder}/ may use only the installed ${installed_headers}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "includes that point up a layer or past the installed headers:\n${text}")
endif()
list(LENGTH checked count)
message(STATUS "${count} files: every include points down")
