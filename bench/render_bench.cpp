// Rendering benchmark: runs scripted sessions of YrkCfg and install in a
// pseudo-terminal, and the file flows of install and convert on large
// files, beside peers that do the same work the standard way, and prints
// what they cost against the goals, every ratio measured in the same run.
// It exits 0 when every goal is met.
//
//   screens    every frame is read back through the terminal model the
//              end-to-end tests use (libvterm) and must show, cell for cell
//              and with the cursor, the screen the same script gives in-process
//              through the programs' own console and cell model. A frame
//              counts as arrived when its screen is complete.
//   bytes      what the program wrote to the terminal, against the same
//              script with YRK_FULL_REPAINT=1 (every cell of every frame),
//              against a floor no renderer can go below (see FloorBytes),
//              computed frame by frame, and against ncurses_peer, ncursesw
//              drawing the same screens.
//   writes     write() calls on the terminal (strace -e trace=write), per
//              frame; the program's last write, the terminal reset at the
//              end, is no frame.
//   latency    from a key written into the pty to the read that completes
//              the frame answering it, over 200 keys, against one byte
//              echoed back by cat in raw mode on a pty, in turn.
//   user time  of the renderer per frame, the session's frames drawn again
//              and again in this process.
//   start      from fork to the first frame, each run after a run of
//              /bin/true from its spawn to its end; the ratio run by run.
//   files      install --uninstall and --install on host lists, and
//              convert on player files, of 1e3 to 3e6 lines or records,
//              each run in turn with dd copying the same bytes with an
//              fsync (bs=1M conv=fsync), both spawned; the ratio pair by
//              pair, five pairs, and the program's peak memory. The
//              results are checked byte for byte.
//   convert    against convert_peer, a plain C loop of one read and one
//              write per record; and the system calls of the whole run
//              (strace -c -f) per record.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cp437.h"
#include "editor.h"
#include "host.h"
#include "installer.h"
#include "renderer.h"
#include "screen.h"
#include "program.h"
#include "pty_session.h"
#include "scratch_dir.h"
#include "script_host.h"
#include "terminal_model.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

constexpr int kTimeoutMs = 5000;

constexpr const char* kTraceHint = " (LeakSanitizer cannot run under strace: use a build without the sanitizers)";

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

bool g_show_frames = false;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "render_bench: %s\n", what.c_str());
  std::exit(2);
}

// ---- Files and places ---------------------------------------------------------

// The programs come out in the same folder as this benchmark.
std::string Program(const std::string& name) { return harness::BinPath(name); }

bool Built(const std::string& name) { return access(Program(name).c_str(), X_OK) == 0; }

std::string Which(const std::string& name) { return harness::FindOnPath(name); }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using harness::ScratchDir;

std::string NameFile(const std::vector<std::string>& names) {
  std::string file;
  for (const std::string& name : names) {
    std::string record(1, static_cast<char>(name.size()));
    record += name;
    record.resize(21, '\0');
    file += record;
  }
  return file;
}

void WriteEditorFiles(const ScratchDir& dir) {
  WriteFile(dir / "Weapons.Dat", NameFile({"Wet Noodle", "Rubber Duck", "Pea Shooter", "Feather", "Water Pistol",
                                            "Sock", "Frying Pan", "Tuba", "Garden Gnome"}));
  WriteFile(dir / "Armour.Dat", NameFile({"Tin Foil Hat", "Bubble Wrap", "Oven Mitts", "Cardboard Box", "Wet Suit",
                                           "Beekeeper Veil", "Chain Mail", "Kilt", "Space Suit"}));
  WriteFile(dir / "Russian.Dat", std::string("\x20\x03\xB0\x04\x05\x00\x0C\x00\x0C\x00\x06\x00\x19\x00", 14));
}

// ---- Screens as the terminal shows them -----------------------------------------

using readback::LooksBlank;

// The palette index of a DOS colour on the UTF-8 terminal the sessions run
// on; -1 the terminal's own colour.
int PaletteIndex(std::uint8_t colour) { return readback::PaletteIndex(colour, true); }

// ---- A program on a pseudo-terminal, read raw ---------------------------------------

// NAME=value settings as the harness takes them.
harness::Environment Settings(const std::vector<std::string>& entries) {
  harness::Environment env;
  for (const std::string& e : entries) {
    const std::size_t eq = e.find('=');
    env.emplace_back(e.substr(0, eq), eq == std::string::npos ? "" : e.substr(eq + 1));
  }
  return env;
}

// A harness::PtySession (80x25, UTF-8, TERM=xterm-256color) with the moments
// the measurements take: when a key went in, when the read that completed
// an answer came back.
class Pty {
 public:
  Pty(std::vector<std::string> argv, const std::vector<std::string>& extra_env, const std::string& cwd)
      : program_(argv.front()), session_(Options(std::move(argv), extra_env, cwd)) {
    if (session_.Exited() && session_.Raw().empty()) Fail("cannot start " + session_.Stderr());
  }

  Clock::time_point Started() const { return session_.StartedAt(); }
  const std::string& Output() const { return session_.Raw(); }
  std::size_t Reads() const { return session_.Chunks(); }

  // Writes the bytes as typed keys; returns when they were written.
  Clock::time_point Type(std::string_view bytes) {
    Clock::time_point at = Clock::now();
    session_.Type(bytes);
    return at;
  }

  // Reads until the output from `from` on is complete; returns the moment
  // the last read came back.
  Clock::time_point ReadUntil(std::size_t from, const std::function<bool(std::string_view)>& complete) {
    auto done = [&] { return Output().size() > from && complete(std::string_view(Output()).substr(from)); };
    if (!session_.WaitUntil(done, kTimeoutMs))
      Fail("no answer from the program; output so far:\n" + Output().substr(from));
    return session_.LastReadAt();
  }

