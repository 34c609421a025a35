#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter.h"
#include "as_nobody.h"
#include "file_limits.h"
#include "harness.h"
#include "host_game.h"
#include "rig.h"

namespace {

// A player's fields as values. The record builders below lay them out at
// their offsets independently of the converter's own tables.
struct Player {
  std::string real_name{};
  std::string handle{};
  // A value of 0 or more is stored as given even when it disagrees with the text, which is how a
  // test makes a length byte such as 51 for a field of 50.
  int real_length = -1;       // the stored length byte; -1: the text's length
  int handle_length = -1;
  std::string real_tail{};    // bytes stored after the text, past the length
  std::string handle_tail{};
  std::uint16_t play_date = 0;
  // The flags are whole bytes, not bool, so that a test can store values such as 2 or 0xFF and see
  // them pass through unchanged.
  std::uint8_t mcash = 0;
  std::uint8_t mcharm = 0;
  std::int16_t ffights = 0;
  std::int16_t ufights = 0;
  std::uint8_t mfairy = 0;
  std::uint8_t mbath = 0;
  std::uint8_t msafe = 0;
  std::uint8_t mgems = 0;
  std::uint8_t drink = 0;
  std::int32_t gems = 0;
  std::int32_t gold = 0;
  // ConvertedRecord ignores these, because a conversion must leave the seven added bytes zero.
  std::array<std::uint8_t, 7> added{};  // MHorse, Reserved1..6 of a new record
};

// Low byte first: 0x0102 is stored as 02 01. The record must already reach past at + 1, since
// indexing does not grow the string.
void Put16(std::string& rec, std::size_t at, std::uint16_t v) {
  rec[at] = static_cast<char>(v & 0xFF);
  rec[at + 1] = static_cast<char>(v >> 8);
}

// Low byte first again: 0x05060708 becomes 08 07 06 05. Signed values are cast to unsigned by the
// caller, so -1 becomes four 0xFF bytes.
void Put32(std::string& rec, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) rec[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Everything but the counted strings, the same in both layouts.
void PutFixedFields(std::string& rec, const Player& p) {
  // The two counted strings take 1 + 50 and 1 + 20 bytes, which puts the first fixed field at
  // offset 72.
  Put16(rec, 72, p.play_date);
  rec[74] = static_cast<char>(p.mcash);
  rec[75] = static_cast<char>(p.mcharm);
  Put16(rec, 76, static_cast<std::uint16_t>(p.ffights));
  Put16(rec, 78, static_cast<std::uint16_t>(p.ufights));
  rec[80] = static_cast<char>(p.mfairy);
  rec[81] = static_cast<char>(p.mbath);
  rec[82] = static_cast<char>(p.msafe);
  rec[83] = static_cast<char>(p.mgems);
  rec[84] = static_cast<char>(p.drink);
  // The fields are packed without padding, so this 32-bit number sits at the odd offset 85. The
  // next one fills 89 to 92, the end of an old record.
  Put32(rec, 85, static_cast<std::uint32_t>(p.gems));
  Put32(rec, 89, static_cast<std::uint32_t>(p.gold));
}

// A counted string as stored: the length byte as given, then the text and
// whatever tail follows it, up to the capacity.
void PutStored(std::string& rec, std::size_t at, std::size_t capacity, const std::string& text, int length,
               const std::string& tail) {
  // An explicit length is not checked against the capacity or the text; 255 goes in as the byte
  // 0xFF.
  rec[at] = static_cast<char>(length < 0 ? static_cast<int>(text.size()) : length);
  // Cutting text and tail together at the capacity keeps a long tail from running into the next
  // field. Bytes not covered keep the zeros the record was created with.
  std::string body = (text + tail).substr(0, capacity);
  rec.replace(at + 1, body.size(), body);
}

// A counted string as converted: the length cut to the capacity, then that
// many characters, then zeros.
void PutConverted(std::string& rec, std::size_t at, std::size_t capacity, const std::string& text, int length,
                  const std::string& tail) {
  // With a capacity of 20, a stored length of 255 is kept as 20. For "Ann" with a garbage tail the
  // length is 3, so the tail is dropped; a length beyond the text would take in characters of the
  // tail.
  std::size_t stored = length < 0 ? text.size() : static_cast<std::size_t>(length);
  std::size_t kept = std::min(stored, capacity);
  rec[at] = static_cast<char>(kept);
  std::string body = (text + tail).substr(0, kept);
  rec.replace(at + 1, body.size(), body);
}

// A 93-byte record of the old layout.
std::string OldRecord(const Player& p) {
  // PutStored and PutFixedFields overwrite bytes in place, so the record has its full size from
  // the start.
  std::string rec(93, '\0');
  PutStored(rec, 0, 50, p.real_name, p.real_length, p.real_tail);
  PutStored(rec, 51, 20, p.handle, p.handle_length, p.handle_tail);
  PutFixedFields(rec, p);
  return rec;
}

// A 100-byte record of the new layout, as the game keeps it.
std::string NewLayoutRecord(const Player& p) {
  // Built on the old record, so string tails stay in it, unlike in ConvertedRecord. The seven
  // added bytes follow at offsets 93 to 99.
  std::string rec = OldRecord(p);
  for (std::uint8_t b : p.added) rec += static_cast<char>(b);
  return rec;
}

// What the converter must make of OldRecord(p).
std::string ConvertedRecord(const Player& p) {
  // Starting from 100 zeros supplies both the padding after the strings and the added bytes 93 to
  // 99, which nothing below writes.
  std::string rec(100, '\0');
  PutConverted(rec, 0, 50, p.real_name, p.real_length, p.real_tail);
  PutConverted(rec, 51, 20, p.handle, p.handle_length, p.handle_tail);
  PutFixedFields(rec, p);
  return rec;
}

// Records follow one another with no header or separator, so n players give exactly 93 * n bytes.
std::string OldFile(const std::vector<Player>& players) {
  std::string out;
  for (const Player& p : players) out += OldRecord(p);
  return out;
}

std::string ConvertedFile(const std::vector<Player>& players) {
  std::string out;
  for (const Player& p : players) out += ConvertedRecord(p);
  return out;
}

std::string NewLayoutFile(const std::vector<Player>& players) {
  std::string out;
  for (const Player& p : players) out += NewLayoutRecord(p);
  return out;
}

// The count is needed because a string made from a "\0" literal would end at its first zero and
// come out empty.
std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// A realistic roster: names long enough that a misaligned reading meets
// letters where it expects length bytes.
std::vector<Player> Roster(int n) {
  std::vector<Player> players;
  for (int i = 1; i <= n; ++i) {
    char name[32];
    // Example of a misaligned reading: taken as 100-byte records, the second one would begin at
    // offset 7 of the second old record. That is the "n" of Lancelot, 110, far above the capacity
    // of 50.
    std::snprintf(name, sizeof name, "Sir Lancelot Number %03d", i);
    char handle[16];
    std::snprintf(handle, sizeof handle, "Lance%03d", i);
    Player p{.real_name = name, .handle = handle};
    p.play_date = static_cast<std::uint16_t>(700 + i);
    // Both flags stay 0 or 1, so the detector counts them as clean, and four players in a row
    // cover the four combinations of the two.
    p.mcash = i % 2;
    p.drink = (i / 2) % 2;
    p.ffights = static_cast<std::int16_t>(i % 10);
    p.ufights = 3;
    p.gems = i * 7;
    // From the 66th player on (66017) the amount needs more than 16 bits, so a lost upper half
    // would show.
    p.gold = 1000 * i + 17;
    players.push_back(p);
  }
  return players;
}

// Expected texts are compared character by character, so blank lines and spacing are part of the
// test.
const std::string kDone =
    "Conversion of YRKUSER.DAT complete.\n"
    "Do NOT use this program again, it will damage the new data file.\n";
// This ending and the three after it go with exit status 0; they are plain messages without a
// runtime error report.
const std::string kCannotOpen = "\nError reseting YRKUSER.DAT, make sure it is in this directory!\n\n";
const std::string kCannotCreate = "\nError writing YRKUSER.NEW.  Conversion terminated!\n\n";
const std::string kAlreadyNew = "\nYRKUSER.DAT is already in the new record layout; nothing was changed.\n\n";
const std::string kEmpty = "\nYRKUSER.DAT holds no players; nothing to convert.\n\n";

using harness::Outcome;

class ConvertTest : public ::testing::Test {
 protected:
  std::string Dat() const { return dir / "YRKUSER.DAT"; }
  std::string New() const { return dir / "YRKUSER.NEW"; }
  // Comparing the full listing also catches stray files that a test would not think to look for by
  // name.
  std::vector<std::string> Listing() const { return harness::ListDir(dir.Path()); }

  // The framework makes a new fixture object for each test, so no test sees the files of another.
  harness::TempDir dir;
};

using Names = std::vector<std::string>;

/*** Record conversion ***/

struct ConversionCase {
  // Becomes part of the test's name, so it must be unique in its suite and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<Player> players;
};

// Found by the test framework through the argument's type. Without it a failure would describe the
// case by its raw contents instead of its name.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class ConversionTest : public ConvertTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, ReplacesThePlayerFileWithTheConvertedRecords) {
  const auto& players = GetParam().players;
  harness::WriteFile(Dat(), OldFile(players));

  Outcome run = harness::Rig().Convert();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.plain, kDone);
  EXPECT_EQ(harness::ReadFile(Dat()), ConvertedFile(players));
  // The scratch file YRKUSER.NEW must be gone, having taken the place of the player file.
  EXPECT_EQ(Listing(), Names{"YRKUSER.DAT"});
}

