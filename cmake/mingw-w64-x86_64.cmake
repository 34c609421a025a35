# Cross-build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
# The posix thread model is the one whose libstdc++ has std::thread and
# std::mutex (GoogleTest needs them); everything is linked statically, so the
# programs need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(YRK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${YRK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${YRK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${YRK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${YRK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and test discovery run the .exe files under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)

# GCC 12 warns falsely about std::string copies when optimising (GCC bug 105329).
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
