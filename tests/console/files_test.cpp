#include "files.h"
#include "as_nobody.h"
#include "file_limits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// A fresh directory per test, mapped as drive C: and made the working
// directory for the length of the test.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = std::filesystem::temp_directory_path().string() + "/files_test.XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    dir_ = std::filesystem::canonical(base).string();
    old_cwd_ = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    dos::DriveMap drives;
    drives.roots['C'] = dir_;
    fs_ = std::make_unique<dos::FileSystem>(io_, drives);
  }

  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    std::filesystem::remove_all(dir_);
  }

  dos::FileSystem& fs() { return *fs_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
  }

  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A scratch file as the tools make one (only such a file replaces
  // another), closed and holding bytes.
  void Scratch(const std::string& dos_name, const std::string& bytes) {
    dos::RecordFile f(fs(), bytes.size());
    f.Assign(dos_name);
    f.Rewrite(dos::Creation::Scratch);
    f.Write(bytes.data());
    f.Close();
    ASSERT_EQ(io_.Take(), 0) << dos_name;
  }
  void MakeDir(const std::string& name) const { std::filesystem::create_directories(Path(name)); }

  std::vector<std::string> Names(const std::string& sub = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sub.empty() ? dir_ : Path(sub)))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  unsigned Mode(const std::string& name) const {
    struct stat st;
    EXPECT_EQ(stat(Path(name).c_str(), &st), 0) << name;
    return st.st_mode & 07777;
  }

  std::string dir_;
  std::string old_cwd_;
  dos::IoStatus io_;
  std::unique_ptr<dos::FileSystem> fs_;
};


/*** Path resolution ***/

TEST_F(FilesTest, ResolvesNamesWithoutRegardToCase) {
  MakeDir("Lord");
  Put("Lord/3RDPARTY.DAT", "");
  Put("PLAYER.DAT", "");
  struct Case {
    std::string dos_path;
    int error;
    std::string host_path;  // relative to the test directory unless it starts with '/'
  } cases[] = {
      {"Player.dat", 0, "PLAYER.DAT"},
      {"C:\\LORD\\3rdparty.dat", 0, "/Lord/3RDPARTY.DAT"},
      {"c:/lord/3rdParty.Dat", 0, "/Lord/3RDPARTY.DAT"},
      {"C:\\LORD\\", 0, "/Lord/"},
      {"C:player.dat", 0, "/PLAYER.DAT"},
      {"C:\\\\lord\\3RDPARTY.DAT", 0, "/Lord/3RDPARTY.DAT"},
      {"lord\\New.Dat", 0, "Lord/New.Dat"},  // missing final name kept as given
      {"lord\\.\\..\\Lord\\3rdparty.dat", 0, "Lord/./../Lord/3RDPARTY.DAT"},
      {"D:\\LORD\\3RDPARTY.DAT", 3, ""},     // unmapped drive
      {"C:\\IGM\\YRK\\Yrk.Exe", 3, ""},      // missing directory
      {"C:\\IGM\\", 3, ""},
      {"PLAYER.DAT\\X", 3, ""},              // a file used as a directory
      {"Lord\\\\X", 3, ""},                  // an empty component inside
      {"", 2, ""},
  };
  for (const Case& c : cases) {
    dos::Resolved r = fs().Resolve(c.dos_path);
    EXPECT_EQ(r.error, c.error) << c.dos_path;
    if (c.error != 0) continue;
    std::string expected = c.host_path[0] == '/' ? dir_ + c.host_path : c.host_path;
    EXPECT_EQ(r.host_path, expected) << c.dos_path;
  }
}

TEST_F(FilesTest, ResolveRejectsNulBytesAndOverlongNames) {
  Put("PLAYER.DAT", "");
  EXPECT_EQ(fs().Resolve("PLAYER.DAT\0.BAK"s).error, 3);
  EXPECT_EQ(fs().Resolve(std::string(NAME_MAX + 1, 'A')).error, 3);
  std::string deep;
  while (deep.size() < PATH_MAX) deep += ".\\";
  EXPECT_EQ(fs().Resolve(deep + "X").error, 3);
}

// Every spelling names one file: the first of the matching names in byte
// order, even where one of them is spelt exactly so.
TEST_F(FilesTest, EverySpellingNamesTheFirstMatchInByteOrder) {
  Put("abc", "lower");
  Put("Abc", "mixed");
  Put("ABC", "upper");
  for (const char* spelling : {"Abc", "abc", "aBC", "ABC"}) EXPECT_EQ(fs().Resolve(spelling).host_path, "ABC") << spelling;
  MakeDir("dir");
  MakeDir("DIR");
  Put("DIR/X", "");
  EXPECT_EQ(fs().Resolve("dir\\x").host_path, "DIR/X");
}

// DOS stops at a drive's root: ".." there stays at the root, for drive paths,
// paths from the current drive's root and paths relative to the working
// directory.
TEST_F(FilesTest, DotDotAboveTheRootStaysAtTheRoot) {
  MakeDir("Lord/Igm");
  Put("Lord/PLAYER.DAT", "");
  Put("TOP.DAT", "");
  struct Case {
    const char* dos_path;
    std::string host_path;
  } cases[] = {
      {"C:\\..\\TOP.DAT", dir_ + "/TOP.DAT"},
      {"C:\\..\\..\\lord\\player.dat", dir_ + "/Lord/PLAYER.DAT"},
      {"C:\\LORD\\..\\..\\..\\top.dat", dir_ + "/Lord/../TOP.DAT"},
      {"C:..\\top.dat", dir_ + "/TOP.DAT"},
      {"C:\\..", dir_},
  };
  for (const Case& c : cases) {
    dos::Resolved r = fs().Resolve(c.dos_path);
    EXPECT_EQ(r.error, 0) << c.dos_path;
    EXPECT_EQ(r.host_path, c.host_path) << c.dos_path;
  }
  // The working directory two below the drive's root: three ".." reach it.
  ASSERT_EQ(chdir(Path("Lord/Igm").c_str()), 0);
  EXPECT_EQ(fs().Resolve("..\\..\\..\\..\\TOP.DAT").host_path, "../../TOP.DAT");
  EXPECT_EQ(fs().Resolve("\\..\\TOP.DAT").host_path, dir_ + "/TOP.DAT");
}

TEST_F(FilesTest, RootOfCurrentDriveFollowsTheWorkingDirectory) {
  MakeDir("Lord/Igm");
  Put("Lord/3RDPARTY.DAT", "");
  ASSERT_EQ(chdir(Path("Lord/Igm").c_str()), 0);
  EXPECT_EQ(fs().Resolve("\\lord\\3rdparty.dat").host_path, dir_ + "/Lord/3RDPARTY.DAT");

  // Outside every mapped drive the root is the host's root.
  dos::FileSystem unmapped(io_, dos::DriveMap{});
  std::string from_root = dir_.substr(1);
  std::replace(from_root.begin(), from_root.end(), '/', '\\');
  dos::Resolved r = unmapped.Resolve("\\" + from_root + "\\LORD\\3rdparty.dat");
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.host_path, dir_ + "/Lord/3RDPARTY.DAT");
  EXPECT_EQ(unmapped.Resolve(dir_ + "/lord/3rdparty.dat").host_path, dir_ + "/Lord/3RDPARTY.DAT");
}

