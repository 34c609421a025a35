/*
 * Checks how writes, line feeds and clears move the cursor and change the cells of the screen
 * model, with no terminal involved.
 */
#include "screen.h"

#include <gtest/gtest.h>

namespace {

TEST(Screen, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  dos::Screen s;
  // 80 characters fill row 0; the last, i = 80, is 'a' + 80 % 26 = 'c', alone on row 1.
  for (int i = 0; i < 81; ++i) s.Put('a' + i % 26, dos::Yellow);
  EXPECT_EQ(s.CursorX(), 1);
  EXPECT_EQ(s.CursorY(), 1);
  EXPECT_EQ(s.Row(1), "c");

  s.SetCursor(0, 24);
  s.Put('Z', dos::Green);
  s.NewLine();  // scrolls: row 24 moves to row 23
  EXPECT_EQ(s.CursorY(), 24);
  EXPECT_EQ(s.Row(23), "Z");
  EXPECT_EQ(s.Row(24), "");
  EXPECT_EQ(s.Row(0), "c");  // the first row scrolled away
}

TEST(Screen, ClearBlanksInTheGivenColourAndHomesTheCursor) {
  dos::Screen s;
  s.Put('x', dos::Red);
  s.Clear(dos::Blue);
  EXPECT_EQ(s.At(0, 0), (dos::Cell{' ', dos::Blue}));
  EXPECT_EQ(s.CursorX(), 0);
  EXPECT_EQ(s.CursorY(), 0);
}

}  // namespace
