// The Linux host's held entries and directories: names looked at on O_PATH
// descriptors that open nothing, links read from the very link, paths
// walked without links in one openat2 where the kernel has it.
#include <dirent.h>
#include <linux/openat2.h>
#include <sys/syscall.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host_posix.h"

namespace dos::hostfs {

using namespace posix;

namespace {

// Set by tests, to walk by openat alone where openat2 would do.
bool single_name_walk = false;
bool openat2_missing = false;

int DescribeFd(int fd, NodeInfo* info) {
  struct statx sx {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return GeneralError(errno);
  info->kind = KindOfMode(sx.stx_mode);
  info->owner = std::to_string(sx.stx_uid);
  info->system_owner = sx.stx_uid == 0;
  info->names = sx.stx_nlink;
  info->others_may_change = info->kind == EntryKind::Directory && (sx.stx_mode & 022) != 0;
  info->sticky = (sx.stx_mode & S_ISVTX) != 0;
  info->read_only = (sx.stx_mode & 0222) == 0;
  info->id = IdOfStatx(sx);
  return 0;
}


}  // namespace

/*** Held entries and directories ***/

int OpenStart(const std::string& path, DirectoryHandle* out, std::string* rest, bool* absolute) {
  out->reset();
  *absolute = !path.empty() && path[0] == '/';
  int fd = OpenAt(AT_FDCWD, *absolute ? "/" : ".", O_PATH | O_DIRECTORY);
  if (fd < 0) return GeneralError(errno);
  *out = std::make_shared<Directory>();
  (*out)->fd = fd;
  *rest = path.substr(*absolute ? 1 : 0);
  return 0;
}

int OpenNode(Directory& dir, const std::string& name, NodeHandle* out) {
  out->reset();
  int fd = OpenAt(dir.fd, name.c_str(), O_PATH | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? kFileNotFound : DirectoryErrno(errno);
  out->reset(new Node{fd});
  return 0;
}

int Describe(Node& node, NodeInfo* info) { return DescribeFd(node.fd, info); }

int Describe(Directory& dir, NodeInfo* info) { return DescribeFd(dir.fd, info); }

int Describe(File& file, NodeInfo* info) { return DescribeFd(file.fd, info); }

int ReadLink(Node& link, std::string* target) {
  char buf[PATH_MAX];
  // An empty name reads the link the O_PATH descriptor holds.
  ssize_t length = readlinkat(link.fd, "", buf, sizeof buf);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof buf)) return kPathNotFound;
  target->assign(buf, static_cast<std::size_t>(length));
  return 0;
}

int HoldDirectory(Node& node, DirectoryHandle* out) {
  out->reset();
  int fd = fcntl(node.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return GeneralError(errno);
  *out = std::make_shared<Directory>();
  (*out)->fd = fd;
  return 0;
}

bool OpenWithoutLinks(Directory& dir, const std::string& path, DirectoryHandle* out, int* code) {
  if (single_name_walk || openat2_missing) return false;
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = syscall(SYS_openat2, dir.fd, path.c_str(), &how, sizeof how);
  } while (Retry(fd));
  if (fd >= 0) {
    *out = std::make_shared<Directory>();
    (*out)->fd = static_cast<int>(fd);
    return true;
  }
  // EPERM: a seccomp filter; EINVAL, E2BIG: a kernel without these flags.
  if (errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG) openat2_missing = true;
  // ELOOP: a link on the way, for the walk to judge. EAGAIN: renames
  // elsewhere raced the walk, and another user can keep them racing;
  // asking again could go on for ever, so this walk goes name by name.
  if (openat2_missing || errno == ELOOP || errno == EAGAIN) return false;
  *code = DirectoryErrno(errno);
  return true;
}

std::string RunningUser() { return std::to_string(geteuid()); }

void UseSingleNameWalk(bool on) { single_name_walk = on; }

/*** Directories and names ***/

bool List(Directory& dir, std::vector<std::string>* names) {
  names->clear();
  int fd = OpenAt(dir.fd, ".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return false;
  }
  while (const dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry != "." && entry != "..") names->push_back(std::move(entry));
  }
  closedir(d);
  return true;
}

EntryKind KindOf(Directory& dir, const std::string& name) {
  struct stat st {};
  if (fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Missing;
  return KindOfMode(st.st_mode);
}

int DirectoryError(const std::string& path) {
  struct stat st {};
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

std::string PathOf(Directory& dir) {
  // The kernel's own name of the descriptor's directory.
  char buf[PATH_MAX];
  ssize_t length = readlink(SelfPath(dir.fd).c_str(), buf, sizeof buf);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof buf) || buf[0] != '/') return "";
  return std::string(buf, static_cast<std::size_t>(length));
}

std::string WorkingDirectory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

std::string DriveRoot(char) { return ""; }
bool SlashStartsHostPath() { return true; }
bool NamesIgnoreCase() { return false; }
bool OpenFilesReplace() { return true; }
const char* TextLineEnd() { return "\n"; }

std::size_t MaxNameLength() { return NAME_MAX; }
std::size_t MaxPathLength() { return PATH_MAX; }

}  // namespace dos::hostfs
