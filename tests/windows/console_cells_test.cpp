// The editor and the installer on wine's console, read back cell for cell:
// each key goes into the console's input as a key event, and once the
// program has answered it, every cell of the console (glyph, colour) and
// the cursor must be what the same keys give in-process through the cell
// model. Runs on a console of its own (console_cells_test.sh).
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cp437.h"
#include "data_files.h"
#include "editor.h"
#include "harness.h"
#include "rig.h"
#include "installer.h"
#include "programs.h"

namespace {

constexpr DWORD kAnswerMs = 15000;  // a loaded machine under wine is slow

// The scripted keyboard that also keeps the screen each key was typed at.
class KeyScreens : public harness::ScriptHost {
 public:
  using ScriptHost::ScriptHost;
  dos::InputEvent WaitInput(int timeout_ms) override {
    dos::InputEvent event = ScriptHost::WaitInput(timeout_ms);
    if (event.kind == dos::InputEvent::Kind::Bytes)
      at_key.push_back(Frames().empty() ? dos::Screen() : Frames().back());
    return event;
  }
  std::vector<dos::Screen> at_key;
};

std::vector<std::string> EachKey(const std::string& typed) {
  std::vector<std::string> keys;
  for (char c : typed) keys.emplace_back(1, c);
  return keys;
}

struct Console {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  SMALL_RECT window{};
};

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

// What the console shows in the screen's corner of the window, and the cursor.
struct Shown {
  std::vector<CHAR_INFO> cells;
  COORD cursor{};
};

Shown ReadShown(const Console& con) {
  Shown shown;
  shown.cells.resize(dos::kScreenWidth * dos::kScreenHeight);
  SMALL_RECT region{con.window.Left, con.window.Top, static_cast<SHORT>(con.window.Left + dos::kScreenWidth - 1),
                    static_cast<SHORT>(con.window.Top + dos::kScreenHeight - 1)};
  ReadConsoleOutputW(con.out, shown.cells.data(), COORD{dos::kScreenWidth, dos::kScreenHeight}, COORD{0, 0}, &region);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(con.out, &info)) {
    shown.cursor = {static_cast<SHORT>(info.dwCursorPosition.X - con.window.Left),
                    static_cast<SHORT>(info.dwCursorPosition.Y - con.window.Top)};
  }
  return shown;
}

// The differences between the console and the screen, one line each; empty
// when every cell and the cursor agree. A cell's colour is its attribute's
// foreground on the DOS black background, whatever the console's own; the
// colours the programs start with are light grey.
std::vector<std::string> Differences(const Shown& shown, const dos::Screen& screen) {
  std::vector<std::string> found;
  for (int y = 0; y < dos::kScreenHeight; ++y) {
    std::wstring console_row;
    std::wstring screen_row;
    int first = -1;
    for (int x = 0; x < dos::kScreenWidth; ++x) {
      const dos::Cell& want = screen.At(x, y);
      const CHAR_INFO& got = shown.cells[y * dos::kScreenWidth + x];
      const wchar_t glyph = static_cast<wchar_t>(dos::Cp437ToUnicode(want.ch));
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

// Waits until the console shows the screen; the differences left otherwise.
std::vector<std::string> AwaitScreen(const Console& con, const dos::Screen& screen, HANDLE process) {
  const ULONGLONG until = GetTickCount64() + kAnswerMs;
  for (;;) {
    std::vector<std::string> left = Differences(ReadShown(con), screen);
    if (left.empty() || GetTickCount64() > until) return left;
    if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0) {
      // Ended: what it showed last is all there is.
      return Differences(ReadShown(con), screen);
    }
  }
}

void TypeKey(const Console& con, char c) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  key.bKeyDown = TRUE;
  key.wRepeatCount = 1;
  const SHORT vk = VkKeyScanW(static_cast<wchar_t>(c));
  key.wVirtualKeyCode = static_cast<WORD>(vk & 0xFF);
  key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(key.wVirtualKeyCode, MAPVK_VK_TO_VSC));
  key.uChar.UnicodeChar = static_cast<wchar_t>(static_cast<unsigned char>(c));
  if ((vk & 0x100) != 0) key.dwControlKeyState = SHIFT_PRESSED;
  DWORD written = 0;
  WriteConsoleInputW(con.in, &record, 1, &written);
}

class ConsoleCells : public ::testing::Test {
 protected:
  void SetUp() override {
    con.in = OpenConsoleHandle(L"CONIN$");
    con.out = OpenConsoleHandle(L"CONOUT$");
    ASSERT_NE(con.out, INVALID_HANDLE_VALUE) << "no console: run this test through console_cells_test.sh";
    SetConsoleScreenBufferSize(con.out, COORD{dos::kScreenWidth, dos::kScreenHeight});
    SMALL_RECT window{0, 0, dos::kScreenWidth - 1, dos::kScreenHeight - 1};
    SetConsoleWindowInfo(con.out, TRUE, &window);
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(con.out, &info));
    con.window = info.srWindow;
    FlushConsoleInputBuffer(con.in);
  }
  void TearDown() override {
    CloseHandle(con.in);
    CloseHandle(con.out);
  }

  // Starts the program on the console; false (and a failure) when it cannot.
  bool StartOnConsole(const std::string& program, const std::wstring& arguments, PROCESS_INFORMATION& process) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = con.in;
    startup.hStdOutput = con.out;
    startup.hStdError = con.out;
    std::wstring command = L"\"" + windows_tests::Program(program).wstring() + L"\"" + arguments;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
      return true;
    }
    ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
    return false;
  }

  // Plays the keys to the program on the console, each once the screen
  // before it is shown, and compares every screen; returns its exit status.
  DWORD PlayOnConsole(const std::string& program, const std::string& typed, const KeyScreens& expected) {
    PROCESS_INFORMATION process{};
    if (!StartOnConsole(program, L"", process)) return 0;
    EXPECT_EQ(expected.at_key.size(), typed.size());
    for (std::size_t i = 0; i < typed.size() && i < expected.at_key.size(); ++i) {
      std::vector<std::string> left = AwaitScreen(con, expected.at_key[i], process.hProcess);
      if (!left.empty()) {
        ADD_FAILURE() << program << " before key " << i << " ('" << typed[i] << "'):\n  "
                      << ::testing::PrintToString(left);
        break;
      }
      TypeKey(con, typed[i]);
    }
    if (WaitForSingleObject(process.hProcess, kAnswerMs) != WAIT_OBJECT_0) {
      ADD_FAILURE() << program << " did not end";
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, kAnswerMs);
    }
    EXPECT_EQ(Differences(ReadShown(con), expected.Frames().back()), std::vector<std::string>{})
        << program << " at its end";
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
  }

  Console con;
};