  // Reads until the terminal shows `want`; returns the moment the read that
  // completed it came back. It first waits for output: checking the screen
  // while the program works could keep it from the processor it was woken on.
  Clock::time_point ReadUntilScreen(const dos::Screen& want, const std::string& what) {
    const std::size_t before = Output().size();
    if (!session_.WaitUntil([&] { return Output().size() > before; }, kTimeoutMs)) Fail(what + ": no output");
    if (!session_.WaitUntil([&] { return session_.Screen().Difference(want).empty(); }, kTimeoutMs))
      Fail(what + ": the terminal does not show the screen: " + session_.Screen().Difference(want));
    return session_.LastReadAt();
  }

  // Reads whatever comes until the program ends; returns its exit status.
  // Its end is the moment it is seen to have ended, before what it left
  // unread is drained.
  int WaitExit(int timeout_ms = kTimeoutMs * 6) {
    if (!session_.WaitUntil([&] { return session_.Exited(); }, timeout_ms))
      Fail(program_ + " did not end; output:\n" + Output());
    ended_ = Clock::now();
    session_.WaitExit(kTimeoutMs);
    return session_.TermSignal() != 0 ? 128 + session_.TermSignal() : session_.ExitStatus();
  }

  Clock::time_point Ended() const { return ended_; }

 private:
  static harness::PtyOptions Options(std::vector<std::string> argv, const std::vector<std::string>& extra_env,
                                     const std::string& cwd) {
    harness::PtyOptions options;
    options.program = argv.front();
    options.args.assign(argv.begin() + 1, argv.end());
    options.cwd = cwd;
    options.env = Settings(extra_env);
    options.env.insert(options.env.begin(), {"LANG", "C.UTF-8"});
    options.stderr_on_terminal = true;
    return options;
  }

  std::string program_;
  harness::PtySession session_;
  Clock::time_point ended_;
};

// Runs a program to its end in cwd, with no terminal and its output to a
// log there; returns the time from its start to its end (waitpid) in seconds.
// (harness::Run and a PtySession see a program's end in slices of 10 ms,
// which would swamp a start of a millisecond.)
double RunTimed(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                const std::string& cwd) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = harness::ChildEnvironment(Settings(extra_env));
  std::vector<char*> cargv, cenv;
  for (std::string& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  const std::string log = cwd + "/run.log";
  // Spawned, not forked: a fork copies the page tables of this process,
  // which holds the flows' files, and would add tens of milliseconds to both
  // sides of a ratio.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  Clock::time_point started = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) Fail(argv.front() + " could not be started: " + std::strerror(spawned));
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) Fail("waitpid failed");
  const double seconds = Micros(started, Clock::now()) / 1e6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Fail(argv.front() + " did not end with status 0:\n" + ReadFile(log));
  return seconds;
}

// ---- Scripted sessions ----------------------------------------------------------

// A script: keys typed one at a time, each answered by one frame; the
// last key ends the program.
struct Script {
  std::string name;
  std::string program;  // YrkCfg or install
  std::vector<std::string> keys;
  std::function<void()> prepare;  // puts the data files in place
  std::vector<std::string> env;   // NAME=value for the program
};

void TypeEach(std::vector<std::string>& keys, std::string_view text) {
  for (char c : text) keys.emplace_back(1, c);
}

Script EditorScript(const ScratchDir& dir) {
  Script s{"YrkCfg editor session", "YrkCfg", {}, [&dir] { WriteEditorFiles(dir); }, {}};
  auto& k = s.keys;
  k.push_back("W");
  k.push_back("1");
  TypeEach(k, "Soggy Noodle");
  k.push_back("\r");
  k.push_back("5");
  TypeEach(k, "Water Pistoll");
  k.push_back("\x7f");  // Backspace
  k.push_back("\r");
  k.push_back("D");
  k.push_back("q");
  k.push_back("A");
  k.push_back("2");
  TypeEach(k, "Bubble Bath");
  k.push_back("\r");
  k.push_back("q");
  k.push_back("R");
  k.push_back("3");
  TypeEach(k, "42");
  k.push_back("\r");
  k.push_back("q");
  k.push_back("Q");
  return s;
}

// The directories typed are host paths inside drive C:.
Script InstallerScript(const ScratchDir& dir) {
  Script s{"install session", "install", {}, [&dir] {
              WriteFile(dir / "Player.dat", "players");
              WriteFile(dir / "Yrk.Exe", "MZ");
            }, {"YRK_DRIVE_C=" + dir.Path()}};
  auto& k = s.keys;
  k.push_back("L");
  TypeEach(k, dir.Path());
  k.push_back("\r");
  k.push_back("W");
  TypeEach(k, dir.Path());
  k.push_back("\r");
  k.push_back("Q");
  return s;
}

// ---- The same script in-process, through the programs' cell model ----------------

std::size_t GlyphBytes(std::uint8_t ch) {
  std::string utf8;
  dos::AppendUtf8(utf8, dos::Cp437ToUnicode(ch));
  return utf8.size();
}

// The shortest SGR sequence that selects a colour on this terminal: CSI 3n m
// or CSI 9n m, five bytes; CSI m, three, for the terminal's own.
std::size_t ColourFloor(std::uint8_t colour) { return colour == dos::TerminalDefault ? 3 : 5; }

