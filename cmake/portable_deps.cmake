# The libraries of the portable core, as targets sv::curl, sv::sodium, sv::brotli and sv::zip.
# Linux takes the system's shared libraries. The Windows build links them statically from a prefix
# of cross-built libraries (scripts/windows_deps.sh), whose pkg-config files name what each static
# library needs in turn.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

function(sv_portable_library name)
  add_library(sv::${name} INTERFACE IMPORTED)
  string(TOUPPER ${name} prefix)
  if(WIN32)
    pkg_check_modules(${prefix} REQUIRED ${ARGN})
    target_include_directories(sv::${name} INTERFACE ${${prefix}_STATIC_INCLUDE_DIRS})
    target_compile_options(sv::${name} INTERFACE ${${prefix}_STATIC_CFLAGS_OTHER})
    target_link_libraries(sv::${name} INTERFACE ${${prefix}_STATIC_LDFLAGS})
  else()
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${ARGN})
    target_link_libraries(sv::${name} INTERFACE PkgConfig::${prefix})
  endif()
endfunction()

sv_portable_library(curl libcurl)
sv_portable_library(sodium libsodium)
sv_portable_library(brotli libbrotlienc libbrotlidec)
sv_portable_library(zip libzip)
if(WIN32)
  # The static library's declarations must not ask for DLL imports.
  target_compile_definitions(sv::curl INTERFACE CURL_STATICLIB)
  target_compile_definitions(sv::sodium INTERFACE SODIUM_STATIC)
endif()

# Header-only. The Windows prefix holds Debian's headers without a CMake package file.
find_package(nlohmann_json 3.11 QUIET)
if(NOT nlohmann_json_FOUND)
  find_path(SV_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp REQUIRED)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${SV_NLOHMANN_JSON_INCLUDE})
endif()
