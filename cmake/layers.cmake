# The layers of the code, lowest first, and what each may use: a layer's
# files include only headers of its own folder and of the layers that it
# uses, and its objects call nothing else. Dependencies point down.
#
# run is the run's end and its error count: the command front end's by the
# design, but the library, the wildcard expansion and the operations end a
# run and count errors too, so it stands right above the platform, whose
# console and scratch file it uses. The codecs know nothing of runs,
# libraries, files or consoles: they take bytes and give bytes, and use the
# platform only for its calendar type. api is the public library's
# (include/mox/): over the model and the codecs, it never ends a run nor
# counts an error, so it does not use run itself.
set(MOX_LAYERS platform codec run library api wildcard ops cli moxx)
set(MOX_USES_platform "")
set(MOX_USES_codec platform)
set(MOX_USES_run platform)
set(MOX_USES_library codec run platform)
set(MOX_USES_api library codec platform)
set(MOX_USES_wildcard library codec run platform)
set(MOX_USES_ops library codec run platform)
set(MOX_USES_cli ops wildcard library codec run platform)
set(MOX_USES_moxx api platform)
# mox's own procedures over the library model (src/library/mox_*.h) print
# its text, ask the slot question and end the run. The public library and
# moxx, which never do, may not include them, though they use the rest of
# the library layer.
set(MOX_PROCEDURE_HEADERS "library/mox_")
set(MOX_WITHOUT_PROCEDURES api moxx)

# The include rule is checked on the sources before anything is compiled:
# the sources include by paths relative to their own folder, which no
# include path can take away, so the check reads what they include and
# where that resolves. It runs again whenever a source changes.
set(MOX_LAYER_RULES)
foreach(layer ${MOX_LAYERS})
  string(REPLACE ";" "," uses "${MOX_USES_${layer}}")
  list(APPEND MOX_LAYER_RULES "${layer}=${uses}")
endforeach()
string(REPLACE ";" " " MOX_LAYER_RULES "${MOX_LAYER_RULES}")
file(GLOB_RECURSE MOX_LAYERED_FILES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/include/*.h)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/layers.checked
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} "-DRULES=${MOX_LAYER_RULES}"
    -DPROCEDURES=${MOX_PROCEDURE_HEADERS} "-DWITHOUT_PROCEDURES=${MOX_WITHOUT_PROCEDURES}"
    -DSTAMP=${CMAKE_CURRENT_BINARY_DIR}/layers.checked -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
  DEPENDS ${MOX_LAYERED_FILES} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    ${PROJECT_SOURCE_DIR}/cmake/layers.cmake
  COMMENT "Checking that each layer includes only its own and lower layers' headers"
  VERBATIM)
add_custom_target(mox_layer_includes DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/layers.checked)

# The sources of each layer but the programs' mains. The platform has one
# implementation for each host.
function(mox_layer_sources layer out)
  if(layer STREQUAL "platform")
    if(WIN32)
      set(host windows)
    else()
      set(host posix)
    endif()
    file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/console.cpp
      ${PROJECT_SOURCE_DIR}/src/platform/files.cpp ${PROJECT_SOURCE_DIR}/src/platform/faults.cpp
      ${PROJECT_SOURCE_DIR}/src/platform/*_${host}.cpp)
  else()
    file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${layer}/*.cpp)
    list(REMOVE_ITEM files ${PROJECT_SOURCE_DIR}/src/${layer}/main.cpp)
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# One static library for each layer, mox_LAYER, linked to those it uses
# and to nothing else, so that a call upward finds no definition. With
# SUFFIX _faults, the same layers with the platform's fault point, for the
# tests and the fuzz targets. moxx is a program, not a library: it is
# linked from its own sources over the layers that it uses.
function(mox_add_layers suffix)
  foreach(layer ${MOX_LAYERS})
    if(layer STREQUAL "moxx")
      continue()
    endif()
    mox_layer_sources(${layer} files)
    add_library(mox_${layer}${suffix} STATIC ${files})
    add_dependencies(mox_${layer}${suffix} mox_layer_includes)
    if(layer STREQUAL "api")
      target_include_directories(mox_${layer}${suffix} PUBLIC ${PROJECT_SOURCE_DIR}/include)
    endif()
    foreach(used ${MOX_USES_${layer}})
      target_link_libraries(mox_${layer}${suffix} PUBLIC mox_${used}${suffix})
    endforeach()
    if(suffix STREQUAL "_faults")
      target_compile_definitions(mox_${layer}${suffix} PUBLIC MOX_FAULTS)
    elseif(MOX_HAVE_IPO)
      set_target_properties(mox_${layer}${suffix} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
    endif()
  endforeach()
  # The usage text shows the version of project(), its one source.
  target_compile_definitions(mox_cli${suffix} PRIVATE MOX_VERSION="${PROJECT_VERSION}")
  # Every layer, for the tests, the fuzz targets and the bench, which may
  # reach into any of them.
  add_library(mox_layers${suffix} INTERFACE)
  target_link_libraries(mox_layers${suffix} INTERFACE mox_cli${suffix} mox_wildcard${suffix}
    mox_api${suffix})
  target_include_directories(mox_layers${suffix} INTERFACE ${PROJECT_SOURCE_DIR}/src)
endfunction()

# The call rule: each layer's objects, every one of them, linked with the
# layers that it uses alone, into a program that does nothing. A call of a
# function of a higher layer, whatever declares it, leaves a symbol that no
# library of the link defines, and the build stops there. The programs
# themselves (mox, moxx) are linked from what they may use only.
#
# Optimized as one program, the link would drop what main never reaches,
# with its calls: the check programs keep every function as if a program
# outside called it. The Windows linker drops them all the same, so an
# optimized Windows build leaves the check to the other hosts' builds of
# the same layers.
function(mox_check_layer_links)
  if(WIN32 AND MOX_HAVE_IPO)
    return()
  endif()
  foreach(layer ${MOX_LAYERS})
    if(layer STREQUAL "moxx")
      continue()
    endif()
    add_executable(mox_${layer}_links ${PROJECT_SOURCE_DIR}/cmake/layer_links.cpp)
    set_target_properties(mox_${layer}_links PROPERTIES ENABLE_EXPORTS ON)
    if(CMAKE_VERSION VERSION_LESS 3.24)
      target_link_libraries(mox_${layer}_links
        PRIVATE -Wl,--whole-archive mox_${layer} -Wl,--no-whole-archive)
    else()
      target_link_libraries(mox_${layer}_links
        PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,mox_${layer}>")
    endif()
  endforeach()
endfunction()
