// Running a program on Windows: CreateProcessW, its standard input from a
// file and its output streams into files of a scratch folder, as a batch
// file's redirections give them.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "command_line_windows.h"
#include "program.h"
#include "program_host.h"
#include "scratch_dir.h"

namespace harness {

namespace {

std::filesystem::path SelfDirectory() {
  wchar_t self[MAX_PATH];
  // The length returned leaves out the terminator, so the string is built from exactly n
  // characters.
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(std::wstring(self, n)).parent_path();
}

// Converts UTF-16 to UTF-8 in two calls, the first only to measure: a lone é is one unit in and
// two bytes out. Empty text returns early because the API treats a zero length as an error.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Binary mode keeps line ends as the program wrote them; a file that cannot be opened reads as
// empty.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

namespace host {

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> env;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return env;
  // The block is a run of NUL-terminated strings closed by an empty one. From A=1, a step of 3 + 1
  // lands on the next entry.
  for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
    if (*e != L'=') env.push_back(Narrow(e));  // "=C:=C:\..." entries are the drives' own folders
  }
  FreeEnvironmentStringsW(block);
  return env;
}

}  // namespace host

std::string BinPath(const std::string& name) { return (SelfDirectory() / (name + ".exe")).string(); }

Ran Run(const std::string& program, const std::vector<std::string>& args, const Environment& env,
        const std::string& input, Output output) {
  Ran ran;
  // A folder of this run's own for the redirected streams.
  const ScratchDir streams;
  const std::filesystem::path scratch = streams.Path();
  if (streams.Path().empty()) {
    ran.error = "no scratch folder for the streams";
    return ran;
  }
  const std::filesystem::path in_path = scratch / "in", out_path = scratch / "out", err_path = scratch / "err";
  {
    // The inner scope closes this stream before the file is opened below, which flushes the input
    // and avoids a sharing violation with our own writer.
    std::ofstream in(in_path, std::ios::binary);
    in << input;
  }
  // Handles reach the child only if they are marked inheritable here and CreateProcessW is told to
  // inherit.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileW(in_path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE unread = nullptr, failing = nullptr;
  // A pipe whose read end is already closed makes the child's writes fail. The out file is still
  // created but stays empty, so the collected output is empty too.
  if (output == Output::Failing && CreatePipe(&unread, &failing, &inherit, 0)) CloseHandle(unread);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = failing != nullptr ? failing : out;
  startup.hStdError = err;

  // Not const, because CreateProcessW may write into the command line it is given.
  std::wstring command = host::CommandLine(program, args);
  std::wstring block;
  // Each entry ends in a NUL and one more closes the block: A=1 and B=2 become A=1\0B=2\0\0. The
  // wide characters are why CREATE_UNICODE_ENVIRONMENT is passed.
  for (const std::string& e : ChildEnvironment(env)) block += host::Wide(e) + L'\0';
  block += L'\0';
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                      nullptr, &startup, &process)) {
    ran.error = "cannot start " + program + ": error " + std::to_string(GetLastError());
  } else {
    DWORD status = 0;
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 1);
      // TerminateProcess only starts the end, so this waits for it before the files are read. The
      // status is left unset for a killed program.
      WaitForSingleObject(process.hProcess, INFINITE);
      ran.error = "(killed: still running after a minute)\n";
    } else if (GetExitCodeProcess(process.hProcess, &status)) {
      ran.status = static_cast<int>(status);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, while an unused failing handle is null;
  // neither may be closed.
  for (HANDLE h : {in, out, err, failing}) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  ran.output = Slurp(out_path);
  // The program's own standard error comes first, then any message added here about a failed start
  // or a kill.
  ran.error = Slurp(err_path) + ran.error;
  return ran;
}

}  // namespace harness
