# A library Kivo opens on first use (src/platform/libraries): its users compile against
# its headers and link the stubs that open it, never the library itself, so that a
# launch does not map it.
#   kivo_lazy_library(<target> <imported target of the library>)
function(kivo_lazy_library target imported)
  add_library(${target} INTERFACE)
  get_target_property(includes ${imported} INTERFACE_INCLUDE_DIRECTORIES)
  if(includes)
    target_include_directories(${target} SYSTEM INTERFACE ${includes})
  endif()
  get_target_property(options ${imported} INTERFACE_COMPILE_OPTIONS)
  if(options)
    target_compile_options(${target} INTERFACE ${options})
  endif()
  target_link_libraries(${target} INTERFACE kivo_platform_libraries)
endfunction()