TEST_F(ConsoleCells, EditorSessionShowsTheScreensOfTheCellModel) {
  // Renames, a Backspace, the armour and the roulette editors, then Q saves.
  const std::string typed = "W1Soggy Noodle\r5Water Pistoll\b\rDqA2Bubble Bath\rqR342\rqQ";
  const std::vector<std::string> files = {"Weapons.Dat", "Armour.Dat", "Russian.Dat"};
  KeyScreens expected(EachKey(typed));
  std::vector<std::string> saved;
  {
    harness::TempDir in_process;
    EXPECT_EQ(harness::Rig(expected, dos::DriveMap::FromEnvironment()).Editor().status, 0);
    for (const std::string& name : files) saved.push_back(harness::ReadFile(in_process / name));
  }
  harness::TempDir dir;
  EXPECT_EQ(PlayOnConsole("YrkCfg", typed, expected), 0u);
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(harness::ReadFile(dir / files[i]), saved[i]) << files[i];
}

TEST_F(ConsoleCells, InstallerSessionShowsTheScreensOfTheCellModel) {
  // Both directories typed (the first one wrong, and asked for again), the
  // install, then Q.
  const std::string typed = "LC:\\LORD\\NONE\rC:\\LORD\rWC:\\LORD\\IGM\\YRK\rIq";
  auto prepare = [](const harness::TempDir& dir) {
    dir.Put("BBS/LORD/Player.dat", "players");
    dir.Put("BBS/LORD/3RDPARTY.DAT", "");
    dir.Put("BBS/LORD/IGM/YRK/Yrk.Exe", "MZ");
    EXPECT_EQ(_putenv_s("YRK_DRIVE_C", (dir / "BBS").c_str()), 0);
    std::filesystem::current_path(dir / "BBS/LORD/IGM/YRK");
  };
  KeyScreens expected(EachKey(typed));
  {
    harness::TempDir in_process;
    prepare(in_process);
    EXPECT_EQ(harness::Rig(expected, dos::DriveMap::FromEnvironment()).Installer().status, 0);
    std::filesystem::current_path(in_process.Path());
  }
  harness::TempDir dir;
  prepare(dir);
  EXPECT_EQ(PlayOnConsole("install", typed, expected), 0u);
  std::filesystem::current_path(dir.Path());
  _putenv_s("YRK_DRIVE_C", "");
  EXPECT_EQ(harness::ReadFile(dir / "BBS/LORD/IGM/YRK/Yrk.Cfg"), "C:\\LORD\\\r\nC:\\LORD\\IGM\\YRK\\\r\n");
}

// An export to the console shows its characters as they are (here é, Θ and
// ░ of names in code page 437), whatever the console's code page: not the
// UTF-8 bytes taken one by one.
TEST_F(ConsoleCells, AnExportToTheConsoleShowsEveryCharacter) {
  harness::TempDir dir;
  std::vector<std::string> weapons = harness::kDefaultWeaponNames;
  weapons[0] = "Caf\x82";
  weapons[1] = "\xE9 and \xB0";
  dir.Put("Weapons.Dat", harness::NameFile(weapons));
  // A buffer that holds the whole document, blank.
  constexpr SHORT kBufferRows = 200;
  ASSERT_TRUE(SetConsoleScreenBufferSize(con.out, COORD{dos::kScreenWidth, kBufferRows}));
  DWORD done = 0;
  FillConsoleOutputCharacterW(con.out, L' ', dos::kScreenWidth * kBufferRows, COORD{0, 0}, &done);
  SetConsoleCursorPosition(con.out, COORD{0, 0});
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(StartOnConsole("YrkCfg", L" --export", process));
  ASSERT_EQ(WaitForSingleObject(process.hProcess, kAnswerMs), WAIT_OBJECT_0);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(status, 0u);
  // The document scrolls by; its weapons stay on the console's buffer.
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(con.out, &info));
  std::vector<std::string> rows;
  for (SHORT y = 0; y < info.dwSize.Y; ++y) {
    std::wstring row(info.dwSize.X, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(con.out, row.data(), info.dwSize.X, COORD{0, y}, &read);
    row.resize(read);
    while (!row.empty() && row.back() == L' ') row.pop_back();
    rows.push_back(Utf8(row));
  }
  SetConsoleScreenBufferSize(con.out, COORD{dos::kScreenWidth, dos::kScreenHeight});
  const std::string all = ::testing::PrintToString(rows);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "1 = \"Café\""), rows.end()) << all;
  EXPECT_NE(std::find(rows.begin(), rows.end(), "2 = \"Θ and ░\""), rows.end()) << all;
}

}  // namespace
