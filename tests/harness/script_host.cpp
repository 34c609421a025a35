/*
 * Feeds scripted chunks to a program on a virtual clock that waits and sleeps move forward,
 * recording the frames and delays on the way.
 */
#include "script_host.h"

#include <algorithm>

namespace harness {

ScriptHost::ScriptHost(std::vector<std::string> chunks, bool utf8) : chunks_(std::move(chunks)), utf8_(utf8) {}

ScriptHost& ScriptHost::Type(const std::string& bytes) {
  chunks_.push_back(bytes);
  return *this;
}

dos::InputEvent ScriptHost::WaitInput(int timeout_ms) {
  if (next_ >= chunks_.size()) {
    if (timeout_ms >= 0) {
      now_ms_ += timeout_ms;
      return {dos::InputEvent::Kind::Timeout, {}};
    }
    return {dos::InputEvent::Kind::EndOfInput, {}};
  }
  // With the first chunk read at 1000, the second is due at 2000: a wait of 50 times out at 1050,
  // while one of 1000 delivers it.
  if (timeout_ms >= 0 && next_arrival_ > now_ms_ + timeout_ms) {
    now_ms_ += timeout_ms;
    return {dos::InputEvent::Kind::Timeout, {}};
  }
  now_ms_ = std::max(now_ms_, next_arrival_);
  next_arrival_ = now_ms_ + 1000;
  at_read_.push_back(frames_.empty() ? dos::Screen() : frames_.back());
  return {dos::InputEvent::Kind::Bytes, chunks_[next_++]};
}

void ScriptHost::Present(const dos::Screen& screen) { frames_.push_back(screen); }

bool ScriptHost::Sleep(int ms) {
  delays_.push_back(ms);
  at_delay_.push_back(frames_.empty() ? dos::Screen() : frames_.back());
  now_ms_ += ms;
  next_arrival_ = std::max(next_arrival_, now_ms_);
  return true;
}

}  // namespace harness
