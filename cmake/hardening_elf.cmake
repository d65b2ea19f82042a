# GCC and clang on ELF: position-independent executables, fortified libc calls, stack canaries and
# clash probes, control-flow protection, and read-only relocations bound at start.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(
  # A toolchain may define a weaker level already; ours wins.
  "$<${SV_HARDENED_CONFIGS}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>"
  "$<${SV_HARDENED_CONFIGS}:-fstack-protector-strong;-fstack-clash-protection;-fcf-protection>")
add_link_options(
  "$<${SV_HARDENED_CONFIGS}:LINKER:-z,relro;LINKER:-z,now;LINKER:-z,noexecstack>")
