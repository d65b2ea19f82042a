# The web process's end of the byte pipe (src/platform/linux/page_pipe.h): a module WebKit loads
# into the process that shows the shell's pages. A build tree keeps it beside the executable; the
# package installs it under the prefix, where the shell looks next.
pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)

set(SV_PAGE_EXTENSION_DESTINATION lib/starvane-companion/page-extension)
add_library(starvane-page-pipe MODULE
  ${CMAKE_SOURCE_DIR}/src/platform/linux/page_extension/page_pipe_extension.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/bytes_file.cpp)
set_target_properties(starvane-page-pipe PROPERTIES PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/page-extension
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(starvane-page-pipe PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(starvane-page-pipe PRIVATE PkgConfig::WEBKIT_EXTENSION)
target_link_options(starvane-page-pipe PRIVATE -Wl,--no-undefined)
target_compile_definitions(sv_desktop PRIVATE
  SV_PAGE_EXTENSION_DIR="${CMAKE_INSTALL_PREFIX}/${SV_PAGE_EXTENSION_DESTINATION}")

if(STARVANE_SANITIZE)
  # WebKit's own process is not instrumented, and a sanitizer runtime cannot start inside it.
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options starvane-page-pipe ${property})
    list(REMOVE_ITEM options ${SV_SANITIZE_FLAGS} -fsanitize=fuzzer-no-link)
    set_target_properties(starvane-page-pipe PROPERTIES ${property} "${options}")
  endforeach()
endif()