// The fewest bytes any renderer could send to turn `was` into `now` on this
// terminal:
// - every cell that changes to a glyph, its glyph's bytes;
// - every run of changed cells along a row that holds such a glyph, one
//   byte to bring the cursor there (none where the cursor already stands at
//   its start, or where the run before ends at the row's end and this one
//   starts the next row, as the cursor wraps): the cell before it is
//   unchanged, so writing it over costs a byte as a move does;
// - every distinct colour of those glyphs, its shortest SGR, but for the
//   costliest, which may be the one in effect;
// - the cells turning blank, one erase (CSI K, three bytes) or a space each,
//   whichever is less;
// - a cursor that moves where nothing else changes, one byte.
std::size_t FloorBytes(const dos::Screen& was, const dos::Screen& now) {
  std::size_t bytes = 0;
  std::size_t blanked = 0;
  bool colours[256] = {};
  auto changed = [&](int x, int y) {
    const dos::Cell& a = was.At(x, y);
    const dos::Cell& b = now.At(x, y);
    return !((LooksBlank(a) && LooksBlank(b)) || a == b);
  };
  bool last_ended_row = false;  // the run before ended at the end of its row, on the row above
  for (int y = 0; y < dos::kScreenHeight; ++y) {
    bool wraps_in = last_ended_row;
    last_ended_row = false;
    for (int x = 0; x < dos::kScreenWidth;) {
      if (!changed(x, y)) {
        ++x;
        continue;
      }
      const int start = x;
      bool glyph = false;
      for (; x < dos::kScreenWidth && changed(x, y); ++x) {
        const dos::Cell& c = now.At(x, y);
        if (LooksBlank(c)) {
          ++blanked;
          continue;
        }
        glyph = true;
        bytes += GlyphBytes(c.ch);
        colours[c.colour] = true;
      }
      const bool at_cursor = start == was.CursorX() && y == was.CursorY();
      const bool wrapped = start == 0 && wraps_in;
      if (glyph && !at_cursor && !wrapped) bytes += 1;
      last_ended_row = glyph && x == dos::kScreenWidth;
    }
  }
  std::size_t costliest = 0;
  for (int c = 0; c < 256; ++c) {
    if (!colours[c]) continue;
    bytes += ColourFloor(static_cast<std::uint8_t>(c));
    costliest = std::max(costliest, ColourFloor(static_cast<std::uint8_t>(c)));
  }
  bytes -= costliest;
  bytes += std::min<std::size_t>(blanked, 3);
  if (bytes == 0 && (was.CursorX() != now.CursorX() || was.CursorY() != now.CursorY())) bytes = 1;
  return bytes;
}

// Hands the program one key per read and keeps the screen each key is
// answered with, every screen presented, and per frame that changes
// anything the diff renderer's bytes, the glyph bytes of the cells that
// change and the floor.
class ReplayHost : public harness::ScriptHost {
 public:
  // The pty's line discipline turns a line feed into CR LF.
  explicit ReplayHost(const std::vector<std::string>& keys)
      : harness::ScriptHost(keys), keys_(keys.size()), renderer_(dos::GlyphEncoding::Utf8) {
    renderer_.SetLineFeed(dos::Renderer::LineFeed::Returns);
  }

  void Present(const dos::Screen& screen) override {
    harness::ScriptHost::Present(screen);
    std::string out = renderer_.Frame(screen);
    if (out.empty()) return;
    ++frames_;
    renderer_bytes_ += out.size();
    std::size_t least_before = least_bytes_;
    floor_bytes_ += FloorBytes(shown_, screen);
    for (int y = 0; y < dos::kScreenHeight; ++y) {
      for (int x = 0; x < dos::kScreenWidth; ++x) {
        const dos::Cell& now = screen.At(x, y);
        const dos::Cell& was = shown_.At(x, y);
        bool alike = (LooksBlank(now) && LooksBlank(was)) || now == was;
        if (alike) continue;
        ++changed_cells_;
        if (!LooksBlank(now)) least_bytes_ += GlyphBytes(now.ch);
      }
    }
    shown_ = screen;
    if (g_show_frames) {
      std::string shown;
      for (unsigned char c : out) {
        if (c == 0x1b) {
          shown += "\\e";
        } else if (c < 0x20) {
          shown += Format("\\x%02X", c);
        } else {
          shown += static_cast<char>(c);
        }
      }
      std::printf("frame %3ld: %5zu bytes, least %4zu: %s\n", frames_, out.size(), least_bytes_ - least_before,
                  shown.c_str());
    }
  }

  // The screen before each key, and the one after the program has ended.
  std::vector<dos::Screen> Answers() const {
    std::vector<dos::Screen> all = ScreensAtRead();
    all.resize(std::min(all.size(), keys_));
    all.push_back(shown_);
    return all;
  }

  long frames_ = 0;
  std::size_t renderer_bytes_ = 0;
  std::size_t changed_cells_ = 0;
  std::size_t least_bytes_ = 0;
  std::size_t floor_bytes_ = 0;

 private:
  std::size_t keys_;
  dos::Renderer renderer_;
  dos::Screen shown_;
};

// Runs the keys in-process; `ends` says the last key ends the program.
ReplayHost Replay(const Script& s, const std::string& cwd, bool ends = true) {
  s.prepare();
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr) Fail("getcwd failed");
  if (chdir(cwd.c_str()) != 0) Fail("chdir failed");
  for (const std::string& e : s.env) putenv(const_cast<char*>(e.c_str()));
  ReplayHost host(s.keys);
  dos::IoStatus io;
  dos::FileSystem files(io);
  int status = s.program == "YrkCfg" ? yrkcfg::Run(host, files) : install::Run(host, files);
  for (const std::string& e : s.env) unsetenv(e.substr(0, e.find('=')).c_str());
  if (chdir(previous) != 0) Fail("chdir back failed");
  if (ends && status != 0) Fail(s.name + " in-process ended with " + std::to_string(status));
  return host;
}

