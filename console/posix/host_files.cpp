// The host file system on POSIX: open(2) and friends, errno mapped once to
// DOS error numbers.
#include "host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "end_signal.h"
#include "ioerror.h"

namespace dos::hostfs {

struct File {
  int fd = -1;
};

void Discard::operator()(File* file) const {
  if (file->fd >= 0) close(file->fd);
  delete file;
}

namespace {

/*** errno to DOS error numbers ***/

std::string ParentOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int GeneralError(int err) {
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

// errno cannot tell a missing file from a missing folder: ask the disk.
int PathError(int err, const std::string& path) {
  if (err == ENOENT) return IsDirectory(ParentOf(path)) ? kFileNotFound : kPathNotFound;
  return GeneralError(err);
}

int ReadError(int err) { return err == EIO ? kDiskReadError : GeneralError(err); }

int WriteError(int err) {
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
bool Retry(long result) { return result < 0 && errno == EINTR && !EndSignalPending(); }

int OpenRetrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (Retry(fd));
  return fd;
}

// Returns the bytes moved; *err is errno on failure, 0 when the file ended.
template <typename Call>
std::size_t Transfer(Call call, std::size_t size, int* err) {
  std::size_t done = 0;
  *err = 0;
  while (done < size) {
    ssize_t n = call(done);
    if (Retry(n)) continue;
    if (n < 0) {
      *err = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t ReadFully(int fd, void* data, std::size_t size, int* err) {
  auto* bytes = static_cast<char*>(data);
  return Transfer([&](std::size_t done) { return read(fd, bytes + done, size - done); }, size, err);
}

std::size_t WriteFully(int fd, const void* data, std::size_t size, int* err) {
  const auto* bytes = static_cast<const char*>(data);
  return Transfer([&](std::size_t done) { return write(fd, bytes + done, size - done); }, size, err);
}

int CloseError(int fd) {
  if (close(fd) == 0 || errno == EINTR) return 0;
  return WriteError(errno);
}

// Copies the file at `from` into a new file beside `to`, then renames it over
// `to`: the replacement is still one rename when the two lie on different
// file systems. The copy at `from` is removed once it has taken `to`'s place.
int ReplaceAcrossFileSystems(const std::string& from, const std::string& to, mode_t mode) {
  std::string temp = to + ".XXXXXX";
  int out = mkstemp(temp.data());
  if (out < 0) return PathError(errno, temp);
  int in = OpenRetrying(from, O_RDONLY);
  int code = in < 0 ? PathError(errno, from) : 0;
  char chunk[1 << 16];
  while (code == 0) {
    int err;
    std::size_t got = ReadFully(in, chunk, sizeof chunk, &err);
    if (err != 0) code = kDiskReadError;
    if (code == 0 && WriteFully(out, chunk, got, &err) < got) code = WriteError(err);
    if (got < sizeof chunk) break;
  }
  if (in >= 0) close(in);
  if (code == 0 && fchmod(out, mode & 07777) != 0) code = GeneralError(errno);
  if (code == 0 && fsync(out) != 0) code = WriteError(errno);
  int close_code = CloseError(out);
  if (code == 0) code = close_code;
  if (code == 0 && rename(temp.c_str(), to.c_str()) != 0) code = PathError(errno, to);
  if (code != 0) {
    unlink(temp.c_str());
    return code;
  }
  unlink(from.c_str());
  return 0;
}

}  // namespace

/*** Open files ***/

int Open(const std::string& path, OpenMode mode, FileHandle* out) {
  out->reset();
  int flags = 0;
  switch (mode) {
    case OpenMode::ReadExisting: flags = O_RDONLY; break;
    case OpenMode::ReadWriteExisting: flags = O_RDWR; break;
    case OpenMode::CreateOrEmpty:
    case OpenMode::CreateScratch: flags = O_RDWR | O_CREAT | O_TRUNC; break;
  }
  int fd = OpenRetrying(path, flags);
  if (fd < 0) return PathError(errno, path);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return kAccessDenied;
  }
  out->reset(new File{fd});
  return 0;
}

int Read(File& file, void* data, std::size_t size, std::size_t* done) {
  int err;
  *done = ReadFully(file.fd, data, size, &err);
  return err == 0 ? 0 : ReadError(err);
}

int Write(File& file, const void* data, std::size_t size, std::size_t* done) {
  int err;
  *done = WriteFully(file.fd, data, size, &err);
  return *done == size ? 0 : WriteError(err);
}

int ReadAt(File& file, void* data, std::size_t size, std::uint64_t offset, std::size_t* done) {
  auto* bytes = static_cast<char*>(data);
  int err;
  *done = Transfer(
      [&](std::size_t moved) {
        return pread(file.fd, bytes + moved, size - moved, static_cast<off_t>(offset + moved));
      },
      size, &err);
  return err == 0 ? 0 : ReadError(err);
}

int Seek(File& file, std::uint64_t offset) {
  return lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? GeneralError(errno) : 0;
}

int Size(File& file, std::uint64_t* size) {
  struct stat st;
  if (fstat(file.fd, &st) != 0) return GeneralError(errno);
  *size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int Truncate(File& file, std::uint64_t size) {
  int result;
  do {
    result = ftruncate(file.fd, static_cast<off_t>(size));
  } while (Retry(result));
  return result != 0 ? WriteError(errno) : 0;
}

int Flush(File& file) { return fsync(file.fd) != 0 ? WriteError(errno) : 0; }

int Close(FileHandle& file) {
  if (!file) return 0;
  int code = CloseError(file->fd);
  file->fd = -1;
  file.reset();
  return code;
}

LockResult Lock(File& file) {
  int result;
  do {
    result = flock(file.fd, LOCK_EX | LOCK_NB);
  } while (Retry(result));
  if (result == 0) return LockResult::Locked;
  return errno == EWOULDBLOCK ? LockResult::Busy : LockResult::Failed;
}

bool StillNamed(File& file, const std::string& path) {
  struct stat open_st;
  struct stat named_st;
  return fstat(file.fd, &open_st) == 0 && stat(path.c_str(), &named_st) == 0 &&
         open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

/*** Whole files by name ***/

int Delete(const std::string& path) { return unlink(path.c_str()) != 0 ? PathError(errno, path) : 0; }

int Rename(const std::string& from, const std::string& to) {
  struct stat from_st;
  if (lstat(from.c_str(), &from_st) != 0) return PathError(errno, from);
  struct stat to_st;
  if (lstat(to.c_str(), &to_st) == 0) {
    // Names differing only in case are one name to DOS: nothing to do.
    if (to_st.st_dev == from_st.st_dev && to_st.st_ino == from_st.st_ino) return 0;
    return kAccessDenied;
  }
  return rename(from.c_str(), to.c_str()) != 0 ? PathError(errno, to) : 0;
}

int Replace(const std::string& from, const std::string& to) {
  // A target that is a symbolic link stays a link: the file it points to is
  // the one that gets the new content.
  std::string destination = to;
  struct stat st;
  if (lstat(destination.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::string real = CanonicalPath(destination);
    if (real.empty()) return PathError(errno, destination);
    destination = real;
  }

  int fd = OpenRetrying(from, O_RDONLY);
  if (fd < 0) return PathError(errno, from);
  int code = 0;
  mode_t mode = 0;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) code = kAccessDenied;
  if (code == 0) mode = st.st_mode;
  if (code == 0 && stat(destination.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) code = kAccessDenied;
    mode = st.st_mode;
    if (code == 0 && fchmod(fd, mode & 07777) != 0) code = GeneralError(errno);
  }
  if (code == 0 && fsync(fd) != 0) code = WriteError(errno);
  int close_code = CloseError(fd);
  if (code == 0) code = close_code;
  if (code != 0) return code;

  if (rename(from.c_str(), destination.c_str()) != 0) {
    code = errno == EXDEV ? ReplaceAcrossFileSystems(from, destination, mode) : PathError(errno, destination);
    if (code != 0) return code;
  }
  // Make the new name itself durable; a file system that cannot sync a
  // directory still did the rename, so that failure is not the caller's.
  int dir = OpenRetrying(ParentOf(destination), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return 0;
}

/*** Directories and names ***/

bool List(const std::string& directory, std::vector<std::string>* names) {
  names->clear();
  DIR* d = opendir(directory.empty() ? "." : directory.c_str());
  if (d == nullptr) return false;
  while (const dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry != "." && entry != "..") names->push_back(std::move(entry));
  }
  closedir(d);
  return true;
}

EntryKind KindOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
  if (S_ISREG(st.st_mode)) return EntryKind::Regular;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISLNK(st.st_mode))
    return st.st_uid == geteuid() || st.st_uid == 0 ? EntryKind::TrustedLink : EntryKind::ForeignLink;
  return EntryKind::Other;
}

int DirectoryError(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? kPathNotFound : GeneralError(errno);
  return S_ISDIR(st.st_mode) ? 0 : kPathNotFound;
}

std::string CanonicalPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string result = real;
  std::free(real);
  return result;
}

std::string WorkingDirectory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

std::string DriveRoot(char) { return ""; }
bool NamesIgnoreCase() { return false; }

std::size_t MaxNameLength() { return NAME_MAX; }
std::size_t MaxPathLength() { return PATH_MAX; }

}  // namespace dos::hostfs
