# Optimised builds are the ones players run: give them the toolchain's protections against
# memory-corruption exploits. Debug builds stay plain (_FORTIFY_SOURCE needs optimisation anyway).
# Sanitizer builds watch memory themselves; fortified wrappers would hide accesses from them.
if(STARVANE_SANITIZE)
  return()
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(SV_HARDENED_CONFIGS "$<CONFIG:Release,RelWithDebInfo>")
add_compile_options(
  # A toolchain may define a weaker level already; ours wins.
  "$<${SV_HARDENED_CONFIGS}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>"
  "$<${SV_HARDENED_CONFIGS}:-fstack-protector-strong;-fstack-clash-protection;-fcf-protection>")
add_link_options(
  "$<${SV_HARDENED_CONFIGS}:LINKER:-z,relro;LINKER:-z,now;LINKER:-z,noexecstack>")