// The screens for ncurses_peer: per cell its Unicode character (0 for a
// blank) and palette index, then the cursor, as 32-bit little-endian words.
// A blank between two glyphs of a row keeps the colour the program wrote it
// in, as text drawn with curses would; any other blank is the terminal's
// own, as curses leaves what it has not drawn.
void WriteScreens(const std::string& path, const std::vector<dos::Screen>& screens) {
  std::string bytes;
  auto word = [&](std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((u >> (8 * i)) & 0xFF);
  };
  for (const dos::Screen& s : screens) {
    for (int y = 0; y < dos::kScreenHeight; ++y) {
      int first = 0, last = dos::kScreenWidth - 1;
      while (first < dos::kScreenWidth && LooksBlank(s.At(first, y))) ++first;
      while (last >= 0 && LooksBlank(s.At(last, y))) --last;
      for (int x = 0; x < dos::kScreenWidth; ++x) {
        const dos::Cell& c = s.At(x, y);
        if (!LooksBlank(c)) {
          word(static_cast<std::int32_t>(dos::Cp437ToUnicode(c.ch)));
          word(PaletteIndex(c.colour));
        } else {
          word(0);
          word(x > first && x < last ? PaletteIndex(c.colour) : -1);
        }
      }
    }
    word(s.CursorX());
    word(s.CursorY());
  }
  WriteFile(path, bytes);
}

bool Same(const dos::Screen& a, const dos::Screen& b) {
  if (a.CursorX() != b.CursorX() || a.CursorY() != b.CursorY()) return false;
  for (int y = 0; y < dos::kScreenHeight; ++y) {
    for (int x = 0; x < dos::kScreenWidth; ++x) {
      const dos::Cell& p = a.At(x, y);
      const dos::Cell& q = b.At(x, y);
      if (!(p == q || (LooksBlank(p) && LooksBlank(q)))) return false;
    }
  }
  return true;
}

// ---- Playing a session on a pty ------------------------------------------------------

struct PtyRun {
  std::size_t bytes = 0;
  int status = -1;
};

// Plays the keys, each after the frame that answered the one before, and
// checks every frame against the screens of the in-process run.
PtyRun PlayOnPty(const std::string& what, const std::vector<std::string>& keys,
                 const std::vector<dos::Screen>& screens, std::vector<std::string> argv, const std::string& cwd,
                 const std::vector<std::string>& extra_env) {
  Pty pty(argv, extra_env, cwd);
  PtyRun run;
  pty.ReadUntilScreen(screens[0], what + ", first frame");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    pty.Type(keys[i]);
    if (!Same(screens[i], screens[i + 1])) {
      pty.ReadUntilScreen(screens[i + 1], what + Format(", frame after key %zu", i + 1));
    }
  }
  run.status = pty.WaitExit();
  run.bytes = pty.Output().size();
  return run;
}

// ---- strace --------------------------------------------------------------------------

struct WriteCount {
  long writes = 0;  // write() calls on the terminal
  long resets = 0;  // of them, the terminal reset at the end
};

WriteCount CountWrites(const std::string& log_path) {
  WriteCount count;
  std::ifstream log(log_path);
  std::string line;
  while (std::getline(log, line)) {
    std::size_t call = line.find("write(1, ");
    if (call == std::string::npos) continue;
    ++count.writes;
    if (std::string_view(line).substr(call).starts_with(R"(write(1, "\33[0m\33[?25h)")) ++count.resets;
  }
  return count;
}

// The "total" line of strace -c: its calls column.
long TotalCalls(const std::string& summary_path, std::string* breakdown) {
  std::ifstream in(summary_path);
  std::string line;
  long total = -1;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() < 5 || f[0] == "%" || f[0].starts_with("---")) continue;
    const std::string& name = f.back();
    // % time, seconds, usecs/call, calls, [errors], syscall
    long calls = std::atol(f[3].c_str());
    if (name == "total") {
      total = calls;
    } else if (breakdown != nullptr && calls >= 100) {
      *breakdown += " " + name + " " + std::to_string(calls);
    }
  }
  return total;
}

// ---- Figures -------------------------------------------------------------------------

struct Spread {
  double p10 = 0, median = 0, p90 = 0;
};

Spread SpreadOf(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)]; };
  return {at(0.10), at(0.50), at(0.90)};
}

struct Row {
  std::string what;
  std::string figure;
  std::string goal;
  std::string verdict;
};

std::vector<Row> g_rows;

void AddRow(const std::string& what, const std::string& figure, const std::string& goal, bool pass) {
  g_rows.push_back({what, figure, goal, pass ? "pass" : "FAIL"});
}

void AddInfo(const std::string& what, const std::string& figure) { g_rows.push_back({what, figure, "-", "-"}); }

std::string Us(const Spread& s) { return Format("median %.0f us (p10 %.0f, p90 %.0f)", s.median, s.p10, s.p90); }

double UserSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) / 1e6;
}

// ---- The measurements ----------------------------------------------------------------

// The session's frames drawn again and again by fresh renderers: user time
// per frame.
double RendererMicrosPerFrame(const std::vector<dos::Screen>& presented) {
  constexpr int kRounds = 2000;
  std::size_t bytes = 0;
  double from = UserSeconds();
  for (int round = 0; round < kRounds; ++round) {
    dos::Renderer renderer(dos::GlyphEncoding::Utf8);
    renderer.SetLineFeed(dos::Renderer::LineFeed::Returns);
    for (const dos::Screen& s : presented) bytes += renderer.Frame(s).size();
  }
  double seconds = UserSeconds() - from;
  if (bytes == 0) Fail("the renderer drew nothing");
  return seconds * 1e6 / (static_cast<double>(kRounds) * static_cast<double>(presented.size()));
}

// What a session's bytes are held to: at most `of_floor` times the floor
// (FloorBytes, frame by frame), and fewer than ncurses sends for the same
// screens.
struct ByteGoal {
  double of_floor;
  bool user_time;  // also the renderer's user time per frame
};

