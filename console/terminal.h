// The host of a real session, the same on every platform: the terminal
// policy over the platform's port (terminal_port.h). It draws the last
// screen, or the too-small notice in its place, and lets only Ctrl-C through
// a window too small for the screen (80x24 is enough while its last row is
// blank); repaints whole after a resize, a continue or a frame cut short;
// turns bracketed paste on with the first frame and off on every way out;
// gives the terminal back for a job-control stop; and once the program is
// ending, gives the terminal a bounded time to take the last frame, the
// restore and the report.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host.h"
#include "terminal_options.h"
#include "terminal_port.h"

namespace dos {

class TerminalHost : public Host, private ByteWriter {
 public:
  explicit TerminalHost(const TerminalOptions& options);
  // Over a given port (the tests' own).
  TerminalHost(const TerminalOptions& options, std::unique_ptr<TerminalPort> port);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  InputEvent WaitInput(int timeout_ms) override;
  void Present(const Screen& screen) override;
  bool Sleep(int ms) override;
  bool Interrupted() override;
  void WritePlain(std::string_view bytes) override;
  void End(const Screen* last, std::string_view tail) override {
    ending_ = true;
    Host::End(last, tail);
  }
  GlyphEncoding PlainGlyphs() const override { return port_->PlainGlyphs(); }
  bool PlainWriteFailed() const override { return plain_failed_; }
  void Restore() override;
  std::int64_t NowMs() override { return port_->NowMs(); }
  bool Utf8Input() const override { return port_->Utf8Input(); }
  int EscapeDelayMs() const override { return port_->EscapeDelayMs(); }

  // Once the program is ending, the terminal gets this long in all to take
  // what is still to go (a stalled link).
  static constexpr int kEndWriteBudgetMs = 300;

 private:
  // Handles a resize, stop or continue the port noted; true when the
  // program is asked to end.
  bool TakeNotes();
  bool TooSmall() const;
  void Show();
  // Every retry looks at the end signal: once the program is ending, the
  // terminal gets a bounded time to take the rest.
  bool Write(std::string_view bytes) override;
  // A job-control stop: the terminal back as found, stopped until the shell
  // continues us, then raw again and the screen repainted.
  void StopForShell();
  void Continued();
  // Paste mode off with the rest of the hand-back, then the modes as found.
  void HandBack(TerminalPort::HandBack back);

  TerminalOptions options_;
  std::unique_ptr<TerminalPort> port_;
  Screen last_;  // the screen of the last frame, to repaint after a resize
  bool raw_ = false;
  bool paste_on_ = false;  // the terminal's bracketed-paste mode is on
  bool ending_ = false;    // the program is ending: every write is bounded
  std::int64_t end_deadline_ = -1;
  bool restored_ = false;
  bool plain_failed_ = false;
  bool presented_ = false;
  int cols_ = kScreenWidth;
  int rows_ = kScreenHeight;
};

}  // namespace dos
