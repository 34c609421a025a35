# CLI11 and toml++: header-only libraries from Debian's libcli11-dev and
# libtomlplusplus-dev, for both builds. The Windows cross build must not see
# the host's /usr/include (glibc's headers would shadow mingw's), so each
# build gets a folder holding links to these two header folders alone.
set(YRK_HEADER_ROOT /usr/include CACHE PATH "Where Debian's CLI11 and toml++ headers are")
set(links ${CMAKE_BINARY_DIR}/header-libraries)
file(MAKE_DIRECTORY ${links})
foreach(library IN ITEMS CLI toml++)
  if(NOT EXISTS ${YRK_HEADER_ROOT}/${library})
    message(FATAL_ERROR "${YRK_HEADER_ROOT}/${library} is missing: scripts/deps build installs it")
  endif()
  file(CREATE_LINK ${YRK_HEADER_ROOT}/${library} ${links}/${library} SYMBOLIC)
endforeach()

add_library(yrk_header_libraries INTERFACE)
target_include_directories(yrk_header_libraries SYSTEM INTERFACE ${links})
