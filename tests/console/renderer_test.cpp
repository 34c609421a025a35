#include "renderer.h"

#include <gtest/gtest.h>

namespace {

void PutText(dos::Screen& s, const std::string& text, std::uint8_t colour) {
  for (char c : text) s.Put(static_cast<std::uint8_t>(c), colour);
}

TEST(Renderer, FirstFrameClearsTheTerminalAndDrawsWithTheCursorHidden) {
  dos::Renderer r(true);
  dos::Screen s;
  PutText(s, "Hi", dos::Yellow);
  EXPECT_EQ(r.Frame(s), "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[93mHi\x1b[?25h");
}

TEST(Renderer, LaterFramesSendOnlyTheChangedCells) {
  dos::Renderer r(true);
  dos::Screen s;
  PutText(s, "abc", dos::Green);
  r.Frame(s);
  EXPECT_EQ(r.Frame(s), "") << "an unchanged screen sends nothing";

  s.SetCursor(1, 0);
  s.Put('X', dos::Green);
  s.SetCursor(3, 0);
  // One cell changed: move there, draw it in the colour already in effect,
  // then put the cursor back where the program left it.
  EXPECT_EQ(r.Frame(s), "\x1b[?25l\x1b[1;2HX\x1b[1;4H\x1b[?25h");

  s.SetCursor(0, 5);
  EXPECT_EQ(r.Frame(s), "\x1b[6;1H") << "a cursor move alone";
}

TEST(Renderer, TypedCharactersGoOutAsThemselvesAndShortGapsAreWrittenOver) {
  dos::Renderer r(true);
  dos::Screen s;
  PutText(s, "Name: ", dos::LightCyan);
  r.Frame(s);
  s.Put('a', dos::LightCyan);
  EXPECT_EQ(r.Frame(s), "a") << "an echo at the cursor needs no move and no cursor hiding";

  // Two changed cells three columns apart in the colour in effect: the
  // unchanged cells between them cost less than a cursor move.
  s.SetCursor(0, 0);
  s.Put('n', dos::LightCyan);
  s.SetCursor(4, 0);
  s.Put(';', dos::LightCyan);
  s.SetCursor(7, 0);
  EXPECT_EQ(r.Frame(s), "\x1b[?25l\x1b[1;1Hname;\x1b[1;8H\x1b[?25h");
}

TEST(Renderer, BlankedRowEndsAreErasedInOneSequence) {
  dos::Renderer r(true);
  dos::Screen s;
  PutText(s, "abcdef", dos::Green);
  r.Frame(s);
  s.Clear(dos::Green);
  PutText(s, "ab", dos::Green);
  EXPECT_EQ(r.Frame(s), "\x1b[?25l\x1b[1;3H\x1b[K\x1b[?25h");
}

TEST(Renderer, MapsDosColoursToTheTerminalsOrder) {
  // DOS numbers blue 1 and red 4; ANSI numbers red 1 and blue 4.
  struct Case {
    std::uint8_t colour;
    const char* utf8_sgr;
    const char* cp437_sgr;
  } cases[] = {
      {dos::Blue, "\x1b[34m", "\x1b[0;34m"},        {dos::Green, "\x1b[32m", "\x1b[0;32m"},
      {dos::Cyan, "\x1b[36m", "\x1b[0;36m"},        {dos::Red, "\x1b[31m", "\x1b[0;31m"},
      {dos::Magenta, "\x1b[35m", "\x1b[0;35m"},     {dos::Brown, "\x1b[33m", "\x1b[0;33m"},
      {dos::LightGray, "\x1b[37m", "\x1b[0;37m"},   {dos::DarkGray, "\x1b[90m", "\x1b[0;1;30m"},
      {dos::LightBlue, "\x1b[94m", "\x1b[0;1;34m"}, {dos::LightGreen, "\x1b[92m", "\x1b[0;1;32m"},
      {dos::LightCyan, "\x1b[96m", "\x1b[0;1;36m"}, {dos::LightRed, "\x1b[91m", "\x1b[0;1;31m"},
      {dos::LightMagenta, "\x1b[95m", "\x1b[0;1;35m"}, {dos::Yellow, "\x1b[93m", "\x1b[0;1;33m"},
      {dos::White, "\x1b[97m", "\x1b[0;1;37m"},
  };
  for (const Case& c : cases) {
    dos::Screen s;
    s.Put('x', c.colour);
    dos::Renderer utf8(true);
    dos::Renderer cp437(false);
    EXPECT_NE(utf8.Frame(s).find(std::string(c.utf8_sgr) + "x"), std::string::npos) << int(c.colour);
    EXPECT_NE(cp437.Frame(s).find(std::string(c.cp437_sgr) + "x"), std::string::npos) << int(c.colour);
  }
}

TEST(Renderer, NoTextByteReachesTheTerminalAsAControlCode) {
  dos::Screen s;
  for (int b : {0x01, 0x0D, 0x1B, 0x7F, 0xB3}) s.Put(static_cast<std::uint8_t>(b), dos::Cyan);
  dos::Renderer utf8(true);
  EXPECT_NE(utf8.Frame(s).find("\xE2\x98\xBA\xE2\x99\xAA\xE2\x86\x90\xE2\x8C\x82\xE2\x94\x82"), std::string::npos)
      << "glyphs ☺ ♪ ← ⌂ │ in UTF-8";
  dos::Renderer cp437(false);
  EXPECT_NE(cp437.Frame(s).find("????\xB3"), std::string::npos) << "substitutes, then the raw CP437 byte";
}

TEST(Renderer, FullRepaintModeRedrawsEveryFrame) {
  dos::Renderer r(true, true);
  dos::Screen s;
  s.Put('a', dos::Green);
  std::string first = r.Frame(s);
  EXPECT_EQ(r.Frame(s), first);
}

TEST(Renderer, InvalidateRepaintsEverything) {
  dos::Renderer r(true);
  dos::Screen s;
  s.Put('a', dos::Green);
  std::string first = r.Frame(s);
  r.Invalidate();
  EXPECT_EQ(r.Frame(s), first);
}

}  // namespace