// A single ordinary player for tests where the exact values do not matter. Designated initializers
// must keep the order in which Player declares its fields.
Player Bob() {
  return Player{.real_name = "Robert Smith", .handle = "Bob", .play_date = 812, .mcash = 1, .ffights = 9,
                .ufights = 2, .msafe = 1, .gems = 12, .gold = 56000};
}

// Every stored length of both strings, up to above their capacities, each
// with a tail of non-zero bytes to be cleared past it.
std::vector<Player> EveryLength() {
  std::vector<Player> players;
  for (int n = 0; n <= 52; ++n) {
    players.push_back(Player{.real_name = std::string(std::min(n, 50), 'r'), .handle = std::string(n % 22, 'h'),
                             .real_length = n, .handle_length = n % 23, .real_tail = std::string(50, '\xEE'),
                             .handle_tail = std::string(20, '\xDD')});
  }
  return players;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConversionTest,
    ::testing::Values(
        ConversionCase{"OnePlayer", {Bob()}},
        ConversionCase{"SeveralPlayersInOrder", Roster(5)},
        ConversionCase{"FullLengthStrings",
                       {Player{.real_name = std::string(50, 'R'), .handle = std::string(20, 'H'),
                               .gold = 1}}},
        ConversionCase{"EmptyStrings", {Player{.gems = -1}}},
        ConversionCase{"ShortNamesAfterLongOnes",
                       {Player{.real_name = std::string(50, 'L'), .handle = std::string(20, 'l')},
                        Player{.real_name = "Al", .handle = "A"}}},
        ConversionCase{"LengthBytesAboveCapacityAreCut",
                       {Player{.real_name = std::string(50, 'x'), .handle = std::string(20, 'y'),
                               .real_length = 51, .handle_length = 255}}},
        ConversionCase{"EveryLengthWithATail", EveryLength()},
        ConversionCase{"BytesPastTheLengthAreNotCarried",
                       {Player{.real_name = "Ann", .handle = "A", .real_tail = "leftover garbage",
                               .handle_tail = "\x7F\x80\xFF junk"}}},
        ConversionCase{"BooleansOfAnyValuePassThrough",
                       {Player{.real_name = "Odd Flags", .handle = "Odd", .mcash = 2, .mcharm = 0xFF,
                               .mfairy = 0x80, .mbath = 1, .msafe = 7, .mgems = 0, .drink = 0x10}}},
        ConversionCase{"NumbersAtTheirLimits",
                       {Player{.real_name = "Max", .handle = "Min", .play_date = 0xFFFF, .ffights = -32768,
                               .ufights = 32767, .gems = INT32_MIN, .gold = INT32_MAX}}},
        // 100 old records are 9300 bytes, which 100 divides too: the content decides.
        ConversionCase{"OldFileThatBothRecordSizesDivide", Roster(100)},
        // Whole blocks, and a block and a few records.
        ConversionCase{"TwoWholeBlocks", Roster(2 * static_cast<int>(convert::kBlockRecords))},
        ConversionCase{"ABlockAndThree", Roster(static_cast<int>(convert::kBlockRecords) + 3)}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes of one converted record, spelled out.
TEST_F(ConvertTest, WritesTheNewRecordByteForByte) {
  // The multi-byte numbers mostly have different bytes, so a swapped byte order shows. The tail
  // "zz" is stored behind the name and must not survive.
  Player p{.real_name = "Kim", .handle = "K", .real_tail = "zz", .play_date = 0x0102, .mcash = 1, .mcharm = 0,
           .ffights = -2, .ufights = 0x0304, .mfairy = 1, .mbath = 0, .msafe = 1, .mgems = 0, .drink = 1,
           .gems = 0x05060708, .gold = -1};
  harness::WriteFile(Dat(), OldRecord(p));

  ASSERT_EQ(harness::Rig().Convert().status, 0);

  // Written out by hand instead of with the Put helpers, so a mistake in those cannot hide here.
  // The strings take 51 and 21 bytes, the fixed fields 21 and the added ones 7, together 100.
  std::string expected = harness::Bytes({3, 'K', 'i', 'm'}) + Zeros(47) +  // RealName, no "zz"
                         harness::Bytes({1, 'K'}) + Zeros(19) +           // Handle
                         harness::Bytes({0x02, 0x01,                      // PlayDate
                                         1, 0,                            // MCash, MCharm
                                         0xFE, 0xFF, 0x04, 0x03,          // FFights, UFights
                                         1, 0, 1, 0, 1,                   // MFairy .. Drink
                                         0x08, 0x07, 0x06, 0x05,          // Gems
                                         0xFF, 0xFF, 0xFF, 0xFF}) +       // Gold
                         Zeros(7);                                        // MHorse, Reserved1..6
  EXPECT_EQ(harness::ReadFile(Dat()), expected);
}

TEST_F(ConvertTest, ReplacesAnExistingNewFileWithoutAQuestion) {
  harness::WriteFile(Dat(), OldFile(Roster(2)));
  // Longer than the 200 bytes of two converted records, so a file that was overwritten but not
  // truncated would end in leftover Q bytes.
  harness::WriteFile(New(), std::string(1234, 'Q'));

  Outcome run = harness::Rig().Convert();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.plain, kDone);
  EXPECT_EQ(harness::ReadFile(Dat()), ConvertedFile(Roster(2)));
  EXPECT_EQ(Listing(), Names{"YRKUSER.DAT"});
}

TEST_F(ConvertTest, KeepsTheNameCaseAndPermissionsOfThePlayerFile) {
  harness::WriteFile(dir / "yrkuser.dat", OldFile({Bob()}));
  // 0640 differs from the 0644 that a new file gets under the common umask 022, so permissions
  // that were not carried over would be noticed.
  ASSERT_EQ(chmod((dir / "yrkuser.dat").c_str(), 0640), 0);

  Outcome run = harness::Rig().Convert();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.plain, kDone);
  EXPECT_EQ(Listing(), Names{"yrkuser.dat"});
  EXPECT_EQ(harness::ReadFile(dir / "yrkuser.dat"), ConvertedFile({Bob()}));
  struct stat st;
  ASSERT_EQ(stat((dir / "yrkuser.dat").c_str(), &st), 0);
  // The mask removes the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

/*** Ends without a conversion ***/

TEST_F(ConvertTest, MissingPlayerFileIsReportedAndNothingIsCreated) {
  Outcome run = harness::Rig().Convert();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.plain, kCannotOpen);
  EXPECT_EQ(Listing(), Names{});
}

