#include "harness.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace harness {

ScriptHost::ScriptHost(std::vector<std::string> chunks, bool utf8) : chunks_(std::move(chunks)), utf8_(utf8) {}

ScriptHost& ScriptHost::Type(const std::string& bytes) {
  chunks_.push_back(bytes);
  return *this;
}

dos::InputEvent ScriptHost::WaitInput(int timeout_ms) {
  if (interrupt_at_ >= 0 && static_cast<long>(next_) >= interrupt_at_) {
    interrupted_ = true;
    return {dos::InputEvent::Interrupt, {}};
  }
  if (next_ >= chunks_.size()) {
    if (timeout_ms >= 0) {
      now_ms_ += timeout_ms;
      return {dos::InputEvent::Timeout, {}};
    }
    return {dos::InputEvent::EndOfInput, {}};
  }
  if (timeout_ms >= 0 && next_arrival_ > now_ms_ + timeout_ms) {
    now_ms_ += timeout_ms;
    return {dos::InputEvent::Timeout, {}};
  }
  now_ms_ = std::max(now_ms_, next_arrival_);
  next_arrival_ = now_ms_ + 1000;
  return {dos::InputEvent::Bytes, chunks_[next_++]};
}

void ScriptHost::Present(const dos::Screen& screen) { frames_.push_back(screen); }

bool ScriptHost::Sleep(int ms) {
  delays_.push_back(ms);
  at_delay_.push_back(frames_.empty() ? dos::Screen() : frames_.back());
  now_ms_ += ms;
  next_arrival_ = std::max(next_arrival_, now_ms_);
  return !interrupted_;
}

TempDir::TempDir() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) previous_cwd_ = cwd;
  std::string pattern = (std::filesystem::temp_directory_path() / "yrk-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
  if (chdir(path_.c_str()) != 0) ADD_FAILURE() << "chdir to " << path_ << " failed";
}

TempDir::~TempDir() {
  if (!previous_cwd_.empty()) (void)!chdir(previous_cwd_.c_str());
  std::error_code ec;
  // Tests may leave read-only entries behind; give write access back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

}  // namespace harness
