// The first start, the editor's save and the install (as the command, which
// installs once however often it runs) killed (SIGKILL, by
// strace) at each of their writes, links, renames, truncates, fsyncs and
// unlinks in turn: every file is wholly old or wholly new, a registration is
// never there without its Yrk.Cfg, and the same run again leaves exactly
// what an unbroken run leaves. The runs are this test program itself, which
// runs the flow named in YRK_KILL_FLOW in its working directory and ends
// before the tests start.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program.h"
#include "writing_flows.h"

namespace {

using flows::Content;
using flows::ContentOf;
using flows::Flow;
using flows::Target;
using harness::Outcome;

const Flow* FlowNamed(const std::string& name) {
  for (const Flow& flow : flows::kFlows)
    if (flow.name == name) return &flow;
  return nullptr;
}

// The run strace starts: the flow, then the end, before any test.
[[maybe_unused]] const bool kRunAsChild = [] {
  const char* name = std::getenv("YRK_KILL_FLOW");
  if (name == nullptr) return false;
  const Flow* flow = FlowNamed(name);
  if (flow == nullptr) _exit(120);
  Outcome out = flow->run(std::filesystem::current_path().string(), {});
  _exit(out.status);
}();

// The calls a kill is put at, each counted on its own.
const char* const kCalls[] = {"write",     "pwrite64", "link",   "linkat", "rename", "renameat",
                              "renameat2", "truncate", "ftruncate", "fsync", "fdatasync", "unlink", "unlinkat"};

class Killed : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    strace_ = harness::FindOnPath("strace");
    if (strace_.empty()) GTEST_SKIP() << "strace is not installed";
    flow_ = FlowNamed(GetParam());
    ASSERT_NE(flow_, nullptr);
  }

  void Prepare() {
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove_all(e.path());
    for (const Target& t : flow_->targets)
      if (t.old) dir.Put(t.path, *t.old);
    for (const auto& [path, bytes] : flow_->others) dir.Put(path, bytes);
    std::filesystem::create_directories(dir / "LORD");
  }

  // Runs the flow under strace, in the test's directory (the working
  // directory); returns strace's status. The program is named by the path
  // this process reads for itself: under qemu's user-mode emulation that is
  // the test program, where another process's view of /proc/PID/exe is qemu.
  int Traced(std::vector<std::string> options) {
    options.insert(options.begin(), {"-f", "-qq"});
    options.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    return harness::Run(strace_, options, {{"YRK_KILL_FLOW", flow_->name}}).status;
  }

  // Every file and its bytes, in the directories a flow writes.
  std::map<std::string, std::string> Disk() {
    std::map<std::string, std::string> files;
    for (const std::string& d : {std::string(""), std::string("LORD/")})
      for (const std::string& name : harness::ListDir(dir / d))
        if (name != "LORD") files[d + name] = harness::ReadFile(dir / d + name);
    return files;
  }

  harness::TempDir dir;
  const Flow* flow_ = nullptr;
  std::string strace_;
};

TEST_P(Killed, AtEveryCallEachFileIsWhollyOldOrNewAndTheSameRunAgainFinishesTheWork) {
  // The unbroken run, and how many of each call it makes.
  Prepare();
  const std::string trace = dir.Path() + ".trace";
  std::string calls;
  for (const char* call : kCalls) calls += std::string(calls.empty() ? "" : ",") + call;
  ASSERT_EQ(Traced({"-o", trace, "-e", "trace=" + calls}), 0) << "the unbroken run failed";
  std::map<std::string, int> count;
  {
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string pid, rest;
      words >> pid >> rest;
      const std::string call = rest.substr(0, rest.find('('));
      ++count[call];
    }
  }
  std::filesystem::remove(trace);
  const std::map<std::string, std::string> unbroken = Disk();
  std::vector<Content> after;
  for (const Target& t : flow_->targets) after.push_back(ContentOf(dir / t.path));
  ASSERT_GT(count["fsync"], 0) << "the flow flushes nothing";

  int kills = 0;
  for (const char* call : kCalls) {
    for (int n = 1; n <= count[call]; ++n) {
      SCOPED_TRACE(std::string("killed at ") + call + " " + std::to_string(n));
      Prepare();
      Traced({"-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
              std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(n)});
      ++kills;
      for (std::size_t i = 0; i < flow_->targets.size(); ++i) {
        const Content now = ContentOf(dir / flow_->targets[i].path);
        EXPECT_TRUE(now == flow_->targets[i].old || now == after[i])
            << flow_->targets[i].path << " is neither wholly old nor wholly new";
      }
      if (!flow_->registered.empty() && ContentOf(dir / "LORD/3RDPARTY.DAT") == flow_->registered) {
        EXPECT_EQ(ContentOf(dir / "Yrk.Cfg"), flow_->config) << "a registration without its Yrk.Cfg";
      }
      Outcome again = flow_->run(dir.Path(), {});
      EXPECT_EQ(again.status, 0) << again.plain;
      EXPECT_EQ(Disk(), unbroken) << "the run again did not finish the work";
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(kills, 0);
}

INSTANTIATE_TEST_SUITE_P(Flows, Killed, ::testing::Values("first_start", "save", "install_command"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
