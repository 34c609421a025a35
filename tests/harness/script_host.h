// A host that plays a script of typed bytes into a program run in process
// and keeps what it showed: the tests' rig runs programs on it, and the
// benchmark replays its sessions on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  // The screen shown as each chunk was read: the answer to the chunk
  // before it (the first, the screen before any key).
  const std::vector<dos::Screen>& ScreensAtRead() const { return at_read_; }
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
  std::vector<dos::Screen> at_read_;
  std::vector<int> delays_;
  int restores_ = 0;
};

}  // namespace harness