TEST_F(FilesTest, DrivesComeFromTheEnvironment) {
  MakeDir("Bbs");
  Put("Bbs/PLAYER.DAT", "");
  ASSERT_EQ(setenv("YRK_DRIVE_Q", (dir_ + "/Bbs/").c_str(), 1), 0);
  ASSERT_EQ(unsetenv("YRK_DRIVE_R"), 0);
  // Quotes around the directory, as a shell's own quoting inside other
  // quotes leaves them, are no part of it.
  ASSERT_EQ(setenv("YRK_DRIVE_P", ("\"" + dir_ + "/Bbs\"").c_str(), 1), 0);
  dos::DriveMap drives = dos::DriveMap::FromEnvironment();
  unsetenv("YRK_DRIVE_Q");
  unsetenv("YRK_DRIVE_P");
  ASSERT_EQ(drives.roots.count('Q'), 1u);
  EXPECT_EQ(drives.roots['Q'], dir_ + "/Bbs");
  EXPECT_EQ(drives.roots['P'], dir_ + "/Bbs");
  EXPECT_EQ(drives.roots.count('R'), 0u);

  dos::FileSystem from_env(io_, drives);
  EXPECT_EQ(from_env.Resolve("q:\\player.dat").host_path, dir_ + "/Bbs/PLAYER.DAT");
  EXPECT_EQ(from_env.Resolve("P:\\PLAYER.DAT").host_path, dir_ + "/Bbs/PLAYER.DAT");
  EXPECT_EQ(from_env.Resolve("R:\\PLAYER.DAT").error, 3);
}

/*** Opening failures ***/

TEST_F(FilesTest, OpenFailuresCarryDosNumbers) {
  MakeDir("Lord");
  Put("PLAYER.DAT", "x");
  struct Case {
    std::string name;
    int error;
  } cases[] = {
      {"Missing.Dat", 2},
      {"C:\\Lord\\Missing.Dat", 2},
      {"C:\\Nowhere\\Player.dat", 3},
      {"E:\\Player.dat", 3},
      {"PLAYER.DAT\\X", 3},
      {"Lord", 5},  // a directory is no file
      {"C:\\LORD\\", 5},
  };
  for (const Case& c : cases) {
    dos::RecordFile f(fs(), 21);
    f.Assign(c.name);
    f.Reset();
    EXPECT_EQ(io_.Take(), c.error) << "Reset " << c.name;
    EXPECT_FALSE(f.IsOpen());
    dos::TextFile t(fs());
    t.Assign(c.name);
    t.Reset();
    EXPECT_EQ(io_.Take(), c.error) << "text Reset " << c.name;
    EXPECT_FALSE(t.IsOpen());
  }
  // Nothing was created on the way.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Lord", "PLAYER.DAT"}));
  EXPECT_EQ(Names("Lord"), std::vector<std::string>{});

  dos::RecordFile dir_file(fs(), 21);
  dir_file.Assign("lord");
  dir_file.Rewrite();
  EXPECT_EQ(io_.Take(), 5);
  dos::RecordFile no_dir(fs(), 21);
  no_dir.Assign("Nowhere\\New.Dat");
  no_dir.Rewrite();
  EXPECT_EQ(io_.Take(), 3);
}

TEST_F(FilesTest, ReadOnlyFilesAreRefusedForWriting) {
  Put("ARMOUR.DAT", std::string(21, 'a'));
  Put("3RDPARTY.DAT", "LINE\r\n");
  ASSERT_EQ(chmod(Path("ARMOUR.DAT").c_str(), 0444), 0);
  ASSERT_EQ(chmod(Path("3RDPARTY.DAT").c_str(), 0444), 0);

  harness::AsUnprivileged(dir_, [&] {
    dos::RecordFile f(fs(), 21);
    f.Assign("Armour.Dat");
    f.Reset();
    EXPECT_EQ(io_.Take(), 5);
    f.Rewrite();
    EXPECT_EQ(io_.Take(), 5);
    dos::TextFile t(fs());
    t.Assign("3rdParty.Dat");
    t.Append();
    EXPECT_EQ(io_.Take(), 5);
    t.Reset();  // reading is still allowed
    EXPECT_EQ(io_.Take(), 0);
    EXPECT_EQ(t.ReadLine(8192), "LINE");
  });
  EXPECT_EQ(Get("ARMOUR.DAT"), std::string(21, 'a'));
}

/*** Record files ***/

TEST_F(FilesTest, RewriteOfAnExistingNameKeepsItsCase) {
  Put("armour.dat", "old contents that are longer than one record");
  dos::RecordFile f(fs(), 2);
  f.Assign("Armour.Dat");
  f.Rewrite();
  f.Write("\x20\x03");
  f.Close();
  EXPECT_EQ(io_.Pending(), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"armour.dat"});
  EXPECT_EQ(Get("armour.dat"), "\x20\x03");
}

TEST_F(FilesTest, RecordsAreReadAndWrittenWholeAtThePosition) {
  dos::RecordFile f(fs(), 3);
  f.Assign("Russian.Dat");
  f.Rewrite();
  EXPECT_EQ(f.FileSize(), 0);
  EXPECT_TRUE(f.Eof());
  f.Write("AB1");
  f.Write("CD2");
  EXPECT_EQ(f.FilePos(), 2);
  EXPECT_EQ(f.FileSize(), 2);
  f.Close();
  EXPECT_EQ(io_.Pending(), 0);
  EXPECT_EQ(Get("Russian.Dat"), "AB1CD2");

  // Reset on an open file starts again at record 1; writes replace records
  // in place and leave the rest of the file alone.
  f.Reset();
  char rec[3];
  f.Read(rec);
  EXPECT_EQ(std::string(rec, 3), "AB1");
  EXPECT_EQ(f.FilePos(), 1);
  EXPECT_FALSE(f.Eof());
  f.Reset();
  EXPECT_EQ(f.FilePos(), 0);
  f.Write("xy9");
  f.Close();
  EXPECT_EQ(io_.Pending(), 0);
  EXPECT_EQ(Get("Russian.Dat"), "xy9CD2");
}

