/*
 * Keeps the cells row by row in one array, so scrolling is a single copy.
 */
#include "screen.h"

#include <algorithm>

namespace dos {

void Screen::Clear(std::uint8_t colour) {
  blank_colour_ = colour;
  cells_.fill(Cell{' ', colour});
  x_ = 0;
  y_ = 0;
}

void Screen::Put(std::uint8_t ch, std::uint8_t colour) {
  cells_[y_ * kScreenWidth + x_] = Cell{ch, colour};
  // Column 79 wraps at once; on row 24 that scrolls the screen.
  if (++x_ == kScreenWidth) NewLine();
}

void Screen::NewLine() {
  x_ = 0;
  if (y_ + 1 < kScreenHeight) {
    ++y_;
  } else {
    ScrollUp();
  }
}

void Screen::ScrollUp() {
  std::copy(cells_.begin() + kScreenWidth, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kScreenWidth, cells_.end(), Cell{' ', blank_colour_});
}

std::string Screen::Row(int y) const {
  std::string row;
  for (int x = 0; x < kScreenWidth; ++x) row += static_cast<char>(At(x, y).ch);
  // On an all-space row npos + 1 wraps to 0, which erases everything.
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

}  // namespace dos
