// Stands in for a system function this test program imports, while the hook lives: for what Wine
// accepts and then forgets (the process's AppUserModelID, the message filter of a window), the
// test sees the calls themselves. The call still reaches the system.
#pragma once

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/wide.h"

namespace sv::test::windows {

class ImportHook {
 public:
  // `dll` as the import names it ("USER32.dll"), compared without case.
  ImportHook(const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return;
    for (auto* module =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         module->Name != 0; ++module) {
      if (_stricmp(reinterpret_cast<const char*>(base + module->Name), dll) != 0) continue;
      const auto* names =
          reinterpret_cast<const IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* name =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(name->Name), function) != 0) continue;
        slot_ = reinterpret_cast<void**>(&slots->u1.Function);
        original_ = *slot_;
        write(replacement);
        return;
      }
    }
  }
  ~ImportHook() {
    if (slot_) write(original_);
  }
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  bool installed() const { return slot_ != nullptr; }
  template <class Function>
  Function original() const {
    return reinterpret_cast<Function>(original_);
  }

 private:
  void write(void* value) {
    DWORD protection = 0;
    ::VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &protection);
    *slot_ = value;
    ::VirtualProtect(slot_, sizeof(void*), protection, &protection);
  }

  void** slot_ = nullptr;
  void* original_ = nullptr;
};

// What happened, in order, while a StartupRecord lives: the process named for the shell
// ("id <name>") and windows created ("window"), from this thread.
class StartupRecord {
 public:
  StartupRecord()
      : hook_("SHELL32.dll", "SetCurrentProcessExplicitAppUserModelID",
              reinterpret_cast<void*>(&named)),
        windows_(::SetWindowsHookExW(WH_CBT, &created, nullptr, ::GetCurrentThreadId())) {
    current() = this;
  }
  ~StartupRecord() {
    if (windows_) ::UnhookWindowsHookEx(windows_);
    current() = nullptr;
  }
  bool ready() const { return hook_.installed() && windows_; }
  std::vector<std::string> events;

 private:
  static StartupRecord*& current() {
    static StartupRecord* record = nullptr;
    return record;
  }
  static HRESULT WINAPI named(PCWSTR id) {
    current()->events.push_back("id " + platform::windows::narrow(id));
    return current()->hook_.original<HRESULT(WINAPI*)(PCWSTR)>()(id);
  }
  static LRESULT CALLBACK created(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND && current()) current()->events.push_back("window");
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
  }

  ImportHook hook_;
  HHOOK windows_;
};

// The windows and messages let through from programs with lower rights while it lives.
class LetThroughRecord {
 public:
  LetThroughRecord()
      : hook_("USER32.dll", "ChangeWindowMessageFilterEx", reinterpret_cast<void*>(&filtered)) {
    current() = this;
  }
  ~LetThroughRecord() { current() = nullptr; }
  bool ready() const { return hook_.installed(); }
  bool contains(HWND window, UINT message) const {
    return std::find(allowed_.begin(), allowed_.end(), std::make_pair(window, message)) !=
           allowed_.end();
  }

 private:
  static LetThroughRecord*& current() {
    static LetThroughRecord* record = nullptr;
    return record;
  }
  static BOOL WINAPI filtered(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT info) {
    if (action == MSGFLT_ALLOW) current()->allowed_.emplace_back(window, message);
    return current()->hook_.original<decltype(&::ChangeWindowMessageFilterEx)>()(window, message,
                                                                                 action, info);
  }

  ImportHook hook_;
  std::vector<std::pair<HWND, UINT>> allowed_;
};

}  // namespace sv::test::windows
