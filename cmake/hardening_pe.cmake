# MinGW-w64 GCC on PE: the loader's address randomisation (with a 64-bit range) and no-execute
# data, fortified C library calls and stack canaries. MinGW keeps both checks in libssp; giving
# the driver the stack protector flag at link time makes it append -lssp after every library, so
# the static libraries' calls resolve too. -fstack-clash-protection is left out: GCC 12 for MinGW
# crashes on it.
add_link_options(LINKER:--dynamicbase LINKER:--nxcompat LINKER:--high-entropy-va)
add_compile_options(
  "$<${SV_HARDENED_CONFIGS}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
  "$<${SV_HARDENED_CONFIGS}:-fstack-protector-strong>")
add_link_options("$<${SV_HARDENED_CONFIGS}:-fstack-protector-strong>")
