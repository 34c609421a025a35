/*
 * Bytes given to Feed go into a libvterm emulator, and the screen it builds is read back cell by
 * cell as text, colours and cursor position. Difference holds that screen against a dos::Screen:
 * Shown turns a CP437 byte into the character expected on this kind of terminal, PaletteIndex does
 * the same for a colour, and the first mismatch comes back as a sentence, with an empty string for
 * none. The readers look at the emulator's state as it is at the call, so the output to be checked
 * has to be fed first.
 */
#include "terminal_model.h"

#include <vterm.h>

#include <cstdio>

#include "cp437.h"

namespace readback {

namespace {

// Coordinates count from 0 in the code and from 1 in messages: (0, 0) reads "column 1, row 1".
std::string At(int x, int y) {
  return " at column " + std::to_string(x + 1) + ", row " + std::to_string(y + 1);
}

std::string CodePoint(std::uint32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// The characters of the DEC special graphics set that draw lines and
// shades, as the VT100 shows them.
constexpr std::pair<char, std::uint32_t> kDecGraphics[] = {
    {'a', 0x2592}, {'j', 0x2518}, {'k', 0x2510}, {'l', 0x250C}, {'m', 0x2514}, {'n', 0x253C},
    {'q', 0x2500}, {'t', 0x251C}, {'u', 0x2524}, {'v', 0x2534}, {'w', 0x252C}, {'x', 0x2502},
};

}  // namespace

// 0xFF is the no-break space of code page 437, so it draws nothing, like 0x00.
bool LooksBlank(const dos::Cell& c) { return c.ch == ' ' || c.ch == 0x00 || c.ch == 0xFF; }

// DOS and ANSI swap the bits for red and blue, hence the table. Colour 12 has low bits 4, which
// map to 1: the result is 9 with `utf8`, and 1 without it, where brightness has to be checked
// apart. TerminalDefault is replaced before the masking, so it gives 7 either way.
int PaletteIndex(std::uint8_t colour, bool utf8) {
  static constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (colour == dos::TerminalDefault) colour = dos::LightGray;
  return kAnsiOfDos[colour & 7] + (utf8 && colour >= 8 ? 8 : 0);
}

TerminalModel::TerminalModel(int rows, int cols, bool utf8)
    : TerminalModel(rows, cols, utf8 ? dos::GlyphEncoding::Utf8 : dos::GlyphEncoding::Cp437) {}

TerminalModel::TerminalModel(int rows, int cols, dos::GlyphEncoding glyphs)
    : glyphs_(glyphs), rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)) {
  vterm_set_utf8(vt_, glyphs == dos::GlyphEncoding::Utf8 ? 1 : 0);
  // libvterm keeps `this` for its callback, so the object must stay at one address for as long as
  // vt_ lives.
  vterm_output_set_callback(vt_, Answer, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

// The screen belongs to vt_ and goes with it; screen_ needs no release of its own.
TerminalModel::~TerminalModel() { vterm_free(vt_); }

void TerminalModel::Answer(const char* bytes, std::size_t len, void* user) {
  auto* self = static_cast<TerminalModel*>(user);
  // Answers that come before OnAnswer has set a receiver are dropped.
  if (self->answer_) self->answer_(std::string_view(bytes, len));
}

void TerminalModel::OnAnswer(std::function<void(std::string_view)> answer) { answer_ = std::move(answer); }

void TerminalModel::Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

void TerminalModel::Resize(int rows, int cols) {
  // Row and ScreenText loop over these copies, so they must change together with the emulator's
  // size.
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

std::string TerminalModel::Cell(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  // The right half of a wide character has no text of its own.
  if (cell.chars[0] == static_cast<std::uint32_t>(-1)) return "";
  if (cell.chars[0] == 0) return " ";
  std::string out;
  // A cell holds a base character and its combining marks, ended by 0 unless the array is full,
  // hence both conditions.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) dos::AppendUtf8(out, cell.chars[i]);
  return out;
}

std::string TerminalModel::Row(int row) const {
  std::string out;
  for (int col = 0; col < cols_; ++col) out += Cell(row, col);
  // In a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole string is
  // erased.
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

std::string TerminalModel::ScreenText() const {
  std::string out;
  for (int row = 0; row < rows_; ++row) out += Row(row) + "\n";
  return out;
}

CellColour TerminalModel::Colour(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  CellColour c;
  c.is_default = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
  // A colour given as RGB has no index and leaves the -1 in place.
  if (VTERM_COLOR_IS_INDEXED(&cell.fg)) c.index = cell.fg.indexed.idx;
  c.bold = cell.attrs.bold != 0;
  c.background_default = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
  if (VTERM_COLOR_IS_INDEXED(&cell.bg)) c.background = cell.bg.indexed.idx;
  return c;
}

std::string TerminalModel::OffBackground(int index) const {
  for (int y = 0; y < dos::kScreenHeight; ++y) {
    for (int x = 0; x < dos::kScreenWidth; ++x) {
      const CellColour c = Colour(y, x);
      if (c.background_default || c.background != index) {
        return (c.background_default ? std::string("the terminal's own background")
                                     : "background " + std::to_string(c.background)) +
               At(x, y);
      }
    }
  }
  return "";
}

std::pair<int, int> TerminalModel::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row, pos.col};
}

std::uint32_t TerminalModel::Shown(std::uint8_t ch) const {
  switch (glyphs_) {
    case dos::GlyphEncoding::Utf8:
      return dos::Cp437ToUnicode(ch);
    case dos::GlyphEncoding::Cp437:
      return ch;
    case dos::GlyphEncoding::AsciiLineDrawing:
      // A byte whose DEC letter is in the table shows as that line or shade: 'q' gives U+2500.
      // Other bytes fall through to their plain ASCII form.
      for (const auto& [dec, shown] : kDecGraphics) {
        if (dos::DecLineDrawing(ch) == dec) return shown;
      }
      [[fallthrough]];
    case dos::GlyphEncoding::Ascii:
      break;
  }
  std::string ascii;
  dos::AppendGlyph(ascii, ch, dos::GlyphEncoding::Ascii);
  // The cast keeps a byte above 0x7F from being sign-extended into a huge code point.
  return static_cast<unsigned char>(ascii[0]);
}

std::string TerminalModel::Difference(const dos::Screen& want) const {
  for (int y = 0; y < dos::kScreenHeight; ++y) {
    for (int x = 0; x < dos::kScreenWidth; ++x) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell);
      const dos::Cell& c = want.At(x, y);
      std::uint32_t got = cell.chars[0];
      if (LooksBlank(c)) {
        // A cell never written reads as 0, and U+00A0 is the no-break space; both pass as blanks,
        // and the colour is not looked at.
        if (got != 0 && got != ' ' && got != 0xA0) return CodePoint(got) + " instead of a blank" + At(x, y);
        continue;
      }
      const std::uint32_t glyph = Shown(c.ch);
      if (got != glyph) return CodePoint(got) + " instead of " + CodePoint(glyph) + At(x, y);
      const bool bold_bright = glyphs_ == dos::GlyphEncoding::Cp437;
      // Only the Cp437 terminal expects bright colours as bold: colour 14 must be index 3 with
      // bold there, and index 11 on the others.
      int index = PaletteIndex(c.colour, !bold_bright);
      const bool right = VTERM_COLOR_IS_INDEXED(&cell.fg) && cell.fg.indexed.idx == index;
      if (!right) return "colour other than palette " + std::to_string(index) + At(x, y);
      // TerminalDefault counts as light grey, so it must not be bold, whatever its number.
      const bool bright = c.colour >= 8 && c.colour != dos::TerminalDefault;
      if (bold_bright && (cell.attrs.bold != 0) != bright) return "wrong brightness" + At(x, y);
    }
  }
  // The cursor is compared last, so a wrong cell is reported ahead of it.
  auto [row, col] = Cursor();
  if (row != want.CursorY() || col != want.CursorX()) {
    return "cursor at column " + std::to_string(col + 1) + ", row " + std::to_string(row + 1) + " instead of " +
           std::to_string(want.CursorX() + 1) + ", " + std::to_string(want.CursorY() + 1);
  }
  return "";
}

}  // namespace readback
