# The library for other programs: libkavplay in the library folder, the
# libraries it imports (with their SONAME links) in its private folder,
# kavplay.h, kavplay.pc and the CMake package kavplay (find_package(kavplay)
# -> kavplay::kavplay).
include(CMakePackageConfigHelpers)

set(kav_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kavplay)
install(TARGETS kavplay EXPORT kavplayTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libs NAMELINK_SKIP)
install(TARGETS ${KAV_PRIVATE_LIBRARIES}
  LIBRARY DESTINATION ${KAV_PRIVATE_LIBDIR} COMPONENT libs NAMELINK_SKIP)
kav_private_run_paths()
# Programs link libkavplay only; the development link is for it alone.
install(TARGETS kavplay LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/kavplay/include/kavplay.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# The .pc file finds the prefix from its own place (${pcfiledir}), so that it
# holds wherever the tree is installed (--prefix at install time, DESTDIR, a
# copied tree). Installed for /usr (the Debian packages) it names /usr itself,
# as the system's other .pc files do, so that pkg-config --variable=prefix
# and a sysroot see the usual path.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(KAV_PC_PREFIX /usr)
else()
  file(RELATIVE_PATH kav_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" kav_pc_to_prefix "${kav_pc_to_prefix}")
  set(KAV_PC_PREFIX "\${pcfiledir}/${kav_pc_to_prefix}")
endif()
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

# The development documents: the examples (with their own CMake project, to
# build against the installed library), the API reference (./kav docs) and
# the section 3 manual. The Debian package keeps them under its own name.
if(KAV_DEBIAN)
  set(KAV_DEV_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/libkavplay-dev)
else()
  set(KAV_DEV_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS
          DESTINATION ${KAV_DEV_DOCDIR} COMPONENT libs)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/README
              ${PROJECT_SOURCE_DIR}/examples/play_window.c
              ${PROJECT_SOURCE_DIR}/examples/play_callbacks.cpp
              ${PROJECT_SOURCE_DIR}/examples/extract_png.c
        DESTINATION ${KAV_DEV_DOCDIR}/examples COMPONENT dev)
