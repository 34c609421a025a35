// Support for in-process tests: a scripted host that plays typed bytes into
// a program and keeps what it showed, and a temporary working directory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console.h"
#include "host.h"
#include "screen.h"

namespace harness {

// Plays a script of typed chunks. Each chunk arrives as one read, a second of
// virtual time after the one before, so a lone Escape at the end of a chunk
// is told from a sequence by the decoder's timeout. After the last chunk the
// input ends. Delays take no real time; they are added up.
class ScriptHost : public dos::Host {
 public:
  explicit ScriptHost(std::vector<std::string> chunks = {}, bool utf8 = true);

  // Appends one chunk of typed bytes.
  ScriptHost& Type(const std::string& bytes);

  dos::InputEvent WaitInput(int timeout_ms) override;
  void Present(const dos::Screen& screen) override;
  bool Sleep(int ms) override;
  bool Interrupted() override { return false; }
  void WritePlain(std::string_view bytes) override { plain_ += bytes; }
  void Restore() override { ++restores_; }
  std::int64_t NowMs() override { return now_ms_; }
  bool Utf8Input() const override { return utf8_; }

  const std::string& PlainOutput() const { return plain_; }
  // Every frame the console presented, in order; the screen at each delay.
  const std::vector<dos::Screen>& Frames() const { return frames_; }
  const std::vector<dos::Screen>& ScreensAtDelay() const { return at_delay_; }
  const std::vector<int>& Delays() const { return delays_; }
  int Restores() const { return restores_; }
  // Chunks not yet delivered when the program ended.
  std::size_t Unread() const { return chunks_.size() - next_; }

 private:
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
  bool utf8_;
  std::int64_t now_ms_ = 0;
  std::int64_t next_arrival_ = 1000;
  std::string plain_;
  std::vector<dos::Screen> frames_;
  std::vector<dos::Screen> at_delay_;
  std::vector<int> delays_;
  int restores_ = 0;
};

// A console on a scripted host with no program over it, for the tests of
// the console's own procedures (the rig.h Rig runs whole programs).
struct ConsoleRig {
  explicit ConsoleRig(std::vector<std::string> keys = {}, bool utf8 = true)
      : host(std::move(keys), utf8), con(host, io) {}
  ScriptHost host;
  dos::IoStatus io;
  dos::Console con;
};

// Creates a new directory of this run's own under the system's temporary
// directory; its path, with '/' between components.
std::string MakeTempDir();

// A fresh temporary directory that is the working directory while it lives.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Host path of a name inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file at a relative path inside the directory, making the
  // directories on the way.
  void Put(const std::string& relative, const std::string& bytes) const;

 private:
  std::string path_;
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

// The screen colour of a cell, for screen assertions.
inline int ColourAt(const dos::Screen& s, int x, int y) { return s.At(x, y).colour; }

}  // namespace harness
