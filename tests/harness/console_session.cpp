/*
 * Runs a program on the Windows console and compares what the console shows with the cell model.
 * The constructor opens the console's input and output and records where its window lies; Start
 * hands the same two handles to the child, so the key events Type writes are there for it to read
 * and its output lands in the buffer ReadShown copies. AwaitScreen repeats Differences until
 * nothing differs, the child ends or time runs out. WaitExit or the destructor ends a child that
 * is still running.
 */
#include "console_session.h"

#include "command_line_windows.h"
#include "cp437.h"
#include "program.h"

namespace harness {

namespace {

// CONIN$ and CONOUT$ name the console itself, even when the test's own standard streams are
// redirected. The handle is inheritable because Start passes it to the child as a standard stream.
HANDLE OpenConsoleHandle(const wchar_t* name) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                     0, nullptr);
}

std::string Utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) dos::AppendUtf8(out, c);
  return out;
}

}  // namespace

ConsoleSession::ConsoleSession() : in_(OpenConsoleHandle(L"CONIN$")), out_(OpenConsoleHandle(L"CONOUT$")) {
  if (!Ready()) return;
  SetConsoleScreenBufferSize(out_, COORD{dos::kScreenWidth, dos::kScreenHeight});
  // The rectangle's edges are inclusive, so 80x25 cells end at column 79, row 24.
  SMALL_RECT window{0, 0, dos::kScreenWidth - 1, dos::kScreenHeight - 1};
  SetConsoleWindowInfo(out_, TRUE, &window);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(out_, &info)) window_ = info.srWindow;
  // Keys left unread from before would otherwise reach the first program started.
  FlushConsoleInputBuffer(in_);
}

ConsoleSession::~ConsoleSession() {
  if (process_.hProcess != nullptr) {
    // After WaitExit the process is already gone, but its two handles still have to be closed
    // here.
    if (!reaped_) {
      TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, INFINITE);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  for (HANDLE h : {in_, out_}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
}

bool ConsoleSession::Start(const std::string& program, const std::vector<std::string>& args) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_;
  startup.hStdOutput = out_;
  startup.hStdError = out_;
  std::wstring command = host::CommandLine(program, args);
  // CreateProcessW may write into the command line, so it gets the string's own buffer. Handle
  // inheritance must be on for the child to receive in_ and out_.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process_)) {
    error_ = "cannot start " + program + ": error " + std::to_string(GetLastError());
    // A null hProcess is how the other methods know that there is no child.
    process_ = {};
    return false;
  }
  return true;
}

void ConsoleSession::Type(char c) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  key.bKeyDown = TRUE;
  key.wRepeatCount = 1;
  // The low byte is the virtual key and bit 0x100 says that Shift is needed: on a US layout 'A'
  // gives 0x141, key 0x41 with Shift.
  const SHORT vk = VkKeyScanW(static_cast<wchar_t>(c));
  key.wVirtualKeyCode = static_cast<WORD>(vk & 0xFF);
  key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(key.wVirtualKeyCode, MAPVK_VK_TO_VSC));
  key.uChar.UnicodeChar = static_cast<wchar_t>(static_cast<unsigned char>(c));
  if ((vk & 0x100) != 0) key.dwControlKeyState = SHIFT_PRESSED;
  DWORD written = 0;
  WriteConsoleInputW(in_, &record, 1, &written);
}

// What the console shows in the screen's corner of the window, and the cursor.
ConsoleSession::Shown ConsoleSession::ReadShown() const {
  Shown shown;
  shown.cells.resize(dos::kScreenWidth * dos::kScreenHeight);
  SMALL_RECT region{window_.Left, window_.Top, static_cast<SHORT>(window_.Left + dos::kScreenWidth - 1),
                    static_cast<SHORT>(window_.Top + dos::kScreenHeight - 1)};
  ReadConsoleOutputW(out_, shown.cells.data(), COORD{dos::kScreenWidth, dos::kScreenHeight}, COORD{0, 0}, &region);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(out_, &info)) {
    // The console reports the cursor in buffer coordinates. With the window's top at row 10, a
    // cursor on buffer row 12 is on screen row 2.
    shown.cursor = {static_cast<SHORT>(info.dwCursorPosition.X - window_.Left),
                    static_cast<SHORT>(info.dwCursorPosition.Y - window_.Top)};
  }
  return shown;
}