TEST_F(ConvertTest, ReadOnlyPlayerFileIsReported) {
  harness::WriteFile(Dat(), OldFile({Bob()}));
  ASSERT_EQ(chmod(Dat().c_str(), 0444), 0);

  // Root may write to a file whatever its mode bits say, so the run has to happen without those
  // rights for 0444 to have an effect.
  harness::AsUnprivileged(dir.Path(), [&] {
    Outcome run = harness::Rig().Convert();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.plain, kCannotOpen);
  });
  EXPECT_EQ(harness::ReadFile(Dat()), OldFile({Bob()}));
  EXPECT_EQ(Listing(), Names{"YRKUSER.DAT"});
}

TEST_F(ConvertTest, PlayerFileRefusedByTheFileSystemIsReported) {
  harness::WriteFile(Dat(), OldFile({Bob()}));

  // The first file operation is the opening of the player file.
  Outcome run = harness::Rig().Faults({.fail_at = 1, .code = dos::kAccessDenied}).Convert();

  // Access denied while opening is a plain message with status 0. The same code at the final
  // replace ends with runtime error 005, as FailedReplaceLeavesBothFiles shows.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.plain, kCannotOpen);
  EXPECT_EQ(harness::ReadFile(Dat()), OldFile({Bob()}));
  EXPECT_EQ(Listing(), Names{"YRKUSER.DAT"});
}

