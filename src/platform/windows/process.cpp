#include "platform/process.h"

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <shellapi.h>

#include <memory>

#include "platform/windows/command_line.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide.h"

namespace sv::platform {
namespace windows {

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each one is doubled and the quote escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments) {
  // The program name is read up to the next quote, without escapes: it is quoted as it is.
  std::wstring line = L"\"" + std::wstring(program) + L"\"";
  for (const auto& argument : arguments) {
    line += L' ';
    line += quote_argument(argument);
  }
  return line;
}

std::vector<std::string> own_command_line() {
  int count = 0;
  std::unique_ptr<wchar_t*, decltype(&::LocalFree)> split(
      ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
  std::vector<std::string> arguments;
  if (!split) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(narrow(split.get()[i]));
  return arguments;
}

std::filesystem::path own_executable() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: long paths go beyond MAX_PATH
  }
}

}  // namespace windows

std::vector<std::string> program_arguments(int, char**) {
  auto arguments = windows::own_command_line();
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

Result<Launch> current_launch(int argc, char** argv) {
  auto executable = windows::own_executable();
  if (executable.empty()) return Fail(windows::error_text("cannot find the running program"));
  return Launch{std::move(executable), program_arguments(argc, argv)};
}

Status start_process(const Launch& launch) {
  std::vector<std::wstring> arguments;
  for (const auto& argument : launch.arguments) arguments.push_back(windows::widen(argument));
  std::wstring line = windows::command_line(launch.executable.wstring(), arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  // Nothing of ours is inherited: the new copy stands on its own once this one has gone.
  if (!::CreateProcessW(launch.executable.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &started)) {
    return Fail(
        windows::error_text("cannot start " + windows::narrow(launch.executable.wstring())));
  }
  windows::UniqueHandle process(started.hProcess);
  windows::UniqueHandle thread(started.hThread);
  return Ok();
}

// Windows writes no core file of its own; what stays is the crash dialog, which would hold the
// process (and its memory) on screen until someone answers it.
void forbid_core_dumps() { ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX); }

}  // namespace sv::platform
