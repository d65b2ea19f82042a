# STARVANE_SANITIZE builds every target with AddressSanitizer and UndefinedBehaviorSanitizer, and
# with clang also the libFuzzer targets in tests/fuzz. The first finding ends the process, so a
# test or fuzz run that hits one fails. Meant for a build folder of its own, configured with
# CC=clang CXX=clang++ and CMAKE_BUILD_TYPE=Debug (the release hardening's _FORTIFY_SOURCE wrappers
# would hide some accesses from the address checks).
if(NOT STARVANE_SANITIZE)
  return()
endif()

set(SV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
  -fno-omit-frame-pointer)
add_compile_options(${SV_SANITIZE_FLAGS} -O1)
add_link_options(${SV_SANITIZE_FLAGS})

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Coverage feedback for the fuzzers from every library they link; without libFuzzer linked in,
  # the sanitizer runtime answers the coverage hooks and the unit tests run as usual.
  add_compile_options(-fsanitize=fuzzer-no-link)
  # The fuzz targets link libraries defined further down the top-level list file; link names are
  # resolved once the whole project is read.
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/fuzz ${CMAKE_BINARY_DIR}/fuzz)
else()
  message(STATUS "Fuzz targets need clang; building the sanitized tests only")
endif()
