// Where the built programs lie for the tests of the Windows build: beside
// the test itself.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace windows_tests {

inline std::filesystem::path Program(const std::string& name) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(std::wstring(self, n)).parent_path() / (name + ".exe");
}

}  // namespace windows_tests
