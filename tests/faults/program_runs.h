// The three programs run in process for the fault tests: each on a scripted
// host in the working directory, its file layer failing as the fault plan
// says, and what the run left behind.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "converter.h"
#include "editor.h"
#include "files.h"
#include "harness.h"
#include "installer.h"
#include "screen.h"

namespace runs {

struct Outcome {
  int status = -1;
  std::string plain;                  // what went to standard output after the screen
  dos::Screen last;                   // the last frame shown (none for the converter)
  std::vector<dos::Screen> at_delay;  // the screen at each delay
  long operations = 0;                // file operations seen
};

// What a run on the host and file system left behind, after its status.
inline Outcome Collect(int status, const harness::ScriptHost& host, dos::FileSystem& files) {
  Outcome out;
  out.status = status;
  out.plain = host.PlainOutput();
  if (!host.Frames().empty()) out.last = host.Frames().back();
  out.at_delay = host.ScreensAtDelay();
  out.operations = files.Faults().count;
  return out;
}

// The screen's rows, one a line, for a failure message.
inline std::string Rows(const dos::Screen& s) {
  std::string out;
  for (int y = 0; y < dos::kScreenHeight; ++y) out += s.Row(y) + "\n";
  return out;
}

// The editor on typed chunks.
inline Outcome RunEditor(std::vector<std::string> keys, dos::FaultPlan faults = {}) {
  harness::ScriptHost host(std::move(keys));
  dos::IoStatus io;
  dos::FileSystem files(io, dos::DriveMap{});
  files.Faults() = faults;
  dos::Console con(host, io);
  yrkcfg::Editor editor(con, files);
  return Collect(dos::RunProgram(con, [&] { editor.Main(); }), host, files);
}

// The installer on typed chunks, with drive C: on the host directory drive_c.
inline Outcome RunInstaller(std::vector<std::string> keys, const std::string& drive_c, dos::FaultPlan faults = {},
                            bool utf8 = true) {
  harness::ScriptHost host(std::move(keys), utf8);
  dos::DriveMap drives;
  drives.roots['C'] = drive_c;
  dos::IoStatus io;
  dos::FileSystem files(io, drives);
  files.Faults() = faults;
  dos::Console con(host, io);
  install::Installer installer(con, files);
  return Collect(dos::RunProgram(con, [&] { installer.Main(); }), host, files);
}

// The converter, which takes no keys and draws no screen.
inline Outcome RunConvert(dos::FaultPlan faults = {}) {
  harness::ScriptHost host;
  dos::IoStatus io;
  dos::FileSystem files(io, dos::DriveMap{});
  files.Faults() = faults;
  return Collect(convert::Run(host, files), host, files);
}

}  // namespace runs
