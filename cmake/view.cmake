# Builds the view layer with Vite when its sources change and compiles every built file, Brotli
# compressed, into the binary together with the page scripts the shell injects.
set(SV_VIEW_DIR ${CMAKE_SOURCE_DIR}/view)
set(SV_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
find_program(NPM npm REQUIRED)

add_custom_command(
  OUTPUT ${SV_VIEW_DIR}/node_modules/.package-lock.json
  COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
  DEPENDS ${SV_VIEW_DIR}/package-lock.json
  WORKING_DIRECTORY ${SV_VIEW_DIR}
  COMMENT "Installing the view layer's npm packages")

file(GLOB_RECURSE SV_VIEW_SOURCES CONFIGURE_DEPENDS
  ${SV_VIEW_DIR}/index.html ${SV_VIEW_DIR}/*.ts ${SV_VIEW_DIR}/*.tsx ${SV_VIEW_DIR}/*.css
  ${SV_VIEW_DIR}/public/*)
list(FILTER SV_VIEW_SOURCES EXCLUDE REGEX "/node_modules/|\\.test\\.tsx?$")
set(SV_VIEW_STAMP ${CMAKE_BINARY_DIR}/view-build.stamp)
add_custom_command(
  OUTPUT ${SV_VIEW_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env
    VITE_STARVANE_BACKEND_URL=${STARVANE_BACKEND_URL}
    VITE_STARVANE_WEBSITE_URL=${STARVANE_WEBSITE_URL}
    VITE_STARVANE_CENSUS=$<BOOL:${STARVANE_AUTOMATION}>
    STARVANE_DIST_DIR=${SV_DIST_DIR}
    ${NPM} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${SV_VIEW_STAMP}
  DEPENDS ${SV_VIEW_SOURCES} ${SV_VIEW_DIR}/node_modules/.package-lock.json
    ${SV_VIEW_DIR}/vite.config.ts ${SV_VIEW_DIR}/package.json
  WORKING_DIRECTORY ${SV_VIEW_DIR}
  COMMENT "Building the view layer")

# The table generator runs on the build machine. A cross build makes it with the build machine's
# compiler in a project of its own (cmake/host_tools).
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(SV_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
  ExternalProject_Add(sv_host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/host_tools
    BINARY_DIR ${SV_HOST_TOOLS_DIR}
    CMAKE_ARGS -DSV_SOURCE_DIR=${CMAKE_SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${SV_HOST_TOOLS_DIR}/sv_generate_table
    INSTALL_COMMAND "")
  set(SV_GENERATE_TABLE ${SV_HOST_TOOLS_DIR}/sv_generate_table)
  set(SV_GENERATE_TABLE_TARGET sv_host_tools ${SV_GENERATE_TABLE})
else()
  add_executable(sv_generate_table src/assets/generate_table.cpp)
  target_link_libraries(sv_generate_table PRIVATE sv::brotli)
  set(SV_GENERATE_TABLE sv_generate_table)
  set(SV_GENERATE_TABLE_TARGET sv_generate_table)
endif()

set(SV_PAGE_SCRIPTS)
foreach(script bridge drag_regions link_interception notification_facade)
  list(APPEND SV_PAGE_SCRIPTS ${CMAKE_SOURCE_DIR}/src/bridge/page/${script}.js)
endforeach()
set(SV_GENERATED_ASSETS
  ${CMAKE_BINARY_DIR}/generated/view_assets.cpp
  ${CMAKE_BINARY_DIR}/generated/page_scripts.cpp
  ${CMAKE_BINARY_DIR}/generated/app_icons.cpp)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/generated/view_assets.cpp
  COMMAND ${SV_GENERATE_TABLE} --compress --name view_assets
    --root ${SV_DIST_DIR} --out ${CMAKE_BINARY_DIR}/generated/view_assets.cpp
  DEPENDS ${SV_GENERATE_TABLE_TARGET} ${SV_VIEW_STAMP}
  COMMENT "Embedding the built view layer")
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/generated/page_scripts.cpp
  COMMAND ${SV_GENERATE_TABLE} --name page_scripts
    --root ${CMAKE_SOURCE_DIR}/src/bridge/page --out ${CMAKE_BINARY_DIR}/generated/page_scripts.cpp
    ${SV_PAGE_SCRIPTS}
  DEPENDS ${SV_GENERATE_TABLE_TARGET} ${SV_PAGE_SCRIPTS}
  COMMENT "Embedding the page scripts")
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/generated/app_icons.cpp
  COMMAND ${SV_GENERATE_TABLE} --name app_icons
    --root ${CMAKE_SOURCE_DIR}/icons --out ${CMAKE_BINARY_DIR}/generated/app_icons.cpp
    ${CMAKE_SOURCE_DIR}/icons/32x32.png
  DEPENDS ${SV_GENERATE_TABLE_TARGET} ${CMAKE_SOURCE_DIR}/icons/32x32.png
  COMMENT "Embedding the default icon")
