#include "platform/fatal.h"

#include <windows.h>

#include <string>

#include "platform/windows/wide.h"

namespace sv::platform {

void report_fatal(std::string_view reason) {
  const std::string line = "starvane-companion: " + std::string(reason) + "\n";
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  // A program of the GUI subsystem has a standard error only when whoever started it gave it one
  // (a pipe, a file, a console): then that is where the reason goes, and nothing waits on screen.
  const bool redirected =
      error && error != INVALID_HANDLE_VALUE && ::GetFileType(error) != FILE_TYPE_UNKNOWN;
  if (redirected) {
    DWORD written = 0;
    ::WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return;
  }
  ::MessageBoxW(nullptr, windows::widen(reason).c_str(), L"Starvane Companion",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace sv::platform
