#include "path_walk.h"

#include <deque>

#include "ioerror.h"

namespace dos {

namespace {

constexpr int kMaxLinks = 32;  // links followed in one walk, as a loop guard

bool Trusted(const hostfs::NodeInfo& info) { return info.system_owner || info.owner == hostfs::RunningUser(); }

// One name still to walk, or the check owed to a link once its target has
// been walked: what it led to must be `owed`'s.
struct Step {
  std::string name;
  std::string owed;
  bool check = false;
};

void PushNames(std::deque<Step>* todo, const std::string& path, std::deque<Step>::iterator at) {
  // Windows separates by either slash; elsewhere '\' is a character of a name.
  const char* separators = hostfs::SlashStartsHostPath() ? "/" : "/\\";
  std::deque<Step> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t cut = std::min(path.find_first_of(separators, start), path.size());
    std::string name = path.substr(start, cut - start);
    if (!name.empty() && name != ".") names.push_back({name, "", false});
    start = cut + 1;
  }
  if (names.empty() && !path.empty()) names.push_back({".", "", false});
  todo->insert(at, names.begin(), names.end());
}

bool NameFollows(const std::deque<Step>& todo) {
  for (const Step& step : todo)
    if (!step.check) return true;
  return false;
}

// Who besides root and the running user controls a place: empty for no one,
// a user's name, or kAnyone where more than one user, or any user, may.
constexpr const char* kAnyone = "(anyone)";
constexpr int kMaxDepth = 4096;  // directories climbed to the root, as a loop guard

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty() || a == b) return b;
  return b.empty() ? a : std::string(kAnyone);
}

std::string OwnerPart(const hostfs::NodeInfo& info) { return Trusted(info) ? "" : info.owner; }

// Who may add a link or a file to a directory: anyone where others may
// write it, sticky or not. The sticky bit only keeps users from renaming
// others' entries there; anyone may still move in a link or a file of
// someone else's, from a directory of theirs, and its owner stays its own.
std::string EntriesPart(const hostfs::NodeInfo& holder) { return holder.others_may_change ? kAnyone : ""; }

// Who controls a directory as a place: its owner, and everyone who may
// change its entries (the sticky bit keeps them from moving a directory of
// another's: moving a directory to another one needs write access to it).
std::string DirectoryPart(const hostfs::NodeInfo& holder) {
  return Join(OwnerPart(holder), holder.others_may_change && !holder.sticky ? kAnyone : "");
}

// Who controls dir and every directory above it, up to the root: whoever
// controls a step may have renamed what lies below it into place, root's
// own directories and links with them. `info` describes dir.
int Climb(const hostfs::DirectoryHandle& dir, hostfs::NodeInfo info, std::string* control) {
  control->clear();
  hostfs::DirectoryHandle at = dir;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    *control = Join(*control, DirectoryPart(info));
    hostfs::NodeHandle up;
    hostfs::NodeInfo above;
    hostfs::DirectoryHandle next;
    // The top: the root is its own parent; where a host cannot look above a
    // directory (Windows, at some of its roots), the climb ends there too.
    // Out of descriptors, nothing can be told: the step fails.
    int code = hostfs::OpenNode(*at, "..", &up);
    if (code == 0) code = hostfs::Describe(*up, &above);
    if (code == 0 && above.id == info.id) return 0;
    if (code == 0) code = hostfs::HoldDirectory(*up, &next);
    if (code != 0) return code == kTooManyOpenFiles ? code : 0;
    at = std::move(next);
    info = above;
  }
  *control = kAnyone;
  return 0;
}

// Who besides root and the running user controls an entry of dir (a link
// met there, or the entry a walk reached), having come there through links
// `carried` controlled: they, whoever controls dir and the directories above
// it, whoever may add entries to dir, and the entry's owner (none: a name
// not made yet). *control is the one user all these come to (empty: none
// but trusted ones), or kAnyone.
int ControlOf(const hostfs::DirectoryHandle& dir, const std::string& carried, const hostfs::NodeInfo* entry,
              std::string* control) {
  hostfs::NodeInfo holder;
  if (int code = hostfs::Describe(*dir, &holder)) return code;
  std::string above;
  if (int code = Climb(dir, holder, &above)) return code;
  *control = Join(Join(Join(carried, above), EntriesPart(holder)), entry ? OwnerPart(*entry) : "");
  return 0;
}

// What a walk reached: the entry, or the directory for a missing entry or
// a walk that went into it.
int Reached(const Walked& at, bool entry, hostfs::NodeInfo* info) {
  if (entry && at.node) {
    *info = at.info;
    return 0;
  }
  return hostfs::Describe(*at.dir, info);
}

