#include "harness.h"

#include "host_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace harness {

namespace {

// YRK_TEST_SINGLE_NAME_WALK=1 has the file layer walk every path by openat
// alone, as on a kernel without openat2 (a second CTest run of the file
// tests sets it, so both walks are tested).
const bool single_name_walk = [] {
  const char* value = std::getenv("YRK_TEST_SINGLE_NAME_WALK");
  // Only the first character counts: unset, empty or "0" leaves both walks available.
  bool on = value != nullptr && *value == '1';
  dos::hostfs::UseSingleNameWalk(on);
  return on;
}();

}  // namespace

TempDir::TempDir() {
  std::error_code ec;
  previous_cwd_ = std::filesystem::current_path(ec).generic_string();
  if (Path().empty()) {
    ADD_FAILURE() << "no temporary directory in " << std::filesystem::temp_directory_path(ec);
    return;
  }
  std::filesystem::current_path(Path(), ec);
  if (ec) ADD_FAILURE() << "chdir to " << Path() << " failed";
}

// The working directory is given back before the directory goes.
TempDir::~TempDir() {
  std::error_code ec;
  if (!previous_cwd_.empty()) std::filesystem::current_path(previous_cwd_, ec);
}

void TempDir::Put(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path path = *this / relative;
  std::filesystem::create_directories(path.parent_path());
  WriteFile(path.string(), bytes);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A failed open sets the same stream state, so one check covers it and a failed insertion.
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // The link itself is examined, so a dangling symbolic link exists here; a path that cannot be
  // examined does not.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(path, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Directory iteration has no set order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

}  // namespace harness
