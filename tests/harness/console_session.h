// A built program on the Windows console the test runs on (wine's, in a
// pseudo-terminal: tests/windows/console_cells_test.sh): keys go into the
// console's input as key events, and the console's cells are read back and
// compared with the cell model. The Windows counterpart of PtySession.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "screen.h"

namespace harness {

class ConsoleSession {
 public:
  // Opens the console and sizes it 80x25; Ready() says whether there is one.
  ConsoleSession();
  ~ConsoleSession();  // a program still running is ended
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  bool Ready() const { return out_ != INVALID_HANDLE_VALUE; }

  // Starts a program on the console, in the working directory; false (and
  // the reason in Error()) if it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& args = {});
  const std::string& Error() const { return error_; }

  // Types one character as a key event (with Shift where the layout needs it).
  void Type(char c);

  // The differences between the console and `screen`, one line each; empty
  // when every cell and the cursor agree. A cell's colour is its
  // attribute's foreground on the DOS black background, whatever the
  // console's own; the colours the programs start with are light grey.
  std::vector<std::string> Differences(const dos::Screen& screen) const;
  // Waits until the console shows the screen, or the program has ended, or
  // `timeout_ms` has passed; the differences left.
  std::vector<std::string> AwaitScreen(const dos::Screen& screen, DWORD timeout_ms);

  // Waits for the program's end; false on timeout (the program is then
  // ended). Its exit status, -1 unless it ended by itself.
  bool WaitExit(DWORD timeout_ms);
  int ExitStatus() const { return status_; }

  // A screen buffer of `rows` rows, blank, the cursor at its top: room for
  // what scrolls by. The whole buffer's rows, trailing blanks removed.
  bool UseBuffer(SHORT rows);
  std::vector<std::string> BufferRows() const;

 private:
  struct Shown {
    std::vector<CHAR_INFO> cells;
    COORD cursor{};
  };
  Shown ReadShown() const;

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  SMALL_RECT window_{};
  PROCESS_INFORMATION process_{};
  bool reaped_ = false;
  int status_ = -1;
  std::string error_;
};

}  // namespace harness