// The one loop: names are taken from the front; a link's target is put in
// its place, followed by the check its step owes. `entry`: the walk ends at
// the last name as an entry of the directory before it; otherwise it goes
// into it as a directory.
Walked Chase(hostfs::DirectoryHandle dir, const std::string& path, bool entry) {
  Walked at;
  at.dir = std::move(dir);
  at.name = ".";
  std::deque<Step> todo;
  PushNames(&todo, path, todo.end());
  bool at_entry = false;  // the last name taken is an entry of at.dir, not gone into
  int links = 0;
  auto fail = [&](int code) {
    Walked failed;
    failed.error = code;
    return failed;
  };
  while (!todo.empty()) {
    Step step = std::move(todo.front());
    todo.pop_front();
    if (step.check) {
      hostfs::NodeInfo led;
      if (int code = Reached(at, at_entry, &led)) return fail(code);
      if (led.owner != step.owed) return fail(kAccessDenied);
      continue;
    }
    const bool last = !NameFollows(todo);
    // "." goes nowhere, unless it is the entry a walk ends at.
    if (step.name == "." && !(last && entry)) continue;
    hostfs::NodeHandle node;
    int code = hostfs::OpenNode(*at.dir, step.name, &node);
    if (code == kFileNotFound && last && entry) {
      at.name = step.name;
      at.node.reset();
      at_entry = true;
      continue;
    }
    if (code != 0) return fail(code == kFileNotFound ? kPathNotFound : code);
    hostfs::NodeInfo info;
    if ((code = hostfs::Describe(*node, &info))) return fail(code);
    if (info.kind == hostfs::EntryKind::Link) {
      // A link with a second name may have been linked from anywhere by
      // anyone: whose step it is cannot be told.
      if (++links > kMaxLinks) return fail(kPathNotFound);
      if (info.names > 1) return fail(kAccessDenied);
      // The step is owed to the one user who controls it; no one user: 5.
      std::string owed;
      if ((code = ControlOf(at.dir, at.carried, &info, &owed))) return fail(code);
      if (owed == kAnyone) return fail(kAccessDenied);
      std::string target;
      if ((code = hostfs::ReadLink(*node, &target))) return fail(code);
      // An absolute target is walked from its root, a relative one from the
      // link's own directory.
      std::string rest;
      hostfs::DirectoryHandle start;
      bool absolute = false;
      if ((code = hostfs::OpenStart(target, &start, &rest, &absolute))) return fail(code);
      if (absolute) {
        at.dir = std::move(start);
      } else {
        rest = target;
      }
      if (!owed.empty()) todo.push_front({"", owed, true});
      at.carried = owed;
      PushNames(&todo, rest, todo.begin());
      at_entry = false;
      continue;
    }
    if (last && entry) {
      at.name = step.name;
      at.node = std::move(node);
      at.info = info;
      at_entry = true;
      continue;
    }
    if (info.kind != hostfs::EntryKind::Directory) return fail(kPathNotFound);
    if ((code = hostfs::HoldDirectory(*node, &at.dir))) return fail(code);
    at.name = ".";
    at_entry = false;
  }
  if (entry && !at_entry) {
    // The walk ended inside a directory (the last name a link to one): that
    // directory is the entry reached.
    at.name = ".";
    if (int code = hostfs::OpenNode(*at.dir, ".", &at.node)) return fail(code);
    if (int code = hostfs::Describe(*at.node, &at.info)) return fail(code);
  }
  return at;
}

}  // namespace

std::string OtherController(const Walked& walked, const hostfs::NodeInfo& entry) {
  std::string control;
  if (walked.error != 0 || ControlOf(walked.dir, walked.carried, &entry, &control) != 0 || control == kAnyone) return kNoOne;
  return control;
}

bool MayMakeIn(const hostfs::DirectoryHandle& dir, const WalkBound& bound) {
  if (bound.owner.empty()) return true;
  std::string control;
  return ControlOf(dir, "", nullptr, &control) == 0 && (control.empty() || control == bound.owner);
}

Walked WalkEntry(const hostfs::DirectoryHandle& dir, const std::string& name, const WalkBound& bound) {
  Walked at = Chase(dir, name, true);
  if (at.error != 0 || bound.owner.empty()) return at;
  // Bound to a user: an existing entry must be theirs, a new one may go only
  // where they or no one but the trusted could put it anyway.
  if (at.node ? at.info.owner == bound.owner : MayMakeIn(at.dir, bound)) return at;
  Walked refused;
  refused.error = kAccessDenied;
  return refused;
}

int WalkDirectory(const std::string& path, hostfs::DirectoryHandle* out) {
  out->reset();
  hostfs::DirectoryHandle start;
  std::string rest;
  bool absolute = false;
  if (int code = hostfs::OpenStart(path.empty() ? "." : path, &start, &rest, &absolute)) return code;
  // A path with no link on the way needs no judging: the host may walk it
  // whole in one call that refuses every link.
  int code = 0;
  if (rest.find("..") == std::string::npos && rest.find_first_not_of("/.") != std::string::npos &&
      hostfs::OpenWithoutLinks(*start, rest, out, &code))
    return code;
  Walked at = Chase(std::move(start), rest, false);
  if (at.error != 0) return at.error;
  *out = std::move(at.dir);
  return 0;
}

int WalkSubdirectory(const hostfs::DirectoryHandle& dir, const std::string& name, hostfs::DirectoryHandle* out) {
  out->reset();
  Walked at = Chase(dir, name, false);
  if (at.error != 0) return at.error;
  *out = std::move(at.dir);
  return 0;
}

}  // namespace dos
