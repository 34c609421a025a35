// The DOS file layer on the Windows host: real drive letters, names matched
// by the file system without regard to case, Win32 errors as DOS numbers,
// the replace, scratch files and locks.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files.h"
#include "harness.h"
#include "host_files.h"

namespace {

using harness::ListDir;
using harness::ReadFile;
using harness::WriteFile;
namespace hostfs = dos::hostfs;

std::string DosForm(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// A path's directory, held as the file layer holds it, and its last name.
struct At {
  explicit At(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    name = cut == std::string::npos ? path : path.substr(cut + 1);
    error = dos::WalkDirectory(cut == std::string::npos ? "." : path.substr(0, cut), &dir);
  }
  hostfs::DirectoryHandle dir;
  std::string name;
  int error = 0;
};

int OpenAt(const std::string& path, hostfs::OpenMode mode, hostfs::FileHandle* file) {
  At at(path);
  return at.error != 0 ? at.error : hostfs::Open(*at.dir, at.name, mode, file);
}

int DeleteAt(const std::string& path) {
  At at(path);
  return at.error != 0 ? at.error : hostfs::Delete(*at.dir, at.name);
}

// Replaces `to` by the file at `from`, through a handle on it as the file
// layer keeps one on its scratch files.
int ReplaceAt(const std::string& from, const std::string& to) {
  At source(from);
  At target(to);
  hostfs::FileHandle scratch;
  if (int code = hostfs::Open(*source.dir, source.name, hostfs::OpenMode::ReadWriteExisting, &scratch)) return code;
  bool changed = false;
  const int code = hostfs::Replace(scratch, *source.dir, source.name, *target.dir, target.name, nullptr,
                                   hostfs::Keep::All, &changed);
  EXPECT_EQ(changed, code == 0) << "a failed replace here leaves the target as it was";
  return code;
}

int RenameAt(const std::string& from, const std::string& to) {
  At source(from);
  At target(to);
  return hostfs::Rename(*source.dir, source.name, *target.dir, target.name);
}

class WindowsFiles : public ::testing::Test {
 protected:
  void Put(const std::string& relative, const std::string& bytes) { dir.Put(relative, bytes); }
  // A file layer on the host's own drives, as the programs have it.
  dos::FileSystem& Files() {
    fs_ = std::make_unique<dos::FileSystem>(io, dos::DriveMap::FromEnvironment());
    return *fs_;
  }
  std::string ReadRecords(const std::string& dos_name, std::size_t size) {
    dos::RecordFile file(Files(), size);
    file.Assign(dos_name);
    file.Reset();
    std::string bytes(size, '\0');
    if (io.Take() != 0) return "(not opened)";
    file.Read(bytes.data());
    file.Close();
    return bytes;
  }

  harness::TempDir dir;
  dos::IoStatus io;
  std::unique_ptr<dos::FileSystem> fs_;
};

TEST_F(WindowsFiles, DriveLettersAreTheRealDrives) {
  const std::string drive(1, dir.Path()[0]);
  ASSERT_EQ(dir.Path()[1], ':');
  Put("LORD/PLAYER.DAT", "abcd");
  // The drive path of the temporary directory, with either separator.
  EXPECT_EQ(ReadRecords(DosForm(dir.Path()) + "\\LORD\\PLAYER.DAT", 4), "abcd");
  EXPECT_EQ(ReadRecords(dir.Path() + "/LORD/PLAYER.DAT", 4), "abcd");
  EXPECT_EQ(Files().Resolve(drive + ":\\").error, 0);
  // "\" starts at the root of the current drive, "C:NAME" at the drive's root.
  const std::string below_root = DosForm(dir.Path().substr(2));
  EXPECT_EQ(ReadRecords(below_root + "\\LORD\\PLAYER.DAT", 4), "abcd");
  EXPECT_EQ(ReadRecords(drive + ":" + below_root.substr(1) + "\\LORD\\PLAYER.DAT", 4), "abcd");

  // A letter with no drive behind it is a path that is not found.
  const DWORD drives = GetLogicalDrives();
  char missing = 0;
  for (char letter = 'Z'; letter >= 'D' && missing == 0; --letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) missing = letter;
  }
  ASSERT_NE(missing, 0);
  EXPECT_EQ(Files().Resolve(std::string(1, missing) + ":\\LORD\\PLAYER.DAT").error, 3);
}

TEST_F(WindowsFiles, AYrkDriveSettingOverridesTheRealDrive) {
  Put("LORD/PLAYER.DAT", "wxyz");
  ASSERT_EQ(_putenv_s("YRK_DRIVE_C", dir.Path().c_str()), 0);
  dos::DriveMap map = dos::DriveMap::FromEnvironment();
  ASSERT_EQ(_putenv_s("YRK_DRIVE_C", ""), 0);
  EXPECT_EQ(map.roots['C'], dir.Path());
  dos::FileSystem fs(io, map);
  dos::RecordFile file(fs, 4);
  file.Assign("C:\\lord\\player.dat");
  file.Reset();
  std::string bytes(4, '\0');
  file.Read(bytes.data());
  file.Close();
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(bytes, "wxyz");
  EXPECT_EQ(dos::DriveMap::FromEnvironment().roots['C'], "C:/");
  // A drive's root keeps its separator: "D:" alone is D's current directory.
  ASSERT_EQ(_putenv_s("YRK_DRIVE_D", "C:/"), 0);
  EXPECT_EQ(dos::DriveMap::FromEnvironment().roots['D'], "C:/");
  ASSERT_EQ(_putenv_s("YRK_DRIVE_D", "C:\\x//"), 0);
  EXPECT_EQ(dos::DriveMap::FromEnvironment().roots['D'], "C:\\x");
  // cmd keeps the quotes of set YRK_DRIVE_D="C:\x": they are no part of the folder.
  ASSERT_EQ(_putenv_s("YRK_DRIVE_D", ("\"" + DosForm(dir.Path()) + "\"").c_str()), 0);
  dos::FileSystem quoted(io, dos::DriveMap::FromEnvironment());
  EXPECT_EQ(quoted.Resolve("D:\\LORD\\PLAYER.DAT").error, 0);
  EXPECT_EQ(ReadFile(quoted.Resolve("D:\\LORD\\PLAYER.DAT").host_path), "wxyz");
  ASSERT_EQ(_putenv_s("YRK_DRIVE_D", ""), 0);
}

// '/' starts a path at the root of the current drive as '\' does: the mapped
// drive that holds the working directory, not the host's own current drive.
TEST_F(WindowsFiles, ASlashStartsAtTheRootOfTheCurrentDriveAsABackslashDoes) {
  Put("LORD/PLAYER.DAT", "pqrs");
  std::filesystem::create_directories(dir / "LORD/IGM");
  ASSERT_EQ(_putenv_s("YRK_DRIVE_C", dir.Path().c_str()), 0);
  dos::FileSystem fs(io, dos::DriveMap::FromEnvironment());
  ASSERT_EQ(_putenv_s("YRK_DRIVE_C", ""), 0);
  std::filesystem::current_path(dir / "LORD/IGM");
  const dos::Resolved slash = fs.Resolve("/LORD/PLAYER.DAT");
  const dos::Resolved backslash = fs.Resolve("\\LORD\\PLAYER.DAT");
  std::filesystem::current_path(dir.Path());
  EXPECT_EQ(slash.error, 0);
  EXPECT_EQ(slash.host_path, backslash.host_path);
  EXPECT_FALSE(dos::FileSystem::IsHostPath("/LORD"));
}

TEST_F(WindowsFiles, NamesMatchWithoutRegardToCaseAndKeepTheirSpelling) {
  Put("Lord/Player.Dat", "1234");
  EXPECT_EQ(ReadRecords("LORD\\PLAYER.DAT", 4), "1234");
  EXPECT_EQ(ReadRecords("lord/player.dat", 4), "1234");

  // Rewriting and replacing under another spelling leave one file, under
  // the name it had.
  dos::FileSystem& fs = Files();
  dos::TextFile text(fs);
  text.Assign("LORD\\PLAYER.DAT");
  text.Rewrite();
  text.WriteLine("new");
  text.Close();
  dos::TextFile work(fs);
  work.Assign("Lord\\work.tmp");
  work.Rewrite(dos::Creation::Scratch);
  work.WriteLine("replaced");
  work.Close();
  dos::Replace(fs, "LORD\\WORK.TMP", "lord\\PLAYER.DAT");
  EXPECT_EQ(io.Take(), 0);
  EXPECT_EQ(ListDir(dir / "Lord"), std::vector<std::string>{"Player.Dat"});
  EXPECT_EQ(ReadFile(dir / "Lord/Player.Dat"), "replaced\r\n");
}

TEST_F(WindowsFiles, HostFailuresAreTheDosErrors) {
  Put("LORD/PLAYER.DAT", "");
  std::filesystem::create_directory(dir / "DIR");
  struct Case {
    const char* name;
    std::string path;
    hostfs::OpenMode mode;
    int error;
  };
  const std::vector<Case> cases = {
      {"missing file", "LORD/NOPE.DAT", hostfs::OpenMode::ReadExisting, 2},
      {"missing directory", "NOPE/PLAYER.DAT", hostfs::OpenMode::ReadExisting, 3},
      {"missing directory on create", "NOPE/PLAYER.DAT", hostfs::OpenMode::CreateScratch, 3},
      {"a directory", "DIR", hostfs::OpenMode::ReadExisting, 5},
      {"a directory to write", "DIR", hostfs::OpenMode::ReadWriteExisting, 5},
      {"a directory as scratch", "DIR", hostfs::OpenMode::CreateScratch, 5},
      {"a device", "NUL", hostfs::OpenMode::ReadExisting, 5},
      {"a file as directory", "LORD/PLAYER.DAT/X", hostfs::OpenMode::CreateScratch, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostfs::FileHandle file;
    EXPECT_EQ(OpenAt(c.path, c.mode, &file), c.error);
    EXPECT_FALSE(file);
  }
  EXPECT_EQ(DeleteAt("LORD/NOPE.DAT"), 2);
  EXPECT_EQ(hostfs::DirectoryError("NOPE"), 3);
  EXPECT_EQ(hostfs::DirectoryError("LORD/PLAYER.DAT"), 3);
  EXPECT_EQ(hostfs::DirectoryError("LORD"), 0);
}

TEST_F(WindowsFiles, AReadOnlyFileIsNeitherRewrittenNorReplacedNorDeleted) {
  Put("HOST.DAT", "old\r\n");
  Put("HOST.NEW", "new\r\n");
  const std::wstring host = (std::filesystem::path(dir.Path()) / "HOST.DAT").wstring();
  ASSERT_TRUE(SetFileAttributesW(host.c_str(), FILE_ATTRIBUTE_READONLY));
  hostfs::FileHandle file;
  EXPECT_EQ(OpenAt("HOST.DAT", hostfs::OpenMode::ReadWriteExisting, &file), 5);
  EXPECT_EQ(ReplaceAt("HOST.NEW", "HOST.DAT"), 5);
  EXPECT_EQ(DeleteAt("HOST.DAT"), 5);
  SetFileAttributesW(host.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadFile(dir / "HOST.DAT"), "old\r\n");
  EXPECT_EQ(ReadFile(dir / "HOST.NEW"), "new\r\n");
}

TEST_F(WindowsFiles, ReplaceKeepsTheFilesAttributes) {
  Put("HOST.DAT", "old\r\n");
  Put("HOST.NEW", "new\r\n");
  const std::wstring host = (std::filesystem::path(dir.Path()) / "HOST.DAT").wstring();
  ASSERT_TRUE(SetFileAttributesW(host.c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(ReplaceAt("HOST.NEW", "HOST.DAT"), 0);
  EXPECT_EQ(ReadFile(dir / "HOST.DAT"), "new\r\n");
  EXPECT_NE(GetFileAttributesW(host.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"HOST.DAT"});
  // A target that does not exist is created.
  Put("B.NEW", "b");
  EXPECT_EQ(ReplaceAt("B.NEW", "B.DAT"), 0);
  EXPECT_EQ(ReadFile(dir / "B.DAT"), "b");
}

// The replace of a file that this run's lock (or any handle that shares
// deletion) holds open: the new content takes the name and no backup of the
// old one is left beside it.
TEST_F(WindowsFiles, ReplaceWorksWhileTheLockHoldsTheFileOpen) {
  Put("HOST.DAT", "old\r\n");
  Put("HOST.NEW", "new\r\n");
  hostfs::FileHandle lock;
  ASSERT_EQ(OpenAt("HOST.DAT", hostfs::OpenMode::ReadExisting, &lock), 0);
  ASSERT_EQ(hostfs::Lock(*lock), hostfs::LockResult::Locked);
  EXPECT_EQ(ReplaceAt("HOST.NEW", "HOST.DAT"), 0);
  EXPECT_EQ(hostfs::Close(lock), 0);
  EXPECT_EQ(ReadFile(dir / "HOST.DAT"), "new\r\n");
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"HOST.DAT"});
}

// A scratch file left in the way that cannot be removed (another program
// has it open without sharing its deletion) fails the create with 5.
TEST_F(WindowsFiles, AScratchFileInUseElsewhereFailsItsCreateWith5) {
  Put("3rdparty.cse", "in use");
  const std::wstring path = (std::filesystem::path(dir.Path()) / "3rdparty.cse").wstring();
  HANDLE other = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  hostfs::FileHandle file;
  EXPECT_EQ(OpenAt("3RDPARTY.CSE", hostfs::OpenMode::CreateScratch, &file), 5);
  CloseHandle(other);
  EXPECT_EQ(ReadFile(dir / "3rdparty.cse"), "in use");
}

TEST_F(WindowsFiles, AScratchFileIsAlwaysNewAndEmpty) {
  Put("3rdparty.cse", "left by an earlier run");
  hostfs::FileHandle file;
  ASSERT_EQ(OpenAt("3RDPARTY.CSE", hostfs::OpenMode::CreateScratch, &file), 0);
  std::uint64_t size = 99;
  EXPECT_EQ(hostfs::Size(*file, &size), 0);
  EXPECT_EQ(size, 0u);
  std::size_t done = 0;
  EXPECT_EQ(hostfs::Write(*file, "fresh", 5, &done), 0);
  EXPECT_EQ(hostfs::Close(file), 0);
  EXPECT_EQ(ReadFile(dir / "3rdparty.cse"), "fresh");
}

TEST_F(WindowsFiles, ALockHeldByOneRunIsRespectedByTheNextAndKeepsTheBytesReadable) {
  Put("YRKUSER.DAT", "0123456789");
  hostfs::FileHandle first;
  hostfs::FileHandle second;
  ASSERT_EQ(OpenAt("YRKUSER.DAT", hostfs::OpenMode::ReadWriteExisting, &first), 0);
  ASSERT_EQ(OpenAt("yrkuser.dat", hostfs::OpenMode::ReadWriteExisting, &second), 0);
  EXPECT_EQ(hostfs::Lock(*first), hostfs::LockResult::Locked);
  EXPECT_EQ(hostfs::Lock(*second), hostfs::LockResult::Busy);
  char bytes[10];
  std::size_t done = 0;
  EXPECT_EQ(hostfs::Read(*second, bytes, sizeof bytes, &done), 0);
  EXPECT_EQ(std::string(bytes, done), "0123456789");
  EXPECT_TRUE(hostfs::StillNamed(*first, *At("YRKUSER.DAT").dir, "YRKUSER.DAT"));
  EXPECT_EQ(hostfs::Close(first), 0);
  EXPECT_EQ(hostfs::Lock(*second), hostfs::LockResult::Locked);
}

TEST_F(WindowsFiles, PositionedReadsAndTruncationLeaveThePositionAlone) {
  Put("DATA.DAT", "abcdefghij");
  hostfs::FileHandle file;
  ASSERT_EQ(OpenAt("DATA.DAT", hostfs::OpenMode::ReadWriteExisting, &file), 0);
  ASSERT_EQ(hostfs::Seek(*file, 2), 0);
  char byte = 0;
  std::size_t done = 0;
  EXPECT_EQ(hostfs::ReadAt(*file, &byte, 1, 9, &done), 0);
  EXPECT_EQ(byte, 'j');
  EXPECT_EQ(hostfs::Truncate(*file, 6), 0);
  char next[2] = {};
  EXPECT_EQ(hostfs::Read(*file, next, 2, &done), 0);
  EXPECT_EQ(std::string(next, 2), "cd");
  // At the end a read moves nothing and is no failure.
  EXPECT_EQ(hostfs::Seek(*file, 6), 0);
  EXPECT_EQ(hostfs::Read(*file, next, 2, &done), 0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(hostfs::Close(file), 0);
  EXPECT_EQ(ReadFile(dir / "DATA.DAT"), "abcdef");
}

TEST_F(WindowsFiles, RenameRefusesAnExistingNameButNotTheSameFileSpeltOtherwise) {
  Put("A.DAT", "a");
  Put("B.DAT", "b");
  EXPECT_EQ(RenameAt("A.DAT", "B.DAT"), 5);
  EXPECT_EQ(RenameAt("A.DAT", "a.dat"), 0);
  EXPECT_EQ(RenameAt("A.DAT", "C.DAT"), 0);
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"B.DAT", "C.DAT"}));
  EXPECT_EQ(ReadFile(dir / "C.DAT"), "a");
}

