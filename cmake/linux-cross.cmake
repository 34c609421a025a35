# Cross-build for another Linux processor with Debian's cross compilers
# (g++-<triplet>), included by the one-line files beside it that name the
# target: YRK_CROSS_TRIPLET (aarch64-linux-gnu), YRK_CROSS_DEB_ARCH (Debian's
# name, arm64) and CMAKE_SYSTEM_PROCESSOR.
#
# The tests are linked statically and run through the kernel's binfmt
# handlers for qemu's user-mode emulation (qemu-user-static), so a test can
# start the programs as on the target and "/" stays the host's own root:
# qemu's -L prefix would remap the absolute paths every file walk starts
# from. The .deb's programs are linked dynamically, as Debian's are.
# scripts/cross-check fetches the target's libvterm (for the tests' screen
# reader) into build/cross-libs/<triplet>.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${YRK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${YRK_CROSS_TRIPLET}-g++)
set(CMAKE_STRIP ${YRK_CROSS_TRIPLET}-strip CACHE FILEPATH "")

get_filename_component(YRK_CROSS_LIBS ${CMAKE_CURRENT_LIST_DIR}/../build/cross-libs/${YRK_CROSS_TRIPLET} ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/${YRK_CROSS_TRIPLET} ${YRK_CROSS_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config finds the target's libraries alone, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} ${YRK_CROSS_LIBS}/usr/lib/${YRK_CROSS_TRIPLET}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${YRK_CROSS_LIBS})

option(YRK_CROSS_STATIC "Link the programs and tests statically, to run under emulation" ON)
if(YRK_CROSS_STATIC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# CTest and test discovery start the tests through the emulator's runner,
# which tells them they are emulated.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/cross-run)
