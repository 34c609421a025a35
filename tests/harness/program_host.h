// The platform's part of running a program (program_linux.cpp,
// program_windows.cpp): only mechanism; what a child is given is decided in
// program.cpp.
#pragma once

#include <string>
#include <vector>

namespace harness::host {

// Our own environment, as NAME=value entries.
std::vector<std::string> OwnEnvironment();

}  // namespace harness::host