void MeasureScript(const Script& s, const ScratchDir& dir, const std::string& strace, ByteGoal goal) {
  ReplayHost replay = Replay(s, dir.Path());
  std::vector<dos::Screen> screens = replay.Answers();
  std::vector<std::string> argv = {Program(s.program)};
  s.prepare();
  PtyRun diff = PlayOnPty(s.name, s.keys, screens, argv, dir.Path(), s.env);
  s.prepare();
  std::vector<std::string> naive_env = s.env;
  naive_env.push_back("YRK_FULL_REPAINT=1");
  PtyRun naive = PlayOnPty(s.name + " (full repaint)", s.keys, screens, argv, dir.Path(), naive_env);
  if (diff.status != 0 || naive.status != 0) Fail(s.name + " did not end with status 0");

  const double of_floor = static_cast<double>(diff.bytes) / static_cast<double>(replay.floor_bytes_);
  std::string bytes = Format("%zu; floor %zu (%.2fx); glyphs alone %zu; naive %zu (1/%.1f)", diff.bytes,
                             replay.floor_bytes_, of_floor, replay.least_bytes_, naive.bytes,
                             static_cast<double>(naive.bytes) / static_cast<double>(diff.bytes));
  AddInfo(s.name + ": frames, changed cells",
          Format("%ld frames for %zu keys, %zu cells changed, all read back alike through libvterm", replay.frames_,
                 s.keys.size(), replay.changed_cells_));
  AddRow(s.name + ": bytes to the terminal, against the floor", bytes, Format("<= %.2fx floor", goal.of_floor),
         of_floor <= goal.of_floor);

  std::string peer_screens = dir / "screens.bin";
  WriteScreens(peer_screens, screens);
  bool peer = Built("ncurses_peer");
  if (peer) {
    PtyRun curses = PlayOnPty(s.name + " (ncurses_peer)", s.keys, screens, {Program("ncurses_peer"), peer_screens},
                              dir.Path(), {});
    if (curses.status != 0) Fail("ncurses_peer ended with status " + std::to_string(curses.status));
    const double ratio = static_cast<double>(diff.bytes) / static_cast<double>(curses.bytes);
    AddRow(s.name + ": bytes against ncurses", Format("%zu against %zu (%.2fx); ncurses %.2fx the floor", diff.bytes,
                                                      curses.bytes, ratio,
                                                      static_cast<double>(curses.bytes) /
                                                          static_cast<double>(replay.floor_bytes_)),
           "< ncurses", diff.bytes < curses.bytes);
  } else {
    AddRow(s.name + ": bytes against ncurses", "ncurses_peer not built (ncursesw not found)", "< ncurses", false);
  }

  if (strace.empty()) {
    AddInfo(s.name + ": writes per frame", "strace not installed");
    return;
  }
  std::string log = dir / "writes.log";
  std::vector<std::string> traced_argv = {strace, "-f", "-qq", "-e", "trace=write", "-o", log, "--", Program(s.program)};
  s.prepare();
  PtyRun traced = PlayOnPty(s.name + " (strace)", s.keys, screens, traced_argv, dir.Path(), s.env);
  if (traced.status != 0) Fail(s.name + " under strace ended with status " + std::to_string(traced.status) + kTraceHint);
  WriteCount w = CountWrites(log);
  double per_frame = static_cast<double>(w.writes - w.resets) / static_cast<double>(replay.frames_);
  std::string figure = Format("%.2f (%ld writes, %ld of them the final reset, %ld frames)", per_frame, w.writes,
                              w.resets, replay.frames_);
  if (peer) {
    PtyRun traced_peer = PlayOnPty(s.name + " (ncurses_peer, strace)", s.keys, screens,
                                   {strace, "-f", "-qq", "-e", "trace=write", "-o", log, "--", Program("ncurses_peer"),
                                    peer_screens},
                                   dir.Path(), {});
    if (traced_peer.status != 0) Fail("ncurses_peer under strace ended with status " + std::to_string(traced_peer.status));
    WriteCount pw = CountWrites(log);
    figure += Format("; ncurses %.2f", static_cast<double>(pw.writes) / static_cast<double>(replay.frames_));
  }
  AddRow(s.name + ": writes per frame", figure, "1", per_frame <= 1.0);

  if (goal.user_time) {
    AddInfo(s.name + ": renderer user time per frame",
            Format("%.2f us over its %zu presented screens", RendererMicrosPerFrame(replay.Frames()),
                   replay.Frames().size()));
  }
}

// One byte through cat on a raw pty, and back.
class Echo {
 public:
  explicit Echo(const std::string& cwd) : pty_({"/bin/sh", "-c", "stty raw -echo && printf R && exec cat"}, {}, cwd) {
    pty_.ReadUntil(0, [](std::string_view s) { return s.ends_with("R"); });
  }
  double Once() {
    std::size_t mark = pty_.Output().size();
    Clock::time_point sent = pty_.Type("e");
    Clock::time_point done = pty_.ReadUntil(mark, [](std::string_view s) { return s.ends_with("e"); });
    return Micros(sent, done);
  }

 private:
  Pty pty_;
};

struct Latency {
  Spread keys;
  Spread echo;  // measured in turn with the keys, so both meet the machine alike
};

// Two keys, each answered by a frame, alternated: `screens` holds the
// first frame and the answers to key_a and key_b.
Latency KeyLatency(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env,
                   const std::string& key_a, const std::string& key_b, const std::vector<dos::Screen>& screens,
                   int samples) {
  Echo echo(cwd);
  Pty pty(argv, env, cwd);
  pty.ReadUntilScreen(screens[0], argv[0] + ", first frame");
  std::vector<double> keys, echoes;
  for (int i = 0; i < samples; ++i) {
    echoes.push_back(echo.Once());
    bool a = i % 2 == 0;
    Clock::time_point sent = pty.Type(a ? key_a : key_b);
    Clock::time_point done = pty.ReadUntilScreen(screens[a ? 1 : 2], argv[0] + Format(", key %d", i + 1));
    keys.push_back(Micros(sent, done));
  }
  return {SpreadOf(keys), SpreadOf(echoes)};
}

struct Start {
  Spread program;
  Spread bare;   // /bin/true, run by run in turn with the program
  Spread ratio;  // of each run of the program to the /bin/true run just before it
};

