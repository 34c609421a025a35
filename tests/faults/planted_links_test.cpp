// Links another user planted: under the scratch files' names, under every
// other name the tools use, on the way to a directory typed at the
// installer, and second names (hard links) of another file.
#include "shared_machine.h"

namespace {

using namespace shared_machine;

// ---- Links planted as scratch files --------------------------------------------

// A scratch file is always a new regular file of this run: a link planted
// under its name is removed, never followed, whether what it names exists.
TEST_F(SharedMachine, ALinkPlantedAsAScratchFileIsRemovedAndItsTargetLeftAlone) {
  REQUIRE_ROOT();
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    std::filesystem::remove(victim);
    if (!dangling) WriteFile(victim, kVictim);

    Put("LORD/3RDPARTY.DAT", kRegistered);
    Put("Yrk.CFG", kConfig);
    std::filesystem::remove(dir / "LORD/3rdparty.cse");
    PlantLink(victim, "LORD/3rdparty.cse");
    Outcome uninstall = harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer();
    EXPECT_EQ(uninstall.status, 0);
    EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kUnregistered);
    EXPECT_FALSE(IsLink("LORD/3RDPARTY.DAT"));
    EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});

    Put("YRKUSER.DAT", OldPlayer());
    PlantLink(victim, "YRKUSER.NEW");
    Outcome conversion = harness::Rig().Convert();
    EXPECT_EQ(conversion.status, 0) << conversion.plain;
    EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), NewPlayer());
    EXPECT_FALSE(IsLink("YRKUSER.DAT"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "YRKUSER.NEW")));

    if (dangling) {
      EXPECT_FALSE(FileExists(victim));
    } else {
      EXPECT_EQ(ReadFile(victim), kVictim);
    }
  }
}

// A regular file in the scratch name that the user may not write fails the
// create with 5, as on DOS, and is left alone; nothing else changes.
TEST_F(SharedMachine, AScratchFileTheUserMayNotWriteFailsItsCreateAndIsLeftAlone) {
  const std::string theirs = "someone else's file";
  GiveToTheRunner(dir.Path());
  Put("YRKUSER.DAT", OldPlayer());
  chmod((dir / "YRKUSER.DAT").c_str(), 0666);
  // The runner's own, so that its replace could keep its owner.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "YRKUSER.DAT").c_str(), kNobody, kNobody), 0);
  }
  Put("YRKUSER.NEW", theirs);
  chmod((dir / "YRKUSER.NEW").c_str(), 0444);
  runs::ChildResult conversion = runs::RunUnprivileged([] { return harness::Rig().Convert(); });
  ASSERT_NE(conversion.status, 120) << "could not drop privileges";
  EXPECT_EQ(conversion.status, 0);
  EXPECT_EQ(conversion.text.substr(0, conversion.text.find('|')),
            "\nError writing YRKUSER.NEW.  Conversion terminated!\n\n");
  EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), OldPlayer());
  EXPECT_EQ(ReadFile(dir / "YRKUSER.NEW"), theirs);

  Put("LORD/3RDPARTY.DAT", kRegistered);
  Put("LORD/3rdparty.cse", theirs);
  Put("Yrk.CFG", kConfig);
  chmod((dir / "LORD").c_str(), 0777);
  chmod((dir / "LORD/3RDPARTY.DAT").c_str(), 0666);
  chmod((dir / "LORD/3rdparty.cse").c_str(), 0444);
  runs::ChildResult uninstall = runs::RunUnprivileged([&] { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer(); });
  EXPECT_EQ(uninstall.status, 5);
  const std::string shown = uninstall.text.substr(0, uninstall.text.find('|'));  // the plain output
  EXPECT_TRUE(harness::IsRuntimeReport(shown, 5, "\r\n")) << uninstall.text;
  EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kRegistered);
  EXPECT_EQ(ReadFile(dir / "LORD/3rdparty.cse"), theirs);
}

// ---- Links planted under every other name --------------------------------------

