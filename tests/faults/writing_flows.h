// The flows that write files, each as a run on the rig with what it changes
// and what it leaves: one table for the tests that look at the disk while a
// flow runs, after a power cut, and after a kill.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data_files.h"
#include "harness.h"
#include "host_game.h"
#include "rig.h"

namespace flows {

using harness::Outcome;
using harness::ReadFile;

inline const std::string kHostOld = harness::kOtherModule;
inline const std::string kHostRegistered = kHostOld + harness::kRegistration;
using harness::kConfig;

// What a name holds: its bytes, or nothing (no such file).
using Content = std::optional<std::string>;

inline Content ContentOf(const std::string& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  return ReadFile(path);
}

struct Target {
  std::string path;  // relative to the working directory
  Content old;       // before the flow
};

struct Flow {
  const char* name;
  std::vector<Target> targets;
  std::vector<std::pair<std::string, std::string>> others;  // files the flow only reads
  // Runs the flow in the working directory; `root` is drive C's directory.
  std::function<Outcome(const std::string& root, const dos::FaultPlan&)> run;
  // For an install: the host file once registered, and the Yrk.Cfg that
  // must then be beside it.
  std::string registered{};
  std::string config{};
};

// What the install command registers from the working directory as C:\.
inline const std::string kHostRegisteredHere = kHostOld + "C:\\Yrk.EXE * C:\\LORD\\\r\nYrkhaven\r\n";
inline const std::string kConfigHere = "C:\\LORD\\\r\nC:\\\r\n";

inline std::string OwnDocument() {
  harness::TempDir scratch;
  scratch.Put("Weapons.Dat", harness::kOwnWeapons);
  scratch.Put("Armour.Dat", harness::kOwnArmour);
  scratch.Put("Russian.Dat", harness::kOwnRussian);
  return harness::Rig().Export().out;
}

inline Outcome OnDriveC(const std::string& root, std::vector<std::string> keys, const dos::FaultPlan& plan) {
  return harness::Rig(std::move(keys)).Drive('C', root).Faults(plan).Installer();
}

inline const Flow kFlows[] = {
    {"first_start",
     {{"Weapons.Dat", std::nullopt}, {"Armour.Dat", std::nullopt}, {"Russian.Dat", std::nullopt}},
     {},
     [](const std::string&, const dos::FaultPlan& plan) { return harness::Rig({"x"}).Faults(plan).Editor(); }},
    {"save",
     {{"Weapons.Dat", harness::kOwnWeapons}, {"Armour.Dat", harness::kOwnArmour}, {"Russian.Dat", harness::kOwnRussian}},
     {},
     [](const std::string&, const dos::FaultPlan& plan) {
       return harness::Rig({"w", "1", "Sword\r", "q", "r", "1", "99\r", "q", "q"}).Faults(plan).Editor();
     }},
    {"import",
     {{"Weapons.Dat", harness::kDefaultWeapons},
      {"Armour.Dat", harness::kDefaultArmour},
      {"Russian.Dat", harness::kDefaultRussian}},
     {},
     [](const std::string&, const dos::FaultPlan& plan) {
       static const std::string doc = OwnDocument();
       return harness::Rig().Faults(plan).Import("-", doc);
     }},
    {"export",
     {{"settings.toml", "old settings\n"}},
     {{"Weapons.Dat", harness::kOwnWeapons}, {"Armour.Dat", harness::kOwnArmour}, {"Russian.Dat", harness::kOwnRussian}},
     [](const std::string&, const dos::FaultPlan& plan) {
       return harness::Rig().Faults(plan).Export("settings.toml");
     }},
    {"install",
     {{"LORD/3RDPARTY.DAT", kHostOld}, {"Yrk.Cfg", std::nullopt}},
     {},
     [](const std::string& root, const dos::FaultPlan& plan) { return OnDriveC(root, {"i", "q"}, plan); },
     kHostRegistered,
     kConfig},
    {"install_command",
     {{"LORD/3RDPARTY.DAT", kHostOld}, {"Yrk.Cfg", std::nullopt}},
     {{"Yrk.Exe", ""}, {"LORD/Player.dat", ""}},
     [](const std::string& root, const dos::FaultPlan& plan) {
       return harness::Rig().Drive('C', root).Faults(plan).Command(install::Command::Install, std::nullopt, "C:\\");
     },
     kHostRegisteredHere,
     kConfigHere},
    {"uninstall",
     {{"LORD/3RDPARTY.DAT", kHostRegistered}},
     {{"Yrk.Cfg", kConfig}},
     [](const std::string& root, const dos::FaultPlan& plan) { return OnDriveC(root, {"u", "q"}, plan); }},
    {"convert",
     {{"YRKUSER.DAT", harness::kPlayersOld}},
     {},
     [](const std::string&, const dos::FaultPlan& plan) { return harness::Rig().Faults(plan).Convert(); }},
};


}  // namespace flows
