# The public library as it is installed: libmox.a with include/mox/, a
# CMake package (find_package(mox) gives mox::mox) and a pkg-config file.
# It holds the api layer and the layers under it, built once more without
# link-time optimization (whose objects only the same compiler could link)
# and as position-independent code, for any program or shared library.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MOX_PACKAGE_SOURCES)
foreach(layer api library codec run platform)
  mox_layer_sources(${layer} files)
  list(APPEND MOX_PACKAGE_SOURCES ${files})
endforeach()
add_library(mox_package STATIC ${MOX_PACKAGE_SOURCES})
add_dependencies(mox_package mox_layer_includes)
set_target_properties(mox_package PROPERTIES OUTPUT_NAME mox EXPORT_NAME mox
  POSITION_INDEPENDENT_CODE ON INTERPROCEDURAL_OPTIMIZATION OFF)
target_include_directories(mox_package PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(mox_package INTERFACE cxx_std_20)

install(TARGETS mox_package EXPORT moxTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  COMPONENT dev)
install(DIRECTORY include/mox DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT moxTargets NAMESPACE mox:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/mox
  COMPONENT dev)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/moxConfig.cmake
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/moxTargets.cmake\")\n")
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/moxConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/moxConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/moxConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/mox COMPONENT dev)
# The file finds the prefix from where it lies, so that an install under
# any --prefix finds its own library.
file(RELATIVE_PATH MOX_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
string(REGEX REPLACE "/$" "" MOX_PC_TO_PREFIX "${MOX_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/mox.pc.in ${CMAKE_CURRENT_BINARY_DIR}/mox.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mox.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)
