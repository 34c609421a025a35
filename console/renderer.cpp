#include "renderer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "cp437.h"

namespace dos {

namespace {

// ANSI colour numbers of DOS colours 0 to 7 (DOS counts blue as 1, ANSI red).
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The screens are drawn on the DOS black background, set with the clear and
// kept: the colours change only the foreground from then on, and every
// erase fills with black, whatever the terminal's own background is.
constexpr std::string_view kClearAll = "\x1b[0;40m\x1b[H\x1b[2J";
// The notice in place of a screen is the terminal's own, in its own colours.
constexpr std::string_view kClearPlain = "\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view kEraseLine = "\x1b[K";
constexpr std::string_view kEraseWholeLine = "\x1b[2K";
constexpr std::string_view kEraseScreen = "\x1b[J";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
// The DEC special graphics set as G1, shifted in with SO and out with SI.
// The clear designates it and leaves G0 in use; every frame ends with G0 in
// use, so that text of others (a report, the shell's prompt) is never drawn
// as lines.
constexpr std::string_view kDesignateLineDrawing = "\x1b)0\x0f";
constexpr char kShiftOut = '\x0e';
constexpr char kShiftIn = '\x0f';

// Rows are compared whole, byte for byte.
static_assert(sizeof(Cell) == 2, "a cell has no padding");

// A cursor move is a step to the row and a step to the column; every pair
// that can reach the cell is priced and the cheapest is sent.
enum class RowStep : std::uint8_t {
  Stay,      // already on the row
  Feed,      // LF, once per row down
  Absolute,  // CSI n d
  Both,      // CSI row;col H, which also sets the column
};
enum class ColumnStep : std::uint8_t {
  Stay,      // already in the column
  Over,      // write the cells in between again, as they are
  Forward,   // CSI n C
  Back,      // BS, once per column
  Backward,  // CSI n D
  Absolute,  // CSI n G
  Return,    // CR, then write the cells from the first column again
};
struct Route {
  RowStep row;
  ColumnStep column;
};
// Cheaper routes first, so that of two of the same price the simpler wins.
constexpr Route kRoutes[] = {
    {RowStep::Stay, ColumnStep::Stay},         {RowStep::Stay, ColumnStep::Over},
    {RowStep::Stay, ColumnStep::Back},         {RowStep::Stay, ColumnStep::Return},
    {RowStep::Stay, ColumnStep::Forward},      {RowStep::Stay, ColumnStep::Absolute},
    {RowStep::Stay, ColumnStep::Backward},     {RowStep::Feed, ColumnStep::Stay},
    {RowStep::Feed, ColumnStep::Over},         {RowStep::Feed, ColumnStep::Back},
    {RowStep::Feed, ColumnStep::Return},       {RowStep::Feed, ColumnStep::Forward},
    {RowStep::Feed, ColumnStep::Absolute},     {RowStep::Feed, ColumnStep::Backward},
    {RowStep::Absolute, ColumnStep::Stay},     {RowStep::Absolute, ColumnStep::Over},
    {RowStep::Absolute, ColumnStep::Back},     {RowStep::Absolute, ColumnStep::Return},
    {RowStep::Absolute, ColumnStep::Forward},  {RowStep::Absolute, ColumnStep::Absolute},
    {RowStep::Absolute, ColumnStep::Backward}, {RowStep::Both, ColumnStep::Stay},
};

constexpr std::size_t kNever = ~std::size_t{0};

}  // namespace

// On the one background, a blank looks the same in every colour.
inline bool Renderer::Changed(const Screen& screen, int x, int y) const {
  const Cell& want = screen.At(x, y);
  if (repaint_) return !want.Blank();
  const Cell& shown = shown_.At(x, y);
  return !(want == shown || (want.Blank() && shown.Blank()));
}

class Renderer::Sink {
 public:
  // out null: count only, up to `limit` bytes, past which a way of drawing
  // is of no interest. A line feed that the line discipline sends as CR LF
  // counts as the two bytes the terminal receives.
  Sink(std::string* out, Renderer::LineFeed lf, std::size_t limit = kNever)
      : out_(out), lf_cost_(lf == Renderer::LineFeed::Returns ? 2 : 1), limit_(limit) {}

