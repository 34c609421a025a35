/*
 * Runs the editor, installer and converter against a scripted host and a file system with mapped
 * drives and planned faults, and gathers what each run left behind into an Outcome. Drives and
 * faults are set first; the file system is made from them on first use and then kept, so later
 * runs on the same rig see the files as earlier ones left them. Each entry point finishes its run
 * before Collect reads the host.
 */
#include "rig.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "converter.h"
#include "editor.h"
#include "settings_text.h"

namespace harness {

// Searches from the newest frame back for an exact match of the whole row. The pointer is into
// frames, so it lasts only as long as they do; null means no match.
const dos::Screen* Outcome::LastWith(int row, const std::string& text) const {
  auto it = std::find_if(frames.rbegin(), frames.rend(), [&](const dos::Screen& s) { return s.Row(row) == text; });
  return it == frames.rend() ? nullptr : &*it;
}

std::string Rows(const dos::Screen& s) {
  std::string out;
  for (int y = 0; y < dos::kScreenHeight; ++y) out += s.Row(y) + "\n";
  return out;
}

Rig::Rig(std::vector<std::string> keys, bool utf8) : own_host_(std::move(keys), utf8), host(own_host_) {}

Rig::Rig(std::vector<std::string> keys, dos::DriveMap drives, dos::FaultPlan faults, bool utf8)
    : own_host_(std::move(keys), utf8), host(own_host_), drives_(std::move(drives)), faults_(std::move(faults)) {}

Rig::Rig(ScriptHost& given, dos::DriveMap drives, dos::FaultPlan faults)
    : host(given), drives_(std::move(drives)), faults_(std::move(faults)) {}

Rig& Rig::Drive(char letter, const std::string& root) {
  // The file system receives the drive map when it is made, so drives must come before the first
  // Files() call or run. The failure is recorded but does not stop the test.
  if (files_) ADD_FAILURE() << "a drive mapped after the file system was made";
  drives_.roots[letter] = root;
  return *this;
}

Rig& Rig::Faults(const dos::FaultPlan& plan) {
  // Unlike a drive, a fault plan can be replaced between runs: it goes straight into a live file
  // system, or waits for Files() to install it.
  if (files_) {
    files_->Faults() = plan;
  } else {
    faults_ = plan;
  }
  return *this;
}

dos::FileSystem& Rig::Files() {
  if (!files_) {
    files_.emplace(io_, drives_);
    files_->Faults() = faults_;
  }
  return *files_;
}

Outcome Rig::Collect(int status) {
  Outcome out;
  out.status = status;
  out.plain = host.PlainOutput();
  out.frames = host.Frames();
  // Without frames, last keeps its default value.
  if (!out.frames.empty()) out.last = out.frames.back();
  out.at_delay = host.ScreensAtDelay();
  out.delays = host.Delays();
  out.operations = Files().Faults().count;
  out.unread = host.Unread();
  return out;
}

Outcome Rig::Editor() { return Collect(yrkcfg::Run(host, Files())); }
Outcome Rig::Installer() { return Collect(install::Run(host, Files())); }
Outcome Rig::Convert() { return Collect(convert::Run(host, Files())); }
Outcome Rig::ConvertStatus() { return Collect(convert::RunStatus(host, Files())); }

Outcome Rig::Export(const std::string& target) {
  std::ostringstream out, err;
  // The streams are read only after the run has returned.
  Outcome o = Collect(yrkcfg::Export(host, Files(), target, out, err));
  o.out = out.str();
  o.err = err.str();
  return o;
}

Outcome Rig::Import(const std::string& source, const std::string& in) {
  std::istringstream from(in);
  std::ostringstream err;
  Outcome o = Collect(yrkcfg::Import(host, Files(), source, from, err));
  o.err = err.str();
  return o;
}

Outcome Rig::Command(install::Command command, const std::optional<std::string>& lord,
                     const std::optional<std::string>& module) {
  std::ostringstream err;
  Outcome o = Collect(install::RunCommand(host, Files(), command, lord, module, err));
  o.err = err.str();
  return o;
}

}  // namespace harness
