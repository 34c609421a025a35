// YrkCfg's document files (--export, --import) under the rules of every
// other file.
#include "shared_machine.h"

namespace {

using namespace shared_machine;

// ---- YrkCfg's document files ---------------------------------------------------

int ExportTo(const std::string& file, std::string* out_text = nullptr) {
  const Outcome run = harness::Rig().Export(file);
  if (out_text != nullptr) *out_text = run.out;
  return run.status;
}

int ImportFrom(const std::string& file) { return harness::Rig().Import(file).status; }

// The FILE of --export and --import is opened by the rules of every other
// file: another user's link is never followed (whether to a file root alone
// may read or write, or to nothing yet), and a FIFO is refused at once.
TEST_F(SharedMachine, ADocumentFileIsOpenedByTheRulesOfEveryOtherFile) {
  REQUIRE_ROOT();
  const std::string document = "[roulette]\n2 = -5\n";
  struct Case {
    const char* what;
    bool fifo;  // else another user's link to the victim
    bool exporting;
    bool victim_exists;
  };
  const std::vector<Case> cases = {
      {"export through a link", false, true, true},
      {"export through a dangling link", false, true, false},
      {"import through a link", false, false, true},
      {"export to a FIFO", true, true, false},
      {"import from a FIFO", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    std::filesystem::remove(victim);
    if (c.victim_exists) {
      WriteFile(victim, document);
      ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    }
    if (c.fifo) {
      ASSERT_EQ(mkfifo((dir / "settings.toml").c_str(), 0666), 0);
    } else {
      PlantLink(victim, "settings.toml");
    }

    alarm(60);
    int status = c.exporting ? ExportTo("settings.toml") : ImportFrom("settings.toml");
    alarm(0);

    EXPECT_EQ(status, c.exporting ? 101 : 1);
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"settings.toml"}) << "no data file, no scratch file";
    EXPECT_TRUE(c.fifo ? std::filesystem::is_fifo(dir / "settings.toml") : IsLink("settings.toml"));
    if (c.victim_exists) {
      EXPECT_EQ(ReadFile(victim), document);
    } else {
      EXPECT_FALSE(FileExists(victim));
    }
  }
}

// An export over an existing document replaces it whole: it keeps its
// owner and permissions without the set-user-ID bit, and one no one may
// write is left as it was.
TEST_F(SharedMachine, AnExportReplacesTheDocumentAsItsOwnerHadItExceptForReadOnly) {
  REQUIRE_ROOT();
  std::string doc;
  ASSERT_EQ(ExportTo("-", &doc), 0);

  Put("settings.toml", "old");
  ASSERT_NO_FATAL_FAILURE(GiveToNobody("settings.toml", 04755));
  EXPECT_EQ(ExportTo("settings.toml"), 0);
  EXPECT_EQ(ReadFile(dir / "settings.toml"), doc);
  ExpectNobodys("settings.toml", 0755);

  ASSERT_EQ(chmod((dir / "settings.toml").c_str(), 0444), 0);
  EXPECT_EQ(ExportTo("settings.toml"), 101);
  EXPECT_EQ(ReadFile(dir / "settings.toml"), doc);
  EXPECT_EQ(StatOf("settings.toml").st_mode & 07777, 0444u);
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"settings.toml"});
}

}  // namespace
