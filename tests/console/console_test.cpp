/*
 * Drives a console with scripted keys and checks what the program gets back, what the screen model
 * holds, what reaches plain output and which exit status results. In most tests a rig joins a
 * scripted host, an I/O status and the console; the plain-mode tests build these three themselves.
 * Code that may end the program runs inside RunProgram, which turns the ending into a status the
 * test can compare. An I/O error stays pending in the shared status until TakeIoError or CheckIo
 * deals with it, so a test reads the result first and the error after it.
 */
#include "console.h"

#include <gtest/gtest.h>

#include <new>

#include "harness.h"
#include "host_game.h"

namespace {

using harness::ScriptHost;

using harness::ConsoleRig;

// Four keys need six reads, because F10 and Down each take two: a 0, then 0x44 or 0x50 on the next
// call. A caller that gets 0 must read once more, or the scan code is taken for a typed character.
TEST(ReadKey, KeysWithoutACharacterGiveZeroThenTheirScanCode) {
  ConsoleRig r({"a", "\x1b[21~", "\x1b[B", "\r"});
  std::vector<int> got;
  for (int i = 0; i < 6; ++i) got.push_back(r.con.ReadKey());
  EXPECT_EQ(got, (std::vector<int>{'a', 0, 0x44, 0, 0x50, 0x0D}));
}

TEST(ReadKey, CtrlCAndEndOfInputEndTheProgramAsCtrlBreak) {
  // The null entry stands for a script that simply runs out after "a". It is tested before
  // push_back because a std::string must not be built from a null pointer.
  for (const char* last : std::initializer_list<const char*>{"\x03", nullptr}) {
    std::vector<std::string> keys = {"a"};
    if (last != nullptr) keys.push_back(last);
    ConsoleRig r(keys);
    int status = dos::RunProgram(r.con, [&] {
      // The loop has no exit of its own, so RunProgram can return only because ReadKey ended the
      // program.
      for (;;) r.con.ReadKey();
    });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(r.host.PlainOutput(), "^C\r\n");
    EXPECT_EQ(r.host.Restores(), 1);
  }
}

TEST(ReadTextLine, EditsEchoesAndKeepsTheFirstCapacityCharacters) {
  struct Case {
    // Escape gets a string of its own in the cases below, since the same byte also begins
    // sequences such as the one for Up.
    std::vector<std::string> keys;
    // Capacity cuts the returned text, not the typing: "abcdef" with capacity 4 returns "abcd". A
    // capacity above the line limit does not raise that limit, so 255 still yields 126 characters.
    std::size_t capacity;
    std::string want;
  } cases[] = {
      {{"abc\r"}, 20, "abc"},
      {{"\r"}, 20, ""},
      {{"abcdef\r"}, 4, "abcd"},
      {{"ab", "\x7f", "c\r"}, 20, "ac"},                  // Backspace erases one
      {{"abc", "\x1b", "xy\r"}, 20, "xy"},                // a lone Escape erases all
      {{"a", "\x1b[A", "\x1b[21~", "b\r"}, 20, "ab"},     // keys without a character are ignored
      {{"  two  spaces \r"}, 20, "  two  spaces "},
      {{std::string(130, 'x') + "\r"}, 255, std::string(126, 'x')},  // a line holds 126 at most
      {{"C:\\LO\tRD\r"}, 20, "C:\\LO\tRD"},                            // Tab is a character
      {{"a\t", "\x7f", "b\r"}, 20, "ab"},                                 // and is erased as one
  };
  for (const Case& c : cases) {
    ConsoleRig r(c.keys);
    EXPECT_EQ(r.con.ReadTextLine(c.capacity), c.want);
  }
}

TEST(ReadTextLine, EchoesInTheCurrentColourAndMovesDownAtEnter) {
  // Backspace turns "ab" into "a", then "cdef" makes "acdef". Capacity 3 returns "acd", while the
  // row keeps all five characters after the prompt.
  ConsoleRig r({"ab", "\x7f", "cdef\r"});
  r.con.TextColor(dos::LightCyan);
  r.con.WriteText(">");
  EXPECT_EQ(r.con.ReadTextLine(3), "acd");
  const dos::Screen& s = r.con.View();
  EXPECT_EQ(s.Row(0), ">acdef") << "the whole line is echoed, the erased character gone";
  EXPECT_EQ(s.At(1, 0).colour, dos::LightCyan);
  EXPECT_EQ(s.CursorX(), 0);
  EXPECT_EQ(s.CursorY(), 1);
}

// The value decides, not the number of digits: eleven digits with leading zeros still give 1.
// Hexadecimal may fill all 32 bits, so $FFFFFFFF wraps to -1, yet -$80000000 is refused although
// -2147483648 in decimal is accepted. A second sign, or a sign or $ without digits, gives 0 and
// error 106.
TEST(ReadIntegerLine, TakesTheFirstWordAsANumber) {
  struct Case {
    std::vector<std::string> keys;
    std::int32_t want;
    int error;
  } cases[] = {
      {{"32767\r"}, 32767, 0},
      {{"-5\r"}, -5, 0},
      {{"+7\r"}, 7, 0},
      {{"12 and more\r"}, 12, 0},
      {{"12\tabc\r"}, 12, 0},  // Tab is a blank between words
      {{"\t\r", "\t-3\t\r"}, -3, 0},
      {{"\r", "   \r", "  42\r"}, 42, 0},  // blank lines are read past
      {{"$1F\r"}, 31, 0},
      {{"-$10\r"}, -16, 0},
      {{"$FFFFFFFF\r"}, -1, 0},
      {{"2147483647\r"}, 2147483647, 0},
      {{"-2147483648\r"}, INT32_MIN, 0},
      {{"2147483648\r"}, 0, 106},
      {{"abc\r"}, 0, 106},
      {{"12abc\r"}, 0, 106},
      {{"$\r"}, 0, 106},
      {{"-\r"}, 0, 106},
      {{"--7\r"}, 0, 106},
      {{"+-7\r"}, 0, 106},
      {{"00000000001\r"}, 1, 0},
      {{"$000000001\r"}, 1, 0},
      {{"-$80000000\r"}, 0, 106},
  };
  for (const Case& c : cases) {
    ConsoleRig r(c.keys);
    EXPECT_EQ(r.con.ReadIntegerLine(), c.want) << c.keys.back();
    EXPECT_EQ(r.con.TakeIoError(), c.error) << c.keys.back();
  }
}

// The error outlives all four calls and is still 100 at the end: neither the skipped writes nor
// the empty results clear it.
TEST(PendingError, WritesNothingAndLineReadsReturnAtOnce) {
  ConsoleRig r({"typed\r"});
  r.io.Fail(dos::kDiskReadError);
  r.con.WriteLine("hidden");
  r.con.WriteInteger(5);
  EXPECT_EQ(r.con.View().Row(0), "");
  EXPECT_EQ(r.con.View().CursorY(), 0);
  EXPECT_EQ(r.con.ReadTextLine(20), "");
  EXPECT_EQ(r.con.ReadIntegerLine(), 0);
  EXPECT_EQ(r.host.Unread(), 1u) << "no key was read";
  EXPECT_EQ(r.con.TakeIoError(), 100);
}

TEST(CheckIo, EndsWithTheFatalReportAndTheErrorAsStatus) {
  ConsoleRig r;
  int status = dos::RunProgram(r.con, [&] {
    r.io.Fail(dos::kFileNotOpen);
    r.con.CheckIo();
    r.con.WriteLine("not reached");
  });
  EXPECT_EQ(status, 103);
  EXPECT_TRUE(harness::IsRuntimeReport(r.host.PlainOutput(), 103, "\r\n"));
  // The first 18 characters end with the blank after 103, so the address that follows is left open
  // here.
  EXPECT_EQ(r.con.View().Row(0).substr(0, 18), "Runtime error 103 ");
}

TEST(Console, ExitProgramAndDelay) {
  ConsoleRig r;
  int status = dos::RunProgram(r.con, [&] {
    r.con.WriteText("-");
    r.con.WriteInteger(-42);
    r.con.Delay(3500);
    r.con.ExitProgram(0);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.host.Delays(), std::vector<int>{3500});
  // The text "-" followed by the integer -42 gives "--42".
  EXPECT_EQ(r.host.ScreensAtDelay().at(0).Row(0), "--42") << "the screen is shown before the wait";
  EXPECT_EQ(r.host.PlainOutput(), "");
}

TEST(Console, ClrScrBlanksInTheCurrentColourAndNormVideoRestoresTheStartColours) {
  ConsoleRig r;
  r.con.TextColor(dos::Green);
  r.con.WriteText("x");
  r.con.ClrScr();
  EXPECT_EQ(r.con.View().At(0, 0), (dos::Cell{' ', dos::Green}));
  r.con.NormVideo();
  EXPECT_EQ(r.con.CurrentColour(), dos::TerminalDefault);
}

TEST(Console, PlainModeWritesLinesToStandardOutput) {
  ScriptHost host;
  dos::IoStatus io;
  dos::Console con(host, io, dos::Console::Mode::Plain);
  con.WriteLine("Conversion of YRKUSER.DAT complete.");
  con.WriteLine();
  EXPECT_EQ(host.PlainOutput(), "Conversion of YRKUSER.DAT complete.\n\n");
}

// Plain lines may quote a file or an argument: each CP437 character goes out
// as the host's plain output shows it, and no control byte goes out at all.
TEST(Console, PlainModeShowsCp437AsTheOutputDoesAndNoControls) {
  struct GlyphHost : ScriptHost {
    explicit GlyphHost(dos::GlyphEncoding g) : glyphs(g) {}
    dos::GlyphEncoding PlainGlyphs() const override { return glyphs; }
    dos::GlyphEncoding glyphs;
  };
  // Mixes a CP437 letter, escape sequences, 0x9B, and DEL, Tab and CR at the end. 0x9B is a cent
  // sign in CP437, so it is shown as a character, while each control becomes one question mark.
  const std::string text = "C:\\\x82\x1b]0;x\x07\x1b[2J\x9b\x7f\t\r";
  struct Case {
    dos::GlyphEncoding glyphs;
    std::string shown;
  } cases[] = {
      {dos::GlyphEncoding::Utf8, "C:\\\u00e9?]0;x??[2J\u00a2???\n"},
      {dos::GlyphEncoding::Cp437, "C:\\\x82?]0;x??[2J\x9b???\n"},
      {dos::GlyphEncoding::Ascii, "C:\\e?]0;x??[2Jc???\n"},
      {dos::GlyphEncoding::AsciiLineDrawing, "C:\\e?]0;x??[2Jc???\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.glyphs));
    GlyphHost host(c.glyphs);
    dos::IoStatus io;
    dos::Console con(host, io, dos::Console::Mode::Plain);
    con.WriteLine(text);
    EXPECT_EQ(host.PlainOutput(), c.shown);
  }
}

TEST(ReadTextLine, TabIsEchoedAsItsGlyphCell) {
  ConsoleRig r({"a\tb\r"});
  EXPECT_EQ(r.con.ReadTextLine(20), "a\tb");
  EXPECT_EQ(r.con.View().At(1, 0).ch, '\t') << "the renderer shows the cell as its CP437 glyph";
  EXPECT_EQ(r.con.View().At(2, 0).ch, 'b');
}

// A multi-line paste: its first line goes into the open line input (its
// line end is no Enter), and nothing of it ever reaches ReadKey, where the
// D and Q of the second line would restore defaults and save.
TEST(Paste, FeedsOnlyTheOpenLineInputUpToItsFirstLineEnd) {
  // "Ha" is typed, "lf" comes from the paste, and the rest of that paste from its CR LF on is
  // dropped. The line stays open, so the next paste still adds "more", and the typed Enter ends
  // it.
  ConsoleRig r({"\x1b[200~Dq\x1b[201~", "1", "Ha\x1b[200~lf\r\nD\rQ\r\x1b[201~", "\x1b[200~more\x1b[201~", "\r", "x"});
  EXPECT_EQ(r.con.ReadKey(), '1') << "a paste while no line input is open is dropped whole";
  EXPECT_EQ(r.con.ReadTextLine(20), "Halfmore");
  EXPECT_EQ(r.con.View().Row(0), "Halfmore");
  EXPECT_EQ(r.con.ReadKey(), 'x') << "the rest of the paste never comes as keys";
}

TEST(Paste, IsTakenByTheIntegerLineToo) {
  // The pasted Q is upper case and the typed q lower case, so the last check can tell a leaked
  // paste from the real key.
  ConsoleRig r({"\x1b[200~  77 and\rQ\r\x1b[201~", "\r", "q"});
  EXPECT_EQ(r.con.ReadIntegerLine(), 77);
  EXPECT_EQ(r.con.TakeIoError(), 0);
  EXPECT_EQ(r.con.ReadKey(), 'q');
}

// Out of memory anywhere in a program ends it as DOS's heap overflow did:
// the last frame, the terminal restored, then the report and status 203.
TEST(OutOfMemory, EndsWithRuntimeError203) {
  ConsoleRig r({"abc\r"});
  int status = dos::RunProgram(r.con, [&] {
    r.con.WriteLine("Reading the host file");
    std::string line = r.con.ReadTextLine(20);
    throw std::bad_alloc();
  });
  EXPECT_EQ(status, 203);
  EXPECT_EQ(r.host.PlainOutput(), "Runtime error 203 at 0000:0000.\r\n");
  EXPECT_EQ(r.host.Restores(), 1);
  EXPECT_EQ(r.con.View().Row(0), "Reading the host file");
  // Row 1 holds the echoed "abc", and its Enter moved the cursor down, so the report lands on row
  // 2.
  EXPECT_EQ(r.con.View().Row(2), "Runtime error 203 at 0000:0000.");
}

}  // namespace
