// Support for in-process tests: a console on a scripted host
// (script_host.h), a temporary working directory and whole-file helpers.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "console.h"
#include "scratch_dir.h"
#include "screen.h"
#include "script_host.h"

namespace harness {

// A console on a scripted host with no program over it, for the tests of
// the console's own procedures (the rig.h Rig runs whole programs).
struct ConsoleRig {
  explicit ConsoleRig(std::vector<std::string> keys = {}, bool utf8 = true)
      : host(std::move(keys), utf8), con(host, io) {}
  ScriptHost host;
  dos::IoStatus io;
  dos::Console con;
};

// A fresh temporary directory that is the working directory while it lives.
class TempDir : public ScratchDir {
 public:
  TempDir();
  ~TempDir();

  // Writes a file at a relative path inside the directory, making the
  // directories on the way.
  void Put(const std::string& relative, const std::string& bytes) const;

 private:
  std::string previous_cwd_;
};

// Whole-file helpers on host paths. ReadFile of a missing file fails the test.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> ListDir(const std::string& path);

// Bytes from a list of values, for writing expected file contents in tests.
std::string Bytes(std::initializer_list<int> values);

// The test runs under qemu's user-mode emulation (the cross builds' runner,
// scripts/cross-run, says so), where a few things of a real processor are
// not there: seccomp filters, the last real-time signal (qemu keeps it for
// itself) and the program's own name as its process's command.
inline bool Emulated() { return std::getenv("YRK_EMULATED") != nullptr; }

// Some row of the screen holds `text`.
inline bool HasRowWith(const dos::Screen& s, const std::string& text) {
  for (int y = 0; y < dos::kScreenHeight; ++y) {
    if (s.Row(y).find(text) != std::string::npos) return true;
  }
  return false;
}

// The screen colour of a cell, for screen assertions.
inline int ColourAt(const dos::Screen& s, int x, int y) { return s.At(x, y).colour; }

}  // namespace harness