// Another user's link is refused with 5 wherever the tools open, create or
// replace a file; what it points to is never read, written or created.
TEST_F(SharedMachine, AnotherUsersLinkIsRefusedUnderEveryName) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    const char* link;  // planted as this name
    std::function<void()> prepare;
    std::function<void(const Outcome&)> check;
    std::function<Outcome()> run;
  };
  auto install = [&] { return harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer(); };
  auto uninstall = [&] { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer(); };
  const std::vector<Case> cases = {
      {"Yrk.Cfg at install", "Yrk.Cfg", [&] { Put("LORD/3RDPARTY.DAT", kUnregistered); },
       [&](const Outcome& out) {
         EXPECT_EQ(out.status, 5);
         EXPECT_TRUE(harness::IsRuntimeReport(out.plain, 5, "\r\n")) << out.plain;
         EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kUnregistered) << "no registration left behind";
       },
       install},
      {"the host file at install", "LORD/3RDPARTY.DAT", [] {},
       [&](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_TRUE(harness::HasRowWith(out.last, "3RDPARTY.DAT not found.  Check Lord Path."));
         EXPECT_FALSE(FileExists(dir / "Yrk.Cfg"));
       },
       install},
      {"the host file at uninstall", "LORD/3RDPARTY.DAT", [&] { Put("Yrk.CFG", kConfig); },
       [&](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_TRUE(harness::HasRowWith(out.last, "3RDPARTY.DAT not found.  Can't uninstall."));
         EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
       },
       uninstall},
      {"Yrk.CFG at uninstall", "Yrk.CFG", [&] { Put("LORD/3RDPARTY.DAT", kRegistered); },
       [&](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_TRUE(harness::HasRowWith(out.last, "YRK.CFG not found."));
         EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kRegistered);
       },
       uninstall},
      {"the player file", "YRKUSER.DAT", [] {},
       [&](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_EQ(out.plain, "\nError reseting YRKUSER.DAT, make sure it is in this directory!\n\n");
         EXPECT_FALSE(FileExists(dir / "YRKUSER.NEW"));
       },
       [] { return harness::Rig().Convert(); }},
      {"a data file", "Weapons.Dat", [] {},
       [&](const Outcome& out) {
         EXPECT_NE(out.status, 0);
         EXPECT_TRUE(out.plain.starts_with("Runtime error ")) << out.plain;
       },
       [] { return harness::Rig({"q"}).Editor(); }},
      {"the existence test's Player.dat", "LORD/Player.dat", [] {},
       [&](const Outcome& out) {
         EXPECT_EQ(out.status, 255);  // asked again until the keys ran out
         ASSERT_FALSE(out.at_delay.empty());
         EXPECT_TRUE(harness::HasRowWith(out.at_delay[0], "LORD files not found in C:\\LORD\\.. please try again."));
       },
       [&] { return harness::Rig({"l", "C:\\LORD\r"}).Drive('C', dir.Path()).Installer(); }},
  };
  for (bool dangling : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (dangling ? ", dangling" : ""));
      std::filesystem::remove_all(dir / "LORD");
      for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
      std::filesystem::remove(victim);
      const std::string content = std::string(c.link).ends_with("3RDPARTY.DAT") ? kRegistered
                                  : std::string(c.link) == "YRKUSER.DAT"       ? OldPlayer()
                                  : std::string(c.link) == "Yrk.CFG"           ? kConfig
                                                                               : kVictim;
      if (!dangling) WriteFile(victim, content);
      c.prepare();
      PlantLink(victim, c.link);
      c.check(c.run());
      EXPECT_TRUE(IsLink(c.link));
      if (dangling) {
        EXPECT_FALSE(FileExists(victim));
      } else {
        EXPECT_EQ(ReadFile(victim), content);
      }
    }
  }
}

