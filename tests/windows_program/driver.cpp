// What the test does to the companion's windows as Windows and the player would, under Wine:
//
//   driver placement            the main window's outer rectangle: "x y width height visible"
//   driver move X Y             moves the main window, as a drag by its frame would
//   driver tray-icon            whether the notification area holds the companion's icon
//   driver tray-quit            the tray icon's menu opened as a right click does, "Quit" chosen
//   driver end-session          WM_QUERYENDSESSION then WM_ENDSESSION, as at log-off; prints the
//                               answer to the query
//   driver exit-of NAME SECONDS waits for a process of that program to start and end; prints its
//                               exit status
//   driver command-line-of SUFFIX SECONDS
//                               waits for a process whose program's name ends with SUFFIX; prints
//                               its command line
//
// Each command ends with 0 when done, 1 when what it acts on is not there.
#include <windows.h>
// after windows.h
#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace {

// The companion's windows, by class (src/platform/windows).
constexpr wchar_t kMainClass[] = L"StarvaneCompanionMain";
constexpr wchar_t kTrayClass[] = L"StarvaneTray";
constexpr wchar_t kSessionEndClass[] = L"StarvaneSessionEnd";
constexpr UINT kTrayMessage = WM_APP + 0x20;
constexpr UINT kTrayIconId = 1;

using Clock = std::chrono::steady_clock;

HWND wait_for(const wchar_t* window_class, std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  while (true) {
    if (HWND found = ::FindWindowW(window_class, nullptr)) return found;
    if (Clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int placement() {
  HWND main = wait_for(kMainClass, std::chrono::seconds(10));
  if (!main) return 1;
  RECT rect{};
  ::GetWindowRect(main, &rect);
  std::printf("%ld %ld %ld %ld %d\n", rect.left, rect.top, rect.right - rect.left,
              rect.bottom - rect.top, ::IsWindowVisible(main) ? 1 : 0);
  return 0;
}

int move(int x, int y) {
  HWND main = wait_for(kMainClass, std::chrono::seconds(10));
  if (!main) return 1;
  return ::SetWindowPos(main, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0
                                                                                               : 1;
}

// An icon is there when the notification area takes a change to it: it refuses one to an icon it
// does not hold.
int tray_icon() {
  HWND tray = wait_for(kTrayClass, std::chrono::seconds(10));
  if (!tray) return 1;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = tray;
  data.uID = kTrayIconId;
  data.uFlags = 0;
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) ? 0 : 1;
}

// The notification area tells the icon's window of a right click with the version-4 callback:
// the event in lparam's low word, the icon in its high word, the anchor in wparam. The menu then
// takes keys as a player's would: up from nothing chosen is the last item, "Quit".
int tray_quit() {
  HWND tray = wait_for(kTrayClass, std::chrono::seconds(10));
  if (!tray) return 1;
  ::PostMessageW(tray, kTrayMessage, MAKEWPARAM(100, 100), MAKELPARAM(WM_CONTEXTMENU, kTrayIconId));
  HWND menu = wait_for(L"#32768", std::chrono::seconds(10));
  if (!menu) return 1;
  for (UINT key : {VK_UP, VK_RETURN}) {
    ::PostMessageW(menu, WM_KEYDOWN, key, 0);
    ::PostMessageW(menu, WM_KEYUP, key, 0xC0000000);
  }
  return 0;
}

int end_session() {
  HWND window = wait_for(kSessionEndClass, std::chrono::seconds(10));
  if (!window) return 1;
  DWORD_PTR answer = 0;
  if (!::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 10'000,
                             &answer)) {
    return 1;
  }
  std::printf("%d\n", answer ? 1 : 0);
  std::fflush(stdout);
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 30'000,
                        &ignored);
  return 0;
}

std::set<DWORD> processes_of(const wchar_t* name) {
  std::set<DWORD> found;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (::lstrcmpiW(entry.szExeFile, name) == 0) found.insert(entry.th32ProcessID);
  }
  ::CloseHandle(snapshot);
  return found;
}

// Polls for a new process of the program (one not running when asked), holds it open so its
// exit status stays readable, and waits for it to end.
int exit_of(const wchar_t* name, int seconds) {
  const std::set<DWORD> before = processes_of(name);
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    for (DWORD id : processes_of(name)) {
      if (before.contains(id)) continue;
      HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
      if (!process) continue;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      DWORD status = STILL_ACTIVE;
      if (::WaitForSingleObject(
              process, static_cast<DWORD>(std::max<long long>(left.count(), 0))) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process, &status);
      }
      ::CloseHandle(process);
      if (status == STILL_ACTIVE) return 1;
      std::printf("%lu\n", status);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 1;
}

// The command line as the process was given it: read from its process parameters, where the
// system keeps it for GetCommandLineW.
std::optional<std::wstring> command_line(HANDLE process) {
  using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic{};
  if (!query || query(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) != 0) {
    return std::nullopt;
  }
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  if (!::ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof(peb), nullptr) ||
      !peb.ProcessParameters ||
      !::ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof(parameters),
                           nullptr)) {
    return std::nullopt;
  }
  std::wstring line(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
  if (!::ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(),
                           parameters.CommandLine.Length, nullptr)) {
    return std::nullopt;
  }
  return line;
}

int command_line_of(const wchar_t* suffix, int seconds) {
  const std::wstring ending = suffix;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
      const std::wstring name = entry.szExeFile;
      if (name.size() < ending.size() ||
          ::lstrcmpiW(name.c_str() + name.size() - ending.size(), ending.c_str()) != 0) {
        continue;
      }
      HANDLE process =
          ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
      if (!process) continue;
      const auto line = command_line(process);
      ::CloseHandle(process);
      if (!line) continue;
      std::fwprintf(stdout, L"%ls\n", line->c_str());
      ::CloseHandle(snapshot);
      return 0;
    }
    ::CloseHandle(snapshot);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"placement") return placement();
  if (command == L"move" && argc == 4) return move(_wtoi(argv[2]), _wtoi(argv[3]));
  if (command == L"tray-icon") return tray_icon();
  if (command == L"tray-quit") return tray_quit();
  if (command == L"end-session") return end_session();
  if (command == L"exit-of" && argc == 4) return exit_of(argv[2], _wtoi(argv[3]));
  if (command == L"command-line-of" && argc == 4) {
    return command_line_of(argv[2], _wtoi(argv[3]));
  }
  std::fprintf(stderr, "driver: unknown command\n");
  return 2;
}
