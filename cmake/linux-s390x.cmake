# Cross-build for s390x Linux (s390x-linux-gnu): see linux-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(YRK_CROSS_TRIPLET s390x-linux-gnu)
set(YRK_CROSS_DEB_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