// A directory on the way to a file is reached through a link only when the
// link is trusted: another user's link to a directory of their choosing is
// refused, while the operator's own link is followed as before.
TEST_F(SharedMachine, AnotherUsersLinkToADirectoryOnThePathIsRefused) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::string config;    // Yrk.CFG in the module directory, "" for none
    std::string host;      // 3RDPARTY.DAT in the linked directory
    bool foreign;          // the link is nobody's, not the operator's
    std::string host_after;
    const char* row;       // the line the installer ends on, or nullptr
  };
  const std::vector<Case> cases = {
      {"install, nobody's link", {"i", "q"}, "", kUnregistered, true, kUnregistered,
       "3RDPARTY.DAT not found.  Check Lord Path."},
      {"uninstall, nobody's link", {"u", "q"}, kConfig, kRegistered, true, kRegistered,
       "3RDPARTY.DAT not found.  Can't uninstall."},
      {"install, the operator's link", {"i", "q"}, "", kUnregistered, false, kInstalled, nullptr},
      {"uninstall, the operator's link", {"u", "q"}, kConfig, kRegistered, false, kUnregistered, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    std::filesystem::remove_all(elsewhere / "lord");
    std::filesystem::create_directory(elsewhere / "lord");
    WriteFile(elsewhere / "lord/3RDPARTY.DAT", c.host);
    if (!c.config.empty()) Put("Yrk.CFG", c.config);
    const std::string target = elsewhere / "lord";
    if (c.foreign) {
      PlantLink(target, "LORD");
    } else {
      ASSERT_EQ(symlink(target.c_str(), (dir / "LORD").c_str()), 0);
    }
    Outcome out = harness::Rig(c.keys).Drive('C', dir.Path()).Installer();
    EXPECT_EQ(out.status, 0) << out.plain;
    if (c.row != nullptr) {
      EXPECT_TRUE(harness::HasRowWith(out.last, c.row));
    }
    EXPECT_EQ(ReadFile(elsewhere / "lord/3RDPARTY.DAT"), c.host_after);
    EXPECT_EQ(ListDir(elsewhere / "lord"), std::vector<std::string>{"3RDPARTY.DAT"});
    EXPECT_TRUE(IsLink("LORD"));
  }
}

// The operator's own link to the host file (or player file) may point into a
// directory the game user writes. Once the tool has read the file, that user
// can put their own link there in its place; the replace at the end must not
// follow it to a file of their choosing. The state at the moment of the
// replace is staged here directly: the operator's link, then nobody's link,
// then the victim.
TEST_F(SharedMachine, TheReplaceDoesNotFollowAnotherUsersLinkBehindTheOperatorsLink) {
  REQUIRE_ROOT();
  const std::string shared = elsewhere / "shared";  // the game user's directory
  const std::string planted = shared + "/file";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(chown(shared.c_str(), kNobody, kNobody), 0);
  for (const char* target : {"YRKUSER.DAT", "LORD/3RDPARTY.DAT"}) {
    SCOPED_TRACE(target);
    WriteFile(victim, kVictim);
    std::filesystem::remove(planted);
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    ASSERT_EQ(lchown(planted.c_str(), kNobody, kNobody), 0);
    std::filesystem::create_directories(std::filesystem::path(dir / target).parent_path());
    std::filesystem::remove(dir / target);
    ASSERT_EQ(symlink(planted.c_str(), (dir / target).c_str()), 0);  // the operator's
    dos::IoStatus io;
    dos::DriveMap drives;
    drives.roots['C'] = dir.Path();
    dos::FileSystem fs(io, drives);
    dos::TextFile scratch(fs);
    scratch.Assign("scratch.new");
    scratch.Rewrite(dos::Creation::Scratch);
    scratch.WriteLine("the attacker's bytes");
    scratch.Close();
    ASSERT_EQ(io.Take(), 0);
    dos::Replace(fs, "scratch.new", target);
    EXPECT_EQ(io.Take(), 5);
    EXPECT_EQ(ReadFile(victim), kVictim);
    EXPECT_TRUE(IsLink(target));
  }
}

// ---- Hard links to another file ------------------------------------------------

