# The release programs hardened as Debian's build flags make a package's
# (dpkg-buildflags with hardening=+all): the stack protector, fortified libc
# calls, stack-clash and control-flow protection, position-independent
# executables, read-only relocations and immediate binding. None of it
# changes what the programs write.
option(YRK_HARDEN "Harden the programs as Debian's build flags do" OFF)
if(NOT YRK_HARDEN)
  return()
endif()
if(WIN32 OR YRK_SANITIZE)
  message(FATAL_ERROR "YRK_HARDEN is for Linux builds without the sanitizers")
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
# Fortified calls need the optimiser; a compiler that defines the level
# itself gets this one.
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
# Control-flow protection where the processor has it (x86's CET, ARM's
# branch protection); 32-bit ARM and s390x have none for a compiler to use.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  add_compile_options(-fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  add_compile_options(-mbranch-protection=standard)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
