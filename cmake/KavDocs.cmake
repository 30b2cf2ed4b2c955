# The library's reference from kavplay.h (docs/Doxyfile.in): HTML and the
# section 3 manual, built with every tree and installed with the
# development files. ./kav docs builds it alone.
find_program(KAV_DOXYGEN doxygen)
if(NOT KAV_DOXYGEN)
  message(FATAL_ERROR "doxygen not found: install the Debian package doxygen (scripts/install-deps)")
endif()
set(KAV_DOCS_DIR ${CMAKE_BINARY_DIR}/docs)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${KAV_DOCS_DIR}/Doxyfile @ONLY)
set(kav_docs_stamp ${KAV_DOCS_DIR}/docs.stamp)
# Made afresh each time, so that no page of a call that is gone stays; the
# pages are gzipped as man wants them, with no time stamp.
add_custom_command(OUTPUT ${kav_docs_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KAV_DOCS_DIR}/html ${KAV_DOCS_DIR}/man
  COMMAND ${KAV_DOXYGEN} ${KAV_DOCS_DIR}/Doxyfile
  COMMAND sh -c "${KAV_GZIP} -9nf man/man3/*.3"
  COMMAND ${CMAKE_COMMAND} -E touch ${kav_docs_stamp}
  DEPENDS ${PROJECT_SOURCE_DIR}/kavplay/include/kavplay.h ${PROJECT_SOURCE_DIR}/docs/mainpage.dox
          ${KAV_DOCS_DIR}/Doxyfile
  WORKING_DIRECTORY ${KAV_DOCS_DIR}
  COMMENT "Making the kavplay reference (HTML, section 3)"
  VERBATIM)
add_custom_target(kavplay_docs ALL DEPENDS ${kav_docs_stamp})
install(DIRECTORY ${KAV_DOCS_DIR}/html/ DESTINATION ${KAV_DEV_DOCDIR}/html COMPONENT dev)
install(DIRECTORY ${KAV_DOCS_DIR}/man/man3/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT dev)
