// The test rig: a program run in process through its own entry, on a
// scripted host and a file system of its own (with a fault plan and a drive
// map if the test gives them). The words every in-process test uses: a Rig
// is the run, an Outcome what it left, a Held a run whose program object the
// test keeps. (A built program runs through program.h or a terminal session.)
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "files.h"
#include "harness.h"
#include "installer.h"
#include "screen.h"

namespace harness {

// What a program run in a test showed and left.
struct Outcome {
  int status = -1;
  std::string plain;                  // what went to standard output after the screen
  std::string out, err;               // a command's own output and refusals
  std::vector<dos::Screen> frames;    // every frame presented, in order
  dos::Screen last;                   // the last frame shown (none for a plain run)
  std::vector<dos::Screen> at_delay;  // the screen at each delay
  std::vector<int> delays;
  long operations = 0;                // file operations seen
  std::size_t unread = 0;             // typed chunks never read

  // The last frame whose row `row` reads `text`, or null.
  const dos::Screen* LastWith(int row, const std::string& text) const;
};

// The screen's rows, one a line, for a failure message.
std::string Rows(const dos::Screen& s);

// One program run: the typed chunks it reads, the drives it maps and the
// faults its file layer meets. The file system is made on first use, so
// drives and faults are set before it; a second run takes a second Rig.
class Rig {
  ScriptHost own_host_;  // the host, unless the test brings one of its own

 public:
  explicit Rig(std::vector<std::string> keys = {}, bool utf8 = true);
  // On a host of the test's own (one that also signals, say).
  explicit Rig(ScriptHost& host, dos::DriveMap drives = {}, dos::FaultPlan faults = {});
  // With the drives and faults given at once.
  Rig(std::vector<std::string> keys, dos::DriveMap drives, dos::FaultPlan faults = {}, bool utf8 = true);

  // Maps a drive letter to a host directory.
  Rig& Drive(char letter, const std::string& root);
  Rig& Faults(const dos::FaultPlan& plan);

  // The three programs' entries, and the commands of their command lines.
  Outcome Editor();
  Outcome Installer();
  Outcome Convert();
  // yrk-convert --status.
  Outcome ConvertStatus();
  // YrkCfg --export to `target` ("-": the outcome's out), --import of
  // `source` ("-": the text `in`), yrk-install's commands.
  Outcome Export(const std::string& target = "-");
  Outcome Import(const std::string& source, const std::string& in = "");
  Outcome Command(install::Command command, const std::optional<std::string>& lord = std::nullopt,
                  const std::optional<std::string>& module = std::nullopt);

  // What the run left after it ended with `status`.
  Outcome Collect(int status);

  dos::FileSystem& Files();
  dos::IoStatus& Io() { return io_; }
  ScriptHost& host;

 private:
  dos::DriveMap drives_;
  dos::FaultPlan faults_;
  dos::IoStatus io_;
  std::optional<dos::FileSystem> files_;
};

// A run of a program object the test holds: it sets the object's tables,
// calls its procedures (one, or its Main) on the run's console, and looks
// at its state afterwards.
template <class Program>
class Held : public Rig {
 public:
  explicit Held(std::vector<std::string> keys = {}, bool utf8 = true,
                dos::Console::Mode mode = dos::Console::Mode::Screen)
      : Rig(std::move(keys), utf8), con(host, Io(), mode), program(con, Files()) {}
  Held(std::vector<std::string> keys, dos::DriveMap drives, dos::FaultPlan faults = {})
      : Rig(std::move(keys), std::move(drives), std::move(faults)), con(host, Io()), program(con, Files()) {}

  // Runs `body` as the program's run, its end caught as main catches it.
  Outcome Do(const std::function<void()>& body) { return Collect(dos::RunProgram(con, body)); }
  // Runs one of the program's procedures.
  Outcome Do(void (Program::*procedure)()) {
    return Do([&] { (program.*procedure)(); });
  }

  dos::Console con;
  Program program;
};

}  // namespace harness
