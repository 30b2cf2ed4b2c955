# kav_version.h: the project version for every program (--version, the About box).
configure_file(${CMAKE_CURRENT_LIST_DIR}/kav_version.h.in
               ${CMAKE_BINARY_DIR}/generated/kav_version.h @ONLY)
add_library(kav_version INTERFACE)
target_include_directories(kav_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# kavplay.h states its version in plain macros, so that it stays one file that
# compiles alone; the build refuses to go on when they differ from project().
file(STRINGS ${PROJECT_SOURCE_DIR}/kavplay/include/kavplay.h kav_header_version
     REGEX "^#define KAVPLAY_VERSION_(MAJOR|MINOR|PATCH|TWEAK) ")
foreach(part MAJOR MINOR PATCH TWEAK)
  set(kav_want ${PROJECT_VERSION_${part}})
  if(kav_want STREQUAL "")
    set(kav_want 0)
  endif()
  if(NOT kav_header_version MATCHES "KAVPLAY_VERSION_${part} ([0-9]+)" OR
     NOT CMAKE_MATCH_1 EQUAL kav_want)
    message(FATAL_ERROR "kavplay.h: KAVPLAY_VERSION_${part} is not ${kav_want}, "
                        "the ${part} of project(VERSION ${PROJECT_VERSION})")
  endif()
endforeach()
