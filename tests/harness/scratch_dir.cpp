/*
 * Makes a randomly named directory for one run and deletes its whole tree on destruction, with an
 * empty path standing for a directory that could not be made.
 */
#include "scratch_dir.h"

#include <filesystem>
#include <random>

namespace harness {

std::string MakeTempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The remainder keeps the number to at most nine digits; a name already taken costs one of the
    // 100 attempts.
    std::filesystem::path dir = base / ("yrk-test-" + std::to_string(random() % 1000000000));
    // create_directory is false when the name exists: the directory is ours alone.
    if (std::filesystem::create_directory(dir, ec)) {
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
      return dir.generic_string();
    }
  }
  return {};
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator opens a directory when it is incremented, so access restored here comes in time
    // for the descent.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace harness
