// What the Linux host's files share: the open file, held directory and held
// entry, errno mapped to DOS error numbers, the system calls retried over
// interruptions, a descriptor's own path in /proc, and a file's identity as
// statx gives it. For host_files.cpp and host_entries.cpp alone.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "end_signal.h"
#include "host_files.h"
#include "ioerror.h"

namespace dos::hostfs {

struct File {
  int fd = -1;
  // An unnamed file (CreateUnnamed): the directory and name it is to take.
  int link_dir = -1;
  std::string link_name;
  // Bytes written since the disk was last asked to start on them.
  std::uint64_t unstarted = 0;
};

struct Directory {
  int fd = -1;
  ~Directory() {
    if (fd >= 0) close(fd);
  }
};

// An O_PATH descriptor: the entry itself, opened for nothing.
struct Node {
  int fd = -1;
};

namespace posix {

/*** errno to DOS error numbers ***/

inline int GeneralError(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    default:  // EACCES, EPERM, EROFS, EISDIR, ETXTBSY, EINTR and the unforeseen
      return kAccessDenied;
  }
}

// A directory on the way that is missing, or no directory, is a path not
// found.
inline int DirectoryErrno(int err) { return err == ENOENT || err == ENOTDIR ? kPathNotFound : GeneralError(err); }

inline int ReadError(int err) { return err == EIO ? kDiskReadError : GeneralError(err); }

inline int WriteError(int err) {
  switch (err) {
    case 0:  // nothing written, no reason given: the device is full
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
      return kDiskWriteError;
    default:
      return GeneralError(err);
  }
}

/*** System calls retried over interruptions, until an end signal ***/

// An interrupted call is tried again unless the interruption was a request
// to end: then it fails with EINTR, so the program can unwind and end.
inline bool Retry(long result) { return result < 0 && errno == EINTR && !EndSignalPending(); }

// Every file the run creates by a name is born private (0600): it is given
// its final permissions only once it is filled, before it takes a name
// others look at. No open ever takes a controlling terminal.
inline int OpenAt(int dir, const char* name, int flags, mode_t mode = 0600) {
  int fd;
  do {
    fd = openat(dir, name, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (Retry(fd));
  return fd;
}

// The descriptor's own entry in /proc: it names the very file fd holds, so
// no name of it is looked up again.
inline std::string SelfPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

inline EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// Which file statx described; made is 0 where the file system keeps no
// birth time.
inline FileId IdOfStatx(const struct statx& sx) {
  const std::uint64_t made = (sx.stx_mask & STATX_BTIME) != 0
                                 ? static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec
                                 : 0;
  return {makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino, made};
}

}  // namespace posix

}  // namespace dos::hostfs
