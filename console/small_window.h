// A terminal or console window smaller than the 80x25 screen, alike on every
// host: a one-line notice stands in for the screen, and nothing is typed
// blind into a screen the operator cannot see.
#pragma once

#include <string>
#include <string_view>

namespace dos {

bool WindowTooSmall(int cols, int rows);
// The line shown in place of the screen.
std::string TooSmallNotice(int cols, int rows);
// What of the bytes typed into a window too small for the screen goes on to
// the program: Ctrl-C alone, which still ends it; otherwise nothing.
std::string KeysThroughSmallWindow(std::string_view typed);

}  // namespace dos
