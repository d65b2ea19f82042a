# Optimised builds are the ones players run: give them the toolchain's protections against
# memory-corruption exploits, in the form the executable format has (ELF on Linux, PE on Windows).
# Debug builds stay plain (_FORTIFY_SOURCE needs optimisation anyway). Sanitizer builds watch
# memory themselves; fortified wrappers would hide accesses from them.
if(STARVANE_SANITIZE)
  return()
endif()

set(SV_HARDENED_CONFIGS "$<CONFIG:Release,RelWithDebInfo>")
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/hardening_pe.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/hardening_elf.cmake)
endif()
