# kav_export_map(TARGET MAP): the shared library exports exactly the calls
# that MAP (a linker version script) lists, under its version node, and
# links only when every symbol it uses is found.
function(kav_export_map target map)
  get_filename_component(map ${map} ABSOLUTE)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
