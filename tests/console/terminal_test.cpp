// The terminal policy, once for every host, over a port that only keeps a
// log of what it was told: the order of frames, paste mode, hand-backs and
// raw mode; the too-small notice and its keys; resize, stop and continue;
// a frame cut short; and the bounded time of an ending.
#include "terminal.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "end_signal.h"

namespace {

using dos::TerminalPort;

struct FakeState {
  std::vector<std::string> log;
  std::deque<TerminalPort::Wake> wakes;  // then: Timeout for the wait's whole time
  TerminalPort::Notes notes;             // handed over at the next look
  int cols = 80;
  int rows = 25;
  bool tty = true;
  bool shell = true;         // a job-control shell would continue us
  bool present_ok = true;    // Present reports the frame drawn whole
  bool stalls = false;       // every write stalls
  std::int64_t now = 1000;
  std::int64_t waited = 0;  // time spent in AwaitOutput
  int unbounded_waits = 0;
};

class FakePort : public TerminalPort {
 public:
  explicit FakePort(FakeState& s) : s_(s) {}

  bool EnterRaw() override {
    if (s_.tty) s_.log.push_back("raw on");
    return s_.tty;
  }
  void LeaveRaw() override { s_.log.push_back("raw off"); }
  Wake Wait(int timeout_ms, bool read_input) override {
    if (read_input && !s_.wakes.empty()) {
      Wake w = s_.wakes.front();
      s_.wakes.pop_front();
      return w;
    }
    if (timeout_ms < 0) return {Wake::Kind::InputEnded, {}};
    s_.now += timeout_ms;
    return {Wake::Kind::Timeout, {}};
  }
  Notes TakeNotes() override { return std::exchange(s_.notes, Notes{}); }
  void ReadWindowSize(int& cols, int& rows) override {
    cols = s_.cols;
    rows = s_.rows;
  }
  std::int64_t NowMs() override { return s_.now; }  // virtual time
  bool Present(const Frame& f, dos::ByteWriter& out) override {
    std::string entry = "frame";
    if (f.paste_on) entry += " paste on";
    entry += f.screen != nullptr ? " screen:" + f.screen->Row(0) : " notice:" + std::string(f.notice);
    s_.log.push_back(entry);
    return out.Write("f") && s_.present_ok;
  }
  bool PutBack(const HandBack& b, dos::ByteWriter& out) override {
    std::string entry = "hand back";
    if (b.next_line) entry += " next line";
    if (b.reset) entry += " reset";
    if (b.below_screen) entry += " below";
    if (b.paste_off) entry += " paste off";
    s_.log.push_back(entry);
    return out.Write("b");
  }
  void Invalidate() override { s_.log.push_back("invalidate"); }
  Wrote WriteSome(std::string_view bytes) override {
    if (s_.stalls) return {Wrote::Kind::Stalled};
    return {Wrote::Kind::Some, bytes.size()};
  }
  void AwaitOutput(int timeout_ms) override {
    if (timeout_ms < 0) {
      ++s_.unbounded_waits;
      s_.stalls = false;  // the terminal takes output again
      return;
    }
    s_.now += timeout_ms;
    s_.waited += timeout_ms;
  }
  bool ShellWouldContinue() override { return s_.shell; }
  void StopProcess() override { s_.log.push_back("stopped"); }
  bool Utf8Input() const override { return true; }
  int EscapeDelayMs() const override { return 100; }

 private:
  FakeState& s_;
};

class TerminalPolicy : public ::testing::Test {
 protected:
  void SetUp() override { dos::ClearEndSignal(); }
  void TearDown() override { dos::ClearEndSignal(); }

