// A Windows command line from a program and its arguments, each word
// quoted as CommandLineToArgvW reads it back (program_windows.cpp and the
// console session start programs with it).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace harness::host {

// UTF-8 to UTF-16.
inline std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// One word of a command line, quoted as CommandLineToArgvW reads it back.
inline std::wstring Quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

inline std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::wstring command = Quoted(Wide(program));
  for (const std::string& a : args) command += L" " + Quoted(Wide(a));
  return command;
}

}  // namespace harness::host
