// Rendering benchmark: runs scripted sessions of YrkCfg and install in a
// pseudo-terminal, and convert on a large player file, and prints what they
// cost against the goals.
//
//   bytes      what the program wrote to the terminal, against the same
//              script with YRK_FULL_REPAINT=1 (every cell of every frame)
//              and against a lower bound: the glyph bytes of every cell
//              whose look changes to a non-blank glyph, frame by frame
//              (cells that turn blank are free, as one erase clears any
//              number). The frames come from an in-process run of the same
//              script through the programs' own console and cell model.
//   writes     write() calls on the terminal (strace -e trace=write on the
//              program), per frame of the in-process run; the last write,
//              the terminal reset at the end, is no frame.
//   latency    from a key written into the pty to the read that ends the
//              frame answering it, over 200 keys,
//              against one byte echoed back by cat in raw mode on a pty.
//   start      from fork to the end of the first frame, against fork to the
//              end of /bin/true, on a pty alike.
//   convert    records per second on a 100,000-record YRKUSER.DAT, and the
//              system calls of the whole run (strace -c -f) per record.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cp437.h"
#include "editor.h"
#include "host.h"
#include "installer.h"
#include "renderer.h"
#include "screen.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// A frame that jumps about hides the cursor first and shows it again as its
// last bytes. One that does not (a cursor move alone, after a blank typed
// over a blank) is a few bytes, which one read brings whole.
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

bool FrameComplete(std::string_view s) { return !s.starts_with(kHideCursor) || s.ends_with(kShowCursor); }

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

// --frames: print every frame of the in-process runs.
bool g_show_frames = false;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "render_bench: %s\n", what.c_str());
  std::exit(2);
}

// ---- Files and places ---------------------------------------------------------

std::string Here() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string("./");
  return path.substr(0, path.rfind('/') + 1);
}

// The programs come out in the same folder as this benchmark.
std::string Program(const std::string& name) {
  const char* dir = std::getenv("YRK_BIN_DIR");
  return (dir != nullptr && *dir != '\0' ? std::string(dir) + "/" : Here()) + name;
}

