// A disk that fills up under a write, and a host file line far longer
// than memory should hold.
#include "shared_machine.h"

#if defined(__SANITIZE_ADDRESS__)
// The allocator hooks of the sanitizer runtime (its allocator_interface.h).
extern "C" {
std::size_t __sanitizer_get_allocated_size(const volatile void* ptr);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

namespace {

using namespace shared_machine;

// ---- Full disks ---------------------------------------------------------------------

// A registration that does not fit never takes the host file's place: the
// host file is exactly as it was, its Ctrl-Z end included, and the report
// stands. Yrk.Cfg, written first, is whole where it fitted.
TEST_F(SharedMachine, AFailedAppendLeavesTheHostFileExactlyAsItWas) {
  for (const std::string& host : {std::string("A\r\nB\r\n"), std::string("A\r\nB\r\n\x1A\x1A\x1A"),
                                  std::string("A\r\nB") + std::string(5000, 'b')}) {
    SCOPED_TRACE(host.substr(0, 12));
    Put("LORD/3RDPARTY.DAT", host);
    std::filesystem::remove(dir / "Yrk.Cfg");
    Outcome out;
    {
      harness::FileSizeLimit nearly_full(host.size() + 20);
      out = harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer();
    }
    EXPECT_EQ(out.status, 101);
    EXPECT_TRUE(harness::IsRuntimeReport(out.plain, 101, "\r\n")) << out.plain;
    EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), host);
    if (FileExists(dir / "Yrk.Cfg")) {
      EXPECT_EQ(ReadFile(dir / "Yrk.Cfg"), kConfig);
    }
    EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
  }
}

// A host file larger than the disk has room for: the copy the install makes
// of it as it opens fails, which is a full disk's write error (101), by the
// menu and by the command, never a host file "not found"; the host file is
// as it was and no copy is left.
TEST_F(SharedMachine, AnInstallWhoseCopyOfTheHostFileDoesNotFitReportsTheFullDisk) {
  const std::string host = "A\r\nB\r\n" + std::string(5000, 'b') + "\r\n";
  const std::function<Outcome()> runs[] = {
      [&] { return harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer(); },
      [&] {
        return harness::Rig().Drive('C', dir.Path()).Command(install::Command::Install, "C:\\LORD\\", "C:\\");
      },
  };
  for (const auto& run : runs) {
    Put("LORD/3RDPARTY.DAT", host);
    Put("Yrk.Exe", "");
    Put("LORD/Player.dat", "");
    Outcome out;
    {
      harness::FileSizeLimit nearly_full(1000);
      out = run();
    }
    EXPECT_EQ(out.status, 101) << out.plain << out.err;
    EXPECT_NE((out.plain + out.err).find("Runtime error 101 at "), std::string::npos) << out.plain << out.err;
    EXPECT_EQ((out.plain + out.err).find("not found"), std::string::npos) << out.plain << out.err;
    EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), host);
    EXPECT_EQ(ListDir(dir / "LORD"), (std::vector<std::string>{"3RDPARTY.DAT", "Player.dat"}));
  }
}

// Data files created from the defaults that the disk could not hold are
// removed again, so the next start (with room) creates them whole.
TEST_F(SharedMachine, DataFilesThatCouldNotBeFilledAreRemovedForTheNextStart) {
  Outcome full;
  {
    harness::FileSizeLimit nearly_full(100);
    full = harness::Rig({"q"}).Editor();
  }
  EXPECT_EQ(full.status, 101);
  EXPECT_TRUE(harness::IsRuntimeReport(full.plain, 101, "\r\n")) << "the failing write's report: " << full.plain;
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"Russian.Dat"});  // 14 bytes fit
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), harness::kDefaultRussian);

  Outcome roomy = harness::Rig({"q"}).Editor();
  EXPECT_EQ(roomy.status, 0) << roomy.plain;
  EXPECT_EQ(ReadFile(dir / "Armour.Dat"), harness::kDefaultArmour);
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), harness::kDefaultWeapons);
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), harness::kDefaultRussian);
}

// ---- A host file line longer than memory should hold ---------------------------------

// The most heap a run holds at once. Under AddressSanitizer freed blocks sit
// in its quarantine and still count as resident, so there the allocator's
// hooks count the bytes held; elsewhere the peak resident size shows it.
#if defined(__SANITIZE_ADDRESS__)
std::atomic<long> g_held{0};
std::atomic<long> g_peak{0};
void CountMalloc(const volatile void*, std::size_t size) {
  long held = g_held += static_cast<long>(size);
  long peak = g_peak.load();
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
}
void CountFree(const volatile void* ptr) {
  g_held -= static_cast<long>(__sanitizer_get_allocated_size(ptr));
}
long PeakGrowthKib(const std::function<void()>& body) {
  __sanitizer_install_malloc_and_free_hooks(CountMalloc, CountFree);
  body();
  return g_peak.load() / 1024;
}
#else
long PeakGrowthKib(const std::function<void()>& body) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  body();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  return after.ru_maxrss - before.ru_maxrss;
}
#endif

// The uninstall copies lines in bounded pieces: a 32 MiB line does not make
// the run's memory grow, and the rules still see the program's name across
// two pieces. Measured in a child process, so nothing else of the test
// counts.
TEST_F(SharedMachine, AHugeHostFileLineIsCopiedWithoutMemoryGrowingWithIt) {
  constexpr std::size_t kHuge = 32u << 20;
  std::string registration(9000, 'r');
  registration.replace(4093, 7, "Yrk.EXE");  // across the first two pieces
  std::string expected = "A\r\n";
  expected.append(kHuge, 'x');
  Put("LORD/3RDPARTY.DAT", expected + "\r\n" + registration + "\r\nYrkhaven\r\nB\r\n");
  expected += "\r\nB\r\n";
  Put("Yrk.CFG", kConfig);

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    int status = -1;
    long grown_kib = PeakGrowthKib([&] { status = harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer().status; });
    (void)!write(report[1], &grown_kib, sizeof grown_kib);
    _exit(status);
  }
  close(report[1]);
  long grown_kib = -1;
  ASSERT_EQ(read(report[0], &grown_kib, sizeof grown_kib), static_cast<ssize_t>(sizeof grown_kib));
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(grown_kib, 8 * 1024) << "the run's memory grew by " << grown_kib << " KiB";
  EXPECT_TRUE(ReadFile(dir / "LORD/3RDPARTY.DAT") == expected);
}

}  // namespace
