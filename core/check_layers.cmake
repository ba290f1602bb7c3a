# Fails when a file under core/src includes a header of a layer above its own,
# or of a peer it must not use. Run by the build:
#   cmake -DSOURCE_DIR=<core/src> -DSTAMP=<file touched on success> -P check_layers.cmake
# The layers a folder may include, its own among them. Keep in step with the
# libraries' links in core/CMakeLists.txt.
set(may_include_text text)
set(may_include_platform platform)
set(may_include_events events text)
set(may_include_broker broker text platform)
set(may_include_tools tools broker events text platform)
set(may_include_net net events text platform)
set(may_include_app app net tools broker events text platform)
set(may_include_commands commands app net tools broker events text platform)
set(may_include_shell shell commands app net tools broker events text platform)
set(may_include_shell_gtk shell_gtk shell commands app net tools broker events text platform)
set(layers text platform events broker tools net app commands shell shell_gtk)

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT STAMP)
  message(FATAL_ERROR "check_layers.cmake needs -DSOURCE_DIR and -DSTAMP")
endif()

# The layer of a path under src/ ("tools/fs/x.hpp" → tools); empty for a file
# at the top (main.cpp, result.hpp) or a folder that is no layer.
function(layer_of path out)
  if(path MATCHES "^shell/gtk/")
    set(layer shell_gtk)
  elseif(path MATCHES "^([^/]+)/")
    set(layer ${CMAKE_MATCH_1})
  else()
    set(layer "")
  endif()
  if(NOT layer IN_LIST layers)
    set(layer "")
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.hpp)
set(faults "")
foreach(file ${files})
  layer_of(${file} from)
  if("${from}" STREQUAL "")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(header ${CMAKE_MATCH_1})
    layer_of(${header} to)
    if("${to}" STREQUAL "" OR to IN_LIST may_include_${from})
      continue()
    endif()
    string(APPEND faults "\n  ${file} (${from}) includes ${header} (${to})")
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that run against the layers:${faults}")
endif()
file(TOUCH ${STAMP})