  void Add(char c) {
    bytes_ += c == '\n' ? lf_cost_ : 1;
    if (out_ != nullptr) out_->push_back(c);
  }
  void Add(std::string_view s) {
    bytes_ += s.size();
    if (out_ != nullptr) out_->append(s);
  }
  void Number(int n) {
    if (out_ == nullptr) {
      // Counting only: the digits' number is all that is needed.
      for (bytes_ += 1; n >= 10; n /= 10) ++bytes_;
      return;
    }
    char digits[12];
    std::size_t i = sizeof digits;
    do {
      digits[--i] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0);
    Add(std::string_view(digits + i, sizeof digits - i));
  }
  // CSI n final, the number left out where it is the default 1.
  void Csi(int n, char final) {
    Add("\x1b[");
    if (n != 1) Number(n);
    Add(final);
  }
  std::size_t Bytes() const { return bytes_; }
  bool Full() const { return bytes_ >= limit_; }
  void Limit(std::size_t limit) { limit_ = limit; }

 private:
  std::string* out_;
  std::size_t lf_cost_;
  std::size_t limit_;
  std::size_t bytes_ = 0;
};

Renderer::Renderer(GlyphEncoding glyphs, bool full_repaint)
    : extended_(glyphs != GlyphEncoding::Cp437),
      dec_(glyphs == GlyphEncoding::AsciiLineDrawing),
      full_repaint_(full_repaint) {
  for (int b = 0; b < 256; ++b) {
    auto ch = static_cast<std::uint8_t>(b);
    std::string bytes;
    const char line = dec_ ? DecLineDrawing(ch) : '\0';
    if (line != '\0') {
      bytes = line;
      line_drawing_[ch] = true;
    } else {
      AppendGlyph(bytes, ch, glyphs);
    }
    glyph_size_[ch] = static_cast<std::uint8_t>(bytes.size());
    bytes.copy(glyphs_[ch].data(), bytes.size());
  }
}

void Renderer::SetColour(Sink& out, std::uint8_t colour) {
  colour = DrawnColour(colour);
  if (colour == pen_.colour) return;
  if (extended_) {
    out.Add("\x1b[");
    out.Number((colour < 8 ? 30 : 90) + kAnsiOfDos[colour & 7]);
    out.Add('m');
  } else {
    // ANSI-BBS terminals know bright colours only as bold, and the way back
    // from bold only as the reset, which takes the background too.
    out.Add(colour < 8 ? "\x1b[0;40;" : "\x1b[0;40;1;");
    out.Number(30 + kAnsiOfDos[colour & 7]);
    out.Add('m');
  }
  pen_.colour = colour;
}

void Renderer::Shift(Sink& out, bool line_drawing) {
  if (line_drawing == pen_.shifted) return;
  out.Add(line_drawing ? kShiftOut : kShiftIn);
  pen_.shifted = line_drawing;
}

void Renderer::PutGlyph(Sink& out, std::uint8_t ch) {
  // A blank is the same in both sets.
  if (line_drawing_[ch] != pen_.shifted && !Cell{ch, 0}.Blank()) Shift(out, line_drawing_[ch]);
  out.Add(std::string_view(glyphs_[ch].data(), glyph_size_[ch]));
  // After the last column the terminal's cursor position is in doubt.
  if (++pen_.x >= kScreenWidth) pen_.x = pen_.y = -1;
}

bool Renderer::WriteOver(Sink& out, const Screen& screen, int from, int to, int y) const {
  for (int i = from; i < to && !out.Full(); ++i) {
    const Cell& c = screen.At(i, y);
    if (c.Blank()) {
      out.Add(' ');
    } else if (DrawnColour(c.colour) == pen_.colour && line_drawing_[c.ch] == pen_.shifted) {
      out.Add(std::string_view(glyphs_[c.ch].data(), glyph_size_[c.ch]));
    } else {
      return false;
    }
  }
  return !out.Full();
}

int Renderer::StepToRow(Sink& out, int step, int x, int y) const {
  switch (static_cast<RowStep>(step)) {
    case RowStep::Stay:
      return pen_.y == y ? pen_.x : -1;
    case RowStep::Feed:
      if (y <= pen_.y || lf_ == LineFeed::Unknown) return -1;
      for (int i = pen_.y; i < y; ++i) out.Add('\n');
      return lf_ == LineFeed::Returns ? 0 : pen_.x;
    case RowStep::Absolute:
      if (!extended_) return -1;
      out.Csi(y + 1, 'd');
      return pen_.x;
    case RowStep::Both:
      out.Add("\x1b[");
      if (x != 0 || y != 0) out.Number(y + 1);
      if (x != 0) {
        out.Add(';');
        out.Number(x + 1);
      }
      out.Add('H');
      return x;
  }
  return -1;
}

bool Renderer::StepToColumn(Sink& out, const Screen& screen, int step, int from, int x, int y) const {
  switch (static_cast<ColumnStep>(step)) {
    case ColumnStep::Stay:
      return from == x;
    case ColumnStep::Over:
      return from < x && WriteOver(out, screen, from, x, y);
    case ColumnStep::Forward:
      if (from >= x) return false;
      out.Csi(x - from, 'C');
      break;
    case ColumnStep::Back:
      if (from <= x) return false;
      for (int i = x; i < from && !out.Full(); ++i) out.Add('\b');
      break;
    case ColumnStep::Backward:
      if (from <= x) return false;
      out.Csi(from - x, 'D');
      break;
    case ColumnStep::Absolute:
      if (!extended_) return false;
      out.Csi(x + 1, 'G');
      break;
    case ColumnStep::Return:
      out.Add('\r');
      return WriteOver(out, screen, 0, x, y);
  }
  return !out.Full();
}

int Renderer::Plan(const Screen& screen, int x, int y, std::size_t& price) const {
  Planned& p = planned_;
  // An erase is priced, then taken: the same move twice in a row.
  if (p.route >= 0 && p.x == x && p.y == y && p.from.x == pen_.x && p.from.y == pen_.y &&
      p.from.colour == pen_.colour && p.from.shifted == pen_.shifted) {
    price = p.price;
    return p.route;
  }
  // Each route is priced by sending it into a sink that only counts, and
  // that stops once it costs as much as the cheapest so far. The routes of
  // one row step follow each other in the table: that step is sent once.
  int best = -1;
  price = kNever;
  const bool known = pen_.x >= 0 && pen_.y >= 0;
  Sink row(nullptr, lf_);
  int row_step = -1;
  int column = -1;
  for (int route = 0; route < static_cast<int>(std::size(kRoutes)); ++route) {
    const Route& r = kRoutes[route];
    if (!known && r.row != RowStep::Both) continue;
    if (static_cast<int>(r.row) != row_step) {
      row_step = static_cast<int>(r.row);
      row = Sink(nullptr, lf_);
      column = StepToRow(row, row_step, x, y);
    }
    if (column < 0 || row.Bytes() >= price) continue;
    Sink count = row;
    count.Limit(price);
    if (!StepToColumn(count, screen, static_cast<int>(r.column), column, x, y)) continue;
    price = count.Bytes();
    best = route;
  }
  p = {pen_, x, y, best, price};
  return best;
}

std::size_t Renderer::MoveCost(const Screen& screen, int x, int y) const {
  if (x == pen_.x && y == pen_.y) return 0;
  std::size_t price = 0;
  Plan(screen, x, y, price);
  return price;
}

void Renderer::MoveTo(Sink& out, const Screen& screen, int x, int y) {
  if (x == pen_.x && y == pen_.y) return;
  std::size_t price = 0;
  const Route& r = kRoutes[Plan(screen, x, y, price)];
  const int column = StepToRow(out, static_cast<int>(r.row), x, y);
  StepToColumn(out, screen, static_cast<int>(r.column), column, x, y);
  pen_.x = x;
  pen_.y = y;
}

std::size_t Renderer::PriceOfRest(const Screen& screen, int y, int x, bool whole_screen) {
  Pen saved = pen_;
  Sink count(nullptr, lf_);
  DrawRow(count, screen, y, x, whole_screen, false);
  if (whole_screen) {
    for (int row = y + 1; row < kScreenHeight; ++row) DrawRow(count, screen, row, 0, true, false);
  }
  pen_ = saved;
  return count.Bytes();
}

bool Renderer::DrawRow(Sink& out, const Screen& screen, int y, int x, bool may_erase_line, bool may_erase_screen) {
  // Most rows of most frames are as they were.
  if (!repaint_ && std::memcmp(&screen.At(0, y), &shown_.At(0, y), sizeof(Cell) * kScreenWidth) == 0) return true;
  for (; x < kScreenWidth; ++x) {
    if (!Changed(screen, x, y)) continue;
    const Cell& want = screen.At(x, y);
    if (want.Blank() && x > LastDrawn(screen, y)) {
      // The rest of the row (and perhaps of the screen) is to be blank: one
      // erase where that is cheaper than the blanks it saves.
      if (may_erase_screen && y + 1 >= BlankFromRow(screen) &&
          MoveCost(screen, x, y) + kEraseScreen.size() <
              BlanksPrice(screen, x, y, true, MoveCost(screen, x, y) + kEraseScreen.size())) {
        MoveTo(out, screen, x, y);
        out.Add(kEraseScreen);
        return false;
      }
      if (may_erase_line && EraseLine(out, screen, x, y)) return true;
      // Priced once per row: further along, the same erase saves less.
      may_erase_line = may_erase_screen = false;
    }
    MoveTo(out, screen, x, y);
    if (!want.Blank()) SetColour(out, want.colour);
    PutGlyph(out, want.ch);
  }
  return true;
}

int Renderer::LastDrawn(const Screen& screen, int y) {
  if (last_drawn_[y] == kNotYet) {
    int last = kScreenWidth - 1;
    while (last >= 0 && screen.At(last, y).Blank()) --last;
    last_drawn_[y] = last;
  }
  return last_drawn_[y];
}

int Renderer::BlankFromRow(const Screen& screen) {
  if (blank_from_row_ == kNotYet) {
    blank_from_row_ = kScreenHeight;
    while (blank_from_row_ > 0 && LastDrawn(screen, blank_from_row_ - 1) < 0) --blank_from_row_;
  }
  return blank_from_row_;
}

std::size_t Renderer::BlanksPrice(const Screen& screen, int x, int y, bool whole_screen, std::size_t erase) {
  // A lower bound often settles it without pricing every move: the move
  // to (x, y), then per row each glyph shown costs a byte to blank, or the
  // row an erase of its own (after a move to it, below the first row).
  std::size_t least = MoveCost(screen, x, y);
  for (int row = y; row < (whole_screen ? kScreenHeight : y + 1) && least <= erase; ++row) {
    std::size_t glyphs = 0;
    for (int i = row == y ? x : 0; i < kScreenWidth; ++i) {
      if (!shown_.At(i, row).Blank()) ++glyphs;
    }
    std::size_t own_erase = kEraseLine.size() + (row == y ? 0 : 1);
    least += whole_screen ? std::min(glyphs, own_erase) : glyphs;
  }
  return least > erase ? kNever : PriceOfRest(screen, y, x, whole_screen);
}

bool Renderer::EraseLine(Sink& out, const Screen& screen, int x, int y) {
  // Where the erase may start: at the cell for the rest of the row; for a
  // row blank throughout, wherever on it the cursor is cheapest to bring.
  struct Erase {
    std::string_view sequence;
    bool whole_row;
  };
  static constexpr Erase kErases[] = {{kEraseLine, false}, {kEraseWholeLine, true}};
  const Erase* best = nullptr;
  int best_column = x;
  std::size_t best_cost = BlanksPrice(screen, x, y, false, MoveCost(screen, x, y) + kEraseLine.size());
  for (const Erase& e : kErases) {
    // ANSI-BBS terminals know only the erase to the end of the line.
    if (e.whole_row && (!extended_ || LastDrawn(screen, y) >= 0)) continue;
    for (int column : {x, 0, pen_.y == y ? pen_.x : -1}) {
      if (column < 0 || (!e.whole_row && column != x)) continue;
      std::size_t cost = MoveCost(screen, column, y) + e.sequence.size();
      if (cost < best_cost) {
        best = &e;
        best_column = column;
        best_cost = cost;
      }
    }
  }
  if (best == nullptr) return false;
  MoveTo(out, screen, best_column, y);
  out.Add(best->sequence);
  return true;
}

void Renderer::DrawRows(Sink& out, const Screen& screen, int y, int x, bool may_erase_screen) {
  for (; y < kScreenHeight; ++y, x = 0) {
    if (!DrawRow(out, screen, y, x, true, may_erase_screen)) return;
  }
}

std::string Renderer::Frame(const Screen& screen) {
  std::string body;
  Sink out(&body, lf_);
  repaint_ = !valid_ || full_repaint_;
  const bool cleared = repaint_;
  planned_.route = -1;
  if (repaint_) {
    out.Add(kClearAll);
    if (dec_) out.Add(kDesignateLineDrawing);
    pen_ = {0, 0, kTerminalsOwn};
  }
  last_drawn_.fill(kNotYet);
  blank_from_row_ = kNotYet;
  DrawRows(out, screen, 0, 0, !repaint_);
  shown_ = screen;
  valid_ = true;
  repaint_ = false;
  MoveTo(out, screen, screen.CursorX(), screen.CursorY());
  Shift(out, false);
  // A frame that reaches the terminal in one piece is shown at once; a
  // larger one, and one that starts from a cleared screen, hides the cursor
  // while it draws so it never flickers.
  if (body.empty() || (!cleared && body.size() <= kHideCursorAbove)) return body;
  std::string framed;
  framed.reserve(kHideCursor.size() + body.size() + kShowCursor.size());
  framed.append(kHideCursor).append(body).append(kShowCursor);
  return framed;
}

std::string Renderer::Notice(const std::string& text) {
  valid_ = false;
  pen_ = {-1, -1, kTerminalsOwn};
  return std::string(kClearPlain) + text;
}

std::string Renderer::TerminalDefaults() const {
  // A frame cut short on the way out may have left the line-drawing set in
  // use; what follows the program must not be drawn as lines.
  std::string bytes = dec_ ? std::string(1, kShiftIn) : std::string();
  bytes += "\x1b[0m\x1b[?25h";
  // Where the screen is blank from the cursor on (after the farewell, at a
  // menu's last line), that rest is erased in the terminal's own colours,
  // so the shell's prompt and the cursor that follow are not on black.
  if (valid_ && pen_.x == shown_.CursorX() && pen_.y == shown_.CursorY() && BlankFromCursor()) {
    bytes += kEraseScreen;
  }
  return bytes;
}

bool Renderer::BlankFromCursor() const {
  for (int i = shown_.CursorY() * kScreenWidth + shown_.CursorX(); i < kScreenWidth * kScreenHeight; ++i) {
    if (!shown_.At(i % kScreenWidth, i / kScreenWidth).Blank()) return false;
  }
  return true;
}

}  // namespace dos
