# Install layout (GNUInstallDirs; every path relative to the prefix, so that
# DESTDIR installs and packages work) and the rules that every program shares.
#
# A program is installed with its manual page by one call in its folder:
#   kav_install_program(kavmux MANUAL kavmux.1.txt COMPONENT tools)
# The page is plain text in the tree (txt2man's layout: upper-case section
# headings at the left edge, options as "  --option  what it does") and
# becomes a gzipped man page at build time.

# The libraries that libkavplay imports are its own business: they go into a
# folder of the library's (lib/kavplay/), found through the run path of
# libkavplay and of the programs that link them, never by other programs. The
# catalog of folders (libkavcatalog) lives there too while only the tools and
# kavview use it.
set(KAV_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/kavplay)
set(KAV_PRIVATE_LIBRARIES hi_h264dec_w kavsound kavutil kavcatalog)
file(RELATIVE_PATH kav_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
# Installed programs find libkavplay through their run path, unless it sits
# in a folder the dynamic linker searches anyway (a /usr install, the Debian
# packages).
if("${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
  set(CMAKE_INSTALL_RPATH "")
else()
  set(CMAKE_INSTALL_RPATH "$ORIGIN/${kav_bin_to_lib}")
endif()
set(KAV_PRIVATE_RPATH "$ORIGIN/${kav_bin_to_lib}/kavplay")

find_program(KAV_TXT2MAN txt2man)
if(NOT KAV_TXT2MAN)
  message(FATAL_ERROR "txt2man not found: install the Debian package txt2man (scripts/install-deps)")
endif()
find_program(KAV_GZIP gzip REQUIRED)

# kav_man_page(NAME SECTION SOURCE COMPONENT): SOURCE (text) -> man/NAME.SECTION.gz,
# installed below share/man.
function(kav_man_page name section source component)
  set(output ${CMAKE_BINARY_DIR}/man/${name}.${section}.gz)
  string(TOUPPER ${name} title)
  get_filename_component(source ${source} ABSOLUTE)
  # A fixed date keeps the page the same from build to build.
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${KAV_TXT2MAN} -t ${title} -s ${section} -r kavplay-${PROJECT_VERSION}
            -v "kavplay manual" -d "${PROJECT_VERSION}" -P ${name} ${source}
            | ${KAV_GZIP} -9n > ${output}
    DEPENDS ${source}
    COMMENT "Making the manual page ${name}(${section})")
  add_custom_target(${name}_man ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

# kav_install_program(TARGET MANUAL PAGE.1.txt COMPONENT NAME): the program in
# bin/ and its manual page in section 1.
function(kav_install_program target)
  cmake_parse_arguments(KIP "" "MANUAL;COMPONENT" "" ${ARGN})
  if(NOT KIP_MANUAL OR NOT KIP_COMPONENT)
    message(FATAL_ERROR "kav_install_program(${target}) needs MANUAL and COMPONENT")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${KIP_COMPONENT})
  set_property(GLOBAL APPEND PROPERTY KAV_PROGRAMS ${target})
  kav_man_page(${target} 1 ${KIP_MANUAL} ${KIP_COMPONENT})
endfunction()

# kav_links_private(TARGET OUT): whether TARGET links one of the private
# libraries, directly or through the libraries it links.
function(kav_links_private target out)
  set(found FALSE)
  set(pending ${target})
  set(seen "")
  while(pending AND NOT found)
    list(POP_FRONT pending current)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" current "${current}")
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(current IN_LIST KAV_PRIVATE_LIBRARIES)
      set(found TRUE)
    endif()
    get_target_property(type ${current} TYPE)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      # What a shared library links privately stays inside it.
      if(type MATCHES "^(INTERFACE|SHARED)_LIBRARY$" AND property STREQUAL "LINK_LIBRARIES")
        continue()
      endif()
      get_target_property(links ${current} ${property})
      if(links)
        list(APPEND pending ${links})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# kav_private_run_paths(): every installed program that links a private
# library finds the folder through its run path; libkavplay finds it beside
# itself.
function(kav_private_run_paths)
  get_property(programs GLOBAL PROPERTY KAV_PROGRAMS)
  foreach(program ${programs})
    kav_links_private(${program} links)
    if(links)
      set_property(TARGET ${program} APPEND PROPERTY INSTALL_RPATH "${KAV_PRIVATE_RPATH}")
    endif()
  endforeach()
  set_property(TARGET kavplay PROPERTY INSTALL_RPATH "$ORIGIN/kavplay")
endfunction()
