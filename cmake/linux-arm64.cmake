# Cross-build for arm64 Linux (aarch64-linux-gnu): see linux-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(YRK_CROSS_TRIPLET aarch64-linux-gnu)
set(YRK_CROSS_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
