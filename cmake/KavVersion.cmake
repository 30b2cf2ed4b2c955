# kav_version.h: the project version for every program (--version, the About box).
configure_file(${CMAKE_CURRENT_LIST_DIR}/kav_version.h.in
               ${CMAKE_BINARY_DIR}/generated/kav_version.h @ONLY)
add_library(kav_version INTERFACE)
target_include_directories(kav_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
