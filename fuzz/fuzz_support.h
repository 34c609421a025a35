// What the fuzz targets share: the check that stops a run loudly, a scratch
// directory on tmpfs made once per process, and whole-file helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fuzz {

// Prints what broke and aborts, so libFuzzer keeps the input and a replay
// fails.
[[noreturn]] void Fail(const char* what);
inline void Require(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// The process's scratch directory: made on first use (under /dev/shm where
// it exists) and the working directory from then on; removed at exit.
const std::string& ScratchDir();
// Empties the scratch directory and makes it the working directory again.
void ResetScratch();

// Whole files, by path relative to the working directory.
void WriteFile(const std::string& path, const std::string& bytes);
std::optional<std::string> ReadFile(const std::string& path);
bool Exists(const std::string& path);

inline std::string AsString(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz
