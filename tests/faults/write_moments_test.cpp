// Every writing flow looked at between every two of its file operations, as
// another program (or a crash) would find the disk at that moment: each file
// the flow changes is wholly old or wholly new, never half of each, never a
// short new file under its name; a registration is never there without its
// Yrk.Cfg; and every file the flow makes on the way is readable by its user
// alone. Run to its end, the flow leaves exactly what it leaves undisturbed.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "writing_flows.h"

namespace {

using flows::Content;
using flows::ContentOf;
using flows::Flow;
using flows::Target;
using harness::Outcome;

std::vector<std::string> Directories(const Flow& flow) {
  std::set<std::string> dirs{"."};
  for (const Target& t : flow.targets) {
    const std::string parent = std::filesystem::path(t.path).parent_path().string();
    if (!parent.empty()) dirs.insert(parent);
  }
  return {dirs.begin(), dirs.end()};
}

// A name of a watched directory, as the flows' paths are written.
std::string Key(const std::string& d, const std::string& name) { return d == "." ? name : d + "/" + name; }

class WriteMoments : public ::testing::TestWithParam<Flow> {
 protected:
  void Prepare() {
    std::filesystem::remove_all(dir / "LORD");
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove_all(e.path());
    for (const Target& t : GetParam().targets)
      if (t.old) dir.Put(t.path, *t.old);
    for (const auto& [path, bytes] : GetParam().others) dir.Put(path, bytes);
    std::filesystem::create_directories(dir / "LORD");
    known.clear();
    for (const std::string& d : Directories(GetParam()))
      for (const std::string& name : harness::ListDir(dir / d)) known.insert(Key(d, name));
    for (const Target& t : GetParam().targets) known.insert(t.path);
  }

  // The disk as another program finds it now.
  void Look(const std::vector<Content>& after) {
    const Flow& flow = GetParam();
    for (std::size_t i = 0; i < flow.targets.size(); ++i) {
      const Target& t = flow.targets[i];
      Content now = ContentOf(dir / t.path);
      EXPECT_TRUE(now == t.old || now == after[i]) << t.path << " is neither wholly old nor wholly new";
    }
    // A registration with no Yrk.Cfg beside it could never be found again.
    if (!flow.registered.empty() && ContentOf(dir / "LORD/3RDPARTY.DAT") == flow.registered) {
      EXPECT_EQ(ContentOf(dir / "Yrk.Cfg"), flow.config) << "registered without its Yrk.Cfg";
    }
    for (const std::string& d : Directories(flow)) {
      for (const std::string& name : harness::ListDir(dir / d)) {
        const std::string path = Key(d, name);
        if (known.count(path) != 0) continue;
        struct stat st {};
        ASSERT_EQ(lstat((dir / path).c_str(), &st), 0) << path;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
        EXPECT_EQ(st.st_mode & 077, 0u) << path << " is open to other users while it is being filled";
      }
    }
  }

