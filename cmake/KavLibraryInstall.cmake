# The library for other programs: libkavplay with the libraries it imports
# (with their SONAME links), kavplay.h, kavplay.pc and the CMake package
# kavplay (find_package(kavplay) -> kavplay::kavplay).
include(CMakePackageConfigHelpers)

set(kav_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kavplay)
install(TARGETS kavplay EXPORT kavplayTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libs NAMELINK_SKIP)
install(TARGETS hi_h264dec_w kavsound kavutil
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libs NAMELINK_SKIP)
# Programs link libkavplay only; the development link is for it alone.
install(TARGETS kavplay LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/kavplay/include/kavplay.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# The .pc file finds the prefix from its own place, so that it holds wherever
# the tree is installed (--prefix at install time, DESTDIR, a package).
file(RELATIVE_PATH KAV_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KAV_PC_TO_PREFIX "${KAV_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kavplay.pc.in ${CMAKE_BINARY_DIR}/kavplay.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kavplay.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

install(EXPORT kavplayTargets NAMESPACE kavplay:: DESTINATION ${kav_cmake_dir} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kavplayConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kavplayConfig.cmake INSTALL_DESTINATION ${kav_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kavplayConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kavplayConfig.cmake ${CMAKE_BINARY_DIR}/kavplayConfigVersion.cmake
  DESTINATION ${kav_cmake_dir} COMPONENT dev)