// Sizes past 2 and 4 GiB count whole, on 32-bit hosts too (a sparse file:
// no disk is filled).
TEST_F(FilesTest, SizesPastFourGibibytesCountWhole) {
  const std::uint64_t kSizes[] = {2200000000u, 4294967300u};
  for (std::uint64_t size : kSizes) {
    SCOPED_TRACE(size);
    Put("YRKUSER.DAT", "");
    std::filesystem::resize_file(Path("YRKUSER.DAT"), size);
    for (std::size_t record : {std::size_t{1}, std::size_t{100}}) {
      dos::RecordFile f(fs(), record);
      f.Assign("YRKUSER.DAT");
      f.Reset();
      EXPECT_EQ(f.FileSize(), static_cast<std::int64_t>(size / record));
      EXPECT_FALSE(f.Eof());
      f.Close();
      EXPECT_EQ(io_.Pending(), 0);
    }
  }
}

// A block read gives the whole records there are and leaves a partial last
// record for the next read, which fails on it as a one-record read does.
TEST_F(FilesTest, BlocksOfRecordsEndAtTheLastWholeRecord) {
  Put("YRKUSER.DAT", "aaabbbcccdd");  // three records of 3 and two bytes over
  dos::RecordFile f(fs(), 3);
  f.Assign("yrkuser.dat");
  f.Reset();
  char block[12] = {};
  EXPECT_EQ(f.ReadRecords(block, 2), 2u);
  EXPECT_EQ(std::string(block, 6), "aaabbb");
  EXPECT_EQ(f.ReadRecords(block, 4), 1u);
  EXPECT_EQ(std::string(block, 3), "ccc");
  EXPECT_EQ(io_.Take(), 0);
  EXPECT_EQ(f.FilePos(), 3);
  EXPECT_FALSE(f.EofBytes());
  EXPECT_EQ(f.ReadRecords(block, 4), 0u);
  EXPECT_EQ(io_.Take(), 100);
  EXPECT_TRUE(f.EofBytes());
  f.Close();

  dos::RecordFile out(fs(), 4);
  out.Assign("YRKUSER.NEW");
  out.Rewrite();
  out.WriteRecords("11112222", 2);
  out.WriteRecords("3333", 1);
  EXPECT_EQ(out.FilePos(), 3);
  out.Close();
  EXPECT_EQ(io_.Pending(), 0);
  EXPECT_EQ(Get("YRKUSER.NEW"), "111122223333");
}

TEST_F(FilesTest, ShortReadIsDiskReadError) {
  Put("WEAPONS.DAT", "0123456789" "abcd");  // one record of 10 and 4 bytes over
  dos::RecordFile f(fs(), 10);
  f.Assign("weapons.dat");
  f.Reset();
  EXPECT_EQ(f.FileSize(), 1);
  char rec[10] = {};
  f.Read(rec);
  EXPECT_EQ(io_.Take(), 0);
  EXPECT_TRUE(f.Eof());        // in whole records the file has ended
  EXPECT_FALSE(f.EofBytes());  // in bytes the partial record is still to be read
  f.Read(rec);
  EXPECT_EQ(io_.Take(), 100);
  EXPECT_EQ(std::string(rec, 4), "abcd");
  EXPECT_TRUE(f.Eof());
  EXPECT_TRUE(f.EofBytes());
  EXPECT_EQ(f.FilePos(), 1);
  f.Read(rec);
  EXPECT_EQ(io_.Take(), 100);

  Put("EMPTY.DAT", "");
  dos::RecordFile empty(fs(), 10);
  empty.Assign("Empty.Dat");
  empty.Reset();
  empty.Read(rec);
  EXPECT_EQ(io_.Take(), 100);
  EXPECT_EQ(empty.FilePos(), 0);
}

TEST_F(FilesTest, FullDiskIsDiskWriteError) {
  harness::FileSizeLimit nearly_full(2);
  dos::RecordFile f(fs(), 4);
  f.Assign("RECORDS.DAT");
  f.Rewrite();
  ASSERT_EQ(io_.Take(), 0);
  f.Write("DATA");
  EXPECT_EQ(io_.Take(), 101);
  f.Close();

  dos::TextFile t(fs());
  t.Assign("LINES.TXT");
  t.Rewrite();
  ASSERT_EQ(io_.Take(), 0);
  t.WriteLine("Yrkhaven");
  EXPECT_EQ(io_.Pending(), 0);  // still collected in memory
  t.Close();
  EXPECT_EQ(io_.Take(), 101);
}

TEST_F(FilesTest, OperationsOnClosedFilesFailWithFileNotOpen) {
  Put("WEAPONS.DAT", std::string(21, 'w'));
  dos::RecordFile never(fs(), 21);
  never.Assign("Weapons.Dat");
  dos::RecordFile closed(fs(), 21);
  closed.Assign("Weapons.Dat");
  closed.Reset();
  closed.Close();
  ASSERT_EQ(io_.Take(), 0);
  for (dos::RecordFile* f : {&never, &closed}) {
    char rec[21];
    f->Read(rec);
    EXPECT_EQ(io_.Take(), 103) << "Read";
    f->Write(rec);
    EXPECT_EQ(io_.Take(), 103) << "Write";
    EXPECT_EQ(f->FilePos(), 0);
    EXPECT_EQ(io_.Take(), 103) << "FilePos";
    EXPECT_EQ(f->FileSize(), 0);
    EXPECT_EQ(io_.Take(), 103) << "FileSize";
    EXPECT_TRUE(f->Eof());
    EXPECT_EQ(io_.Take(), 103) << "Eof";
    f->Close();
    EXPECT_EQ(io_.Take(), 103) << "Close";
  }
  EXPECT_EQ(Get("WEAPONS.DAT"), std::string(21, 'w'));

  dos::TextFile t(fs());
  EXPECT_EQ(t.ReadLine(8192), "");
  EXPECT_EQ(io_.Take(), 103);
  t.WriteLine("x");
  EXPECT_EQ(io_.Take(), 103);
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(io_.Take(), 103);
  t.Close();
  EXPECT_EQ(io_.Take(), 103);

  // Open in the other direction is not open for the operation.
  t.Assign("Weapons.Dat");
  t.Reset();
  t.WriteLine("x");
  EXPECT_EQ(io_.Take(), 103);
  t.Close();
  t.Rewrite();
  t.ReadLine(8192);
  EXPECT_EQ(io_.Take(), 103);
  t.Close();
  EXPECT_EQ(io_.Take(), 0);
}

TEST_F(FilesTest, OperationsRunWhileAnErrorIsPendingAndReplaceIt) {
  dos::RecordFile f(fs(), 2);
  f.Assign("Russian.Dat");
  io_.Fail(100);
  f.Rewrite();
  f.Write("\x05\x00");
  EXPECT_EQ(io_.Pending(), 100);  // success leaves it alone
  f.Close();
  f.Close();
  EXPECT_EQ(io_.Pending(), 103);  // a new failure replaces it
  EXPECT_EQ(Get("Russian.Dat"), "\x05\x00"s);
}

/*** Text files ***/

TEST_F(FilesTest, TextLinesEndAtCrOrLfAndTheFileAtCtrlZ) {
  constexpr std::size_t kAhead = dos::TextFile::kReadAhead;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"C:\\LORD\\\r\nC:\\LORD\\IGM\\YRK\\\r\n", {"C:\\LORD\\", "C:\\LORD\\IGM\\YRK\\"}},
      {"one\ntwo", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"one\r\r\ntwo\n\rthree", {"one", "", "two", "", "three"}},
      {"one\r\ntwo\x1A" "after\r\n", {"one", "two"}},
      {"\x1A" "hidden\r\n", {}},
      {"", {}},
      {std::string(300, 'x') + "\r\nend\r\n", {std::string(300, 'x'), "end"}},
      // CR and LF on both sides of the read-ahead boundary
      {std::string(4095, 'y') + "\r\nZ", {std::string(4095, 'y'), "Z"}},
      {std::string(4096, 'y') + "\r\n\x1A", {std::string(4096, 'y')}},
      // Bytes below the stops and above 0x7F are plain characters, also where
      // they share eight bytes with a stop (0x8D and 0x8A are CR and LF with
      // the high bit set).
      {"a\tb\0c\x1B\x19" "d\x0B\x0C\x0E\r\n\xB0\x8D\x8A\x9A\xFF\x81\x80\x01\n"s,
       {"a\tb\0c\x1B\x19" "d\x0B\x0C\x0E"s, "\xB0\x8D\x8A\x9A\xFF\x81\x80\x01"}},
      // CR, LF and Ctrl-Z on both sides of the end of the first read-ahead
      {std::string(kAhead - 1, 'y') + "\r\nZ", {std::string(8192, 'y'), "Z"}},
      {std::string(kAhead - 1, 'y') + "\rZ\r", {std::string(8192, 'y'), "Z"}},
      {std::string(kAhead - 1, 'y') + "\r", {std::string(8192, 'y')}},
      {std::string(kAhead, 'y') + "\n\x1A", {std::string(8192, 'y')}},
      {std::string(kAhead - 1, 'y') + "\x1A\r\n", {std::string(8192, 'y')}},
      {std::string(kAhead - 3, 'y') + "\r\n" + std::string(kAhead + 5, 'z') + "\n.",
       {std::string(8192, 'y'), std::string(8192, 'z'), "."}},
  };
  for (const Case& c : cases) {
    Put("3RDPARTY.DAT", c.bytes);
    dos::TextFile t(fs());
    t.Assign("3rdparty.dat");
    t.Reset();
    std::vector<std::string> lines;
    while (!t.Eof() && lines.size() < 10) lines.push_back(t.ReadLine(8192));
    EXPECT_TRUE(lines == c.lines) << "bytes " << c.bytes.substr(0, 40) << "..., " << lines.size() << " lines";
    EXPECT_EQ(t.ReadLine(8192), "");  // reading at the end gives an empty line
    EXPECT_EQ(t.ReadLine(8192), "");
    EXPECT_TRUE(t.Eof());
    t.Close();
    EXPECT_EQ(io_.Take(), 0);
  }
}

TEST_F(FilesTest, WrittenLinesEndWithCrLf) {
  Put("yrk.cfg", "an older and much longer configuration\r\n");
  dos::TextFile t(fs());
  t.Assign("Yrk.Cfg");
  t.Rewrite();
  t.WriteLine("C:\\LORD\\");
  t.WriteLine("");
  t.WriteLine("C:\\LORD\\IGM\\YRK\\");
  t.Close();
  EXPECT_EQ(io_.Pending(), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"yrk.cfg"});
  EXPECT_EQ(Get("yrk.cfg"), "C:\\LORD\\\r\n\r\nC:\\LORD\\IGM\\YRK\\\r\n");

  // Many lines pass through the batch in order.
  t.Rewrite();
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    std::string line = "line " + std::to_string(i);
    t.WriteLine(line);
    expected += line + "\r\n";
  }
  t.Close();
  EXPECT_EQ(io_.Pending(), 0);
  EXPECT_EQ(Get("yrk.cfg"), expected);
}

TEST_F(FilesTest, AppendCutsAtCtrlZAmongTheLast128Bytes) {
  const std::string early(200, 'e');  // 200 bytes, no Ctrl-Z of its own
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"LORD\r\n\x1A", "LORD\r\nYrkhaven\r\n"},
      {"LORD\r\n\x1A\x1A" "junk", "LORD\r\nYrkhaven\r\n"},
      {"LORD\r\n", "LORD\r\nYrkhaven\r\n"},
      {"LORD", "LORDYrkhaven\r\n"},
      {"", "Yrkhaven\r\n"},
      // a Ctrl-Z before the last 128 bytes is kept
      {"ab\x1A" + early, "ab\x1A" + early + "Yrkhaven\r\n"},
      // the first Ctrl-Z among the last 128 bytes cuts, not an earlier one
      {"ab\x1A" + early + "\x1A" "cd\x1A", "ab\x1A" + early + "Yrkhaven\r\n"},
      // exactly 128 bytes back
      {"\x1A" + std::string(127, 'z'), "Yrkhaven\r\n"},
      {"\x1A" + std::string(128, 'z'), "\x1A" + std::string(128, 'z') + "Yrkhaven\r\n"},
  };
  for (const Case& c : cases) {
    Put("3RDPARTY.DAT", c.before);
    dos::TextFile t(fs());
    t.Assign("C:\\3rdParty.Dat");
    t.Append();
    t.WriteLine("Yrkhaven");
    t.Close();
    EXPECT_EQ(io_.Take(), 0);
    EXPECT_EQ(Get("3RDPARTY.DAT"), c.after) << c.before.size() << " bytes before";
  }
}

TEST_F(FilesTest, AppendNeedsAnExistingFile) {
  dos::TextFile t(fs());
  t.Assign("3rdParty.Dat");
  t.Append();
  EXPECT_EQ(io_.Take(), 2);
  EXPECT_FALSE(t.IsOpen());
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

/*** Erase, Rename, Replace ***/

TEST_F(FilesTest, EraseFindsTheFileInAnyCase) {
  Put("YRKUSER.DAT", "x");
  MakeDir("Lord");
  dos::Erase(fs(), "YrkUser.Dat");
  EXPECT_EQ(io_.Take(), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"Lord"});
  dos::Erase(fs(), "YrkUser.Dat");
  EXPECT_EQ(io_.Take(), 2);
  dos::Erase(fs(), "Nowhere\\YrkUser.Dat");
  EXPECT_EQ(io_.Take(), 3);
  dos::Erase(fs(), "LORD");
  EXPECT_EQ(io_.Take(), 5);
  EXPECT_EQ(Names(), std::vector<std::string>{"Lord"});
}

