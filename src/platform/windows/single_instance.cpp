// One companion per user: the copy that creates the named mutex is the running one and listens
// on a hidden window; a later launch finds that window by class and title and hands over its
// command line with WM_COPYDATA.
#include <windows.h>

#include <memory>

#include "platform/desktop.h"
#include "platform/windows/command_line.h"
#include "platform/windows/message_filter.h"
#include "platform/windows/notifier_windows.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide.h"

namespace sv::platform {
namespace {

using single_instance::GuardChannel;
using single_instance::Handover;
using windows::UniqueHandle;
using windows::widen;

// A running copy answers at once unless it is busy building its window; this bounds the wait.
constexpr UINT kAnswerTimeoutMs = 10'000;

struct GuardNames {
  std::wstring mutex;
  std::wstring window_class;
  std::wstring window_title;
};

// No "Global\\" prefix: the objects live in the namespace of the user's log-on session.
GuardNames guard_names(const std::string& app_id) {
  const std::wstring id = widen(app_id);
  return {id + L"-sim", id + L"-sic", id + L"-siw"};
}

// The current folder as UTF-8, or nothing when it is not valid Unicode (a lone surrogate).
std::optional<std::string> working_directory() {
  const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring folder(needed, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(needed, folder.data());
  if (length == 0 || length >= needed) return std::nullopt;
  const int bytes = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, folder.data(),
                                          static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, folder.data(), static_cast<int>(length),
                        utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

class MutexChannel final : public GuardChannel {
 public:
  explicit MutexChannel(const GuardNames& names) : names_(names) {}

  bool try_lock() override {
    // A handle kept from a failed try would keep the other copy's mutex alive after it has gone.
    UniqueHandle mutex(::CreateMutexW(nullptr, TRUE, names_.mutex.c_str()));
    if (!mutex || ::GetLastError() == ERROR_ALREADY_EXISTS) return false;
    mutex_ = std::move(mutex);
    return true;
  }

  Delivery deliver(std::string_view payload) override {
    HWND window = ::FindWindowW(names_.window_class.c_str(), names_.window_title.c_str());
    if (!window) return Delivery::kNoListener;
    // This launch was the user's last input; passing that on lets the running copy come to the
    // foreground instead of flashing on the taskbar.
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner) ::AllowSetForegroundWindow(owner);
    COPYDATASTRUCT copy{};
    copy.dwData = single_instance::kHandoverTag;
    copy.cbData = static_cast<DWORD>(payload.size());
    copy.lpData = const_cast<char*>(payload.data());  // only read, by the system's copy
    DWORD_PTR answer = 0;
    if (::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy),
                              SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &answer)) {
      return Delivery::kAnswered;
    }
    // Sent but not answered in time: the running copy has it queued all the same.
    return ::GetLastError() == ERROR_TIMEOUT ? Delivery::kUnanswered : Delivery::kNoListener;
  }

  UniqueHandle take_mutex() { return std::move(mutex_); }

 private:
  GuardNames names_;
  UniqueHandle mutex_;
};

struct Listener {
  std::function<void(Handover)> on_handover;
};

LRESULT CALLBACK guard_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_COPYDATA: {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      auto* listener = reinterpret_cast<Listener*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      // Another tag, or more than any command line: answered and ignored.
      if (copy && copy->dwData == single_instance::kHandoverTag && listener &&
          listener->on_handover && copy->cbData <= single_instance::kMaxPayloadBytes) {
        listener->on_handover(single_instance::parse_payload(
            std::string_view(static_cast<const char*>(copy->lpData), copy->cbData)));
      }
      return 1;
    }
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

class MutexGuard final : public InstanceGuard {
 public:
  MutexGuard(UniqueHandle mutex, GuardNames names, std::function<void(Handover)> on_handover)
      : mutex_(std::move(mutex)),
        names_(std::move(names)),
        listener_(std::make_unique<Listener>(Listener{std::move(on_handover)})) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = guard_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = names_.window_class.c_str();
    registered_ = ::RegisterClassExW(&window_class) != 0;
    // Without the window this copy keeps running; later launches then find no one to hand over
    // to and start on their own.
    if (!registered_) return;
    // Found by FindWindowW, so a top-level window rather than a message-only one; layered,
    // transparent and 0 × 0, it never shows anything and takes no clicks.
    window_ =
        ::CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                          names_.window_class.c_str(), names_.window_title.c_str(), WS_POPUP, 0, 0,
                          0, 0, nullptr, nullptr, window_class.hInstance, listener_.get());
    if (!window_) return;
    ::SetWindowLongPtrW(window_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    windows::let_through_from_lower_rights(window_, WM_COPYDATA);
  }

  ~MutexGuard() override {
    if (mutex_) ::ReleaseMutex(mutex_.get());
    mutex_.reset();
    if (window_) ::DestroyWindow(window_);
    if (registered_) {
      ::UnregisterClassW(names_.window_class.c_str(), ::GetModuleHandleW(nullptr));
    }
  }

 private:
  UniqueHandle mutex_;
  GuardNames names_;
  std::unique_ptr<Listener> listener_;
  bool registered_ = false;
  HWND window_ = nullptr;
};

}  // namespace

InstanceStart guard_single_instance(const std::string& app_id,
                                    std::function<void(Handover)> on_handover) {
  using single_instance::Role;
  // The first of the program's windows is the guard's.
  windows::attribute_process(app_id);
  GuardNames names = guard_names(app_id);
  MutexChannel channel(names);
  const std::string payload =
      single_instance::build_payload(working_directory(), windows::own_command_line());
  const Role role = single_instance::settle_role(channel, payload);
  if (role != Role::kRunningCopy) return {role, nullptr};
  return {role, std::make_unique<MutexGuard>(channel.take_mutex(), std::move(names),
                                             std::move(on_handover))};
}

}  // namespace sv::platform