TEST_F(ConvertTest, NewFileThatCannotBeCreatedIsReported) {
  harness::WriteFile(Dat(), OldFile(Roster(3)));
  // A directory under the scratch file's name cannot be opened for writing, not even by root, so
  // this works under any user.
  ASSERT_EQ(mkdir(New().c_str(), 0755), 0);

  Outcome run = harness::Rig().Convert();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.plain, kCannotCreate);
  EXPECT_EQ(harness::ReadFile(Dat()), OldFile(Roster(3)));
  EXPECT_TRUE(std::filesystem::is_directory(New()));
}

TEST_F(ConvertTest, EmptyPlayerFileIsLeftAlone) {
  harness::WriteFile(Dat(), "");

  Outcome run = harness::Rig().Convert();

  EXPECT_EQ(run.status, 0);
  // Zero is a multiple of both record sizes, so an empty file gets its own message and is taken
  // for neither layout.
  EXPECT_EQ(run.plain, kEmpty);
  EXPECT_EQ(harness::ReadFile(Dat()), "");
  EXPECT_EQ(Listing(), Names{"YRKUSER.DAT"});
}

struct AlreadyNewCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const AlreadyNewCase& c, std::ostream* os) { *os << c.name; }

class AlreadyNewTest : public ConvertTest, public ::testing::WithParamInterface<AlreadyNewCase> {};