TEST_F(FilesTest, RenameNeverOverwrites) {
  Put("3rdparty.cse", "new");
  Put("3RDPARTY.DAT", "old");
  dos::Rename(fs(), "3rdparty.cse", "3rdparty.dat");
  EXPECT_EQ(io_.Take(), 5);
  EXPECT_EQ(Get("3rdparty.cse"), "new");
  EXPECT_EQ(Get("3RDPARTY.DAT"), "old");

  dos::Erase(fs(), "3rdparty.dat");
  dos::Rename(fs(), "3RDPARTY.CSE", "3rdparty.dat");
  EXPECT_EQ(io_.Take(), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"3rdparty.dat"});
  EXPECT_EQ(Get("3rdparty.dat"), "new");

  dos::Rename(fs(), "3rdparty.cse", "other.dat");
  EXPECT_EQ(io_.Take(), 2);
  dos::Rename(fs(), "3RDPARTY.DAT", "3rdparty.dat");  // one name to DOS
  EXPECT_EQ(io_.Take(), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"3rdparty.dat"});
}

TEST_F(FilesTest, ReplaceKeepsTheTargetsNameAndPermissions) {
  Put("YRKUSER.DAT", "old records");
  ASSERT_EQ(chmod(Path("YRKUSER.DAT").c_str(), 0640), 0);
  Scratch("yrkuser.new", "new records");
  ASSERT_EQ(chmod(Path("yrkuser.new").c_str(), 0600), 0);
  dos::Replace(fs(), "YrkUser.New", "YrkUser.Dat");
  EXPECT_EQ(io_.Take(), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"YRKUSER.DAT"});
  EXPECT_EQ(Get("YRKUSER.DAT"), "new records");
  EXPECT_EQ(Mode("YRKUSER.DAT"), 0640u);

  Scratch("yrkuser.new", "newer");
  dos::Replace(fs(), "yrkuser.new", "Fresh.Dat");
  EXPECT_EQ(io_.Take(), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Fresh.Dat", "YRKUSER.DAT"}));
  EXPECT_EQ(Get("Fresh.Dat"), "newer");

  dos::Replace(fs(), "yrkuser.new", "YRKUSER.DAT");
  EXPECT_EQ(io_.Take(), 2);
  EXPECT_EQ(Get("YRKUSER.DAT"), "new records");
}

// A link keeps being a link; the file it points to gets the new content,
// also when it lies on another file system (/dev/shm is one where present).
TEST_F(FilesTest, ReplaceThroughASymbolicLinkRewritesTheFileItPointsTo) {
  std::vector<std::string> elsewhere = {dir_ + "/real"};
  if (std::filesystem::is_directory("/dev/shm")) {
    std::string shm = "/dev/shm/files_test.XXXXXX";
    ASSERT_NE(mkdtemp(shm.data()), nullptr);
    elsewhere.push_back(shm);
  }
  for (const std::string& where : elsewhere) {
    SCOPED_TRACE(where);
    std::filesystem::create_directories(where);
    {
      std::ofstream(where + "/players.dat", std::ios::binary) << "old";
    }
    ASSERT_EQ(chmod((where + "/players.dat").c_str(), 0604), 0);
    std::filesystem::remove(Path("YRKUSER.DAT"));
    std::filesystem::create_symlink(where + "/players.dat", Path("YRKUSER.DAT"));
    Scratch("YRKUSER.NEW", "new");
    dos::Replace(fs(), "YRKUSER.NEW", "YRKUSER.DAT");
    EXPECT_EQ(io_.Take(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("YRKUSER.DAT")));
    EXPECT_EQ(Get("YRKUSER.DAT"), "new");
    EXPECT_EQ(Mode("YRKUSER.DAT"), 0604u);
    EXPECT_FALSE(std::filesystem::exists(Path("YRKUSER.NEW")));
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(where)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"players.dat"}) << "no copy is left beside the file";
    if (where.rfind("/dev/shm", 0) == 0) std::filesystem::remove_all(where);
  }
}

/*** Fault injection ***/

TEST_F(FilesTest, FaultPlanFailsTheNthOperationWithoutTouchingTheDisk) {
  fs().Faults() = {.fail_at = 3, .code = 101};
  dos::RecordFile f(fs(), 2);
  f.Assign("Russian.Dat");
  f.Rewrite();        // 1
  f.Write("\x01\x00");  // 2
  f.Write("\x02\x00");  // 3: fails
  EXPECT_EQ(io_.Take(), 101);
  f.Write("\x03\x00");  // 4
  f.Close();          // 5
  EXPECT_EQ(io_.Take(), 0);
  EXPECT_EQ(fs().Faults().count, 5);
  // A file whose writing failed never takes its name: there is none, not
  // one with a record missing.
  EXPECT_FALSE(std::filesystem::exists(Path("Russian.Dat")));
  f.Rewrite();
  f.Write("\x01\x00");
  f.Close();
  ASSERT_EQ(io_.Take(), 0);
  EXPECT_EQ(Get("Russian.Dat"), "\x01\x00"s);

  // Counting spans every file and the whole-file operations; a failed open
  // leaves the file closed.
  fs().Faults() = {.fail_at = 3, .code = 5};
  dos::TextFile t(fs());
  t.Assign("Yrk.Cfg");
  dos::Erase(fs(), "Russian.Dat");  // 1
  t.Rewrite();                      // 2
  t.WriteLine("C:\\LORD\\");        // 3: fails
  EXPECT_EQ(io_.Take(), 5);
  t.Close();                        // 4
  EXPECT_EQ(Get("Yrk.Cfg"), "");
  f.Reset();  // 5
  EXPECT_EQ(io_.Take(), 2);

  fs().Faults() = {.fail_at = 1, .code = 2};
  t.Reset();
  EXPECT_EQ(io_.Take(), 2);
  EXPECT_FALSE(t.IsOpen());
  t.ReadLine(8192);
  EXPECT_EQ(io_.Take(), 103);
  EXPECT_EQ(Names(), std::vector<std::string>{}) << "Yrk.Cfg, whose line failed, was never made";
}

}  // namespace

