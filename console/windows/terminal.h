// The host of a real session on Windows: the console (or redirected input and
// output) of the process. Frames go out through the console's virtual-terminal
// mode, so they are the same bytes a POSIX terminal gets; keys come from
// ReadConsoleInputW as scan codes. Ctrl-C, Ctrl-Break and closing the console
// window end the program as SIGINT and SIGHUP do on POSIX. The console's
// modes, code page, colours and cursor are put back on every way out.
#pragma once

#include <windows.h>

#include <string>

#include "host.h"
#include "renderer.h"
#include "terminal_options.h"

namespace dos {

// Appends the bytes one console key event types, as the key decoder reads
// them: its character (as UTF-8), or 0 and the DOS scan code for a key
// without one (F1, Alt+Q, Shift+Tab). high_surrogate carries the first half
// of a character that comes in two events.
void AppendKeyEvent(std::string& out, const KEY_EVENT_RECORD& key, wchar_t& high_surrogate);

// Keys from the console come whole, one event each: an Escape is never the
// start of a sequence still arriving, so nothing waits to tell them apart.
constexpr int kConsoleEscapeDelayMs = 0;

class TerminalHost : public Host {
 public:
  explicit TerminalHost(const TerminalOptions& options);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  InputEvent WaitInput(int timeout_ms) override;
  void Present(const Screen& screen) override;
  bool Sleep(int ms) override;
  bool Interrupted() override;
  void WritePlain(std::string_view bytes) override;
  bool PlainWriteFailed() const override { return plain_failed_; }
  void Restore() override;
  std::int64_t NowMs() override;
  bool Utf8Input() const override;
  int EscapeDelayMs() const override { return console_in_ ? kConsoleEscapeDelayMs : options_.escape_delay_ms; }

 private:
  // Repaints when the console window changed its size; true when the
  // program is asked to end.
  bool TakeEvents();
  bool ReadWindowSize();
  bool TooSmall() const;
  void Show();
  // Writes all of bytes; false when the output took them not (a full disk,
  // a pipe no one reads).
  bool Send(const std::string& bytes);
  // Typed bytes from the console's input records (empty when none of them
  // was a key with a DOS code).
  std::string ReadConsoleKeys();
  // Bytes from redirected input; false at its end.
  bool TakeRedirected(std::string& bytes);

  TerminalOptions options_;
  HANDLE in_;
  HANDLE out_;
  bool console_in_ = false;   // keys from the console, not a file or pipe
  bool console_out_ = false;  // frames to the console, not a file or pipe
  bool utf8_;                 // the output's character set
  Renderer renderer_;
  Screen last_;  // the screen of the last frame, to repaint after a resize
  bool restored_ = false;
  bool presented_ = false;
  bool plain_failed_ = false;
  int cols_ = kScreenWidth;
  int rows_ = kScreenHeight;
  wchar_t high_surrogate_ = 0;  // the first half of a character typed in two records
};

}  // namespace dos
