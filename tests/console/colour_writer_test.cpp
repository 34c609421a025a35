/*
 * Checks how coloured text reaches the emulated screen: a backtick and a code character switch the
 * colour, and other text prints as it stands. The tests write through a console rig, then read
 * back cells, colour and cursor. Painted turns a row into a string, so one comparison covers
 * characters and colours together.
 */
#include "colour_writer.h"

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// The colours of a row's cells up to the first blank tail, as text "c:colour ".
std::string Painted(const dos::Console& con, int y = 0) {
  std::string out;
  const dos::Screen& s = con.View();
  for (int x = 0; x < static_cast<int>(s.Row(y).size()); ++x) {
    out += static_cast<char>(s.At(x, y).ch);
    out += std::to_string(s.At(x, y).colour) + " ";
  }
  return out;
}

TEST(Cwrite, SwitchesColourAtEachCodeAndDropsTheCodes) {
  struct Case {
    const char* text;
    // Literals are split after a hex escape where a digit follows, since the escape would
    // otherwise swallow that digit.
    const char* painted;  // each shown character followed by its colour
    int colour_after;
  } cases[] = {
      // Starting colour: LightGray (7).
      {"   `0W`2:  W", " 7  7  7 W10 :2  2  2 W2 ", 2},
      {"`2All", "A2 l2 l2 ", 2},
      {"a`2`4b", "a7 b4 ", 4},                        // two codes in a row
      {"ab`$", "a7 b7 ", 14},                         // ends with a code
      {"`0x", "x10 ", 10},                            // 0 is light green, never black
      {"`!E(`21`!)", "E11 (11 12 )11 ", 11},
      {"`%w`#m`@r`9b`8d`7g`6b`5m`3c`1b", "w15 m13 r12 b9 d8 g7 b6 m5 c3 b1 ", 1},
      {"\xC4`8\xB3", "\xC4" "7 \xB3" "8 ", 8},
      {"plain 0!@", "p7 l7 a7 i7 n7  7 07 !7 @7 ", 7},
      {"a`\"b`", "a7 `7 \"7 b7 `7 ", 7},                // not a code: shown as it stands
  };
  for (const Case& c : cases) {
    harness::ConsoleRig w;
    // Text before the first code keeps this colour, hence the 7s that open several expected
    // strings.
    w.con.TextColor(dos::LightGray);
    dos::Cwrite(w.con, c.text);
    EXPECT_EQ(Painted(w.con), c.painted) << c.text;
    EXPECT_EQ(w.con.CurrentColour(), c.colour_after) << c.text;
    EXPECT_EQ(w.con.View().CursorY(), 0);
  }
}

TEST(Cwrite, WritesAtMost255CharactersOfAText) {
  harness::ConsoleRig w;
  dos::Cwrite(w.con, std::string(300, 'x'));
  // 255 characters fill three rows of 80 and leave 15, so the cursor stops at column 15 of row 3.
  EXPECT_EQ(w.con.View().CursorX(), 255 % 80);
  EXPECT_EQ(w.con.View().CursorY(), 3);
}

TEST(CwriteLn, EndsTheLineAndAnEmptyTextPrintsOnlyTheLineEnd) {
  harness::ConsoleRig w;
  w.con.TextColor(dos::Cyan);
  dos::cwriteLn(w.con, "");
  EXPECT_EQ(w.con.View().CursorY(), 1);
  EXPECT_EQ(w.con.CurrentColour(), dos::Cyan);
  dos::cwriteLn(w.con, "`2x");
  EXPECT_EQ(Painted(w.con, 1), "x2 ");
  EXPECT_EQ(w.con.View().CursorY(), 2);
}

TEST(Cwrite, APendingErrorEndsTheProgramBeforeAnythingIsShown) {
  // Even the empty text must stop at the pending error, so the check cannot depend on there being
  // something to write.
  for (const char* text : {"`2All done.", "no codes", ""}) {
    harness::ConsoleRig w;
    w.con.TextColor(dos::Red);
    w.io.Fail(dos::kDiskReadError);
    int status = dos::RunProgram(w.con, [&] { dos::cwriteLn(w.con, text); });
    EXPECT_EQ(status, 100) << text;
    EXPECT_EQ(w.con.CurrentColour(), dos::Red) << "the colour is not changed: " << text;
    EXPECT_EQ(w.host.PlainOutput().rfind("Runtime error 100 at ", 0), 0u);
  }
}

}  // namespace