std::vector<std::string> ConsoleSession::Differences(const dos::Screen& screen) const {
  const Shown shown = ReadShown();
  std::vector<std::string> found;
  for (int y = 0; y < dos::kScreenHeight; ++y) {
    std::wstring console_row;
    std::wstring screen_row;
    int first = -1;
    for (int x = 0; x < dos::kScreenWidth; ++x) {
      const dos::Cell& want = screen.At(x, y);
      const CHAR_INFO& got = shown.cells[y * dos::kScreenWidth + x];
      const wchar_t glyph = static_cast<wchar_t>(dos::Cp437ToUnicode(want.ch));
      // The whole attribute word is compared, background bits included, so a cell on any
      // background but black counts as different.
      const WORD attributes = want.colour == dos::TerminalDefault ? WORD{dos::LightGray} : WORD{want.colour};
      if (first < 0 && (got.Char.UnicodeChar != glyph || got.Attributes != attributes)) first = x;
      console_row += got.Char.UnicodeChar;
      screen_row += glyph;
    }
    if (first >= 0) {
      found.push_back("row " + std::to_string(y) + " from column " + std::to_string(first) + ": console \"" +
                      Utf8(console_row) + "\", screen \"" + Utf8(screen_row) + "\"");
    }
  }
  if (shown.cursor.X != screen.CursorX() || shown.cursor.Y != screen.CursorY()) {
    found.push_back("cursor at " + std::to_string(shown.cursor.X) + "," + std::to_string(shown.cursor.Y) +
                    ", screen's at " + std::to_string(screen.CursorX()) + "," + std::to_string(screen.CursorY()));
  }
  return found;
}

std::vector<std::string> ConsoleSession::AwaitScreen(const dos::Screen& screen, DWORD timeout_ms) {
  const ULONGLONG until = GetTickCount64() + timeout_ms;
  for (;;) {
    std::vector<std::string> left = Differences(screen);
    // The screen is compared before the clock is checked, so even a timeout of 0 gets one full
    // comparison.
    if (left.empty() || GetTickCount64() > until) return left;
    // The 20 ms wait for the child's end is also the pause between two comparisons.
    if (process_.hProcess != nullptr && WaitForSingleObject(process_.hProcess, 20) == WAIT_OBJECT_0) {
      // Ended: what it showed last is all there is.
      return Differences(screen);
    }
  }
}

bool ConsoleSession::WaitExit(DWORD timeout_ms) {
  if (process_.hProcess == nullptr) return false;
  const bool ended = WaitForSingleObject(process_.hProcess, timeout_ms) == WAIT_OBJECT_0;
  if (!ended) {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, INFINITE);
  }
  reaped_ = true;
  DWORD status = 0;
  // A child terminated above leaves status_ as it was, so its forced exit code 1 is not taken for
  // its own.
  if (ended && GetExitCodeProcess(process_.hProcess, &status)) status_ = static_cast<int>(status);
  return ended;
}

bool ConsoleSession::UseBuffer(SHORT rows) {
  if (!SetConsoleScreenBufferSize(out_, COORD{dos::kScreenWidth, rows})) return false;
  DWORD done = 0;
  FillConsoleOutputCharacterW(out_, L' ', dos::kScreenWidth * rows, COORD{0, 0}, &done);
  return SetConsoleCursorPosition(out_, COORD{0, 0});
}

std::vector<std::string> ConsoleSession::BufferRows() const {
  std::vector<std::string> rows;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out_, &info)) return rows;
  for (SHORT y = 0; y < info.dwSize.Y; ++y) {
    std::wstring row(info.dwSize.X, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(out_, row.data(), info.dwSize.X, COORD{0, y}, &read);
    // Only the cells actually read are kept; a failed read gives an empty row, so row numbers
    // still match the buffer.
    row.resize(read);
    while (!row.empty() && row.back() == L' ') row.pop_back();
    rows.push_back(Utf8(row));
  }
  return rows;
}

}  // namespace harness
