# Keeps the rooms' order: fails when any #include of src/ reaches a room that
# its includer may not see. Run by the build as
#   cmake -DSOURCE_DIR=<src folder> -DRULES=<rules file> -P RoomIncludes.cmake
# RULES sets TILL_SEES_<room> to the rooms each room may include (its own and
# those below it). A name is found as the compiler finds it: a quoted one
# beside its includer first, then under src/; one found in neither is a system,
# Qt or generated header and is not a room's.
cmake_minimum_required(VERSION 3.25)
include(${RULES})
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
set(faults "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" room "${file}")
  if(NOT DEFINED TILL_SEES_${room})
    string(APPEND faults "\n  ${file}: ${room} is no room of the build")
    continue()
  endif()
  cmake_path(GET file PARENT_PATH folder)
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "include[ \t]*([\"<])([^\">]+)" _ "${line}")
    set(named "${CMAKE_MATCH_2}")
    if(CMAKE_MATCH_1 STREQUAL "\"" AND EXISTS ${SOURCE_DIR}/${folder}/${named})
      set(found "${folder}/${named}")
    elseif(EXISTS ${SOURCE_DIR}/${named})
      set(found "${named}")
    else()
      continue()
    endif()
    cmake_path(NORMAL_PATH found)
    string(REGEX MATCH "^[^/]+" reached "${found}")
    if(NOT reached IN_LIST TILL_SEES_${room})
      string(APPEND faults "\n  ${file}: #include ${named} reaches ${found}, which ${room} may not see")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "An include runs back up the rooms' order:${faults}")
endif()
