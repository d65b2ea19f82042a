// What the Windows service tests share: a message pump, child copies of this test program in a
// role of their own (see child_process_test.cpp), and names no other run uses.
#pragma once

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/windows/command_line.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide.h"

namespace sv::test::windows {

using platform::windows::UniqueHandle;

// Environment variables a child copy reads: its role and where it writes what it saw.
inline constexpr wchar_t kRoleVariable[] = L"SV_WINDOWS_TEST_ROLE";
inline constexpr wchar_t kOutputVariable[] = L"SV_WINDOWS_TEST_OUTPUT";
inline constexpr wchar_t kAppIdVariable[] = L"SV_WINDOWS_TEST_APP_ID";

// Dispatches this thread's messages (sent ones included) until `done` holds; false after
// `limit`.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  return true;
}

inline std::filesystem::path own_executable() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// A name for this run alone: named kernel objects, registry values and credentials outlive a
// failed test.
inline std::string unique_name(const std::string& what) {
  static int counter = 0;
  return "sv-test-" + what + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(::GetTickCount64()) + "-" + std::to_string(++counter);
}

// Windows can be made only where Wine has a display (tests run under Xvfb).
inline bool have_desktop() {
  HWND probe = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
  if (!probe) return false;
  ::DestroyWindow(probe);
  return true;
}

struct ChildOptions {
  std::wstring role;
  std::vector<std::wstring> arguments;
  std::map<std::wstring, std::wstring> environment;  // besides the role
  std::filesystem::path working_directory;           // empty: this process's
};

// Starts this program again in `options.role`; the role and extra variables reach it through
// the environment, which it inherits.
inline UniqueHandle start_child(const ChildOptions& options) {
  std::map<std::wstring, std::wstring> variables = options.environment;
  variables[kRoleVariable] = options.role;
  for (const auto& [name, value] : variables)
    ::SetEnvironmentVariableW(name.c_str(), value.c_str());
  const auto program = own_executable();
  std::wstring line = platform::windows::command_line(program.wstring(), options.arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  const BOOL ok = ::CreateProcessW(
      program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
      options.working_directory.empty() ? nullptr : options.working_directory.c_str(), &startup,
      &started);
  for (const auto& [name, value] : variables) ::SetEnvironmentVariableW(name.c_str(), nullptr);
  if (!ok) return UniqueHandle();
  ::CloseHandle(started.hThread);
  return UniqueHandle(started.hProcess);
}

// The child's exit code, pumping this thread's messages meanwhile (a child may send to one of
// our windows and wait for the answer); -1 when it did not end in time.
inline long wait_for_child(const UniqueHandle& child,
                           std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  HANDLE process = child.get();
  while (std::chrono::steady_clock::now() < deadline) {
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &process, FALSE, 50, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) {
      DWORD code = 0;
      ::GetExitCodeProcess(process, &code);
      return static_cast<long>(code);
    }
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  return -1;
}

}  // namespace sv::test::windows
