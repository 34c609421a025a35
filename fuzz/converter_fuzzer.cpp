// convert on any YRKUSER.DAT, run in a scratch directory with plain output.
//
// Holds: the exit status is 0 (converted, or refused with a message) or 100
// (a partial last record). A converted file has 100 bytes for every 93 of
// the old one, and each record is the old one with its counted strings cut
// to their capacity and cleared past their length, every other byte carried
// over, and bytes 93 to 99 zero; YRKUSER.NEW is gone. Whenever the file was
// not converted it is byte for byte the input, and a refusal leaves no
// YRKUSER.NEW behind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "converter.h"
#include "files.h"
#include "fuzz_support.h"
#include "rig.h"

namespace {

constexpr std::size_t kMaxInput = 20000;
constexpr std::size_t kOld = 93;
constexpr std::size_t kNew = 100;
constexpr char kPlayerFile[] = "YRKUSER.DAT";
constexpr char kWorkFile[] = "YRKUSER.NEW";
constexpr char kComplete[] = "Conversion of YRKUSER.DAT complete.\n";

// RealName (capacity 50) at 0 and Handle (capacity 20) at 51.
struct CountedString {
  std::size_t offset;
  std::size_t capacity;
};
constexpr CountedString kStrings[] = {{0, 50}, {51, 20}};

std::string Converted(const std::string& old_record) {
  std::string record = old_record + std::string(kNew - kOld, '\0');
  for (const CountedString& s : kStrings) {
    const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(old_record[s.offset]), s.capacity);
    record[s.offset] = static_cast<char>(length);
    std::fill(record.begin() + static_cast<long>(s.offset + 1 + length),
              record.begin() + static_cast<long>(s.offset + 1 + s.capacity), '\0');
  }
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  fuzz::ResetScratch();
  const std::string input = fuzz::AsString(data, size);
  fuzz::WriteFile(kPlayerFile, input);

  const harness::Outcome run = harness::Rig().Convert();
  const int status = run.status;
  fuzz::Require(status == 0 || status == dos::kDiskReadError, "an exit status other than 0 or 100");

  const std::string after = fuzz::ReadFile(kPlayerFile).value_or("<missing>");
  const bool converted = run.plain.find(kComplete) != std::string::npos;
  if (status == dos::kDiskReadError) {
    fuzz::Require(size % kOld != 0, "error 100 on a file of whole records");
    fuzz::Require(!converted, "error 100 after the completion message");
  }
  if (!converted || status != 0) {
    fuzz::Require(after == input, "YRKUSER.DAT changed without a conversion");
    if (status == 0) fuzz::Require(!fuzz::Exists(kWorkFile), "a refusal left YRKUSER.NEW behind");
    return 0;
  }

  fuzz::Require(size > 0 && size % kOld == 0, "a file of partial records was converted");
  fuzz::Require(after.size() == size / kOld * kNew, "the converted file is not 100/93 of the old size");
  fuzz::Require(!fuzz::Exists(kWorkFile), "YRKUSER.NEW is left after the conversion");
  for (std::size_t k = 0; k < size / kOld; ++k) {
    const std::string record = after.substr(k * kNew, kNew);
    fuzz::Require(record.find_first_not_of('\0', kOld) == std::string::npos, "bytes 93 to 99 of a record are not 0");
    fuzz::Require(record == Converted(input.substr(k * kOld, kOld)), "a converted record differs from its old record");
  }
  return 0;
}