  harness::TempDir dir;
  std::set<std::string> known;
};

TEST_P(WriteMoments, EveryFileIsWhollyOldOrWhollyNewBetweenAnyTwoOperations) {
  const Flow& flow = GetParam();
  Prepare();
  Outcome clean = flow.run(dir.Path(), {});
  ASSERT_EQ(clean.status, 0) << clean.plain << harness::Rows(clean.last);
  std::vector<Content> after;
  for (const Target& t : flow.targets) {
    after.push_back(ContentOf(dir / t.path));
    ASSERT_NE(after.back(), t.old) << t.path << " is not changed by the flow at all";
  }
  std::vector<std::string> left;
  for (const std::string& d : Directories(flow)) left.push_back(d + ":" + ::testing::PrintToString(harness::ListDir(dir / d)));

  for (long n = 1; n <= clean.operations; ++n) {
    SCOPED_TRACE("before operation " + std::to_string(n));
    Prepare();
    dos::FaultPlan plan;
    plan.before_at = n;
    plan.before = [&] { Look(after); };
    Outcome out = flow.run(dir.Path(), plan);
    EXPECT_EQ(out.status, 0) << out.plain;
    for (std::size_t i = 0; i < flow.targets.size(); ++i) EXPECT_EQ(ContentOf(dir / flow.targets[i].path), after[i]);
    std::vector<std::string> now;
    for (const std::string& d : Directories(flow)) now.push_back(d + ":" + ::testing::PrintToString(harness::ListDir(dir / d)));
    EXPECT_EQ(now, left) << "a file of the way is left behind";
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Flows, WriteMoments, ::testing::ValuesIn(flows::kFlows),
                         [](const ::testing::TestParamInfo<Flow>& info) { return std::string(info.param.name); });

// A line that says the work is done is true from the moment it shows: looked
// at before every file operation (as a kill there would leave the disk and
// the screen), once the line is out each file holds what the run leaves.
struct Claim {
  const char* name;
  std::vector<std::pair<std::string, std::string>> before;  // files as the run finds them
  std::string line;                                         // the line that says it is done
  std::vector<std::pair<std::string, std::string>> done;    // what it then says is on the disk
  std::function<Outcome(harness::ScriptHost&, const std::string& root, const dos::FaultPlan&)> run;
};

const Claim kClaims[] = {
    {"convert",
     {{"YRKUSER.DAT", harness::kPlayersOld}},
     "Conversion of YRKUSER.DAT complete.",
     {{"YRKUSER.DAT", harness::kPlayersNew}},
     [](harness::ScriptHost& host, const std::string&, const dos::FaultPlan& plan) {
       return harness::Rig(host).Faults(plan).Convert();
     }},
    {"install_command",
     {{"LORD/3RDPARTY.DAT", flows::kHostOld}, {"Yrk.Exe", ""}, {"LORD/Player.dat", ""}},
     "Yrk has been installed into",
     {{"LORD/3RDPARTY.DAT", flows::kHostRegisteredHere}, {"Yrk.Cfg", flows::kConfigHere}},
     [](harness::ScriptHost& host, const std::string& root, const dos::FaultPlan& plan) {
       return harness::Rig(host).Drive('C', root).Faults(plan).Command(install::Command::Install, std::nullopt, "C:\\");
     }},
    {"uninstall_command",
     {{"LORD/3RDPARTY.DAT", flows::kHostRegistered}, {"Yrk.Cfg", flows::kConfig}},
     "Yrk's registration was removed from",
     {{"LORD/3RDPARTY.DAT", flows::kHostOld}},
     [](harness::ScriptHost& host, const std::string& root, const dos::FaultPlan& plan) {
       return harness::Rig(host).Drive('C', root).Faults(plan).Command(install::Command::Uninstall);
     }},
};

void PrintTo(const Claim& claim, std::ostream* os) { *os << claim.name; }

class SaidWhenDone : public ::testing::TestWithParam<Claim> {
 protected:
  void Prepare() {
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove_all(e.path());
    std::filesystem::create_directories(dir / "LORD");
    for (const auto& [path, bytes] : GetParam().before) dir.Put(path, bytes);
  }

  harness::TempDir dir;
};

TEST_P(SaidWhenDone, TheLineThatSaysTheWorkIsDoneComesOnlyOnceItIsOnTheDisk) {
  const Claim& claim = GetParam();
  Prepare();
  harness::ScriptHost clean_host;
  Outcome clean = claim.run(clean_host, dir.Path(), {});
  ASSERT_EQ(clean.status, 0) << clean.plain;
  ASSERT_NE(clean.plain.find(claim.line), std::string::npos) << clean.plain;
  for (const auto& [path, bytes] : claim.done) ASSERT_EQ(ContentOf(dir / path), bytes) << path;

  for (long n = 1; n <= clean.operations; ++n) {
    SCOPED_TRACE("before operation " + std::to_string(n));
    Prepare();
    harness::ScriptHost host;
    dos::FaultPlan plan;
    plan.before_at = n;
    plan.before = [&] {
      if (host.PlainOutput().find(claim.line) == std::string::npos) return;
      for (const auto& [path, bytes] : claim.done)
        EXPECT_EQ(ContentOf(dir / path), bytes) << "\"" << claim.line << "\" is out while " << path << " is not done";
    };
    EXPECT_EQ(claim.run(host, dir.Path(), plan).status, 0);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Flows, SaidWhenDone, ::testing::ValuesIn(kClaims),
                         [](const ::testing::TestParamInfo<Claim>& info) { return std::string(info.param.name); });

}  // namespace
