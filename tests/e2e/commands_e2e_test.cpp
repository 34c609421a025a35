// The commands for scripts, run as a script runs them: the built programs
// in a shell, in pipelines, with their statuses and streams.
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "data_files.h"
#include "harness.h"
#include "host_game.h"
#include "program.h"

namespace {

using harness::Ran;

// Runs a shell script in the directory (the working directory); $YRKCFG and
// $INSTALL name the built programs.
Ran Shell(const harness::TempDir& dir, const std::string& script) {
  harness::WriteFile(dir / "script.sh", script);
  Ran ran = harness::Run("/bin/sh", {"script.sh"},
                         {{"YRKCFG", harness::BinPath("YrkCfg")}, {"INSTALL", harness::BinPath("install")}});
  std::remove((dir / "script.sh").c_str());
  return ran;
}

std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& prefix = "") {
  std::map<std::string, std::string> files;
  for (const std::string& name : harness::ListDir(root)) {
    const std::string path = root + "/" + name;
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    if (S_ISDIR(st.st_mode)) {
      for (auto& [k, v] : Snapshot(path, prefix + name + "/")) files[k] = v;
    } else {
      files[prefix + name] = harness::ReadFile(path);
    }
  }
  return files;
}

TEST(Commands, ExportPipedIntoImportGivesBackTheSameBytes) {
  harness::TempDir dir;
  std::vector<std::string> names = harness::kDefaultWeaponNames;
  names[0] = std::string("\x01\x82`4Red\x00", 8);
  harness::WriteFile(dir / "Weapons.Dat", harness::NameFile(names));
  harness::WriteFile(dir / "Armour.Dat", harness::kDefaultArmour);
  harness::WriteFile(dir / "Russian.Dat", harness::kOwnRussian);
  const auto before = Snapshot(dir.Path());
  Ran ran = Shell(dir, "\"$YRKCFG\" --export | \"$YRKCFG\" --import -\n");
  EXPECT_EQ(ran.status, 0) << ran.error;
  EXPECT_EQ(ran.output + ran.error, "");
  EXPECT_EQ(Snapshot(dir.Path()), before);
}

// The editor's own lines start with the name it was started by, as its
// usage errors do: a package installs it as yrkcfg.
TEST(Commands, MessagesNameTheProgramAsStarted) {
  harness::TempDir dir;
  Ran ran = Shell(dir, "ln -s \"$YRKCFG\" yrkcfg\n./yrkcfg --import missing.toml\n");
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.output, "");
  EXPECT_EQ(ran.error, "yrkcfg: cannot read missing.toml\n");
  ran = Shell(dir, "./yrkcfg --export nodir/settings.toml\n");
  EXPECT_EQ(ran.status, 3);
  EXPECT_EQ(ran.error.rfind("yrkcfg: cannot write nodir/settings.toml\n", 0), 0u) << ran.error;
}

// A provisioning script: install, import the settings, check. Run twice, it
// leaves the same files; a broken document stops it with nothing written.
TEST(Commands, ProvisioningScriptRunsAgainToTheSameFiles) {
  harness::TempDir dir;
  dir.Put("bbs/lord/PLAYER.DAT", "");
  dir.Put("bbs/lord/3RDPARTY.DAT", "");
  dir.Put("bbs/lord/igm/yrk/YRK.EXE", "MZ");
  dir.Put("settings.toml", "[weapons]\n1 = \"Wet Noodle\"\n[roulette]\n7 = 99\n");
  const std::string script =
      "set -e\n"
      "export YRK_DRIVE_C=\"$PWD/bbs\"\n"
      "settings=\"$PWD/settings.toml\"\n"
      "cd bbs/lord/igm/yrk\n"
      "\"$INSTALL\" --install --lord \"$YRK_DRIVE_C/lord\" --module \"$YRK_DRIVE_C/lord/igm/yrk\"\n"
      "\"$YRKCFG\" --import \"$settings\"\n"
      "\"$INSTALL\" --status >/dev/null || { echo not registered >&2; exit 1; }\n";
  Ran first = Shell(dir, script);
  ASSERT_EQ(first.status, 0) << first.error;
  EXPECT_EQ(first.error, "");
  const auto once = Snapshot(dir.Path());
  EXPECT_EQ(once.at("bbs/lord/3RDPARTY.DAT"), harness::kRegistration);
  EXPECT_EQ(once.at("bbs/lord/igm/yrk/Yrk.Cfg"), "C:\\LORD\\\r\nC:\\LORD\\IGM\\YRK\\\r\n");
  EXPECT_EQ(once.at("bbs/lord/igm/yrk/Weapons.Dat"),
            harness::NameFile({"Wet Noodle", "Flatulance Gun", "Vomit Squirter", "Snot Gun", "Butt Kicker",
                               "Colostomy Bag", "C++ Manual", "Smelly Sneaker", "Amiga Keyboard"}));
  EXPECT_EQ(once.at("bbs/lord/igm/yrk/Russian.Dat"), harness::MultiplierFile({800, 1200, 5, 12, 12, 6, 99}));

  Ran second = Shell(dir, script);
  ASSERT_EQ(second.status, 0) << second.error;
  EXPECT_NE(second.output.find("already installed"), std::string::npos) << second.output;
  EXPECT_EQ(Snapshot(dir.Path()), once);

  dir.Put("settings.toml", "[weapons]\n1 = \"Wet Noodle\"\n[roulette]\n7 = 99.5\n");
  const auto before = Snapshot(dir.Path());
  Ran broken = Shell(dir, script);
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.error.find("settings.toml:4: roulette.7: not an integer\n"), std::string::npos) << broken.error;
  EXPECT_EQ(Snapshot(dir.Path()), before);
}

}  // namespace

// The examples of --help work pasted into a shell: each command line that
// names a DOS directory reaches the program with its backslashes, as the
// help shows them (a shell function stands in for the program).
TEST(Commands, HelpExamplesKeepTheirDosPathsInAShell) {
  harness::TempDir dir;
  Ran help = Shell(dir, "\"$INSTALL\" --help\n");
  ASSERT_EQ(help.status, 0) << help.error;
  int tried = 0;
  for (std::size_t at = 0, end; (end = help.output.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = help.output.substr(at, end - at);
    if (line.rfind("  install ", 0) != 0 || line.find(":\\") == std::string::npos) continue;
    SCOPED_TRACE(line);
    ++tried;
    Ran pasted = Shell(dir, "install() { printf '%s ' \"$@\"; }\n" + line + "\n");
    EXPECT_EQ(pasted.status, 0) << pasted.error;
    std::string unquoted;
    for (char c : line.substr(std::string("  install ").size())) {
      if (c != '\'') unquoted += c;
    }
    EXPECT_EQ(pasted.output, unquoted + " ");
  }
  EXPECT_GT(tried, 0) << help.output;
}
