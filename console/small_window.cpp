/*
 * Decides when a window cannot hold the screen, and what is shown and let through meanwhile.
 */
#include "small_window.h"

#include "screen.h"

namespace dos {

namespace {
constexpr char kCtrlC = '\x03';
}  // namespace

bool WindowTooSmall(int cols, int rows) { return cols < kScreenWidth || rows < kScreenHeight; }

std::string TooSmallNotice(int cols, int rows) {
  return "Terminal too small (" + std::to_string(cols) + "x" + std::to_string(rows) +
         "): enlarge it to 80x25 to go on.";
}

std::string KeysThroughSmallWindow(std::string_view typed) {
  // Several Ctrl-C bytes become one, and the keys around them are dropped.
  return typed.find(kCtrlC) != std::string_view::npos ? std::string(1, kCtrlC) : std::string();
}

}  // namespace dos