TEST_P(AlreadyNewTest, IsRefusedAndNothingChanges) {
  harness::WriteFile(Dat(), GetParam().bytes);

  Outcome run = harness::Rig().Convert();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.plain, kAlreadyNew);
  // Nothing may be rewritten here: reading new records in steps of 93 bytes would shift the fields
  // of each following record further.
  EXPECT_EQ(harness::ReadFile(Dat()), GetParam().bytes);
  EXPECT_EQ(Listing(), Names{"YRKUSER.DAT"});
}

std::vector<Player> Riders(int n) {
  std::vector<Player> players = Roster(n);
  // Sets the first added byte for the first player and then every third one; of seven players
  // these are numbers 1, 4 and 7.
  for (std::size_t i = 0; i < players.size(); i += 3) players[i].added[0] = 1;  // MHorse
  return players;
}

// The last case is the detector's tie: 93 + 7 bytes make exactly one new record, both readings fit
// and their flags are equally clean, and a size that only 100 divides then counts as new.
INSTANTIATE_TEST_SUITE_P(
    Files, AlreadyNewTest,
    ::testing::Values(
        AlreadyNewCase{"OneRecord", ConvertedFile({Bob()})},
        AlreadyNewCase{"ConvertedBefore", ConvertedFile(Roster(4))},
        AlreadyNewCase{"PlayedSince", NewLayoutFile(Riders(7))},
        // 93 new records are 9300 bytes, which 93 divides too: the content decides.
        AlreadyNewCase{"ThatBothRecordSizesDivide", ConvertedFile(Roster(93))},
        AlreadyNewCase{"ThatBothRecordSizesDivideWithFlagsSet", NewLayoutFile(Riders(93))},
        // 1350 bytes: neither size divides; the whole new records make sense.
        AlreadyNewCase{"WithAPartialLastRecord", ConvertedFile(Roster(13)) + std::string(50, '\x01')},
        // Bytes alone cannot tell this old record cut short by seven zeros
        // from a new one, as yrk-convert(1) says.
        AlreadyNewCase{"OldRecordFollowedBySevenZeros", OldFile({Bob()}) + std::string(7, '\0')}),
    [](const auto& info) { return std::string(info.param.name); });

/*** --status ***/

// --status tells a script what a conversion would do, by its status and
// one line, reading the player file without changing anything: 0 for the
// new layout (nothing to do), 10 for the old (a conversion would run), 11
// where there is no player file to convert.
TEST_F(ConvertTest, StatusTellsTheLayoutAndChangesNothing) {
  const std::string partial = OldFile(Roster(2)) + OldRecord(Bob()).substr(0, 40);
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // none: no player file
    int status;
    std::string line;
  } cases[] = {
      {"missing", std::nullopt, 11, "YRKUSER.DAT not found: there is no player file here.\n"},
      {"empty", "", 11, "YRKUSER.DAT is empty: it holds no players.\n"},
      {"one old", OldFile({Bob()}), 10,
       "YRKUSER.DAT holds 1 player in the old record layout: a conversion would run.\n"},
      {"old, both sizes divide", OldFile(Roster(100)), 10,
       "YRKUSER.DAT holds 100 players in the old record layout: a conversion would run.\n"},
      {"new", ConvertedFile(Roster(4)), 0,
       "YRKUSER.DAT holds 4 players in the new record layout: nothing to convert.\n"},
      {"new, both sizes divide", NewLayoutFile(Riders(93)), 0,
       "YRKUSER.DAT holds 93 players in the new record layout: nothing to convert.\n"},
      {"a partial old record", partial, 11,
       "YRKUSER.DAT is not a player file: its 226 bytes are no whole number of records.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Dat());
    if (c.bytes) harness::WriteFile(Dat(), *c.bytes);
    const Names before = Listing();
    Outcome run = harness::Rig().ConvertStatus();
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.plain, c.line);
    EXPECT_EQ(Listing(), before);
    if (c.bytes) {
      EXPECT_EQ(harness::ReadFile(Dat()), *c.bytes);
    }
  }
}

// Player files past 2 and 4 GiB are counted whole, on 32-bit hosts too
// (sparse files: real records, then zeros).
TEST_F(ConvertTest, StatusCountsPlayerFilesPastFourGibibytes) {
  struct Case {
    std::string start;
    std::uintmax_t size;
    int status;
    std::string line;
  } cases[] = {
      {OldFile(Roster(4)), 93u * 23655914u, 10,
       "YRKUSER.DAT holds 23655914 players in the old record layout: a conversion would run.\n"},
      {ConvertedFile(Roster(4)), 4294967300u, 0,
       "YRKUSER.DAT holds 42949673 players in the new record layout: nothing to convert.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    harness::WriteFile(Dat(), c.start);
    std::filesystem::resize_file(Dat(), c.size);
    Outcome run = harness::Rig().ConvertStatus();
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.plain, c.line);
    EXPECT_EQ(std::filesystem::file_size(Dat()), c.size);
  }
}

// Reading is all --status does, so a read-only player file is read too;
// one that cannot be read at all ends with the report of its open.
TEST_F(ConvertTest, StatusReadsAReadOnlyPlayerFile) {
  harness::WriteFile(Dat(), OldFile(Roster(3)));
  ASSERT_EQ(chmod(Dat().c_str(), 0444), 0);
  harness::AsUnprivileged(dir.Path(), [&] {
    Outcome run = harness::Rig().ConvertStatus();
    EXPECT_EQ(run.status, 10);
    EXPECT_EQ(run.plain, "YRKUSER.DAT holds 3 players in the old record layout: a conversion would run.\n");
  });
  ASSERT_EQ(chmod(Dat().c_str(), 0), 0);
  harness::AsUnprivileged(dir.Path(), [&] {
    Outcome run = harness::Rig().ConvertStatus();
    EXPECT_EQ(run.status, 5);
    EXPECT_TRUE(harness::IsRuntimeReport(run.plain, 5)) << run.plain;
  });
  EXPECT_EQ(Listing(), Names{"YRKUSER.DAT"});
}

/*** Failures during the conversion ***/

// A player file of a shape no records make ends the run with a read error
// (100), its report alone, the file untouched and no scratch file left. An
// old file whose partial record makes its size a multiple of 100 is no
// new-layout file: it is converted, and ends at the partial record.
TEST_F(ConvertTest, PlayerFileOfABadShapeEndsWithReadErrorAndIsLeftAlone) {
  auto to_a_hundred = [](std::string dat) { return dat + OldRecord(Bob()).substr(0, 100 - dat.size() % 100); };
  const struct {
    const char* name;
    std::string dat;
  } cases[] = {
      {"a partial last record", OldFile(Roster(2)) + OldRecord(Bob()).substr(0, 40)},
      {"shorter than one record", OldRecord(Bob()).substr(0, 60)},
      {"1 player and a partial record, 100 bytes", to_a_hundred(OldFile(Roster(1)))},
      {"7 players and a partial record, 700 bytes", to_a_hundred(OldFile(Roster(7)))},
      {"9 players and a partial record, 900 bytes", to_a_hundred(OldFile(Roster(9)))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::WriteFile(Dat(), c.dat);

    Outcome run = harness::Rig().Convert();

    EXPECT_EQ(run.status, 100);
    EXPECT_TRUE(harness::IsRuntimeReport(run.plain, 100));
    EXPECT_EQ(harness::ReadFile(Dat()), c.dat);
    EXPECT_FALSE(harness::FileExists(New()));
  }
}

TEST_F(ConvertTest, FullDiskEndsWithWriteErrorAndLeavesThePlayerFile) {
  harness::WriteFile(Dat(), OldFile(Roster(3)));
  Outcome run;
  {
    harness::FileSizeLimit nearly_full(250);  // two of the three new records fit
    run = harness::Rig().Convert();
  }

  EXPECT_EQ(run.status, 101);
  EXPECT_TRUE(harness::IsRuntimeReport(run.plain, 101));
  EXPECT_EQ(harness::ReadFile(Dat()), OldFile(Roster(3)));
  // The records that did fit are not left to keep the disk full.
  EXPECT_FALSE(harness::FileExists(New()));
}

TEST_F(ConvertTest, FailedReplaceLeavesBothFiles) {
  // A clean run counts the operations; the last one is the replace.
  long operations = 0;
  {
    harness::TempDir scratch;
    harness::WriteFile(scratch / "YRKUSER.DAT", OldFile(Roster(3)));
    const Outcome clean = harness::Rig().Convert();
    ASSERT_EQ(clean.status, 0);
    operations = clean.operations;
  }
  harness::WriteFile(Dat(), OldFile(Roster(3)));

  Outcome run = harness::Rig().Faults({.fail_at = operations, .code = dos::kAccessDenied}).Convert();

  EXPECT_EQ(run.status, 5);
  // The closing lines wait for the replace, so they never show here: a line
  // saying what the player file holds comes before the report.
  const std::string not_replaced = "YRKUSER.DAT was NOT replaced and still holds the old records: run convert again.\n";
  ASSERT_EQ(run.plain.substr(0, not_replaced.size()), not_replaced);
  EXPECT_TRUE(harness::IsRuntimeReport(run.plain.substr(not_replaced.size()), 5));
  EXPECT_EQ(harness::ReadFile(Dat()), OldFile(Roster(3)));
  // The scratch file that never took its place goes with the run.
  EXPECT_FALSE(harness::FileExists(New()));
}

// A signal arrives once the new file holds a given number of records.
class SignalAfterRecords : public harness::ScriptHost {
 public:
  // The threshold is in bytes of the new layout, 100 for each record.
  SignalAfterRecords(std::string new_file, std::uintmax_t records)
      : new_file_(std::move(new_file)), bytes_(records * 100) {}
  bool Interrupted() override {
    std::error_code ec;
    // The error_code overload does not throw while the new file does not exist yet; that counts as
    // no interruption. The size covers only what has reached the file, not data still buffered by
    // the program.
    std::uintmax_t size = std::filesystem::file_size(new_file_, ec);
    return !ec && size >= bytes_;
  }

 private:
  std::string new_file_;
  std::uintmax_t bytes_;
};

TEST_F(ConvertTest, InterruptionBetweenBlocksLeavesThePlayerFile) {
  constexpr int kBlock = static_cast<int>(convert::kBlockRecords);
  harness::WriteFile(Dat(), OldFile(Roster(2 * kBlock + 5)));
  // Fires once the first block is written. The second block and five more records are still to
  // come, so the run is stopped in the middle.
  SignalAfterRecords host(New(), kBlock);

  Outcome run = harness::Rig(host).Convert();

  // An interrupted run ends silently, with neither the closing lines nor a fatal report.
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.plain, "");
  EXPECT_EQ(harness::ReadFile(Dat()), OldFile(Roster(2 * kBlock + 5)));
  EXPECT_FALSE(harness::FileExists(New()));
}