// Where fs.protected_hardlinks is off the game's user can give any file a
// second name in the game's directories; planted here as root, which that
// rule would not stop either. Nothing is ever written through such a name:
// not an append, a save, or the create from the defaults that empties a
// short data file.
TEST_F(SharedMachine, AFileWithASecondNameIsNeverWrittenThroughIt) {
  REQUIRE_ROOT();
  const std::string weapons = harness::Bytes({3, 'O', 'n', 'e'}) + std::string(20 + 21 * 8, '\0');
  struct Case {
    const char* what;
    const char* link;
    std::string content;  // the victim's
    std::function<Outcome()> run;
    std::function<void(const Outcome&)> check;
  };
  const std::vector<Case> cases = {
      {"install's append", "LORD/3RDPARTY.DAT", kUnregistered, [&] { return harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer(); },
       [&](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_TRUE(harness::HasRowWith(out.last, "C:\\LORD\\3RDPARTY.DAT not found.  Check Lord Path."))
             << harness::Rows(out.last);
         EXPECT_FALSE(FileExists(dir / "Yrk.Cfg"));
       }},
      {"the editor's save", "Weapons.Dat", weapons, [] { return harness::Rig({"q"}).Editor(); },
       [](const Outcome& out) {
         EXPECT_TRUE(out.plain.starts_with("Runtime error ")) << out.plain;
         EXPECT_FALSE(harness::HasRowWith(out.last, "is read-only")) << harness::Rows(out.last);
       }},
      {"the editor's create over a short file", "Weapons.Dat", kVictim, [] { return harness::Rig({"q"}).Editor(); },
       [](const Outcome& out) {
         EXPECT_TRUE(out.plain.starts_with("Runtime error ")) << out.plain;
         EXPECT_FALSE(harness::HasRowWith(out.last, "is read-only")) << harness::Rows(out.last);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    std::filesystem::create_directories(dir / "LORD");
    std::filesystem::remove(victim);
    WriteFile(victim, c.content);
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    ASSERT_EQ(link(victim.c_str(), (dir / c.link).c_str()), 0);

    Outcome out = c.run();

    c.check(out);
    EXPECT_EQ(ReadFile(victim), c.content);
    EXPECT_EQ(StatOf(c.link).st_nlink, 2u);
  }
}

// ---- Host directories typed at the installer -----------------------------------

// A host directory typed at the installer is taken as the walk to it finds
// it: through another user's link it leads nowhere (the LORD files are not
// found there), never to the board the link points to; the operator's own
// link still gives the DOS path of where it points.
TEST_F(SharedMachine, AHostDirectoryTypedThroughAnotherUsersLinkIsNotWhereItPoints) {
  REQUIRE_ROOT();
  Put("OTHER/Player.dat", "");
  Put("OTHER/3RDPARTY.DAT", kUnregistered);
  std::filesystem::create_directories(dir / "LORD");
  PlantLink(dir / "OTHER", "LORD/FAKE");

  Outcome out = harness::Rig({"l", dir / "LORD/FAKE" + "\r", "i", "q"}).Drive('C', dir.Path()).Installer();

  ASSERT_FALSE(out.at_delay.empty()) << harness::Rows(out.last);
  EXPECT_TRUE(harness::HasRowWith(out.at_delay[0], "LORD files not found in C:\\LORD\\FAKE\\.. please try again."))
      << harness::Rows(out.at_delay[0]);
  EXPECT_EQ(ReadFile(dir / "OTHER/3RDPARTY.DAT"), kUnregistered);
  EXPECT_FALSE(FileExists(dir / "Yrk.Cfg"));

  ASSERT_EQ(lchown((dir / "LORD/FAKE").c_str(), 0, 0), 0);
  Outcome trusted = harness::Rig({"l", dir / "LORD/FAKE" + "\r", "i", "q"}).Drive('C', dir.Path()).Installer();
  EXPECT_EQ(trusted.status, 0) << harness::Rows(trusted.last);
  EXPECT_EQ(ReadFile(dir / "OTHER/3RDPARTY.DAT"),
            "A\r\nB\r\nC:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\OTHER\\\r\nYrkhaven\r\n");
}

}  // namespace
