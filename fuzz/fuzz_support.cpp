/*
 * Gives fuzz inputs an empty directory to work in: ResetScratch enters the one ScratchDir makes on
 * first use and deletes what the previous input left. The file helpers resolve relative paths
 * against the working directory, so a target resets before it writes.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fuzz {

namespace {

std::string MakeScratchDir() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  // mkdtemp overwrites the six X's in place, so pattern holds the real path afterwards.
  std::string pattern = (base / "yrk-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make the scratch directory");
  return pattern;
}

void RemoveScratch() {
  std::error_code ec;
  std::filesystem::remove_all(ScratchDir(), ec);
}

}  // namespace

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant violated: %s\n", what);
  std::fflush(stderr);
  // abort skips the atexit handlers, so RemoveScratch does not run and the failing input's files
  // stay on disk.
  std::abort();
}

const std::string& ScratchDir() {
  // Never destroyed, so that the removal at exit can still read it.
  static const std::string* path = [] {
    auto* made = new std::string(MakeScratchDir());
    std::atexit(RemoveScratch);
    return made;
  }();
  return *path;
}

void ResetScratch() {
  const std::string& path = ScratchDir();
  if (chdir(path.c_str()) != 0) Fail("cannot enter the scratch directory");
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
  if (ec) Fail("cannot empty the scratch directory");
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) Fail("cannot write a scratch file");
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  // An empty file sets failbit on out here, but str() still gives an empty string, distinct from
  // the nullopt of a file that did not open.
  out << in.rdbuf();
  return out.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace fuzz
