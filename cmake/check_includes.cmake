# The include rule of the layers (cmake/layers.cmake), run by the build:
#   cmake -DSOURCE_DIR=... -DRULES="layer=used,used ..." -DPROCEDURES=library/mox_
#         -DWITHOUT_PROCEDURES="layer;layer" -DSTAMP=file -P check_includes.cmake
# Every file of src/LAYER/ may include files of its own layer and of the
# layers that it uses, by a path relative to its folder or, for the public
# headers (include/mox/, the api layer's), by <mox/...>; an include that
# resolves anywhere else in the project stops the build with the file, the
# line and what the layer may use. The headers of src/ whose path begins
# with PROCEDURES are mox's own procedures: the layers WITHOUT_PROCEDURES
# may not include them, though they use the layer that holds them, and no
# other header of that layer includes them, so that none is reached by
# way of a header that they may include. The public headers include only
# each other. Includes that resolve outside the project (the system's, the
# libraries') are the compiler's to find.
#
# moxx reads libraries through the public library alone: a file of
# src/moxx/ includes <mox/...>, of the platform only its console, and
# moxx's own headers; besides those, the standard library's headers,
# nlohmann-json's and libarchive's, and CLI11's in main.cpp alone. It includes no header of
# the layers in MOXX_FORBIDDEN, though moxx uses them. A file named in
# MOXX_EXEMPT would be let reach into them: the list is to stay empty.
cmake_minimum_required(VERSION 3.16)

set(src ${SOURCE_DIR}/src)
string(REGEX REPLACE "/.*" "" procedures_layer "${PROCEDURES}")
set(public ${SOURCE_DIR}/include)
separate_arguments(rules UNIX_COMMAND "${RULES}")
set(layers)
foreach(rule ${rules})
  string(REGEX MATCH "^([a-z]+)=(.*)$" ignored "${rule}")
  set(layer ${CMAKE_MATCH_1})
  string(REPLACE "," ";" uses_${layer} "${CMAKE_MATCH_2}")
  list(APPEND layers ${layer})
endforeach()

