#include "terminal.h"

#include <chrono>
#include <string>
#include <utility>

#include "end_signal.h"

namespace dos {

// ----- A window too small for the screen --------------------------------------

namespace {

constexpr char kCtrlC = '\x03';

// The rows a screen needs: its last one only when something is shown there
// or the cursor waits there, so the 80x24 that most terminals open with
// shows every screen that leaves it blank.
int RowsNeeded(const Screen& screen) {
  const int last = kScreenHeight - 1;
  if (screen.CursorY() >= last) return kScreenHeight;
  for (int x = 0; x < kScreenWidth; ++x) {
    if (!screen.At(x, last).Blank()) return kScreenHeight;
  }
  return kScreenHeight - 1;
}

// The line shown in place of the screen.
std::string TooSmallNotice(int cols, int rows, int needed) {
  return "Terminal too small (" + std::to_string(cols) + "x" + std::to_string(rows) + "): enlarge it to " +
         std::to_string(kScreenWidth) + "x" + std::to_string(needed) + " to go on; Ctrl-C leaves.";
}

// What of the bytes typed into a window too small for the screen goes on to
// the program: Ctrl-C alone, which still ends it; otherwise nothing, so
// nothing is typed blind into a screen the operator cannot see.
std::string KeysThroughSmallWindow(std::string_view typed) {
  return typed.find(kCtrlC) != std::string_view::npos ? std::string(1, kCtrlC) : std::string();
}

}  // namespace

// ----- The host ---------------------------------------------------------------

std::int64_t TerminalPort::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TerminalHost::TerminalHost(const TerminalOptions& options) : TerminalHost(options, OpenTerminalPort(options)) {}

TerminalHost::TerminalHost(const TerminalOptions& options, std::unique_ptr<TerminalPort> port)
    : options_(options), port_(std::move(port)) {
  if (!options_.screen) return;
  raw_ = port_->EnterRaw();
  port_->ReadWindowSize(cols_, rows_);
}

TerminalHost::~TerminalHost() { Restore(); }

bool TerminalHost::Interrupted() { return TakeNotes(); }

bool TerminalHost::TakeNotes() {
  const TerminalPort::Notes notes = port_->TakeNotes();
  if (notes.stop && !EndSignalPending()) StopForShell();
  if (notes.continued) Continued();
  if (notes.resized) {
    port_->ReadWindowSize(cols_, rows_);
    port_->Invalidate();
    if (presented_) Show();
  }
  return EndSignalPending();
}

void TerminalHost::StopForShell() {
  // Where no shell would continue us, the stop is not taken at all.
  if (!raw_ || restored_ || !port_->ShellWouldContinue()) return;
  // The shell's "Stopped" and its prompt go below the screen.
  TerminalPort::HandBack back;
  back.reset = presented_;
  back.below_screen = presented_;
  HandBack(back);
  port_->StopProcess();
  Continued();
}

void TerminalHost::Continued() {
  if (restored_ || !options_.screen) return;
  // Raw again in every case: a shell may have reset the modes while we were
  // stopped by a signal we could not see (SIGSTOP). Where we gave the
  // terminal back for the stop, what the operator set up there since is
  // what the end restores.
  raw_ = port_->EnterRaw();
  if (!raw_) return;
  paste_on_ = false;
  port_->ReadWindowSize(cols_, rows_);
  port_->Invalidate();
  if (presented_) Show();
}

bool TerminalHost::TooSmall() const { return cols_ < kScreenWidth || rows_ < RowsNeeded(last_); }

void TerminalHost::Show() {
  TerminalPort::Frame frame;
  if (raw_ && !paste_on_) {
    frame.paste_on = true;
    paste_on_ = true;
  }
  std::string notice;
  if (TooSmall()) {
    notice = TooSmallNotice(cols_, rows_, RowsNeeded(last_));
    frame.notice = notice;
  } else {
    frame.screen = &last_;
  }
  // A frame cut short leaves the terminal's contents unknown.
  if (!port_->Present(frame, *this)) port_->Invalidate();
}

void TerminalHost::Present(const Screen& screen) {
  last_ = screen;
  presented_ = true;
  Show();
}

InputEvent TerminalHost::WaitInput(int timeout_ms) {
  const std::int64_t deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
  for (;;) {
    if (TakeNotes()) return {InputEvent::Kind::Interrupt, {}};
    int wait = -1;
    if (deadline >= 0) {
      wait = static_cast<int>(deadline - NowMs());
      if (wait <= 0) return {InputEvent::Kind::Timeout, {}};
    }
    TerminalPort::Wake woke = port_->Wait(wait, true);
    if (woke.kind == TerminalPort::Wake::Kind::InputEnded) return {InputEvent::Kind::EndOfInput, {}};
    if (woke.kind != TerminalPort::Wake::Kind::Input) continue;
    if (options_.screen && presented_ && TooSmall()) {
      woke.bytes = KeysThroughSmallWindow(woke.bytes);
      if (woke.bytes.empty()) continue;
    }
    return {InputEvent::Kind::Bytes, std::move(woke.bytes)};
  }
}

bool TerminalHost::Sleep(int ms) {
  const std::int64_t deadline = NowMs() + ms;
  for (;;) {
    if (TakeNotes()) return false;
    const int wait = static_cast<int>(deadline - NowMs());
    if (wait <= 0) return true;
    port_->Wait(wait, false);
  }
}

bool TerminalHost::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const TerminalPort::Wrote wrote = port_->WriteSome(bytes);
    if (wrote.kind == TerminalPort::Wrote::Kind::Gone) return false;
    if (wrote.kind == TerminalPort::Wrote::Kind::Some) {
      bytes.remove_prefix(wrote.count);
      continue;
    }
    int wait = -1;
    if (ending_ || EndSignalPending()) {
      if (end_deadline_ < 0) end_deadline_ = NowMs() + kEndWriteBudgetMs;
      wait = static_cast<int>(end_deadline_ - NowMs());
      if (wait <= 0) return false;
    }
    port_->AwaitOutput(wait);
  }
  return true;
}

void TerminalHost::WritePlain(std::string_view bytes) {
  if (!Write(bytes)) plain_failed_ = true;
}

void TerminalHost::Restore() {
  if (restored_) return;
  restored_ = true;
  ending_ = true;
  TerminalPort::HandBack back;
  if (options_.screen && presented_) {
    // What follows (a report, "^C", the shell prompt) starts below the notice.
    back.next_line = TooSmall();
    back.reset = true;
  }
  HandBack(back);
}

void TerminalHost::HandBack(TerminalPort::HandBack back) {
  back.paste_off = paste_on_;
  paste_on_ = false;
  port_->PutBack(back, *this);
  port_->LeaveRaw();
  raw_ = false;
}

}  // namespace dos
