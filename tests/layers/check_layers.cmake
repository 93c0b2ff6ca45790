# Fails when a source file includes a header of a layer above its own or of a sibling
# feature, or when a file under src/, config/ or tools/, or a C++ file of the tests or the
# benchmark, is longer than 600 lines.
#
# Layers, from the bottom: base (the one result type, which every layer may use), net, then
# host (the platform seam, whose window-state file goes through net's one atomic writer) ->
# review and config -> app (the application core) -> companion, overlay, sharing (the
# features, which never include each other) -> main (the composition root, which nothing
# includes). host/gtk, the Linux implementation of the seam, is included by main alone. The
# generated identity header (app id, name, version) includes nothing and sits below every
# layer.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source folder> -P check_layers.cmake")
endif()

set(allowed_base base)
set(allowed_net net base)
set(allowed_host host net base)
set(allowed_review review net base)
set(allowed_config config net host base)
set(allowed_tools tools config base)
set(allowed_app app net review host config base)
foreach(feature companion overlay sharing)
  set(allowed_${feature} ${feature} app net review host config base)
endforeach()

file(GLOB_RECURSE sources RELATIVE ${ROOT}
     ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/config/*.h ${ROOT}/config/*.cpp
     ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp)
set(faults "")
foreach(file IN LISTS sources)
  if(file MATCHES "^src/([a-z_]+)/")
    set(module ${CMAKE_MATCH_1})
  elseif(file MATCHES "^(config|tools)/")
    set(module ${CMAKE_MATCH_1})
  endif()
  if(module STREQUAL "main")
    continue()
  endif()
  file(STRINGS ${ROOT}/${file} includes REGEX "^#include \"[a-z_]+/")
  list(FILTER includes EXCLUDE REGEX "^#include \"config/identity\\.h\"")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "^#include \"([a-z_]+)/([a-z_]*)" _ "${line}")
    set(target ${CMAKE_MATCH_1})
    set(inner ${CMAKE_MATCH_2})
    if(NOT DEFINED allowed_${module})
      string(APPEND faults "${file}: module '${module}' has no place in the layers\n")
      break()
    endif()
    list(FIND allowed_${module} ${target} at)
    if(at EQUAL -1 OR (target STREQUAL "host" AND inner STREQUAL "gtk" AND NOT module STREQUAL "host"))
      string(APPEND faults "${file}: ${line}\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that point up or sideways:\n${faults}")
endif()

# Every file stays short enough to read in one sitting.
set(max_lines 600)
file(GLOB_RECURSE all_files RELATIVE ${ROOT} ${ROOT}/src/* ${ROOT}/config/* ${ROOT}/tools/*
     ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp)
set(long "")
foreach(file IN LISTS all_files)
  file(STRINGS ${ROOT}/${file} lines)
  list(LENGTH lines count)
  if(count GREATER max_lines)
    string(APPEND long "${file}: ${count} lines (more than ${max_lines})\n")
  endif()
endforeach()
if(long)
  message(FATAL_ERROR "Files too long:\n${long}")
endif()
