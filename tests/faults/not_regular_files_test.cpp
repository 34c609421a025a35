// FIFOs under the tools' file names: refused without blocking.
#include "shared_machine.h"

namespace {

using namespace shared_machine;

// ---- Files that are no regular file ---------------------------------------------

// A FIFO named like one of the tools' files would block an open or a read
// for good: it is refused with 5 before anything blocks. (The alarm turns a
// hang into a failure instead of a stuck test.)
TEST_F(SharedMachine, AFifoUnderAnyNameIsRefusedWithoutBlocking) {
  struct Case {
    const char* fifo;
    std::function<Outcome()> run;
    std::function<void(const Outcome&)> check;
  };
  const std::vector<Case> cases = {
      {"Weapons.Dat", [] { return harness::Rig({"q"}).Editor(); },
       [](const Outcome& out) { EXPECT_TRUE(out.plain.starts_with("Runtime error ")) << out.plain; }},
      {"LORD/3RDPARTY.DAT", [&] { return harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer(); },
       [](const Outcome& out) { EXPECT_TRUE(harness::HasRowWith(out.last, "3RDPARTY.DAT not found.  Check Lord Path.")); }},
      {"LORD/3RDPARTY.DAT", [&] { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer(); },
       [](const Outcome& out) { EXPECT_TRUE(harness::HasRowWith(out.last, "3RDPARTY.DAT not found.  Can't uninstall.")); }},
      {"Yrk.CFG", [&] { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer(); },
       [](const Outcome& out) { EXPECT_TRUE(harness::HasRowWith(out.last, "YRK.CFG not found.")); }},
      {"YRKUSER.DAT", [] { return harness::Rig().Convert(); },
       [](const Outcome& out) {
         EXPECT_EQ(out.plain, "\nError reseting YRKUSER.DAT, make sure it is in this directory!\n\n");
       }},
      {"LORD/Player.dat", [&] { return harness::Rig({"l", "C:\\LORD\r"}).Drive('C', dir.Path()).Installer(); },
       [](const Outcome& out) {
         ASSERT_FALSE(out.at_delay.empty());
         EXPECT_TRUE(harness::HasRowWith(out.at_delay[0], "LORD files not found in C:\\LORD\\.. please try again."));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    Put("Yrk.CFG", kConfig);
    std::filesystem::create_directories(dir / "LORD");
    std::filesystem::remove(dir / c.fifo);
    ASSERT_EQ(mkfifo((dir / c.fifo).c_str(), 0666), 0);
    alarm(60);
    Outcome out = c.run();
    alarm(0);
    c.check(out);
    EXPECT_TRUE(std::filesystem::is_fifo(dir / c.fifo));
  }
}

}  // namespace
