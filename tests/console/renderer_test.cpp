#include "renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "terminal_model.h"

namespace {

void PutText(dos::Screen& s, const std::string& text, std::uint8_t colour) {
  for (char c : text) s.Put(static_cast<std::uint8_t>(c), colour);
}

// What reaches the terminal through a pty: its line discipline turns a line
// feed into CR LF where the host says so.
std::string ThroughThePty(const std::string& bytes, dos::Renderer::LineFeed lf) {
  std::string line;
  for (char c : bytes) {
    if (c == '\n' && lf == dos::Renderer::LineFeed::Returns) line += '\r';
    line += c;
  }
  return line;
}

TEST(Renderer, FirstFrameClearsTheTerminalAndDrawsWithTheCursorHidden) {
  dos::Renderer r(dos::GlyphEncoding::Utf8);
  dos::Screen s;
  PutText(s, "Hi", dos::Yellow);
  EXPECT_EQ(r.Frame(s), "\x1b[?25l\x1b[0;40m\x1b[H\x1b[2J\x1b[93mHi\x1b[?25h");
}

TEST(Renderer, LaterFramesSendOnlyTheChangedCells) {
  dos::Renderer r(dos::GlyphEncoding::Utf8);
  dos::Screen s;
  PutText(s, "abc", dos::Green);
  r.Frame(s);
  EXPECT_EQ(r.Frame(s), "") << "an unchanged screen sends nothing";

  s.SetCursor(1, 0);
  s.Put('X', dos::Green);
  s.SetCursor(3, 0);
  // One cell changed, in the colour in effect: two backspaces, the 'X',
  // then over the 'c' to where the program left the cursor. A small frame
  // shows at once, so the cursor stays on.
  EXPECT_EQ(r.Frame(s), "\b\bXc");

  s.SetCursor(0, 5);
  EXPECT_EQ(r.Frame(s), "\x1b[6H") << "a cursor move alone, the column left at its default";
}

TEST(Renderer, TypedCharactersGoOutAsThemselvesAndShortGapsAreWrittenOver) {
  dos::Renderer r(dos::GlyphEncoding::Utf8);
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
  EXPECT_EQ(r.Frame(s), "\rname; a");
}

// Each case: the cursor of the last frame, one changed cell, and the move
// the renderer must choose to reach it (the new cell's glyph follows).
TEST(Renderer, ChoosesTheCheapestCursorMove) {
  constexpr auto kReturns = dos::Renderer::LineFeed::Returns;
  constexpr auto kKeeps = dos::Renderer::LineFeed::KeepsColumn;
  struct Case {
    const char* what;
    int from_x, from_y;  // where the last frame left the cursor
    int x, y;            // the changed cell
    dos::Renderer::LineFeed lf;
    bool utf8;
    const char* move;
  } cases[] = {
      {"write over a blank", 10, 3, 12, 3, kReturns, true, "  "},
      {"forward past six blanks", 10, 3, 17, 3, kReturns, true, "\x1b[7C"},
      {"carriage return to the first column", 10, 3, 0, 3, kReturns, true, "\r"},
      {"carriage return and two blanks", 10, 3, 2, 3, kReturns, true, "\r  "},
      {"column absolute", 50, 3, 20, 3, kReturns, true, "\x1b[21G"},
      {"back over two columns", 10, 3, 8, 3, kReturns, true, "\b\b"},
      {"backward by five", 40, 3, 35, 3, kReturns, true, "\x1b[5D"},
      {"backward in CP437 mode", 50, 3, 20, 3, kReturns, false, "\x1b[30D"},
      {"line feed that returns", 10, 3, 0, 4, kReturns, true, "\n"},
      {"line feed that returns, then one blank", 10, 3, 1, 4, kReturns, true, "\n "},
      {"line feed that keeps the column", 10, 3, 10, 4, kKeeps, true, "\n"},
      {"two line feeds that keep the column", 10, 3, 10, 5, kKeeps, true, "\n\n"},
      {"row absolute", 10, 3, 10, 20, kReturns, true, "\x1b[21d"},
      // Past a pipe or a socket no line feed moves the cursor.
      {"no line feed where its effect is unknown", 10, 3, 0, 4, dos::Renderer::LineFeed::Unknown, true, "\x1b[5H"},
      {"row absolute up", 10, 20, 10, 3, kReturns, true, "\x1b[4d"},
      {"row and column", 10, 3, 40, 20, kReturns, true, "\x1b[21;41H"},
      {"row only, column 1", 10, 3, 0, 20, kReturns, true, "\x1b[21H"},
      {"home", 10, 3, 0, 0, kReturns, true, "\x1b[H"},
      // ANSI-BBS terminals know neither CSI G nor CSI d.
      {"no row absolute in CP437 mode", 10, 3, 10, 20, kReturns, false, "\x1b[21;11H"},
  };
  for (const Case& c : cases) {
    dos::Renderer r(c.utf8 ? dos::GlyphEncoding::Utf8 : dos::GlyphEncoding::Cp437);
    r.SetLineFeed(c.lf);
    dos::Screen s;
    s.SetCursor(c.from_x, c.from_y);
    r.Frame(s);
    s.SetCursor(c.x, c.y);
    s.Put('x', dos::TerminalDefault);
    s.SetCursor(c.x + 1, c.y);
    // The programs' start colours are light grey, the clear's the terminal's own.
    const std::string grey = c.utf8 ? "\x1b[37m" : "\x1b[0;40;37m";
    EXPECT_EQ(r.Frame(s), std::string(c.move) + grey + "x") << c.what;
  }
}

TEST(Renderer, WritesOverOnlyCellsThatNeedNoColourChange) {
  dos::Renderer r(dos::GlyphEncoding::Utf8);
  dos::Screen s;
  PutText(s, "ab", dos::Red);
  PutText(s, "cd", dos::Green);
  r.Frame(s);
  // The green 'd' changes: one backspace.
  s.SetCursor(3, 0);
  s.Put('e', dos::Green);
  EXPECT_EQ(r.Frame(s), "\be");
  // From column 1, forward over "ce" would take one byte each, but they
  // are green, not the red now in effect: stepped over instead.
  s.SetCursor(1, 0);
  s.Put('z', dos::Red);
  s.SetCursor(4, 0);
  EXPECT_EQ(r.Frame(s), "\b\b\b\x1b[31mz\x1b[2C");
}

TEST(Renderer, BlankedRowEndsAreErasedInOneSequence) {
  dos::Renderer r(dos::GlyphEncoding::Utf8);
  dos::Screen s;
  PutText(s, "abcdef", dos::Green);
  r.Frame(s);
  s.Clear(dos::Green);
  PutText(s, "ab", dos::Green);
  EXPECT_EQ(r.Frame(s), "\rab\x1b[K");

  // One blank at the end of a row is cheaper as a space than as an erase.
  s.Clear(dos::Green);
  PutText(s, "a", dos::Green);
  EXPECT_EQ(r.Frame(s), "\b \b") << "only 'b' turns blank";
}

TEST(Renderer, BlankedScreenEndsAreErasedInOneSequence) {
  dos::Renderer r(dos::GlyphEncoding::Utf8);
  r.SetLineFeed(dos::Renderer::LineFeed::Returns);
  dos::Screen s;
  for (int y = 0; y < 10; ++y) {
    s.SetCursor(3, y);
    PutText(s, "menu line", dos::Green);
  }
  r.Frame(s);
  // A farewell: one line at the top, the rest of the screen blank.
  s.Clear(dos::Green);
  PutText(s, "Bye.", dos::Green);
  s.NewLine();
  EXPECT_EQ(r.Frame(s), "\x1b[HBye.\x1b[J\n");
}

// The way out: the colours are the terminal's own again before the blank
// rest of the screen from the cursor on is erased, so the cursor and the
// shell's prompt below a farewell are neither green nor on black; a screen
// that shows something past the cursor keeps it.
TEST(Renderer, WayOutErasesTheBlankRestInTheTerminalsOwnColours) {
  struct Case {
    const char* what;
    int below_cursor_row;  // a glyph on this row, -1 for none
    bool erased;
  } cases[] = {
      {"the farewell", -1, true},
      {"a glyph further down", 7, false},
  };
  for (const Case& c : cases) {
    dos::Renderer r(dos::GlyphEncoding::Utf8);
    r.SetLineFeed(dos::Renderer::LineFeed::Returns);
    dos::Screen s;
    for (int y = 0; y < 10; ++y) {
      s.SetCursor(3, y);
      PutText(s, "menu line", dos::Yellow);
    }
    readback::TerminalModel term(dos::kScreenHeight, dos::kScreenWidth, dos::GlyphEncoding::Utf8);
    term.Feed(ThroughThePty(r.Frame(s), dos::Renderer::LineFeed::Returns));
    s.Clear(dos::Green);
    PutText(s, "Bye.", dos::Green);
    if (c.below_cursor_row >= 0) {
      s.SetCursor(0, c.below_cursor_row);
      PutText(s, "kept", dos::Green);
      s.SetCursor(0, 0);
    }
    s.NewLine();
    const std::string farewell = r.Frame(s);
    term.Feed(ThroughThePty(farewell + r.TerminalDefaults(), dos::Renderer::LineFeed::Returns));
    EXPECT_EQ(term.Difference(s), "") << c.what;
    EXPECT_EQ(term.Colour(0, 0).index, 2) << c.what << ": the farewell keeps its green";
    EXPECT_EQ(term.Colour(0, 0).background, 0) << c.what;
    for (auto [row, col] : {std::pair{1, 0}, std::pair{1, 79}, std::pair{24, 79}}) {
      const readback::CellColour cell = term.Colour(row, col);
      EXPECT_EQ(cell.is_default && cell.background_default, c.erased)
          << c.what << ": row " << row + 1 << ", column " << col + 1;
    }
    // What follows the program is in the terminal's own colours.
    term.Feed("$ ");
    EXPECT_TRUE(term.Colour(1, 0).is_default && term.Colour(1, 0).background_default) << c.what;
  }
}

TEST(Renderer, HidesTheCursorOnlyForRepaintsAndFramesTooLargeToArriveAtOnce) {
  dos::Renderer r(dos::GlyphEncoding::Utf8);
  dos::Screen s;
  r.Frame(s);
  // Every cell a box-drawing glyph of three bytes: far more than one piece.
  for (int i = 0; i < dos::kScreenWidth * (dos::kScreenHeight - 1); ++i) s.Put(0xC4, dos::Green);
  std::string big = r.Frame(s);
  EXPECT_GT(big.size(), dos::Renderer::kHideCursorAbove);
  EXPECT_TRUE(big.starts_with("\x1b[?25l") && big.ends_with("\x1b[?25h"));

  s.SetCursor(0, 0);
  s.Put(0xB3, dos::Green);
  std::string small = r.Frame(s);
  EXPECT_EQ(small.find("\x1b[?25"), std::string::npos) << small;
}

TEST(Renderer, MapsDosColoursToTheTerminalsOrder) {
  // DOS numbers blue 1 and red 4; ANSI numbers red 1 and blue 4.
  struct Case {
    std::uint8_t colour;
    const char* utf8_sgr;
    const char* cp437_sgr;
  } cases[] = {
      {dos::Blue, "\x1b[34m", "\x1b[0;40;34m"},        {dos::Green, "\x1b[32m", "\x1b[0;40;32m"},
      {dos::Cyan, "\x1b[36m", "\x1b[0;40;36m"},        {dos::Red, "\x1b[31m", "\x1b[0;40;31m"},
      {dos::Magenta, "\x1b[35m", "\x1b[0;40;35m"},     {dos::Brown, "\x1b[33m", "\x1b[0;40;33m"},
      {dos::LightGray, "\x1b[37m", "\x1b[0;40;37m"},   {dos::DarkGray, "\x1b[90m", "\x1b[0;40;1;30m"},
      {dos::LightBlue, "\x1b[94m", "\x1b[0;40;1;34m"}, {dos::LightGreen, "\x1b[92m", "\x1b[0;40;1;32m"},
      {dos::LightCyan, "\x1b[96m", "\x1b[0;40;1;36m"}, {dos::LightRed, "\x1b[91m", "\x1b[0;40;1;31m"},
      {dos::LightMagenta, "\x1b[95m", "\x1b[0;40;1;35m"}, {dos::Yellow, "\x1b[93m", "\x1b[0;40;1;33m"},
      {dos::White, "\x1b[97m", "\x1b[0;40;1;37m"},
  };
  for (const Case& c : cases) {
    dos::Screen s;
    s.Put('x', c.colour);
    dos::Renderer utf8(dos::GlyphEncoding::Utf8);
    dos::Renderer cp437(dos::GlyphEncoding::Cp437);
    EXPECT_NE(utf8.Frame(s).find(std::string(c.utf8_sgr) + "x"), std::string::npos) << int(c.colour);
    EXPECT_NE(cp437.Frame(s).find(std::string(c.cp437_sgr) + "x"), std::string::npos) << int(c.colour);
  }
}

TEST(Renderer, NoTextByteReachesTheTerminalAsAControlCode) {
  dos::Screen s;
  for (int b : {0x01, 0x0D, 0x1B, 0x7F, 0xB3}) s.Put(static_cast<std::uint8_t>(b), dos::Cyan);
  dos::Renderer utf8(dos::GlyphEncoding::Utf8);
  EXPECT_NE(utf8.Frame(s).find("\xE2\x98\xBA\xE2\x99\xAA\xE2\x86\x90\xE2\x8C\x82\xE2\x94\x82"), std::string::npos)
      << "glyphs ☺ ♪ ← ⌂ │ in UTF-8";
  dos::Renderer cp437(dos::GlyphEncoding::Cp437);
  EXPECT_NE(cp437.Frame(s).find("????\xB3"), std::string::npos) << "substitutes, then the raw CP437 byte";
}

TEST(Renderer, FullRepaintModeRedrawsEveryFrame) {
  dos::Renderer r(dos::GlyphEncoding::Utf8, true);
  dos::Screen s;
  s.Put('a', dos::Green);
  std::string first = r.Frame(s);
  EXPECT_EQ(r.Frame(s), first);
}

TEST(Renderer, InvalidateRepaintsEverything) {
  dos::Renderer r(dos::GlyphEncoding::Utf8);
  dos::Screen s;
  s.Put('a', dos::Green);
  std::string first = r.Frame(s);
  r.Invalidate();
  EXPECT_EQ(r.Frame(s), first);
}

// Every frame, read back through the terminal model (libvterm, an emulator
// that shares no code with the renderer), shows the screen model cell for
// cell, whatever the route chosen: random frames of text runs, clears and
// blanked tails, in every charset and with every kind of line feed. In the
// DEC line-drawing mode the letter q and the line ─ (DEC q) stand side by
// side, so a frame that writes either in the wrong set shows.
TEST(Renderer, EveryFrameReadsBackAsTheScreen) {
  for (auto glyphs : {dos::GlyphEncoding::Utf8, dos::GlyphEncoding::Cp437, dos::GlyphEncoding::Ascii,
                      dos::GlyphEncoding::AsciiLineDrawing}) {
    const bool utf8 = glyphs == dos::GlyphEncoding::Utf8;
    const bool ascii = glyphs == dos::GlyphEncoding::Ascii || glyphs == dos::GlyphEncoding::AsciiLineDrawing;
    for (auto lf : {dos::Renderer::LineFeed::Returns, dos::Renderer::LineFeed::KeepsColumn,
                    dos::Renderer::LineFeed::Unknown}) {
      const unsigned seed = utf8 ? 4 : glyphs == dos::GlyphEncoding::Cp437 ? 0 : 4 * static_cast<unsigned>(glyphs);
      std::mt19937 random(seed + static_cast<unsigned>(lf) + 1);
      auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
      dos::Renderer r(glyphs);
      r.SetLineFeed(lf);
      readback::TerminalModel term(dos::kScreenHeight, dos::kScreenWidth, glyphs);
      dos::Screen s;
      // Few colours and few glyphs, so that cells often stay alike and the
      // renderer has gaps to write over and rows to erase.
      const std::uint8_t colours[] = {dos::Green, dos::LightGreen, dos::Yellow, dos::TerminalDefault};
      const std::uint8_t glyph_set[] = {'a', 'b', ' ', 0xC4, 0xB3, 0x00, 0xFF, 0x01, 'q', 0xC9, 0xDB};
      const int glyph_count = ascii ? 11 : utf8 ? 8 : 3;
      for (int frame = 0; frame < 200; ++frame) {
        if (below(12) == 0) s.Clear(colours[below(4)]);
        for (int run = below(8); run > 0; --run) {
          s.SetCursor(below(dos::kScreenWidth), below(dos::kScreenHeight));
          std::uint8_t colour = colours[below(4)];
          for (int n = below(30); n > 0; --n) {
            std::uint8_t ch = glyph_set[below(glyph_count)];
            s.Put(ch, colour);
          }
        }
        if (below(6) == 0) s.NewLine();
        std::string bytes = r.Frame(s);
        term.Feed(ThroughThePty(bytes, lf));
        std::string difference = term.Difference(s);
        ASSERT_EQ(difference, "") << "charset " << static_cast<int>(glyphs) << ", line feed " << static_cast<int>(lf)
                                  << ", frame " << frame;
        // Every cell on the DOS black background, blanks and erases too.
        ASSERT_EQ(term.OffBackground(0), "") << "charset " << static_cast<int>(glyphs) << ", frame " << frame;
      }
    }
  }
}

// A terminal that is neither UTF-8 nor CP437 gets 7-bit bytes only, and
// text never sends it a control: every CP437 byte stored in a name, 0x0E
// and 0x0F (which would shift the terminal's character set) and 0x9B (CSI
// on an 8-bit terminal) included. The only controls are the renderer's own:
// ESC, and SO and SI around the DEC set's lines.
TEST(Renderer, AsciiModesSendSevenBitsAndTextNeverAsAControl) {
  dos::Screen s;
  for (int b = 0; b < 256; ++b) s.Put(static_cast<std::uint8_t>(b), b % 2 ? dos::Cyan : dos::White);
  for (auto glyphs : {dos::GlyphEncoding::Ascii, dos::GlyphEncoding::AsciiLineDrawing}) {
    SCOPED_TRACE(static_cast<int>(glyphs));
    dos::Renderer r(glyphs);
    const std::string frame = r.Frame(s);
    const bool dec = glyphs == dos::GlyphEncoding::AsciiLineDrawing;
    for (unsigned char b : frame) {
      const bool own_control = b == 0x1B || (dec && (b == 0x0E || b == 0x0F));
      ASSERT_TRUE((b >= 0x20 && b <= 0x7E) || own_control) << "byte " << int{b};
    }
    readback::TerminalModel term(dos::kScreenHeight, dos::kScreenWidth, glyphs);
    term.Feed(frame);
    EXPECT_EQ(term.Difference(s), "");
  }
}

// The editor's title box: lines and corners as + - | in ASCII; from the DEC
// set where the terminal draws it, designated as G1 by the clear, shifted
// in (SO) for the run of lines and out (SI) for the text and before the
// frame ends, so what follows the program is never drawn as lines.
TEST(Renderer, TitleBoxInAscii) {
  dos::Screen s;
  auto row = [&](int y, const std::string& cp437) {
    s.SetCursor(1, y);
    PutText(s, cp437, dos::DarkGray);
  };
  row(0, "\xC9\xCD\xCD\xCD\xCD\xBB");
  row(1, "\xBA Hi \xBA");
  row(2, "\xC8\xCD\xCD\xCD\xCD\xBC");
  s.SetCursor(0, 4);
  dos::Renderer ascii(dos::GlyphEncoding::Ascii);
  const std::string plain = ascii.Frame(s);
  EXPECT_NE(plain.find("\x1b[90m+----+"), std::string::npos) << plain;
  EXPECT_NE(plain.find("| Hi |"), std::string::npos) << plain;
  EXPECT_EQ(plain.find('\x0e'), std::string::npos);

  dos::Renderer dec(dos::GlyphEncoding::AsciiLineDrawing);
  const std::string lines = dec.Frame(s);
  EXPECT_EQ(lines.substr(0, 24), "\x1b[?25l\x1b[0;40m\x1b[H\x1b[2J\x1b)0\x0f");
  EXPECT_NE(lines.find("\x1b[90m\x0elqqqqk"), std::string::npos) << lines;
  EXPECT_NE(lines.find("x \x0fHi \x0ex"), std::string::npos) << "a blank is the same in both sets: " << lines;
  EXPECT_EQ(lines.substr(lines.size() - 7), "\x0f\x1b[?25h");
  readback::TerminalModel term(dos::kScreenHeight, dos::kScreenWidth, dos::GlyphEncoding::AsciiLineDrawing);
  term.Feed(lines);
  EXPECT_EQ(term.Row(0), " ┌────┐");
  EXPECT_EQ(term.Row(1), " │ Hi │");
  EXPECT_EQ(term.Row(2), " └────┘");

  // A later frame that changes only text leaves the set as it found it.
  s.SetCursor(3, 1);
  PutText(s, "Yo", dos::DarkGray);
  s.SetCursor(0, 4);
  const std::string text = dec.Frame(s);
  EXPECT_EQ(text.find('\x0e'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x0f'), std::string::npos) << text;

  // The way out leaves G0 in use even after a frame that never arrived
  // whole; below the box, the blank rest is the terminal's own again.
  EXPECT_EQ(dec.TerminalDefaults(), "\x0f\x1b[0m\x1b[?25h\x1b[J");
  EXPECT_EQ(ascii.TerminalDefaults(), "\x1b[0m\x1b[?25h\x1b[J");
}

}  // namespace
