# Windows resources, the WebView2 SDK and the installer's inputs, for the Windows backend's CMake
# file to include:
#
#   include(${PROJECT_SOURCE_DIR}/packaging/windows/windows_packaging.cmake)
#   target_link_libraries(sv_desktop PRIVATE sv::webview2)   # WebView2.h for the web view host
#   sv_windows_gui_program(starvane-companion)                # icon, version block, manifest, GUI
#   sv_windows_package(starvane-companion)                    # what build_installer.sh packs
#
# The WebView2 SDK folder is the one scripts/windows_sdk.sh prints (-DSTARVANE_WEBVIEW2_SDK=...).
# MinGW cannot link the SDK's loader libraries (they are MSVC objects that need MSVC's runtime),
# so the program loads WebView2Loader.dll at run time from its own folder and the installer puts
# the DLL there; the build copies it beside the program so a build folder runs as installed.
include_guard(GLOBAL)

set(SV_WINDOWS_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(SV_WINDOWS_PRODUCT_NAME "Starvane Companion")
set(SV_WINDOWS_PUBLISHER "Starvane")
if(NOT DEFINED STARVANE_APP_ID)
  set(STARVANE_APP_ID "com.starvane.companion" CACHE STRING "Application identifier")
endif()
set(STARVANE_WEBVIEW2_SDK "" CACHE PATH "WebView2 SDK folder printed by scripts/windows_sdk.sh")

enable_language(RC)

if(STARVANE_WEBVIEW2_SDK)
  if(NOT EXISTS ${STARVANE_WEBVIEW2_SDK}/native/include/WebView2.h)
    message(FATAL_ERROR "no WebView2.h under ${STARVANE_WEBVIEW2_SDK}/native/include: "
      "pass the folder scripts/windows_sdk.sh prints")
  endif()
  add_library(sv_webview2 INTERFACE)
  add_library(sv::webview2 ALIAS sv_webview2)
  # SYSTEM: the SDK's header is not ours to warn about.
  target_include_directories(sv_webview2 SYSTEM INTERFACE
    ${STARVANE_WEBVIEW2_SDK}/native/include ${STARVANE_WEBVIEW2_SDK}/mingw-include)
  target_link_libraries(sv_webview2 INTERFACE ole32 oleaut32 uuid)
  set(SV_WEBVIEW2_LOADER ${STARVANE_WEBVIEW2_SDK}/native/x64/WebView2Loader.dll)
endif()

# The version as the project states it (or the STARVANE_VERSION override of cmake/version.cmake).
set(SV_WINDOWS_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})

# Adds the icon group, the version block and the manifest to a program, makes it a GUI-subsystem
# program (no console window) and puts WebView2Loader.dll beside it.
function(sv_windows_gui_program target)
  set(SV_APP_ID ${STARVANE_APP_ID})
  set(SV_PRODUCT_NAME ${SV_WINDOWS_PRODUCT_NAME})
  set(SV_FILE_DESCRIPTION ${SV_WINDOWS_PRODUCT_NAME})
  set(SV_PUBLISHER ${SV_WINDOWS_PUBLISHER})
  set(SV_INTERNAL_NAME ${target})
  set(SV_VERSION ${SV_WINDOWS_VERSION})
  set(SV_VERSION_QUAD ${SV_WINDOWS_VERSION}.0)
  string(REPLACE "." "," SV_VERSION_COMMAS ${SV_VERSION_QUAD})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(SV_MANIFEST_FILE ${out}/${target}.manifest)
  get_filename_component(SV_ICON_FILE ${SV_WINDOWS_PACKAGING_DIR}/../../icons/icon.ico ABSOLUTE)
  configure_file(${SV_WINDOWS_PACKAGING_DIR}/starvane-companion.manifest.in ${SV_MANIFEST_FILE} @ONLY)
  configure_file(${SV_WINDOWS_PACKAGING_DIR}/starvane-companion.rc.in ${out}/${target}.rc @ONLY)
  # windres does not track the files a resource script pulls in.
  set_source_files_properties(${out}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${SV_ICON_FILE};${SV_MANIFEST_FILE};${SV_WINDOWS_PACKAGING_DIR}/resource_ids.h")
  target_sources(${target} PRIVATE ${out}/${target}.rc)
  # resource_ids.h for the resource script and for the program's sources (the icon's id).
  target_include_directories(${target} PRIVATE ${SV_WINDOWS_PACKAGING_DIR})
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  if(SV_WEBVIEW2_LOADER)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${SV_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:${target}>
      VERBATIM)
  endif()
endfunction()

# The installer's helper that writes the AppUserModelID into the Start-menu shortcut.
add_executable(set-shortcut-app-id WIN32
  ${SV_WINDOWS_PACKAGING_DIR}/shortcut_app_id/main.cpp
  ${SV_WINDOWS_PACKAGING_DIR}/shortcut_app_id/shortcut_app_id.cpp)
target_include_directories(set-shortcut-app-id PRIVATE ${SV_WINDOWS_PACKAGING_DIR}/shortcut_app_id)
target_link_options(set-shortcut-app-id PRIVATE -municode)
target_link_libraries(set-shortcut-app-id PRIVATE ole32 uuid shell32)

# Writes <build>/windows_package.env: the files and settings packaging/windows/build_installer.sh
# reads to pack and sign the installer.
function(sv_windows_package program)
  if(NOT SV_WEBVIEW2_LOADER)
    message(FATAL_ERROR "packaging needs the WebView2 SDK: pass -DSTARVANE_WEBVIEW2_SDK=...")
  endif()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/windows_package.env CONTENT
"SV_VERSION='${SV_WINDOWS_VERSION}'
SV_APP_ID='${STARVANE_APP_ID}'
SV_PROGRAM='$<TARGET_FILE:${program}>'
SV_LOADER='${SV_WEBVIEW2_LOADER}'
SV_APP_ID_TOOL='$<TARGET_FILE:set-shortcut-app-id>'
")
  add_dependencies(${program} set-shortcut-app-id)
endfunction()
