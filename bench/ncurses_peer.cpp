// The benchmark's peer: the standard full-screen library (ncursesw) drawing
// the same screens as a scripted session, one screen per key, so that its
// bytes, writes and key-to-frame time stand beside the renderer's.
//
//   ncurses_peer SCREENS [cycle]
//
// SCREENS holds the screens one after the other, each as 80x25 cells of a
// Unicode character (0: a space) and a palette index (-1: the terminal's own
// colour), then the cursor column and row, all as 32-bit little-endian
// integers. The first screen is drawn at start and each key read draws the
// next; after the last the program ends, or with "cycle" starts over.
#include <curses.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 25;
constexpr std::size_t kScreenWords = kWidth * kHeight * 2 + 2;

void Draw(const std::int32_t* screen) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::int32_t* cell = screen + (y * kWidth + x) * 2;
      wchar_t text[2] = {cell[0] == 0 ? L' ' : static_cast<wchar_t>(cell[0]), L'\0'};
      // Pairs 1 to 16 are the palette's sixteen colours on the terminal's
      // own background; pair 0 its own colours.
      short pair = cell[1] < 0 ? 0 : static_cast<short>(cell[1] + 1);
      cchar_t c;
      setcchar(&c, text, A_NORMAL, pair, nullptr);
      mvadd_wch(y, x, &c);
    }
  }
  move(screen[kScreenWords - 1], screen[kScreenWords - 2]);
  refresh();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ncurses_peer SCREENS [cycle]\n");
    return 2;
  }
  bool cycle = argc > 2 && std::string_view(argv[2]) == "cycle";
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int32_t> words(bytes.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::uint32_t w = 0;
    for (int b = 3; b >= 0; --b) w = (w << 8) | static_cast<unsigned char>(bytes[i * 4 + static_cast<std::size_t>(b)]);
    words[i] = static_cast<std::int32_t>(w);
  }
  std::size_t screens = words.size() / kScreenWords;
  if (screens == 0) {
    std::fprintf(stderr, "ncurses_peer: no screens in %s\n", argv[1]);
    return 2;
  }

  std::setlocale(LC_ALL, "");
  newterm(nullptr, stdout, stdin);
  raw();
  noecho();
  nonl();  // lets ncurses move the cursor down with a line feed
  start_color();
  use_default_colors();
  for (short c = 0; c < 16; ++c) init_pair(static_cast<short>(c + 1), c, -1);

  std::size_t next = 0;
  Draw(&words[0]);
  char key;
  while (read(0, &key, 1) == 1) {
    if (++next == screens) {
      if (!cycle) break;
      next = 0;
    }
    Draw(&words[next * kScreenWords]);
    if (!cycle && next + 1 == screens) break;
  }
  // Without endwin, which would move the cursor away from the last frame.
  reset_shell_mode();
  return 0;
}
