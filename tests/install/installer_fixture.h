// The installer run in process on a scripted keyboard (the rig's Held), with
// drive C: mapped to a fresh temporary directory that is also the working
// directory; what the run left, in members the tests read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "files.h"
#include "harness.h"
#include "installer.h"
#include "rig.h"

namespace install_test {

class InstallerTest : public ::testing::Test {
 protected:
  // Runs the installer to its end on the given key chunks, one read each.
  int Run(std::vector<std::string> keys, dos::FaultPlan faults = {}) {
    dos::DriveMap drives;
    drives.roots['C'] = dir.Path();
    // The run's files and locks are released when it ends, as in main.
    harness::Held<install::Installer> run(std::move(keys), drives, std::move(faults));
    outcome = run.Do(&install::Installer::Main);
    status = outcome.status;
    operations = outcome.operations;
    lord_path = run.program.LordPath;
    yrk_path = run.program.YrkPath;
    clears = run.con.Clears();
    return status;
  }

  // Writes a file below the temporary directory, making its directories.
  void Put(const std::string& relative, const std::string& bytes) { dir.Put(relative, bytes); }
  std::string Get(const std::string& relative) { return harness::ReadFile(dir / relative); }

  // The menu as last shown.
  const dos::Screen& LastMenu() const {
    const auto& frames = outcome.frames;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      if (it->Row(0) == "Yrkhaven v2.1" && it->Row(15) == "  Q] Quit") return *it;
    }
    ADD_FAILURE() << "the menu was never shown";
    return frames.front();
  }

  harness::TempDir dir;
  harness::Outcome outcome;
  int status = -1;
  std::string lord_path;
  std::string yrk_path;
  long clears = 0;
  long operations = 0;
};

// How the host's shell maps a drive, as the lines that name the setting
// show it.
inline std::string MapDrive(char letter) {
  return dos::FileSystem::IsHostPath("/") ? "export YRK_DRIVE_" + std::string(1, letter) + "=/srv/bbs"
                                          : "set YRK_DRIVE_" + std::string(1, letter) + "=D:\\dosgames";
}

// The colours along a screen row, one piece after the other from column 0.
struct Piece {
  std::string text;
  int colour;
};

inline void ExpectPieces(const dos::Screen& screen, int row, const std::vector<Piece>& pieces) {
  std::string text;
  int x = 0;
  for (const Piece& piece : pieces) {
    text += piece.text;
    for (std::size_t i = 0; i < piece.text.size(); ++i, ++x) {
      EXPECT_EQ(harness::ColourAt(screen, x, row), piece.colour)
          << "row " << row << " column " << x << " in \"" << piece.text << "\"";
    }
  }
  // A row's text ends at its last non-blank; the colours of blanks still count.
  text.erase(text.find_last_not_of(' ') + 1);
  EXPECT_EQ(screen.Row(row), text) << "row " << row;
}

}  // namespace install_test
