// What the console services need from the machine they run on: key input,
// a place to show frames, sleeping, and the start-up and end of the session.
// The terminal host drives a real terminal (or piped input); tests drive the
// same console with a scripted host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cp437.h"
#include "keys.h"
#include "screen.h"

namespace dos {

struct InputEvent {
  enum class Kind : std::uint8_t { Bytes, Timeout, EndOfInput, Interrupt };
  Kind kind;
  std::string bytes;  // for Bytes
};

class Host {
 public:
  virtual ~Host() = default;

  // Waits up to timeout_ms (negative: without limit) for typed bytes.
  // Interrupt means SIGINT, SIGTERM or SIGHUP arrived.
  virtual InputEvent WaitInput(int timeout_ms) = 0;
  // Shows the screen as one frame.
  virtual void Present(const Screen& screen) = 0;
  // Sleeps; false when a signal cut the sleep short.
  virtual bool Sleep(int ms) = 0;
  // True once SIGINT, SIGTERM or SIGHUP has arrived.
  virtual bool Interrupted() = 0;
  // Plain output, for programs that write lines to standard output.
  virtual void WritePlain(std::string_view bytes) = 0;
  // How plain output shows the CP437 characters above 0x7F.
  virtual GlyphEncoding PlainGlyphs() const { return GlyphEncoding::Utf8; }
  // The program is ending: its last screen (a screen program's; null for
  // a plain one) as the last frame, the terminal put back, then the tail
  // (the fatal report, "^C", with its line end) below what it showed. A
  // terminal host bounds the time all of it may take, should the terminal
  // have stopped taking output.
  virtual void End(const Screen* last, std::string_view tail) {
    if (last != nullptr) Present(*last);
    Restore();
    if (!tail.empty()) WritePlain(tail);
  }
  // True once plain output could not be written (a full disk, a closed
  // pipe), so that the console reports a write error for it.
  virtual bool PlainWriteFailed() const { return false; }
  // Puts the terminal back as it was found; further output is plain.
  virtual void Restore() = 0;
  virtual std::int64_t NowMs() = 0;
  // Typed text arrives as UTF-8 (otherwise as CP437 bytes).
  virtual bool Utf8Input() const = 0;
  // How long an unfinished key sequence waits for its remaining bytes.
  virtual int EscapeDelayMs() const { return kEscapeDelayMs; }
};

}  // namespace dos