// A Yrk.Cfg that another program holds open without sharing its writing
// cannot be created over: the check before a registration opens it for
// writing as the create will, and says so.
TEST_F(WindowsFiles, AFileHeldOpenByAnotherProgramMayNotBeWritten) {
  Put("Yrk.Cfg", "old\r\n");
  const std::wstring path = (std::filesystem::path(dir.Path()) / "Yrk.Cfg").wstring();
  HANDLE other = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(dos::MayCreate(Files(), "YRK.CFG"), 5);
  CloseHandle(other);
  EXPECT_EQ(dos::MayCreate(Files(), "YRK.CFG"), 0);
  EXPECT_EQ(ReadFile(dir / "Yrk.Cfg"), "old\r\n");
}

// A scratch file swapped for another file before the replace is refused;
// the file put in its place and the target stay as they were.
TEST_F(WindowsFiles, AScratchFileSwappedBeforeTheReplaceIsRefused) {
  Put("HOST.DAT", "old\r\n");
  dos::FileSystem& fs = Files();
  dos::TextFile scratch(fs);
  scratch.Assign("HOST.NEW");
  scratch.Rewrite(dos::Creation::Scratch);
  scratch.WriteLine("new");
  scratch.Close();
  ASSERT_EQ(io.Take(), 0);
  std::filesystem::rename(dir / "HOST.NEW", dir / "HOST.OLD");
  Put("HOST.NEW", "someone else's\r\n");
  dos::Replace(fs, "HOST.NEW", "HOST.DAT");
  EXPECT_EQ(io.Take(), 5);
  EXPECT_EQ(ReadFile(dir / "HOST.DAT"), "old\r\n");
  EXPECT_EQ(ReadFile(dir / "HOST.NEW"), "someone else's\r\n");
}

// The walk looks at each name in the very directory it holds: that
// directory renamed away and another put under its name, the file found is
// the held directory's own, or none (3): never the one planted in its place.
TEST_F(WindowsFiles, ADirectoryRenamedAwayNeverLeadsToTheOnePutInItsPlace) {
  Put("LORD/PLAYER.DAT", "held\r\n");
  hostfs::DirectoryHandle lord;
  ASSERT_EQ(dos::WalkDirectory(dir / "LORD", &lord), 0);
  std::filesystem::rename(dir / "LORD", dir / "MOVED");
  Put("LORD/PLAYER.DAT", "planted\r\n");
  dos::Walked at = dos::WalkEntry(lord, "PLAYER.DAT");
  if (at.error != 0) {
    EXPECT_EQ(at.error, 3);
    return;
  }
  ASSERT_TRUE(at.node);
  hostfs::FileHandle file;
  ASSERT_EQ(hostfs::Reopen(*at.node, false, &file), 0);
  char bytes[16] = {};
  std::size_t got = 0;
  ASSERT_EQ(hostfs::Read(*file, bytes, sizeof bytes, &got), 0);
  EXPECT_EQ(std::string(bytes, got), "held\r\n");
}

}  // namespace