// From fork to the first frame, each run after a run of /bin/true from its
// start to its end (RunTimed: a pty session sees a program's end only in
// slices of 10 ms), so both meet the machine alike; the spawn of /bin/true
// costs less than the pty's fork, so the ratio errs against the program.
Start FirstFrame(const std::string& program, const std::string& cwd, const std::vector<std::string>& env,
                 const dos::Screen& first, int runs) {
  std::vector<double> us, bare, ratio;
  for (int i = 0; i < runs; ++i) {
    bare.push_back(RunTimed({"/bin/true"}, {}, cwd) * 1e6);
    Pty pty({Program(program)}, env, cwd);
    Clock::time_point done = pty.ReadUntilScreen(first, program + ", first frame");
    us.push_back(Micros(pty.Started(), done));
    ratio.push_back(us.back() / bare.back());
  }
  return {SpreadOf(us), SpreadOf(bare), SpreadOf(ratio)};
}

void LatencyRows(const ScratchDir& editor_dir, const ScratchDir& install_dir) {
  constexpr int kKeys = 200;
  auto versus = [](const Latency& l) {
    return Us(l.keys) + Format("; echo %.0f us, %.2fx", l.echo.median, l.keys.median / l.echo.median);
  };

  Script editor_keys{"YrkCfg W, q", "YrkCfg", {"W", "q"}, [&] { WriteEditorFiles(editor_dir); }, {}};
  std::vector<dos::Screen> editor_screens = Replay(editor_keys, editor_dir.Path(), false).Answers();
  WriteEditorFiles(editor_dir);
  Latency editor = KeyLatency({Program("YrkCfg")}, editor_dir.Path(), {}, "W", "q", editor_screens, kKeys);
  std::string figure = versus(editor);
  if (Built("ncurses_peer")) {
    std::string screens = editor_dir / "latency.bin";
    WriteScreens(screens, {editor_screens[1], editor_screens[2]});
    std::vector<dos::Screen> cycle = {editor_screens[1], editor_screens[2], editor_screens[1]};
    Latency peer = KeyLatency({Program("ncurses_peer"), screens, "cycle"}, editor_dir.Path(), {}, "W", "q", cycle, kKeys);
    figure += Format("; ncurses median %.0f us, %.2fx its echo", peer.keys.median, peer.keys.median / peer.echo.median);
  }
  AddRow("YrkCfg key to frame (W, q: menu <-> weapons editor), against the pty echo of one byte through cat", figure,
         "<= 1.5x echo", editor.keys.median <= 1.5 * editor.echo.median);

  // "\" is the root of drive C:, mapped to the folder that holds Player.dat:
  // an empty reply passes the test and brings the menu back. The reply is
  // looked up on disk, so this is held to the wider goal of before.
  std::vector<std::string> install_env = {"YRK_DRIVE_C=" + install_dir.Path()};
  Script install_keys{"install L, Enter", "install", {"L", "\r"}, [&] {
                         WriteFile(install_dir / "Player.dat", "players");
                         WriteFile(install_dir / "Yrk.Exe", "MZ");
                       }, install_env};
  std::vector<dos::Screen> install_screens = Replay(install_keys, install_dir.Path(), false).Answers();
  Latency installer =
      KeyLatency({Program("install")}, install_dir.Path(), install_env, "L", "\r", install_screens, kKeys);
  AddRow("install key to frame (L, Enter: menu <-> prompt, the reply looked up on disk)", versus(installer),
         "<= 3x echo", installer.keys.median <= 3 * installer.echo.median);

  constexpr int kStarts = 30;
  auto start_row = [&](const std::string& program, const std::string& cwd, const std::vector<std::string>& env,
                       const dos::Screen& first) {
    Start start = FirstFrame(program, cwd, env, first, kStarts);
    AddRow(program + " start to first frame, against /bin/true run by run",
           Us(start.program) + Format("; /bin/true median %.0f us; ratio median %.1fx (p10 %.1f, p90 %.1f)",
                                      start.bare.median, start.ratio.median, start.ratio.p10, start.ratio.p90),
           "<= 5x /bin/true", start.ratio.median <= 5);
  };
  start_row("YrkCfg", editor_dir.Path(), {}, editor_screens[0]);
  start_row("install", install_dir.Path(), install_env, install_screens[0]);
}

// --write N: one write of N bytes to standard output, a moment after start
// so that the reader already waits.
int WriteOnce(long n) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string bytes(static_cast<std::size_t>(n), 'x');
  ssize_t done = write(1, bytes.data(), bytes.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return done == n ? 0 : 1;
}

// The largest write a pty hands its reader whole, in one read: a frame no
// larger arrives at the terminal at once, so its cursor cannot flicker.
void PtyPieceRow(const std::string& cwd) {
  long whole = 0;
  for (long n : {512L, 1024L, 1400L, 2048L, 4095L, 4096L, 8192L}) {
    bool one_read = true;
    for (int trial = 0; trial < 10 && one_read; ++trial) {
      Pty pty({Program("render_bench"), "--write", std::to_string(n)}, {}, cwd);
      pty.ReadUntil(0, [n](std::string_view s) { return static_cast<long>(s.size()) >= n; });
      one_read = pty.Reads() == 1;
      pty.WaitExit();
    }
    if (!one_read) break;
    whole = n;
  }
  AddRow("largest write a pty hands over in one read (cursor hidden above " +
             std::to_string(dos::Renderer::kHideCursorAbove) + " bytes)",
         Format("%ld bytes", whole), ">= the threshold", whole >= static_cast<long>(dos::Renderer::kHideCursorAbove));
}

// One old 93-byte player record, numbered so no two are alike.
std::string OldPlayer(long n) {
  std::string name = "Player " + std::to_string(n);
  std::string record(1, static_cast<char>(name.size()));
  record += name;
  record.resize(51, '\0');
  std::string handle = "P" + std::to_string(n);
  record += static_cast<char>(handle.size());
  record += handle;
  record.resize(72, '\0');
  record += std::string("\x34\x12\x01\x00\x05\x00\x03\x00\x01\x00\x00\x01\x00\x10\x27\x00\x00\xA0\x86\x01\x00", 21);
  return record;
}

