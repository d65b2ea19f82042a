# Cross build for 64-bit Windows with Debian's MinGW-w64 (the -posix compilers: C++ threads), the
# libraries taken from the prefix scripts/windows_deps.sh prints:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#     -DSV_WINDOWS_DEPS=$(scripts/windows_deps.sh | tail -n1)
#
# Test programs run under Wine (ctest and test discovery use the emulator).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SV_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${SV_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SV_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${SV_MINGW_HOST}-windres)
set(CMAKE_AR ${SV_MINGW_HOST}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${SV_MINGW_HOST}-gcc-ranlib-posix CACHE FILEPATH "")

# Try-compile projects read the toolchain file again and need the prefix too.
if(NOT SV_WINDOWS_DEPS AND DEFINED ENV{SV_WINDOWS_DEPS})
  set(SV_WINDOWS_DEPS $ENV{SV_WINDOWS_DEPS})
endif()
if(NOT SV_WINDOWS_DEPS)
  message(FATAL_ERROR "set SV_WINDOWS_DEPS to the prefix scripts/windows_deps.sh prints")
endif()
set(ENV{SV_WINDOWS_DEPS} ${SV_WINDOWS_DEPS})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SV_WINDOWS_DEPS)

# Libraries, headers and package files only from the prefix and the toolchain's own folder;
# programs from the build machine.
set(CMAKE_FIND_ROOT_PATH ${SV_WINDOWS_DEPS} /usr/${SV_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${SV_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Debian installs the 64-bit loader outside PATH. A build that must not run anything (the
# libraries' own builds) passes an empty CMAKE_CROSSCOMPILING_EMULATOR.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(SV_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(SV_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${SV_WINE64})
  endif()
endif()