std::string Which(const std::string& name) {
  std::stringstream dirs(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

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

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "yrk-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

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

// ---- A program on a pseudo-terminal, read raw --------------------------------------

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("LANG=", 0) == 0 || entry.rfind("LC_", 0) == 0 || entry.rfind("YRK_", 0) == 0 ||
        entry.rfind("TERM=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("TERM=xterm-256color");
  env.push_back("LANG=C.UTF-8");
  for (const std::string& e : extra) env.push_back(e);
  return env;
}

class Pty {
 public:
  Pty(std::vector<std::string> argv, const std::vector<std::string>& extra_env, const std::string& cwd) {
    std::vector<std::string> env = ChildEnvironment(extra_env);
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) Fail("openpty failed");
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execve(cargv[0], cargv.data(), cenv.data());
      _exit(127);
    }
    close(slave);
    if (pid_ < 0) Fail("fork failed");
  }

  ~Pty() {
    if (!exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }

  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  Clock::time_point Started() const { return started_; }
  const std::string& Output() const { return out_; }

  // Writes the bytes as typed keys; returns when they were written.
  Clock::time_point Type(std::string_view bytes) {
    Clock::time_point at = Clock::now();
    while (!bytes.empty()) {
      ssize_t n = write(master_, bytes.data(), bytes.size());
      if (n <= 0) Fail("write to the pty failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return at;
  }

  // Reads until the output from `from` on is complete; returns the moment
  // the last read came back.
  Clock::time_point ReadUntil(std::size_t from, const std::function<bool(std::string_view)>& complete) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    for (;;) {
      if (out_.size() > from && complete(std::string_view(out_).substr(from))) return last_read_;
      if (!ReadSome(deadline)) Fail("no answer from the program; output so far:\n" + out_.substr(from));
    }
  }

  // Reads whatever comes until the program ends; returns its exit status.
  int WaitExit() {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (ReadSome(deadline)) {
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) Fail("waitpid failed");
    exited_ = true;
    ended_ = Clock::now();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  Clock::time_point Ended() const { return ended_; }

 private:
  // One read; false at the end of the output (the program has closed the
  // terminal) or when the deadline passes.
  bool ReadSome(Clock::time_point deadline) {
    int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (wait <= 0) return false;
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, wait) <= 0) return false;
    char buf[65536];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    last_read_ = Clock::now();
    out_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string out_;
  Clock::time_point started_;
  Clock::time_point last_read_;
  Clock::time_point ended_;
};

// ---- Scripted sessions ----------------------------------------------------------

// A session: keys typed one at a time, each answered by one frame; the
// last key ends the program.
struct Session {
  std::string name;
  std::string program;  // YrkCfg or install
  std::vector<std::string> keys;
  std::function<void()> prepare;  // puts the data files in place
};

void TypeEach(std::vector<std::string>& keys, std::string_view text) {
  for (char c : text) keys.emplace_back(1, c);
}

Session EditorSession(const ScratchDir& dir) {
  Session s{"YrkCfg editor session", "YrkCfg", {}, [&dir] { WriteEditorFiles(dir); }};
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

Session InstallerSession(const ScratchDir& dir) {
  Session s{"install session", "install", {}, [&dir] {
              WriteFile(dir / "Player.dat", "players");
              WriteFile(dir / "Yrk.Exe", "MZ");
            }};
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

struct PtyRun {
  std::size_t bytes = 0;
  int status = -1;
};

// Plays the session, each key after the frame that answered the one before.
PtyRun PlayOnPty(const Session& s, const std::string& cwd, std::vector<std::string> argv_prefix,
                 const std::vector<std::string>& extra_env) {
  s.prepare();
  argv_prefix.push_back(Program(s.program));
  Pty pty(argv_prefix, extra_env, cwd);
  PtyRun run;
  pty.ReadUntil(0, FrameComplete);
  for (std::size_t i = 0; i + 1 < s.keys.size(); ++i) {
    std::size_t mark = pty.Output().size();
    pty.Type(s.keys[i]);
    pty.ReadUntil(mark, FrameComplete);
  }
  pty.Type(s.keys.back());
  run.status = pty.WaitExit();
  run.bytes = pty.Output().size();
  return run;
}

// ---- The same script in-process, through the programs' cell model ----------------

bool LooksBlank(const dos::Cell& c) { return c.ch == ' ' || c.ch == 0x00 || c.ch == 0xFF; }

std::size_t GlyphBytes(std::uint8_t ch) {
  std::string utf8;
  dos::AppendUtf8(utf8, dos::Cp437ToUnicode(ch));
  return utf8.size();
}

// Hands the program one key per read and keeps, per frame that changes
// anything, the diff renderer's bytes and the lower bound.
class ReplayHost : public dos::Host {
 public:
  explicit ReplayHost(const std::vector<std::string>& keys) : keys_(keys), renderer_(true) {}

  dos::InputEvent WaitInput(int timeout_ms) override {
    if (next_ >= keys_.size()) return {dos::InputEvent::EndOfInput, {}};
    (void)timeout_ms;
    now_ms_ += 1000;
    return {dos::InputEvent::Bytes, keys_[next_++]};
  }

  void Present(const dos::Screen& screen) override {
    std::string out = renderer_.Frame(screen);
    if (out.empty()) return;
    ++frames_;
    renderer_bytes_ += out.size();
    std::size_t least_before = least_bytes_;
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

  bool Sleep(int) override { return true; }
  bool Interrupted() override { return false; }
  void WritePlain(std::string_view bytes) override { renderer_bytes_ += bytes.size(); }
  void Restore() override {}
  std::int64_t NowMs() override { return now_ms_; }
  bool Utf8Input() const override { return true; }

  long frames_ = 0;
  std::size_t renderer_bytes_ = 0;
  std::size_t changed_cells_ = 0;
  std::size_t least_bytes_ = 0;

 private:
  const std::vector<std::string>& keys_;
  std::size_t next_ = 0;
  std::int64_t now_ms_ = 0;
  dos::Renderer renderer_;
  dos::Screen shown_;
};

ReplayHost Replay(const Session& s, const std::string& cwd) {
  s.prepare();
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr) Fail("getcwd failed");
  if (chdir(cwd.c_str()) != 0) Fail("chdir failed");
  ReplayHost host(s.keys);
  int status = s.program == "YrkCfg" ? yrkcfg::Run(host) : install::Run(host);
  if (chdir(previous) != 0) Fail("chdir back failed");
  if (status != 0) Fail(s.name + " in-process ended with " + std::to_string(status));
  return host;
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
    } else if (breakdown != nullptr && calls >= 1000) {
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

// ---- The measurements ----------------------------------------------------------------

// bytes_goal: the session is held to the goal for bytes (the editor's;
// the installer's screens are mostly blank, so a full repaint of them
// costs little to begin with).
void MeasureSession(const Session& s, const ScratchDir& dir, const std::string& strace, bool bytes_goal) {
  PtyRun diff = PlayOnPty(s, dir.Path(), {}, {});
  PtyRun naive = PlayOnPty(s, dir.Path(), {}, {"YRK_FULL_REPAINT=1"});
  if (diff.status != 0 || naive.status != 0) Fail(s.name + " did not end with status 0");
  ReplayHost replay = Replay(s, dir.Path());

  const double ratio = static_cast<double>(diff.bytes) / static_cast<double>(naive.bytes);
  std::string bytes =
      Format("%zu; naive %zu (1/%.1f); least %zu", diff.bytes, naive.bytes, 1.0 / ratio, replay.least_bytes_);
  if (bytes_goal) {
    AddRow(s.name + ": bytes to the terminal", bytes, "<= 1/5 of naive", ratio <= 0.2);
  } else {
    AddInfo(s.name + ": bytes to the terminal", bytes);
  }
  AddInfo(s.name + ": frames, changed cells",
          Format("%ld frames for %zu keys, %zu cells changed; in-process renderer %zu bytes", replay.frames_,
                 s.keys.size(), replay.changed_cells_, replay.renderer_bytes_));

  if (strace.empty()) {
    AddInfo(s.name + ": writes per frame", "strace not installed");
    return;
  }
  std::string log = dir / "writes.log";
  PtyRun traced = PlayOnPty(s, dir.Path(), {strace, "-f", "-qq", "-e", "trace=write", "-o", log, "--"}, {});
  if (traced.status != 0) Fail(s.name + " under strace ended with status " + std::to_string(traced.status) + kTraceHint);
  WriteCount w = CountWrites(log);
  double per_frame = static_cast<double>(w.writes - w.resets) / static_cast<double>(replay.frames_);
  AddRow(s.name + ": writes per frame",
         Format("%.2f (%ld writes, %ld of them the final reset, %ld frames)", per_frame, w.writes, w.resets,
                replay.frames_),
         "1", per_frame <= 1.0);
}

// Round trips of one byte through cat on a raw pty.
Spread EchoSpread(const std::string& cwd, int samples) {
  Pty pty({"/bin/sh", "-c", "stty raw -echo && printf R && exec cat"}, {}, cwd);
  pty.ReadUntil(0, [](std::string_view s) { return s.ends_with("R"); });
  std::vector<double> us;
  for (int i = 0; i < samples; ++i) {
    std::size_t mark = pty.Output().size();
    Clock::time_point sent = pty.Type("e");
    Clock::time_point done = pty.ReadUntil(mark, [](std::string_view s) { return s.ends_with("e"); });
    us.push_back(Micros(sent, done));
  }
  return SpreadOf(us);
}

// Keys that each answer with a frame, alternated 200 times.
Spread KeyLatency(const std::string& program, const std::string& cwd, const std::vector<std::string>& env,
                  const std::string& key_a, const std::string& key_b, int samples) {
  Pty pty({Program(program)}, env, cwd);
  pty.ReadUntil(0, FrameComplete);
  std::vector<double> us;
  for (int i = 0; i < samples; ++i) {
    std::size_t mark = pty.Output().size();
    Clock::time_point sent = pty.Type(i % 2 == 0 ? key_a : key_b);
    Clock::time_point done = pty.ReadUntil(mark, FrameComplete);
    us.push_back(Micros(sent, done));
  }
  return SpreadOf(us);
}

Spread FirstFrame(const std::string& program, const std::string& cwd, const std::vector<std::string>& env, int runs) {
  std::vector<double> us;
  for (int i = 0; i < runs; ++i) {
    Pty pty({Program(program)}, env, cwd);
    Clock::time_point done = pty.ReadUntil(0, FrameComplete);
    us.push_back(Micros(pty.Started(), done));
  }
  return SpreadOf(us);
}

Spread BareStart(const std::string& cwd, int runs) {
  std::vector<double> us;
  for (int i = 0; i < runs; ++i) {
    Pty pty({"/bin/true"}, {}, cwd);
    pty.WaitExit();
    us.push_back(Micros(pty.Started(), pty.Ended()));
  }
  return SpreadOf(us);
}

std::string Us(const Spread& s) {
  return Format("median %.0f us (p10 %.0f, p90 %.0f)", s.median, s.p10, s.p90);
}

void LatencyRows(const ScratchDir& editor_dir, const ScratchDir& install_dir) {
  constexpr int kKeys = 200;
  Spread echo = EchoSpread(editor_dir.Path(), kKeys);
  AddInfo("pty echo of one byte through cat", Us(echo));

  WriteEditorFiles(editor_dir);
  Spread editor = KeyLatency("YrkCfg", editor_dir.Path(), {}, "W", "q", kKeys);
  AddRow("YrkCfg key to frame (W, q: menu <-> weapons editor)", Us(editor) + Format("; %.1fx echo", editor.median / echo.median),
         "<= 3x echo", editor.median <= 3 * echo.median);

  // "\" is the root of drive C:, mapped to the folder that holds Player.dat:
  // an empty reply passes the test and brings the menu back.
  std::vector<std::string> install_env = {"YRK_DRIVE_C=" + install_dir.Path()};
  Spread installer = KeyLatency("install", install_dir.Path(), install_env, "L", "\r", kKeys);
  AddRow("install key to frame (L, Enter: menu <-> prompt)", Us(installer) + Format("; %.1fx echo", installer.median / echo.median),
         "<= 3x echo", installer.median <= 3 * echo.median);

  constexpr int kStarts = 30;
  Spread bare = BareStart(editor_dir.Path(), kStarts);
  AddInfo("start of /bin/true on a pty", Us(bare));
  Spread yrkcfg = FirstFrame("YrkCfg", editor_dir.Path(), {}, kStarts);
  AddRow("YrkCfg start to first frame", Us(yrkcfg) + Format("; %.1fx /bin/true", yrkcfg.median / bare.median),
         "<= 5x /bin/true", yrkcfg.median <= 5 * bare.median);
  Spread install = FirstFrame("install", install_dir.Path(), install_env, kStarts);
  AddRow("install start to first frame", Us(install) + Format("; %.1fx /bin/true", install.median / bare.median),
         "<= 5x /bin/true", install.median <= 5 * bare.median);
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

void ConvertRows(const std::string& strace) {
  constexpr long kRecords = 100000;
  ScratchDir dir;
  std::string player_file;
  player_file.reserve(kRecords * 93);
  for (long n = 0; n < kRecords; ++n) player_file += OldPlayer(n);

  std::vector<double> seconds;
  for (int run = 0; run < 3; ++run) {
    WriteFile(dir / "YRKUSER.DAT", player_file);
    Pty pty({Program("convert")}, {}, dir.Path());
    if (pty.WaitExit() != 0) Fail("convert did not end with status 0:\n" + pty.Output());
    seconds.push_back(Micros(pty.Started(), pty.Ended()) / 1e6);
  }
  if (ReadFile(dir / "YRKUSER.DAT").size() != static_cast<std::size_t>(kRecords * 100)) Fail("convert wrote a wrong size");
  double median = SpreadOf(seconds).median;
  AddInfo("convert, 100,000 records", Format("%.0f records/s (%.3f s)", kRecords / median, median));

  if (strace.empty()) return;
  WriteFile(dir / "YRKUSER.DAT", player_file);
  std::string summary = dir / "calls.txt";
  Pty pty({strace, "-c", "-f", "-o", summary, "--", Program("convert")}, {}, dir.Path());
  if (int status = pty.WaitExit(); status != 0)
    Fail("convert under strace ended with status " + std::to_string(status) + kTraceHint);
  std::string breakdown;
  long calls = TotalCalls(summary, &breakdown);
  double per_record = static_cast<double>(calls) / kRecords;
  AddInfo("convert system calls per record", Format("%.2f (%ld in all:%s)", per_record, calls, breakdown.c_str()));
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
  g_show_frames = argc > 1 && std::strcmp(argv[1], "--frames") == 0;
  for (const char* name : {"YrkCfg", "install", "convert"}) {
    if (access(Program(name).c_str(), X_OK) != 0) Fail(Program(name) + " is not built");
  }
  std::string strace = Which("strace");
  ScratchDir editor_dir;
  ScratchDir install_dir;
  MeasureSession(EditorSession(editor_dir), editor_dir, strace, true);
  MeasureSession(InstallerSession(install_dir), install_dir, strace, false);
  LatencyRows(editor_dir, install_dir);
  ConvertRows(strace);
  PrintTable();
  for (const Row& r : g_rows) {
    if (r.verdict == "FAIL") return 1;
  }
  return 0;
}
