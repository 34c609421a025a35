// The host of a real session: the terminal (or piped input) on the process's
// standard input and output. It owns the terminal's set-up and its restore on
// every way out, and turns SIGINT, SIGTERM and SIGHUP into an interrupt the
// console sees at its next wait.
#pragma once

#include <termios.h>

#include <string>

#include "host.h"
#include "renderer.h"
#include "terminal_options.h"

namespace dos {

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
  void Restore() override;
  std::int64_t NowMs() override;
  bool Utf8Input() const override { return options_.utf8; }
  int EscapeDelayMs() const override { return options_.escape_delay_ms; }

 private:
  // Handles a resize or a signal noted by the handlers; true when interrupted.
  bool TakeSignals();
  bool TooSmall() const;
  void Show();
  void Send(const std::string& bytes);

  TerminalOptions options_;
  Renderer renderer_;
  Screen last_;  // the screen of the last frame, to repaint after a resize
  bool raw_ = false;
  bool restored_ = false;
  bool presented_ = false;
  termios saved_{};
  int cols_ = kScreenWidth;
  int rows_ = kScreenHeight;
};

}  // namespace dos