/*** The layout detector ***/

convert::Reading Fits(long records, long booleans, long clean) {
  // An old record has 7 flag bytes and a new one 14, so two new records give booleans = 28. A
  // clean one holds 0 or 1.
  return {.records = records, .lengths_fit = true, .booleans = booleans, .clean_booleans = clean};
}
// Stands for a reading in which some length byte exceeds its field. The flags can still be
// perfectly clean, which lets a case show that the lengths outweigh them.
convert::Reading Misfit(long records, long booleans, long clean) {
  return {.records = records, .lengths_fit = false, .booleans = booleans, .clean_booleans = clean};
}

struct DetectCase {
  const char* name;
  std::int64_t size;
  convert::Reading as_old;
  convert::Reading as_new;
  convert::Layout expected;
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class DetectLayoutTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectLayoutTest, Decides) {
  const DetectCase& c = GetParam();
  EXPECT_EQ(convert::DetectLayout(c.size, c.as_old, c.as_new), c.expected);
}

using convert::Layout;

INSTANTIATE_TEST_SUITE_P(
    Rules, DetectLayoutTest,
    ::testing::Values(
        // Only 93 divides the file: it is old.
        DetectCase{"OnlyNinetyThreeDivides", 186, Misfit(2, 14, 3), Fits(1, 14, 14), Layout::Old},
        // Only 100 divides the file: refused only where the new reading fits.
        DetectCase{"OnlyHundredDividesNoPlausibleNewRecords", 200, Fits(2, 14, 14), Misfit(2, 28, 10), Layout::Old},
        DetectCase{"OnlyHundredDividesOnlyNewFits", 200, Misfit(2, 14, 14), Fits(2, 28, 28), Layout::New},
        DetectCase{"OnlyHundredDividesBothFitNewCleaner", 700, Fits(7, 49, 40), Fits(7, 98, 98), Layout::New},
        DetectCase{"OnlyHundredDividesBothFitOldCleaner", 700, Fits(7, 49, 49), Fits(7, 98, 90), Layout::Old},
        DetectCase{"OnlyHundredDividesBothFitEqually", 100, Fits(1, 7, 7), Fits(1, 14, 14), Layout::New},
        // Both divide (multiples of 9300): the content decides.
        DetectCase{"BothDivideOnlyNewFits", 9300, Misfit(100, 700, 690), Fits(93, 1302, 1302), Layout::New},
        DetectCase{"BothDivideOnlyOldFits", 9300, Fits(100, 700, 700), Misfit(93, 1302, 1000), Layout::Old},
        DetectCase{"BothDivideNeitherFits", 9300, Misfit(100, 700, 700), Misfit(93, 1302, 1302), Layout::Old},
        DetectCase{"BothFitEqually", 9300, Fits(100, 700, 700), Fits(93, 1302, 1302), Layout::Old},
        DetectCase{"BothFitNewCleaner", 9300, Fits(100, 700, 699), Fits(93, 1302, 1302), Layout::New},
        DetectCase{"BothFitOldCleaner", 9300, Fits(100, 700, 700), Fits(93, 1302, 1301), Layout::Old},
        DetectCase{"BothFitSameShare", 18600, Fits(200, 1400, 700), Fits(186, 2604, 1302), Layout::Old},
        // Neither divides: refused only on clear evidence of the new layout.
        DetectCase{"NeitherDividesOnlyNewFits", 1350, Misfit(14, 98, 80), Fits(13, 182, 182), Layout::New},
        DetectCase{"NeitherDividesOnlyOldFits", 226, Fits(2, 14, 14), Misfit(2, 28, 20), Layout::Old},
        DetectCase{"NeitherDividesBothFitNewCleaner", 226, Fits(2, 14, 12), Fits(2, 28, 28), Layout::Old},
        DetectCase{"ShorterThanEitherRecord", 60, Fits(0, 0, 0), Fits(0, 0, 0), Layout::Old},
        DetectCase{"NoWholeNewRecordIsNoFit", 95, Misfit(1, 7, 7), Fits(0, 0, 0), Layout::Old},
        // Sizes past 2 and 4 GiB that only 100 divides, on 32-bit hosts too.
        DetectCase{"PastTwoGibibytes", 2200000000, Fits(1, 7, 7), Fits(1, 14, 14), Layout::New},
        DetectCase{"PastFourGibibytes", 4294967300, Fits(1, 7, 7), Fits(1, 14, 14), Layout::New}),
    [](const auto& info) { return std::string(info.param.name); });