namespace {

// A host directory typed as a host path has one DOS path: on the deepest
// mapped drive that holds it, names in upper case, with a closing backslash,
// whatever separator closes it; outside every drive, none.
TEST_F(FilesTest, HostDirectoriesHaveTheDosPathOfTheirDrive) {
  MakeDir("bbs/lord/igm");
  std::filesystem::create_directory_symlink(Path("bbs"), Path("via-link"));
  // The operator's link inside a drive to a directory on no drive.
  const std::string outside = dir_ + "-outside";
  std::filesystem::create_directory(outside);
  std::filesystem::create_directory_symlink(outside, Path("bbs/lord/data"));
  dos::DriveMap drives;
  drives.roots['C'] = dir_;
  drives.roots['D'] = dir_ + "/bbs/lord";
  dos::FileSystem two(io_, drives);
  struct Case {
    std::string host;
    std::string dos;
  } cases[] = {
      {dir_ + "/bbs", "C:\\BBS\\"},
      {dir_ + "/bbs/", "C:\\BBS\\"},
      {dir_ + "/bbs\\", "C:\\BBS\\"},
      {dir_, "C:\\"},
      {dir_ + "/bbs/lord/igm", "D:\\IGM\\"},
      {dir_ + "/bbs/lord", "D:\\"},
      {dir_ + "/via-link/lord", "D:\\"},
      {dir_ + "/bbs/lord/data/", "D:\\DATA\\"},
      {dir_ + "/bbs/./x/../lord/igm/", "D:\\IGM\\"},
      {dir_ + "/not-yet/made", "C:\\NOT-YET\\MADE\\"},
      {"/", ""},
      {dir_ + "-beside", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(two.DosPathOf(c.host), c.dos) << c.host;
  std::filesystem::remove(outside);
}

// Every name below the drive's root must be one DOS can hold, and the DOS
// path must lead back to the directory itself; the drive's own directory
// may have any name. The name at fault is the host's own spelling.
TEST_F(FilesTest, HostDirectoriesWhoseDosPathNoDosProgramCouldUse) {
  using Problem = dos::DosDirectory::Problem;
  MakeDir("Mixed/mixed");
  struct Case {
    std::string host;
    Problem problem;
    std::string name;
  } cases[] = {
      {dir_ + "/12345678.123", Problem::None, ""},
      {dir_ + "/a~1/x_y-z!/{#$}", Problem::None, ""},
      {dir_ + "/Mixed/", Problem::None, ""},
      {dir_ + "/console/clocks/com10/lpt0/nul2/auxx.nul", Problem::None, ""},  // near devices, but none
      {dir_ + "/123456789", Problem::NameTooLong, "123456789"},
      {dir_ + "/ok/12345678.1234/ok", Problem::NameTooLong, "12345678.1234"},
      {dir_ + "/yrkhaven_long", Problem::NameTooLong, "yrkhaven_long"},
      {dir_ + "/.hidden", Problem::NameNotDos, ".hidden"},
      {dir_ + "/name.", Problem::NameNotDos, "name."},
      {dir_ + "/a+b", Problem::NameNotDos, "a+b"},
      {dir_ + "/a[1]", Problem::NameNotDos, "a[1]"},
      // UTF-8 "éyrk" (C3 A9), and CP437 "é" (82) as the prompt gets it typed.
      {dir_ + "/igm/\xC3\xA9yrk", Problem::NameNotAscii, "\xC3\xA9yrk"},
      {dir_ + "/\x82yrk/ok", Problem::NameNotAscii, "\x82yrk"},
      {dir_ + "/igm/yrk\xFF", Problem::NameNotAscii, "yrk\xFF"},
      {dir_ + "/con", Problem::DeviceName, "con"},
      {dir_ + "/igm/Con.Dir", Problem::DeviceName, "Con.Dir"},
      {dir_ + "/PRN", Problem::DeviceName, "PRN"},
      {dir_ + "/aux.1", Problem::DeviceName, "aux.1"},
      {dir_ + "/nul/yrk", Problem::DeviceName, "nul"},
      {dir_ + "/com1", Problem::DeviceName, "com1"},
      {dir_ + "/COM9", Problem::DeviceName, "COM9"},
      {dir_ + "/lpt1.x", Problem::DeviceName, "lpt1.x"},
      {dir_ + "/LPT9", Problem::DeviceName, "LPT9"},
      {dir_ + "/clock$", Problem::DeviceName, "clock$"},
      {dir_ + "/mixed", Problem::None, ""},  // not there yet: nothing to take its path
      {dir_ + "-beside/x", Problem::OnNoDrive, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    dos::DosDirectory d = fs().DosDirectoryOf(c.host);
    EXPECT_EQ(d.problem, c.problem);
    EXPECT_EQ(d.name, c.name);
  }
  MakeDir("mixed");
  dos::DosDirectory taken = fs().DosDirectoryOf(dir_ + "/mixed");
  EXPECT_EQ(taken.problem, Problem::TakenByOther);
  EXPECT_EQ(taken.path, "C:\\MIXED\\");
  EXPECT_EQ(taken.taken, "C:\\MIXED\\");
  EXPECT_EQ(taken.directory, dir_ + "/mixed");
  EXPECT_EQ(taken.other, dir_ + "/Mixed");
}

// A name that only its case tells from another one, earlier in byte order,
// loses its DOS path to that one at any step of the way, and so does all
// below it: the first such step is the one reported, whether the other is a
// directory or a file.
TEST_F(FilesTest, ACaseTwinOnTheWayTakesTheDosPathOfAllBelowIt) {
  using Problem = dos::DosDirectory::Problem;
  MakeDir("ct/lord/igm/yrk");
  MakeDir("ct/LORD");
  MakeDir("ct/lord/IGM");
  MakeDir("ct/lord/igm/Yrk");
  MakeDir("f/lord/igm");
  Put("f/LORD", "a file");
  MakeDir("ok/LORD/IGM/YRK");
  MakeDir("ok/lord");  // later in byte order: C:\OK\LORD\ is still OK/LORD
  struct Case {
    std::string host;
    std::string taken;      // empty: no problem
    std::string directory;  // the typed one at that step
    std::string other;
  } cases[] = {
      {dir_ + "/ct/lord/igm/yrk", "C:\\CT\\LORD\\", dir_ + "/ct/lord", dir_ + "/ct/LORD"},
      {dir_ + "/ct/lord/igm/yrk/", "C:\\CT\\LORD\\", dir_ + "/ct/lord", dir_ + "/ct/LORD"},
      {dir_ + "/ct/lord", "C:\\CT\\LORD\\", dir_ + "/ct/lord", dir_ + "/ct/LORD"},
      {dir_ + "/ct/lord/not/there", "C:\\CT\\LORD\\", dir_ + "/ct/lord", dir_ + "/ct/LORD"},
      {dir_ + "/ct/LORD", "", "", ""},
      {dir_ + "/ct/LORD/igm", "", "", ""},  // not there: nothing to take its path
      {dir_ + "/f/lord/igm", "C:\\F\\LORD\\", dir_ + "/f/lord", dir_ + "/f/LORD"},
      {dir_ + "/ok/LORD/IGM/YRK", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    dos::DosDirectory d = fs().DosDirectoryOf(c.host);
    EXPECT_EQ(d.problem, c.taken.empty() ? Problem::None : Problem::TakenByOther);
    EXPECT_EQ(d.taken, c.taken);
    EXPECT_EQ(d.directory, c.directory);
    EXPECT_EQ(d.other, c.other);
  }
  // Below a step that leads where typed, the next twin is the one at fault.
  std::filesystem::remove(Path("ct/LORD"));
  dos::DosDirectory deeper = fs().DosDirectoryOf(dir_ + "/ct/lord/igm/yrk");
  EXPECT_EQ(deeper.problem, Problem::TakenByOther);
  EXPECT_EQ(deeper.taken, "C:\\CT\\LORD\\IGM\\");
  EXPECT_EQ(deeper.directory, dir_ + "/ct/lord/igm");
  EXPECT_EQ(deeper.other, dir_ + "/ct/lord/IGM");
  EXPECT_EQ(deeper.path, "C:\\CT\\LORD\\IGM\\YRK\\");
}

// A scratch file is a new regular file of this run: a link in its name is
// removed, not followed; only the file the run made is removed again.
TEST_F(FilesTest, ScratchFilesAreNewAndOnlyTheirOwnAreRemoved) {
  Put("target", "keep");
  std::filesystem::create_symlink(Path("target"), Path("YRKUSER.NEW"));
  dos::RecordFile scratch(fs(), 2);
  scratch.Assign("yrkuser.new");
  scratch.Rewrite(dos::Creation::Scratch);
  ASSERT_EQ(io_.Take(), 0);
  scratch.Write("ab");
  scratch.Close();
  EXPECT_EQ(Get("target"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(Path("YRKUSER.NEW")));
  EXPECT_EQ(Get("YRKUSER.NEW"), "ab");

  // Another file put in its place since is not this run's to remove.
  std::filesystem::remove(Path("YRKUSER.NEW"));
  Put("YRKUSER.NEW", "theirs");
  scratch.RemoveMade();
  EXPECT_EQ(Get("YRKUSER.NEW"), "theirs");

  scratch.Rewrite(dos::Creation::Scratch);
  ASSERT_EQ(io_.Take(), 0);
  scratch.RemoveMade();
  EXPECT_FALSE(std::filesystem::exists(Path("YRKUSER.NEW")));
  EXPECT_EQ(io_.Pending(), 0);
}

// Lines come in pieces of at most the length asked; a line end right after a
// full piece belongs to it, and ReadLine keeps the start of a long line and
// skips the rest.
TEST_F(FilesTest, LinesComeInBoundedPieces) {
  Put("HOST.DAT", "abcdef\r\nabc\nabcdefg\x1A" "after");
  dos::TextFile t(fs());
  t.Assign("host.dat");
  t.Reset();
  std::vector<std::pair<std::string, bool>> pieces;
  while (!t.Eof()) {
    bool ended;
    std::string piece = t.ReadPiece(3, &ended);
    pieces.emplace_back(piece, ended);
  }
  EXPECT_EQ(pieces, (std::vector<std::pair<std::string, bool>>{
                        {"abc", false}, {"def", true}, {"abc", true}, {"abc", false}, {"def", false}, {"g", true}}));
  t.Reset();
  EXPECT_EQ(t.ReadLine(2), "ab");
  EXPECT_EQ(t.ReadLine(10), "abc");
  EXPECT_EQ(io_.Take(), 0);
}

// Each stop at every place of the eight bytes looked at together, and after
// them: the line ends just there.
TEST_F(FilesTest, EveryStopEndsTheLineWhereverItFallsInAWord) {
  for (const char* stop : {"\r", "\n", "\x1A"}) {
    for (std::size_t at = 0; at <= 17; ++at) {
      SCOPED_TRACE("stop " + std::to_string(stop[0]) + " after " + std::to_string(at) + " characters");
      std::string line;  // tabs among the characters: below the stops, and no stop
      for (std::size_t i = 0; i < at; ++i) line += i % 3 == 1 ? '\t' : 'q';
      Put("HOST.DAT", line + stop + "next\r\n");
      dos::TextFile t(fs());
      t.Assign("host.dat");
      t.Reset();
      EXPECT_EQ(t.ReadLine(100), line);
      EXPECT_EQ(t.ReadLine(100), stop[0] == '\x1A' ? "" : "next");
      EXPECT_TRUE(t.Eof());
      t.Close();
      EXPECT_EQ(io_.Take(), 0);
    }
  }
}

// A piece seen in place comes whole where it crosses the end of a chunk read
// ahead, and a line longer than any piece comes in pieces of the longest
// length, each chunk read once.
TEST_F(FilesTest, PiecesInPlaceComeWholeAcrossTheReadAhead) {
  constexpr std::size_t kAhead = dos::TextFile::kReadAhead;
  constexpr std::size_t kMost = dos::TextFile::kPieceInPlace;
  std::string across;
  for (std::size_t i = 0; i < 100; ++i) across += static_cast<char>('A' + i % 26);
  const std::string first(kMost - 40, 'f');
  std::string longest;
  for (std::size_t i = 0; i < 2 * kAhead + 7; ++i) longest += static_cast<char>('a' + i % 23);
  // The second line crosses the end of the first chunk.
  Put("HOST.DAT", first + "\r\n" + std::string(kAhead - kMost, 'g') + "\n" + across + "\r\n" + longest + "\r\nlast");
  dos::TextFile t(fs());
  t.Assign("host.dat");
  t.Reset();
  // Each piece's length and whether its line ended; the text they make.
  std::vector<std::pair<std::size_t, bool>> pieces;
  std::string text;
  while (!t.Eof()) {
    bool ended;
    std::string_view piece = t.ReadPieceInPlace(SIZE_MAX, &ended);
    pieces.emplace_back(piece.size(), ended);
    text.append(piece);
    if (ended) text += '|';
  }
  EXPECT_EQ(pieces, (std::vector<std::pair<std::size_t, bool>>{
                        {first.size(), true}, {kMost, true}, {across.size(), true}, {kMost, false},
                        {kMost, false}, {kMost, false}, {kMost, false}, {7, true}, {4, true}}));
  EXPECT_TRUE(text == first + "|" + std::string(kAhead - kMost, 'g') + "|" + across + "|" + longest + "|last|")
      << "the pieces' text differs";
  t.Close();
  EXPECT_EQ(io_.Take(), 0);
}

// Lines taken whole where they are already as WriteLine writes them, the
// rest by pieces, give what a loop of ReadLine and WriteLine gives; a taken
// line never holds the text looked for, and every line in that form that
// does not hold it is taken whole.
TEST_F(FilesTest, WrittenLinesComeWholeAndTheRestByPieces) {
  constexpr std::size_t kAhead = dos::TextFile::kReadAhead;
  const std::string name = "Yrk.EXE";
  std::string many;  // lines across several chunks, the name in a few of them
  std::size_t named = 0;
  for (int i = 0; i < 40000; ++i) {
    const std::string line = i % 9999 == 5 ? "C:\\Y\\Yrk.EXE * C:\\\r\n" : "C:\\M" + std::to_string(i) + "\r\n";
    if (line.find(name) != std::string::npos) named += line.size();
    many += line;
  }
  struct Case {
    std::string bytes;
    std::size_t whole;  // bytes taken whole
  } cases[] = {
      {"a\r\nb\r\n", 6},
      {"a\r\n\r\nb\r\n", 6},                      // an empty line
      {"a\nb\r\nc\rd\r\n", 6},                    // bare LF and CR
      {"a\r\nx Yrk.EXE y\r\nb\r\nYrk.EX\r\n", 14},  // the name; a part of it
      {"a\r\nb", 3},                                // no line end at the end
      {"a\r\n\x1A" "b\r\n", 3},                    // Ctrl-Z ends the data
      {"x\r\r\n", 0},
      {"", 0},
      // CR and LF on both sides of the end of the first chunk, and the name
      // across it
      {std::string(kAhead - 1, 'y') + "\r\nz\r\n", 3},  // a line longer than any piece
      {std::string(kAhead - 3, 'y') + "\r\n" + "Yrk.EXE\r\n" + "z\r\n", kAhead - 1 + 3},
      {std::string(kAhead - 2, 'y') + "\r\rz\r\n", 3},
      // the name across a window of the search
      {std::string(4093, 'w') + "\r\n" + std::string(2, 'v') + "Yrk.EXE\r\nz\r\n", 4095 + 3},
      // a line as long as a piece, across the end of the first chunk: all whole
      {std::string(kAhead / 2 - 40, 'h') + "\r\n" + std::string(kAhead / 2, 'j') + "\r\nz\r\n", kAhead - 40 + 7},
      {many, many.size() - named},
  };
  auto check = [&](const std::string& bytes, std::size_t expected_whole) {
    SCOPED_TRACE("bytes " + bytes.substr(0, 30) + "..., " + std::to_string(bytes.size()));
    Put("HOST.DAT", bytes);
    std::string want;
    {
      dos::TextFile t(fs());
      t.Assign("host.dat");
      t.Reset();
      while (!t.Eof()) want += t.ReadLine(SIZE_MAX) + "\r\n";
    }
    dos::TextFile t(fs());
    t.Assign("host.dat");
    t.Reset();
    std::string got;
    std::size_t whole = 0;
    for (;;) {
      std::string_view lines = t.ReadWrittenLines(name);
      if (!lines.empty()) {
        EXPECT_EQ(lines.find(name), std::string_view::npos);
        EXPECT_TRUE(lines.ends_with("\r\n"));
        got += lines;
        whole += lines.size();
        continue;
      }
      if (t.Eof()) break;
      got += t.ReadLine(SIZE_MAX) + "\r\n";
    }
    EXPECT_TRUE(got == want) << "the lines differ from ReadLine's";
    EXPECT_EQ(whole, expected_whole);
    t.Close();
    EXPECT_EQ(io_.Take(), 0);
  };
  for (const Case& c : cases) check(c.bytes, c.whole);

  // Texts of a few kinds of byte, odd ones at every place of a sixteen-byte
  // block and across the search's windows, against the rule read plainly:
  // before the first Ctrl-Z, a line of characters ended by CR LF and not
  // holding the name is taken whole.
  std::srand(25);
  const std::string kinds[] = {"a", "a", "a", "a", "a", "\r\n", "\r\n", "\r", "\n", "\x1A", "Yrk.EXE"};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int size = std::rand() % 9000;
    const int odd_every = 1 + std::rand() % 400;  // how rarely a kind other than "a" or CR LF comes
    while (static_cast<int>(bytes.size()) < size) {
      int kind = std::rand() % 7;
      if (std::rand() % odd_every == 0) kind = 7 + std::rand() % 4;
      bytes += kinds[kind];
    }
    std::size_t whole = 0;
    const std::string data = bytes.substr(0, bytes.find('\x1A'));
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t stop = data.find_first_of("\r\n", at);
      if (stop == std::string::npos) break;
      const bool crlf = data.compare(stop, 2, "\r\n") == 0;
      const std::string chars = data.substr(at, stop - at);
      if (crlf && !chars.empty() && chars.find(name) == std::string::npos) whole += chars.size() + 2;
      at = stop + (crlf ? 2 : 1);
    }
    check(bytes, whole);
  }
}

// A search of the whole data, a chunk at a time: also across the end of a
// chunk, never past a Ctrl-Z, and with case.
TEST_F(FilesTest, HoldsLooksThroughTheDataUpToItsEnd) {
  constexpr std::size_t kAhead = dos::TextFile::kReadAhead;
  struct Case {
    std::string bytes;
    bool holds;
  } cases[] = {
      {"A\r\nC:\\YRK\\Yrk.EXE * C:\\\r\n", true},
      {"Yrk.EXE", true},
      {"A\r\nC:\\YRK\\yrk.exe * C:\\\r\n", false},
      {"Yrk.EX", false},
      {"", false},
      {"A\r\n\x1A" "Yrk.EXE\r\n", false},
      {std::string(kAhead - 3, 'a') + "Yrk.EXE", true},
      {std::string(kAhead - 3, 'a') + "Yrk.EX\x1A" "E", false},
      {std::string(3 * kAhead, 'a') + "Yrk.EXE", true},
      {std::string(3 * kAhead, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 30) + "..., " + std::to_string(c.bytes.size()));
    Put("HOST.DAT", c.bytes);
    dos::TextFile t(fs());
    t.Assign("host.dat");
    t.Reset();
    EXPECT_EQ(t.Holds("Yrk.EXE"), c.holds);
    t.Close();
    EXPECT_EQ(io_.Take(), 0);
  }
}

// What a create or replace would meet, asked before anything is written.
TEST_F(FilesTest, MayCreateTellsWhatACreateWouldMeet) {
  Put("EXISTS.CFG", "x");
  MakeDir("Dir");
  ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0666), 0);
  EXPECT_EQ(dos::MayCreate(fs(), "Yrk.Cfg"), 0);
  EXPECT_EQ(dos::MayCreate(fs(), "exists.cfg"), 0);
  EXPECT_EQ(dos::MayCreate(fs(), "DIR"), 5);
  EXPECT_EQ(dos::MayCreate(fs(), "fifo"), 5);
  EXPECT_EQ(dos::MayCreate(fs(), "NOWHERE\\Yrk.Cfg"), 3);
  // The create opens for reading and writing: a file that may only be
  // written is refused here already, as the create would refuse it.
  ASSERT_EQ(chmod(Path("EXISTS.CFG").c_str(), 0222), 0);
  harness::AsUnprivileged(dir_, [&] { EXPECT_EQ(dos::MayCreate(fs(), "exists.cfg"), 5); });
  ASSERT_EQ(chmod(Path("EXISTS.CFG").c_str(), 0644), 0);
  // (A directory anyone may change follows no link at all.)
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  // The user's own link that names nothing yet is created through.
  std::filesystem::create_symlink("Dir/later.cfg", Path("Link.cfg"));
  EXPECT_EQ(dos::MayCreate(fs(), "LINK.CFG"), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Dir", "EXISTS.CFG", "FIFO", "Link.cfg"}));
}

}  // namespace
