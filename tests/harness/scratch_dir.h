// A directory of this run's own under the system's temporary directory,
// removed with all it holds when it goes (for the benchmark and the tests;
// harness.h's TempDir is one that is also the working directory).
#pragma once

#include <string>

namespace harness {

// Creates a new directory that no other run has, readable and writable by
// us alone; its path, with '/' between components; empty if none could be
// made.
std::string MakeTempDir();

class ScratchDir {
 public:
  ScratchDir() : path_(MakeTempDir()) {}
  // Removes the directory; entries a test made read-only get write access
  // back first.
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  // Host path of a name inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace harness
