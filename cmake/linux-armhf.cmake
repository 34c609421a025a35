# Cross-build for armhf Linux (arm-linux-gnueabihf): see linux-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(YRK_CROSS_TRIPLET arm-linux-gnueabihf)
set(YRK_CROSS_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