  dos::TerminalHost& Start(bool screen = true) {
    host_.reset();
    s.log.clear();
    dos::TerminalOptions options;
    options.screen = screen;
    host_ = std::make_unique<dos::TerminalHost>(options, std::make_unique<FakePort>(s));
    return *host_;
  }
  // The log from here on.
  std::vector<std::string> Since(std::size_t from) const {
    return {s.log.begin() + static_cast<long>(from), s.log.end()};
  }
  static dos::Screen Showing(const std::string& text) {
    dos::Screen screen;
    for (char c : text) screen.Put(static_cast<std::uint8_t>(c), dos::White);
    return screen;
  }
  static TerminalPort::Wake Typed(std::string bytes) { return {TerminalPort::Wake::Kind::Input, std::move(bytes)}; }

  FakeState s;
  std::unique_ptr<dos::TerminalHost> host_;
};

using Log = std::vector<std::string>;

TEST_F(TerminalPolicy, PasteModeComesWithTheFirstFrameAndGoesAfterTheReset) {
  dos::TerminalHost& host = Start();
  host.Present(Showing("menu"));
  host.Present(Showing("weapons"));
  host.Restore();
  host.Restore();  // the end and the destructor: once
  EXPECT_EQ(s.log, (Log{"raw on", "frame paste on screen:menu", "frame screen:weapons", "hand back reset paste off",
                        "raw off"}));
}

TEST_F(TerminalPolicy, InputThatIsNoTerminalGetsNoPasteMode) {
  s.tty = false;
  dos::TerminalHost& host = Start();
  host.Present(Showing("menu"));
  host.Restore();
  EXPECT_EQ(s.log, (Log{"frame screen:menu", "hand back reset", "raw off"}));
}

TEST_F(TerminalPolicy, PlainProgramsNeitherGoRawNorDrawNorReset) {
  dos::TerminalHost& host = Start(false);
  host.WritePlain("converted\n");
  host.Restore();
  EXPECT_EQ(s.log, (Log{"hand back", "raw off"}));
  EXPECT_FALSE(host.PlainWriteFailed());
}

TEST_F(TerminalPolicy, TooSmallWindowShowsTheNoticeAndLetsOnlyCtrlCThrough) {
  s.cols = 40;
  s.rows = 10;
  dos::TerminalHost& host = Start();
  host.Present(Showing("menu"));
  EXPECT_EQ(s.log.back(),
            "frame paste on notice:Terminal too small (40x10): enlarge it to 80x24 to go on; Ctrl-C leaves.");
  s.wakes = {Typed("q"), Typed("w\x03x")};
  dos::InputEvent got = host.WaitInput(-1);
  EXPECT_EQ(got.kind, dos::InputEvent::Kind::Bytes);
  EXPECT_EQ(got.bytes, "\x03");
  // Enlarged: the screen comes back whole, and keys go through as typed.
  const std::size_t mark = s.log.size();
  s.cols = 80;
  s.rows = 25;
  s.notes.resized = true;
  s.wakes = {Typed("q")};
  got = host.WaitInput(-1);
  EXPECT_EQ(got.bytes, "q");
  EXPECT_EQ(Since(mark), (Log{"invalidate", "frame screen:menu"}));
}

// 80x24, most terminals' default, shows every screen whose last row is
// blank and takes its keys; the notice stands in only while a screen shows
// something on row 25 or waits there, and names the size that screen needs.
TEST_F(TerminalPolicy, EightyByTwentyFourShowsEveryScreenThatLeavesRow25Blank) {
  s.rows = 24;
  dos::TerminalHost& host = Start();
  dos::Screen menu = Showing("menu");
  menu.SetCursor(0, 23);
  menu.Put(' ', dos::White);  // a blank in a colour of its own on row 24, the cursor at its end
  dos::Screen prompt = menu;
  prompt.SetCursor(5, 24);  // waits on row 25, which is blank
  dos::Screen report = Showing("report");
  report.SetCursor(0, 24);
  report.Put('x', dos::White);  // wraps the cursor to row 25's second column
  report.SetCursor(0, 0);
  dos::Screen blank_end = Showing("end");
  blank_end.SetCursor(0, 24);
  for (std::uint8_t ch : {' ', '\0', '\xFF'}) blank_end.Put(ch, dos::Yellow);  // blanks alone
  blank_end.SetCursor(0, 3);
  const std::string notice = "notice:Terminal too small (80x24): enlarge it to 80x25 to go on; Ctrl-C leaves.";
  struct Case {
    const char* what;
    const dos::Screen& screen;
    std::string shown;  // what the frame shows
    std::string keys;   // what typing "w\x03" gives the program
  } cases[] = {
      {"the last row blank", menu, "screen:menu", "w\x03"},
      {"the cursor on row 25", prompt, notice, "\x03"},
      {"a glyph on row 25", report, notice, "\x03"},
      {"only blanks on row 25, in any colour", blank_end, "screen:end", "w\x03"},
  };
  for (const Case& c : cases) {
    const std::size_t mark = s.log.size();
    host.Present(c.screen);
    ASSERT_EQ(s.log.size(), mark + 1) << c.what;
    EXPECT_TRUE(s.log.back().ends_with(c.shown)) << c.what << ": " << s.log.back();
    s.wakes = {Typed("w\x03")};
    EXPECT_EQ(host.WaitInput(-1).bytes, c.keys) << c.what;
  }
  // A row short of 24 is too small for any screen.
  s.rows = 23;
  s.notes.resized = true;
  EXPECT_FALSE(host.Interrupted());
  EXPECT_EQ(s.log.back(), "frame notice:Terminal too small (80x23): enlarge it to 80x24 to go on; Ctrl-C leaves.");
}

TEST_F(TerminalPolicy, EndWhileTooSmallPutsWhatFollowsBelowTheNotice) {
  s.cols = 79;
  dos::TerminalHost& host = Start();
  host.Present(Showing("menu"));
  host.Restore();
  EXPECT_EQ(Since(2), (Log{"hand back next line reset paste off", "raw off"}));
}

TEST_F(TerminalPolicy, KeysBeforeTheFirstFrameAreNotFiltered) {
  s.cols = 40;
  dos::TerminalHost& host = Start();
  s.wakes = {Typed("q")};
  EXPECT_EQ(host.WaitInput(-1).bytes, "q");
}

TEST_F(TerminalPolicy, ShrinkingShowsTheNoticeAndAResizeBeforeAnyFrameDrawsNothing) {
  dos::TerminalHost& host = Start();
  s.notes.resized = true;
  EXPECT_FALSE(host.Interrupted());
  EXPECT_EQ(s.log, (Log{"raw on", "invalidate"}));
  host.Present(Showing("menu"));
  s.cols = 60;
  s.notes.resized = true;
  EXPECT_TRUE(host.Sleep(10));
  EXPECT_EQ(Since(3), (Log{"invalidate",
                           "frame notice:Terminal too small (60x25): enlarge it to 80x24 to go on; Ctrl-C leaves."}));
}

TEST_F(TerminalPolicy, FrameCutShortIsDrawnWholeNextTime) {
  dos::TerminalHost& host = Start();
  s.present_ok = false;
  host.Present(Showing("menu"));
  s.present_ok = true;
  host.Present(Showing("menu"));
  EXPECT_EQ(Since(1), (Log{"frame paste on screen:menu", "invalidate", "frame screen:menu"}));
}

TEST_F(TerminalPolicy, StopGivesTheTerminalBackAndTheContinueRepaintsWhole) {
  dos::TerminalHost& host = Start();
  host.Present(Showing("menu"));
  s.notes.stop = true;
  EXPECT_FALSE(host.Interrupted());
  EXPECT_EQ(Since(2), (Log{"hand back reset below paste off", "raw off", "stopped", "raw on", "invalidate",
                           "frame paste on screen:menu"}));
  // A continue after a stop the program never saw (SIGSTOP): the shell may
  // have reset the modes, so raw again, paste mode again, repainted whole.
  const std::size_t mark = s.log.size();
  s.notes.continued = true;
  EXPECT_FALSE(host.Interrupted());
  EXPECT_EQ(Since(mark), (Log{"raw on", "invalidate", "frame paste on screen:menu"}));
}

TEST_F(TerminalPolicy, StopIsNotTakenWhereNoShellWouldContinueOrTheEndIsAsked) {
  for (bool end_asked : {false, true}) {
    host_.reset();
    s = FakeState{};
    s.shell = end_asked;
    dos::TerminalHost& host = Start();
    host.Present(Showing("menu"));
    if (end_asked) dos::RaiseEndSignal();
    s.notes.stop = true;
    EXPECT_EQ(host.Interrupted(), end_asked);
    EXPECT_EQ(host.WaitInput(-1).kind,
              end_asked ? dos::InputEvent::Kind::Interrupt : dos::InputEvent::Kind::EndOfInput);
    EXPECT_EQ(s.log, (Log{"raw on", "frame paste on screen:menu"})) << "end asked: " << end_asked;
    dos::ClearEndSignal();
  }
}

TEST_F(TerminalPolicy, EndSignalCutsWaitsAndSleepsShort) {
  dos::TerminalHost& host = Start();
  dos::RaiseEndSignal();
  EXPECT_FALSE(host.Sleep(1000));
  EXPECT_EQ(host.WaitInput(5000).kind, dos::InputEvent::Kind::Interrupt);
  EXPECT_EQ(s.now, 1000);
}

TEST_F(TerminalPolicy, WaitsTimeOutAndEndWithTheInput) {
  dos::TerminalHost& host = Start();
  s.wakes = {{TerminalPort::Wake::Kind::Noted, {}}};
  EXPECT_EQ(host.WaitInput(250).kind, dos::InputEvent::Kind::Timeout);
  EXPECT_EQ(s.now, 1250);
  EXPECT_TRUE(host.Sleep(40));
  EXPECT_EQ(s.now, 1290);
  s.wakes = {{TerminalPort::Wake::Kind::InputEnded, {}}};
  EXPECT_EQ(host.WaitInput(-1).kind, dos::InputEvent::Kind::EndOfInput);
}

TEST_F(TerminalPolicy, StalledTerminalIsWaitedForUntilTheProgramEnds) {
  dos::TerminalHost& host = Start();
  s.stalls = true;
  host.Present(Showing("menu"));
  EXPECT_EQ(s.unbounded_waits, 1);
  EXPECT_EQ(s.waited, 0);
  EXPECT_EQ(Since(1), (Log{"frame paste on screen:menu"}));
}

// From the end signal on, or from the program's end, a stalled terminal gets
// the budget once for everything still to go: a frame, the end's last
// frame, the restore and the tail.
TEST_F(TerminalPolicy, EndingGivesAStalledTerminalItsBudgetOnceInAll) {
  for (bool by_signal : {false, true}) {
    host_.reset();
    s = FakeState{};
    dos::TerminalHost& host = Start();
    host.Present(Showing("menu"));
    s.stalls = true;
    Log cut_short;
    if (by_signal) {
      dos::RaiseEndSignal();
      host.Present(Showing("weapons"));
      cut_short = {"frame screen:weapons", "invalidate"};
    }
    const dos::Screen farewell = Showing("farewell");
    host.End(&farewell, "^C\r\n");
    EXPECT_EQ(s.waited, dos::TerminalHost::kEndWriteBudgetMs) << "by signal: " << by_signal;
    EXPECT_EQ(s.unbounded_waits, 0);
    EXPECT_TRUE(host.PlainWriteFailed());
    // A frame cut short is drawn whole by whatever comes next; the modes go back regardless.
    Log expected = cut_short;
    for (const char* entry : {"frame screen:farewell", "invalidate", "hand back reset paste off", "raw off"}) {
      expected.push_back(entry);
    }
    EXPECT_EQ(Since(2), expected);
    dos::ClearEndSignal();
  }
}

}  // namespace