// System calls of a whole run of the program in dir, per record.
double CallsPerRecord(const std::string& strace, const std::string& program, const ScratchDir& dir,
                      const std::string& player_file, long records, std::string* breakdown) {
  WriteFile(dir / "YRKUSER.DAT", player_file);
  std::string summary = dir / "calls.txt";
  Pty pty({strace, "-c", "-f", "-o", summary, "--", Program(program)}, {}, dir.Path());
  // Two million traced calls of the C loop take a while.
  constexpr int kTracedMs = 300000;
  if (int status = pty.WaitExit(kTracedMs); status != 0)
    Fail(program + " under strace ended with status " + std::to_string(status) + kTraceHint);
  return static_cast<double>(TotalCalls(summary, breakdown)) / static_cast<double>(records);
}

// ---- The file flows, against dd ---------------------------------------------------

// The program's peak resident memory in KiB, as GNU time takes it: a child
// of this large process would count the pages it shares with it until its
// exec. 0 where GNU time is not installed.
long PeakKib(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, const std::string& cwd) {
  const std::string time = Which("time");
  if (time.empty()) return 0;
  const std::string report = cwd + "/peak.txt";
  std::vector<std::string> timed = {time, "-f", "%M", "-o", report, "--"};
  timed.insert(timed.end(), argv.begin(), argv.end());
  RunTimed(timed, extra_env, cwd);
  return std::atol(ReadFile(report).c_str());
}

// Writes a file and makes it durable, so that no run after it pays for
// writing it back.
void WriteDurably(const std::string& path, const std::string& bytes) {
  WriteFile(path, bytes);
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0 || fsync(fd) != 0) Fail("cannot fsync " + path);
  close(fd);
}

// One file flow at one size: the program against dd copying the same bytes
// with an fsync, turn about, kFlowPairs times; each pair's ratio.
constexpr int kFlowPairs = 5;
struct Flow {
  std::string what;
  std::string input;     // the file the program works on, as it starts
  std::string expected;  // what it must hold afterwards
  std::string file;      // its path
  std::vector<std::string> argv, env;
  std::string cwd;  // where it runs
  double goal = 0;  // the most times dd's time, 0 for none
};

void MeasureFlow(const ScratchDir& dir, const Flow& flow) {
  const std::string source = dir / "dd-source.dat";
  const std::string copy = dir / "dd-copy.dat";
  WriteDurably(source, flow.input);
  std::vector<double> ours, dd, ratio;
  for (int run = 0; run < kFlowPairs; ++run) {
    std::filesystem::remove(copy);
    const double copied =
        RunTimed({Which("dd"), "if=" + source, "of=" + copy, "bs=1M", "conv=fsync", "status=none"}, {}, dir.Path());
    WriteDurably(flow.file, flow.input);
    const double seconds = RunTimed(flow.argv, flow.env, flow.cwd);
    if (ReadFile(flow.file) != flow.expected) Fail(flow.what + ": the file does not hold what it should");
    ours.push_back(seconds);
    dd.push_back(copied);
    ratio.push_back(seconds / copied);
  }
  std::filesystem::remove(copy);
  std::filesystem::remove(source);
  WriteDurably(flow.file, flow.input);
  const long peak = PeakKib(flow.argv, flow.env, flow.cwd);
  const Spread r = SpreadOf(ratio);
  std::string figure = Format("%.3f s; dd %.3f s; %.2fx (p10 %.2f, p90 %.2f); peak %s", SpreadOf(ours).median,
                              SpreadOf(dd).median, r.median, r.p10, r.p90,
                              peak > 0 ? Format("%.1f MiB", static_cast<double>(peak) / 1024).c_str()
                                       : "not measured (GNU time not installed)");
  if (flow.goal > 0) {
    AddRow(flow.what, figure, Format("<= %.1fx dd", flow.goal), r.median <= flow.goal);
  } else {
    AddInfo(flow.what, figure);
  }
}

