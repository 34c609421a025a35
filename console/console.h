// The text console services of the DOS programs: colours, the cursor and
// plain writes on the 80x25 screen, single-key and line input, delays, the
// pending I/O error and the ways a program ends.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "ending.h"
#include "host.h"
#include "ioerror.h"
#include "keys.h"
#include "screen.h"

namespace dos {

class Console {
 public:
  // Screen: the programs' full-screen console. Plain: lines go to standard
  // output as they are, without colours or screen control.
  enum class Mode { Screen, Plain };

  Console(Host& host, IoStatus& io, Mode mode = Mode::Screen);

  void ClrScr();
  void TextColor(int colour);
  void NormVideo();
  void Delay(int ms);

  // The character of the next key; a key without one gives 0, then its scan
  // code on the next call. Pasted text is passed over.
  std::uint8_t ReadKey();

  void WriteText(std::string_view text);
  void WriteChar(std::uint8_t ch);
  void WriteInteger(long value);
  void WriteLine(std::string_view text = {});
  // CP437 text as plain output shows it: each character as the host's plain
  // output shows it, every control byte as '?', so that text from a file or
  // the command line can never drive the terminal.
  std::string PlainForm(std::string_view text) const;

  // An echoed line of up to 126 characters, of which the first `capacity`
  // are kept; Tab counts as a character, and pasted text goes in up to its
  // first line end. While an error is pending: empty at once.
  std::string ReadTextLine(std::size_t capacity);
  // Reads echoed lines until one is not blank and takes its first word as a
  // number (decimal with optional sign, or "$" and hex digits). A word that
  // is no such number gives 0 with error 106 pending.
  std::int32_t ReadIntegerLine();

  [[noreturn]] void ExitProgram(int code);
  int TakeIoError() { return io_.Take(); }
  // Ends the program with the fatal I/O error report if an error is pending.
  // The report names the calling line as its location.
  void CheckIo(unsigned line = __builtin_LINE());
  // Ends the program because another run holds dos_name: its plain line
  // and blank_lines_after empty ones, then the report for 5, located at the
  // calling line as CheckIo's is.
  void EndInUse(const std::string& dos_name, int blank_lines_after = 0, unsigned line = __builtin_LINE());
  // Ends the program as Ctrl-Break does if a signal has arrived or, looked
  // at now and then, Ctrl-Break has been typed, so that a long step can be
  // stopped before it has changed anything.
  void PollBreak();
  // A signal has arrived, or Ctrl-Break has been typed, that has not yet
  // ended the program.
  bool BreakPending();

  const Screen& View() const { return screen_; }
  int CurrentColour() const { return colour_; }
  long Clears() const { return clears_; }

 private:
  friend int RunProgram(Console& console, const std::function<void()>& body);
  // The end of the run (Host::End), the tail kept in the screen model too.
  void Finish(const ProgramEnd& end);
  [[noreturn]] void Break();
  Key NextKey();
  std::string ReadEchoedLine();
  void EraseLastEchoed();

  Host& host_;
  IoStatus& io_;
  Mode mode_;
  Screen screen_;
  std::uint8_t colour_ = TerminalDefault;
  KeyDecoder decoder_;
  std::deque<std::uint8_t> queued_;  // second code of a two-code key
  long clears_ = 0;
  // How often PollBreak looks at typed keys, how long a look may wait for
  // them (a wait of 0 would not look at all), and when it last looked.
  static constexpr std::int64_t kBreakPollMs = 50;
  static constexpr int kBreakLookMs = 1;
  std::int64_t break_polled_ms_ = 0;
};

// Runs a program body on the console and returns its exit status: 0 when
// the body returns, otherwise the status it ended with. The terminal is
// restored and the end's tail printed before this returns.
int RunProgram(Console& console, const std::function<void()>& body);

}  // namespace dos
