// The pending I/O error: a failing file or console operation records its DOS
// error number here instead of interrupting the program.
#pragma once

namespace dos {

// DOS error numbers the tools report.
enum IoErrorCode : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotOpen = 103,
  kInvalidNumericFormat = 106,
};

// Whether an open failed because the file, or a directory on its way, is not there.
inline bool NotFound(int code) { return code == kFileNotFound || code == kPathNotFound; }

class IoStatus {
 public:
  int Pending() const { return pending_; }
  // A new failure replaces whatever was pending.
  void Fail(int code) { pending_ = code; }
  int Take() {
    int code = pending_;
    pending_ = 0;
    return code;
  }

 private:
  int pending_ = 0;
};

}  // namespace dos