// 3000000 as "3,000,000".
std::string Count(long n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Megabytes(std::size_t bytes) { return Format("%.1f MB", static_cast<double>(bytes) / 1e6); }

constexpr long kFlowSizes[] = {1000, 100000, 1000000, 3000000};
// The sizes the goals are set at: a board's host list of 3e6 lines, a
// player file of 1e6 records.
constexpr long kHostListGoalLines = 3000000;
constexpr long kPlayerGoalRecords = 1000000;
constexpr double kFlowGoal = 1.5;

// Yrk's registration in a host list: its line and the name line after it.
constexpr std::string_view kYrkRegistration = "C:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\LORD\\\r\nYrkhaven\r\n";

// A host list of other modules' registrations, two lines each, with Yrk's
// at the middle where `with_yrk`: `lines` lines in all.
std::string HostList(long lines, bool with_yrk) {
  std::string list;
  for (long pair = 0; pair < lines / 2; ++pair) {
    if (with_yrk && pair == lines / 4) {
      list += kYrkRegistration;
      continue;
    }
    list += Format("C:\\LORD\\IGM\\MODULE%07ld\\MODULE%07ld.EXE * C:\\LORD\\\r\nThe In-Game Module Number %07ld\r\n",
                   pair, pair, pair);
  }
  return list;
}

void FlowRows() {
  ScratchDir dir;
  // The installer runs in the module's directory, C:\\LORD\\IGM\\YRK\\.
  const std::string module = dir / "LORD/IGM/YRK";
  std::filesystem::create_directories(module);
  const std::string host_file = dir / "LORD/3RDPARTY.DAT";
  const std::vector<std::string> drive = {"YRK_DRIVE_C=" + dir.Path()};
  const std::string registration(kYrkRegistration);
  for (long lines : kFlowSizes) {
    const std::string without = HostList(lines, false);
    const std::string with = HostList(lines, true);
    std::string unregistered = with;
    unregistered.erase(unregistered.find(registration), registration.size());
    WriteFile(module + "/Yrk.CFG", "C:\\LORD\\\r\nC:\\LORD\\IGM\\YRK\\\r\n");
    const double goal = lines == kHostListGoalLines ? kFlowGoal : 0;
    MeasureFlow(dir, {"uninstall, host list of " + Count(lines) + " lines (" + Megabytes(with.size()) + ")", with,
                      unregistered, host_file, {Program("install"), "--uninstall"}, drive, module, goal});
    MeasureFlow(dir, {"--install, host list of " + Count(lines) + " lines (" + Megabytes(without.size()) + ")",
                      without, without + registration, host_file, {Program("install"), "--install"}, drive, module,
                      goal});
  }
  for (long records : kFlowSizes) {
    std::string old_file, new_file;
    old_file.reserve(static_cast<std::size_t>(records) * 93);
    new_file.reserve(static_cast<std::size_t>(records) * 100);
    for (long n = 0; n < records; ++n) {
      const std::string record = OldPlayer(n);
      old_file += record;
      // Its counted strings are within their capacities: the new record is
      // the old one and seven clear flags.
      new_file += record + std::string(7, '\0');
    }
    MeasureFlow(dir, {"convert, " + Count(records) + " records (" + Megabytes(old_file.size()) + ")", old_file,
                      new_file, dir / "YRKUSER.DAT", {Program("convert")}, {}, dir.Path(),
                      records == kPlayerGoalRecords ? kFlowGoal : 0});
  }
}

// convert beside the C loop of a read and a write per record, and its
// system calls.
void ConvertRows(const std::string& strace) {
  constexpr long kRecords = kPlayerGoalRecords;
  ScratchDir dir;
  std::string player_file;
  player_file.reserve(kRecords * 93);
  for (long n = 0; n < kRecords; ++n) player_file += OldPlayer(n);
  if (!Built("convert_peer")) {
    AddRow("convert against the C loop of a read and a write per record", "convert_peer not built", "<= 0.5x C loop",
           false);
  } else {
    // Turn about, so that both meet the machine alike.
    std::vector<double> ours, loop;
    std::string converted;
    for (int run = 0; run < 3; ++run) {
      for (bool peer : {false, true}) {
        WriteDurably(dir / "YRKUSER.DAT", player_file);
        (peer ? loop : ours).push_back(RunTimed({Program(peer ? "convert_peer" : "convert")}, {}, dir.Path()));
        std::string out = ReadFile(dir / "YRKUSER.DAT");
        if (converted.empty()) converted = out;
        if (out != converted) Fail("convert and convert_peer wrote different files");
      }
    }
    const double median = SpreadOf(ours).median;
    const double peer = SpreadOf(loop).median;
    AddRow("convert against the C loop of a read and a write per record",
           Format("%.3f s against %.3f s (%.2fx)", median, peer, median / peer), "<= 0.5x C loop",
           median <= 0.5 * peer);
  }

  if (strace.empty()) return;
  std::string breakdown;
  double per_record = CallsPerRecord(strace, "convert", dir, player_file, kRecords, &breakdown);
  std::string figure = Format("%.4f (%s)", per_record, breakdown.empty() ? "no call 100 times" : breakdown.c_str() + 1);
  if (Built("convert_peer"))
    figure += Format("; C loop %.2f", CallsPerRecord(strace, "convert_peer", dir, player_file, kRecords, nullptr));
  AddRow("convert system calls per record", figure, "<= 0.01", per_record <= 0.01);
}

void PrintTable() {
  std::size_t w0 = 4, w1 = 6, w2 = 4;
  for (const Row& r : g_rows) {
    w0 = std::max(w0, r.what.size());
    w1 = std::max(w1, r.figure.size());
    w2 = std::max(w2, r.goal.size());
  }
  auto line = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    std::printf("| %-*s | %-*s | %-*s | %-4s |\n", static_cast<int>(w0), a.c_str(), static_cast<int>(w1), b.c_str(),
                static_cast<int>(w2), c.c_str(), d.c_str());
  };
  line("what", "figure", "goal", "");
  std::printf("|%s|%s|%s|------|\n", std::string(w0 + 2, '-').c_str(), std::string(w1 + 2, '-').c_str(),
              std::string(w2 + 2, '-').c_str());
  for (const Row& r : g_rows) line(r.what, r.figure, r.goal, r.verdict);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--write") == 0) return WriteOnce(std::atol(argv[2]));
  // --frames: print every frame of the in-process runs; --screens: only
  // the sessions and the latencies; --files: only the file flows and the
  // conversion.
  g_show_frames = argc > 1 && std::strcmp(argv[1], "--frames") == 0;
  const bool screens = !(argc > 1 && std::strcmp(argv[1], "--files") == 0);
  const bool files = !(argc > 1 && std::strcmp(argv[1], "--screens") == 0);
  for (const char* name : {"YrkCfg", "install", "convert"}) {
    if (!Built(name)) Fail(Program(name) + " is not built");
  }
  std::string strace = Which("strace");
  if (screens) {
    ScratchDir editor_dir;
    ScratchDir install_dir;
    MeasureScript(EditorScript(editor_dir), editor_dir, strace, {1.65, true});
    MeasureScript(InstallerScript(install_dir), install_dir, strace, {1.5, false});
    LatencyRows(editor_dir, install_dir);
    PtyPieceRow(editor_dir.Path());
  }
  if (files) {
    FlowRows();
    ConvertRows(strace);
  }
  PrintTable();
  for (const Row& r : g_rows) {
    if (r.verdict == "FAIL") return 1;
  }
  return 0;
}
