# Debian packages through CPack, one per install component:
#   libkavplay1     libkavplay and, in its private folder, the libraries it
#                   imports                                   (component libs)
#   libkavplay-dev  kavplay.h, the link, kavplay.pc, the CMake package, the
#                   reference (HTML, kavplay(3)) and the examples (dev)
#   kavview         the player dialog with its data             (kavview)
#   kavplay-tools   kavmux, kavinfo and kavexport               (tools)
# ./kav deb configures a tree for /usr and runs cpack there.
set(KAV_DEB_PACKAGES libs libkavplay1 dev libkavplay-dev kavview kavview tools kavplay-tools)

# Each package's copyright and changelog and the lintian overrides, as Debian
# wants them; a plain install leaves them out.
option(KAV_DEBIAN "Install the files that the Debian packages carry" OFF)
# A native package (no Debian revision) names its changelog changelog.gz.
set(kav_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${kav_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${KAV_GZIP} -9n < ${PROJECT_SOURCE_DIR}/packaging/changelog > ${kav_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(kav_changelog ALL DEPENDS ${kav_changelog})
while(KAV_DEB_PACKAGES)
  list(POP_FRONT KAV_DEB_PACKAGES component package)
  if(KAV_DEBIAN)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${kav_changelog}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endif()
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
endwhile()
if(KAV_DEBIAN)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/libkavplay1.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME libkavplay1 COMPONENT libs)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/kavview.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kavview COMPONENT kavview)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL libs dev kavview tools)
set(CPACK_PACKAGE_NAME kavplay)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The one maintainer entry; packaging/changelog names the same.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "kavplay developers <kavplay-devel@lists.kavplay.org>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are found in the build tree; the packages' own
# dependencies on each other are declared below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(kav_same "libkavplay1 (= ${PROJECT_VERSION})")

# Each package's description starts with its own synopsis line. CPack puts
# the project's summary in front of every description unless the summary is
# false to if(), which IGNORE is.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY IGNORE)
set(CPACK_DEBIAN_LIBS_PACKAGE_SECTION libs)
# shlibs for the packages built against the library; ldconfig runs through
# the trigger (CPack adds its own postinst call as well).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBS_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_LIBS_DESCRIPTION "playback library for H.264 recordings from video recorders
libkavplay plays recordings of H.264 video and G.711 sound chunks, as video
recorders write them, into an X11 window: pause, nine speeds, frame steps,
seeking, snapshots as BMP files and a line of on-screen text. It ships the
H.264 decoder (over libavcodec), sound (over SDL2) and folder libraries it
imports.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS ${kav_same})
set(CPACK_DEBIAN_DEV_DESCRIPTION "playback library for H.264 recordings - development files
The header kavplay.h, the link library, a pkg-config file (kavplay) and a
CMake package (find_package(kavplay) gives kavplay::kavplay) for programs
that play recordings with libkavplay, with the library's reference as HTML
and as the manual page kavplay(3), and example programs in C and C++.")

set(CPACK_DEBIAN_KAVVIEW_PACKAGE_SECTION video)
# Qt's X11 platform plugin is a package of its own.
set(CPACK_DEBIAN_KAVVIEW_PACKAGE_DEPENDS "${kav_same}, qt6-qpa-plugins")
# A font with Latin and Chinese letters, and Qt's own texts in Chinese.
set(CPACK_DEBIAN_KAVVIEW_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_DEBIAN_KAVVIEW_DESCRIPTION "player for H.264 recordings from video recorders
A small Qt dialog that plays recordings with libkavplay: full screen,
position slider, pause, slow and fast speeds, frame steps and snapshots, in
Simplified Chinese or English. File managers open *.kav files with it.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION video)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ${kav_same})
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "tools for H.264 recordings from video recorders
kavmux makes recordings from any media file FFmpeg reads (or a test
pattern) and rewrites recordings; kavinfo describes a recording as the
kavplay player sees it and warns about what the player will show badly;
kavexport copies a recording, whole or a time range, into an MP4, Matroska
or QuickTime file without encoding the picture anew.")

include(CPack)
