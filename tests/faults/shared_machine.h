// The tools on a shared BBS machine, attacked as the game's own user could:
// files and links planted by another user, FIFOs named like the tools'
// files, a second run at the same time, full disks and a host file line far
// longer than memory should hold. Each attack is performed and must fail
// harmlessly. Planting another user's files needs root; the attacks that
// need the tool itself to run unprivileged run it as "nobody". The tests
// are in a file for each kind of attack; this header holds what they share.
#pragma once

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "arguments.h"
#include "data_files.h"
#include "file_limits.h"
#include "files.h"
#include "harness.h"
#include "host_game.h"
#include "rig.h"
#include "unprivileged.h"

namespace shared_machine {

using harness::FileExists;
using harness::ListDir;
using harness::ReadFile;
using harness::WriteFile;
using harness::Outcome;

constexpr uid_t kNobody = 65534;

using harness::kConfig;
inline const std::string kRegistered = "A\r\n" + harness::kRegistration + "B\r\n";
inline const std::string kUnregistered = "A\r\nB\r\n";
inline const std::string kInstalled = "A\r\nB\r\n" + harness::kRegistration;
inline const std::string kVictim = "root:x:0:0:root:/root:/bin/sh\n";

// One old player record (93 bytes) and what the conversion makes of it.
inline std::string OldPlayer() { return harness::Bytes({3, 'B', 'o', 'b'}) + std::string(89, '\0'); }
inline std::string NewPlayer() { return harness::Bytes({3, 'B', 'o', 'b'}) + std::string(96, '\0'); }

class SharedMachine : public ::testing::Test {
 protected:
  void Put(const std::string& relative, const std::string& bytes) { dir.Put(relative, bytes); }

  // A symbolic link as another user would plant it: owned by "nobody".
  void PlantLink(const std::string& target, const std::string& relative) {
    std::filesystem::create_directories(std::filesystem::path(dir / relative).parent_path());
    ASSERT_EQ(symlink(target.c_str(), (dir / relative).c_str()), 0);
    ASSERT_EQ(lchown((dir / relative).c_str(), kNobody, kNobody), 0);
  }

  bool IsLink(const std::string& relative) { return std::filesystem::is_symlink(dir / relative); }

  struct stat StatOf(const std::string& relative) {
    struct stat st {};
    EXPECT_EQ(lstat((dir / relative).c_str(), &st), 0) << relative;
    return st;
  }

  // Makes a file another user's ("nobody"), with the mode given.
  void GiveToNobody(const std::string& relative, mode_t mode) {
    ASSERT_EQ(chown((dir / relative).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod((dir / relative).c_str(), mode), 0);
  }

  // Runs the installer as "nobody" (when we are root), in directories open
  // to it, with the file `relative` nobody's and of the mode given.
  // The directory becomes the runner's own: a Yrk.CFG in a directory
  // anyone may change leads nowhere.
  void GiveToTheRunner(const std::string& path) {
    if (geteuid() == 0) {
      ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
    ASSERT_EQ(chmod(path.c_str(), 0755), 0) << path;
  }

  runs::ChildResult InstallerAsNobody(const std::vector<std::string>& keys, const std::string& relative, mode_t mode) {
    GiveToTheRunner(dir.Path());
    GiveToTheRunner(dir / "LORD");
    chmod((dir / relative).c_str(), mode);
    if (geteuid() == 0 && chown((dir / relative).c_str(), kNobody, kNobody) != 0) return {};
    return runs::RunUnprivileged([&] { return harness::Rig(keys).Drive('C', dir.Path()).Installer(); });
  }

  // The file is still nobody's, user and group, with the mode given.
  void ExpectNobodys(const std::string& relative, mode_t mode) {
    struct stat st = StatOf(relative);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
  }

  harness::TempDir elsewhere;  // where the attacker's links point
  harness::TempDir dir;        // made last: the working directory
  std::string victim = elsewhere / "passwd";
};

}  // namespace shared_machine