# The layer that a file of the project belongs to: "api" for the public
# headers, "" for a file of the project in no layer, "-" for one outside it.
function(layer_of path out)
  file(RELATIVE_PATH in_src ${src} ${path})
  file(RELATIVE_PATH in_public ${public} ${path})
  file(RELATIVE_PATH in_project ${SOURCE_DIR} ${path})
  if(NOT in_public MATCHES "^\\.\\./")
    set(${out} api PARENT_SCOPE)
  elseif(NOT in_src MATCHES "^\\.\\./" AND in_src MATCHES "/")
    string(REGEX REPLACE "/.*" "" layer "${in_src}")
    set(${out} ${layer} PARENT_SCOPE)
  elseif(in_project MATCHES "^\\.\\./")
    set(${out} "-" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Where an include line of a file in `folder` resolves: a quoted name beside
# the file first, then either form through the public headers' root, the
# one project folder that a target may have on its include path.
function(target_of line folder out)
  set(${out} "" PARENT_SCOPE)
  if(line MATCHES "\"([^\"]+)\"")
    set(name ${CMAKE_MATCH_1})
    get_filename_component(beside "${name}" ABSOLUTE BASE_DIR ${folder})
    if(EXISTS ${beside})
      set(${out} ${beside} PARENT_SCOPE)
      return()
    endif()
  elseif(line MATCHES "<([^>]+)>")
    set(name ${CMAKE_MATCH_1})
  else()
    return()
  endif()
  get_filename_component(rooted "${name}" ABSOLUTE BASE_DIR ${public})
  if(EXISTS ${rooted})
    set(${out} ${rooted} PARENT_SCOPE)
  endif()
endfunction()

set(MOXX_FORBIDDEN library codec wildcard run api)
set(MOXX_PLATFORM platform/console.h)
set(MOXX_OUTSIDE "^(CLI/|nlohmann/|archive\\.h$|archive_entry\\.h$|[a-z_]+$)")
set(MOXX_EXEMPT
  )

# Why a file of moxx that is not exempt may not include what `line` names
# (resolved to `target`, "" outside the project), or "" where it may.
function(moxx_include_allowed line target base out)
  set(${out} "" PARENT_SCOPE)
  if(target STREQUAL "")
    string(REGEX MATCH "[<\"]([^>\"]+)[>\"]" ignored "${line}")
    set(name ${CMAKE_MATCH_1})
    if(name MATCHES "^CLI/" AND NOT base STREQUAL "main.cpp")
      set(${out} "only moxx's main.cpp includes CLI11" PARENT_SCOPE)
    elseif(NOT name MATCHES "${MOXX_OUTSIDE}")
      set(${out} "moxx includes of the host's headers none but the standard library's, \
nlohmann-json's, libarchive's and CLI11's" PARENT_SCOPE)
    endif()
    return()
  endif()
  layer_of(${target} reached)
  file(RELATIVE_PATH in_src ${src} ${target})
  list(FIND MOXX_PLATFORM "${in_src}" console)
  if(NOT reached STREQUAL "api" AND NOT reached STREQUAL "moxx" AND console EQUAL -1)
    set(${out} "moxx reads libraries through <mox/...> alone, and of the platform includes \
its console (../platform/console.h)" PARENT_SCOPE)
  endif()
endfunction()

set(faults 0)
macro(refuse file line why)
  file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
  message(SEND_ERROR "${shown}: ${line}: ${why}")
  math(EXPR faults "${faults} + 1")
endmacro()

foreach(layer ${layers})
  file(GLOB files ${src}/${layer}/*.h ${src}/${layer}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
    get_filename_component(base ${file} NAME)
    list(FIND MOXX_EXEMPT ${base} exempt)
    foreach(line ${lines})
      target_of("${line}" ${src}/${layer} target)
      set(moxx_rule OFF)
      if(layer STREQUAL "moxx" AND exempt EQUAL -1)
        set(moxx_rule ON)
      endif()
      if(target STREQUAL "")
        if(moxx_rule)
          moxx_include_allowed("${line}" "" ${base} why)
          if(NOT why STREQUAL "")
            refuse(${file} "${line}" "${why}")
          endif()
        endif()
        continue()
      endif()
      layer_of(${target} reached)
      file(RELATIVE_PATH in_src ${src} ${target})
      if(NOT PROCEDURES STREQUAL "" AND in_src MATCHES "^${PROCEDURES}")
        file(RELATIVE_PATH from ${src} ${file})
        list(FIND WITHOUT_PROCEDURES ${layer} silent)
        if(silent GREATER -1)
          refuse(${file} "${line}" "the layer ${layer} may not use mox's procedures")
          continue()
        elseif(from MATCHES "\\.h$" AND NOT from MATCHES "^${PROCEDURES}" AND
               from MATCHES "^${procedures_layer}/")
          refuse(${file} "${line}" "only mox's procedures and their users include their headers")
          continue()
        endif()
      endif()
      if(moxx_rule)
        moxx_include_allowed("${line}" "${target}" ${base} why)
        if(NOT why STREQUAL "")
          refuse(${file} "${line}" "${why}")
          continue()
        endif()
      endif()
      string(REGEX REPLACE "/.*" "" target_folder "${in_src}")
      list(FIND MOXX_FORBIDDEN "${target_folder}" forbidden)
      if(layer STREQUAL "moxx" AND exempt EQUAL -1 AND forbidden GREATER -1 AND
         NOT in_src MATCHES "^\\.\\./")
        refuse(${file} "${line}" "moxx reads libraries through <mox/...> alone")
        continue()
      endif()
      list(FIND uses_${layer} "${reached}" at)
      if(reached STREQUAL "-" OR reached STREQUAL layer OR at GREATER -1)
        continue()
      endif()
      string(REPLACE ";" ", " allowed "${uses_${layer}}")
      if(allowed STREQUAL "")
        set(allowed "nothing but itself")
      endif()
      refuse(${file} "${line}" "the layer ${layer} may use ${allowed}")
    endforeach()
  endforeach()
endforeach()

file(GLOB headers ${public}/mox/*.h)
foreach(file ${headers})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    target_of("${line}" ${public}/mox target)
    if(target STREQUAL "")
      continue()
    endif()
    layer_of(${target} reached)
    if(NOT reached STREQUAL "api" AND NOT reached STREQUAL "-")
      refuse(${file} "${line}" "a public header includes only <mox/...> headers")
    elseif(line MATCHES "\"")
      refuse(${file} "${line}" "a public header includes the others as <mox/...>")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) that reach outside their layer's reach")
endif()
file(WRITE ${STAMP} "")
