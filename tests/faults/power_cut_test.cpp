// A power cut right after each writing flow says it is done: the flow runs
// on a small ext4 file system on a loop device, the device's backing file is
// copied the moment the run ends (what the disk holds then, the page cache
// lost), and the copy is mounted: every file must be as the run said it left
// it. Where the machine allows no loop devices (or the run is not root), the
// test says so and is skipped.
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "writing_flows.h"

namespace {

using flows::ContentOf;
using flows::Flow;
using flows::Target;
using harness::Outcome;

// Runs a command of the system's tools; true when it succeeds.
bool Sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// An ext4 file system in a file, mounted through a loop device.
class LoopDisk {
 public:
  explicit LoopDisk(const std::string& image, const std::string& at) : image_(image), at_(at) {}
  ~LoopDisk() { Unmount(); }
  LoopDisk(const LoopDisk&) = delete;
  LoopDisk& operator=(const LoopDisk&) = delete;

  bool Make() {
    std::filesystem::create_directories(at_);
    return Sh("truncate -s 16M '" + image_ + "'") && Sh("mkfs.ext4 -q -F '" + image_ + "'");
  }
  bool Mount() {
    mounted_ = Sh("mount -t ext4 -o loop '" + image_ + "' '" + at_ + "'");
    return mounted_;
  }
  void Unmount() {
    if (mounted_) Sh("umount '" + at_ + "'");
    mounted_ = false;
  }
  const std::string& At() const { return at_; }

 private:
  std::string image_;
  std::string at_;
  bool mounted_ = false;
};

class PowerCut : public ::testing::TestWithParam<Flow> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a loop device needs root";
    if (!Sh("command -v mkfs.ext4") || !Sh("command -v losetup")) GTEST_SKIP() << "e2fsprogs or losetup missing";
    disk_.emplace(dir / "disk.img", dir / "disk");
    if (!disk_->Make() || !disk_->Mount()) GTEST_SKIP() << "this machine allows no loop-mounted ext4 file system";
  }

  harness::TempDir dir;
  std::optional<LoopDisk> disk_;
};

TEST_P(PowerCut, EveryFileIsAsTheRunSaidItLeftItOnTheDisk) {
  const Flow& flow = GetParam();
  const std::string root = disk_->At();
  for (const Target& t : flow.targets)
    if (t.old) dir.Put("disk/" + t.path, *t.old);
  for (const auto& [path, bytes] : flow.others) dir.Put("disk/" + path, bytes);
  std::filesystem::create_directories(root + "/LORD");
  // What is on the disk before the run is on it for good.
  sync();

  std::vector<flows::Content> said;
  {
    std::filesystem::current_path(root);
    Outcome out = flow.run(root, {});
    std::filesystem::current_path(dir.Path());
    ASSERT_EQ(out.status, 0) << out.plain << harness::Rows(out.last);
    for (const Target& t : flow.targets) said.push_back(ContentOf(root + "/" + t.path));
    // The cut: the disk as it is now, whatever is still only in memory lost.
    std::filesystem::copy_file(dir / "disk.img", dir / "after.img");
  }
  for (std::size_t i = 0; i < flow.targets.size(); ++i) ASSERT_NE(said[i], flow.targets[i].old) << "nothing changed";
  disk_->Unmount();

  LoopDisk after(dir / "after.img", dir / "after");
  std::filesystem::create_directories(after.At());
  ASSERT_TRUE(after.Mount()) << "the copy does not mount";
  for (std::size_t i = 0; i < flow.targets.size(); ++i)
    EXPECT_EQ(ContentOf(after.At() + "/" + flow.targets[i].path), said[i]) << flow.targets[i].path;
}

INSTANTIATE_TEST_SUITE_P(Flows, PowerCut, ::testing::ValuesIn(flows::kFlows),
                         [](const ::testing::TestParamInfo<Flow>& info) { return std::string(info.param.name); });

}  // namespace