struct ObserveCase {
  const char* name;
  convert::Layout layout;
  std::string record;
  bool lengths_fit;
  long booleans;
  long clean_booleans;
};

void PrintTo(const ObserveCase& c, std::ostream* os) { *os << c.name; }

class ObserveTest : public ::testing::TestWithParam<ObserveCase> {};

TEST_P(ObserveTest, ScoresOneRecord) {
  const ObserveCase& c = GetParam();
  // Starts from the default values, so after one call the counters are the score of that single
  // record.
  convert::Reading reading;
  // The pointer carries no length, so a case must supply the full 93 or 100 bytes of its layout.
  convert::Observe(reading, c.layout, reinterpret_cast<const std::uint8_t*>(c.record.data()));
  EXPECT_EQ(reading.records, 1);
  EXPECT_EQ(reading.lengths_fit, c.lengths_fit);
  EXPECT_EQ(reading.booleans, c.booleans);
  EXPECT_EQ(reading.clean_booleans, c.clean_booleans);
}

// Works on its own copy and returns it, so calls can be nested to change several bytes.
std::string WithByte(std::string rec, std::size_t at, int value) {
  rec[at] = static_cast<char>(value);
  return rec;
}

// Offsets 0 and 51 are the length bytes, tested at and just above their capacities. Offset 84 is
// the last flag of an old record; 93 and 99 are the first and last added bytes, which count as
// flags only in the new layout. The letter S is neither 0 nor 1, which leaves 13 clean flags of
// 14.
INSTANTIATE_TEST_SUITE_P(
    Records, ObserveTest,
    ::testing::Values(
        ObserveCase{"OldAllZero", Layout::Old, Zeros(93), true, 7, 7},
        ObserveCase{"NewAllZero", Layout::New, Zeros(100), true, 14, 14},
        ObserveCase{"RealNameAtCapacity", Layout::Old, WithByte(Zeros(93), 0, 50), true, 7, 7},
        ObserveCase{"RealNameAboveCapacity", Layout::Old, WithByte(Zeros(93), 0, 51), false, 7, 7},
        ObserveCase{"HandleAtCapacity", Layout::New, WithByte(Zeros(100), 51, 20), true, 14, 14},
        ObserveCase{"HandleAboveCapacity", Layout::New, WithByte(Zeros(100), 51, 21), false, 14, 14},
        ObserveCase{"OldBooleanOfTwo", Layout::Old, WithByte(Zeros(93), 84, 2), true, 7, 6},
        ObserveCase{"NumbersAreNotBooleans", Layout::Old, WithByte(WithByte(Zeros(93), 76, 9), 85, 200),
                    true, 7, 7},
        ObserveCase{"AddedFlagSet", Layout::New, WithByte(Zeros(100), 93, 1), true, 14, 14},
        ObserveCase{"AddedFlagOutOfRange", Layout::New, WithByte(Zeros(100), 99, 'S'), true, 14, 13}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
