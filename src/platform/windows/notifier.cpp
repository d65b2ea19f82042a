// Toasts are Windows Runtime objects. MinGW has no headers for them, so the few interfaces used
// are declared below from their documented shape (IIDs and method order), and the runtime's
// entry points are looked up in combase.dll when the first note is shown: a system without them
// (or without the toast classes, such as Wine) shows the tray icon's balloon instead.
#include "notify/notifier.h"

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <hstring.h>
#include <inspectable.h>
#include <shobjidl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "common/markup.h"
#include "platform/main_thread.h"
#include "platform/windows/com_ptr.h"
#include "platform/windows/command_line.h"
#include "platform/windows/notifier_windows.h"
#include "platform/windows/tray_windows.h"
#include "platform/windows/wide.h"

namespace sv {
namespace platform::windows {
namespace {

// Windows.UI.Notifications and Windows.Data.Xml.Dom, only the methods called; the slots before
// them are declared so the table lines up.
struct IToastNotification;  // passed through, never called
struct IXmlDocument;        // passed through, never called

struct IToastNotifier : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
};
constexpr IID kIToastNotifier = {
    0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};

struct IToastNotificationManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id,
                                                              IToastNotifier** notifier) = 0;
};
constexpr IID kIToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};

struct IToastNotificationFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                            IToastNotification** toast) = 0;
};
constexpr IID kIToastNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};

struct IXmlDocumentIO : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};
constexpr IID kIXmlDocumentIO = {
    0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
constexpr IID kIXmlDocument = {
    0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};

constexpr wchar_t kManagerClass[] = L"Windows.UI.Notifications.ToastNotificationManager";
constexpr wchar_t kToastClass[] = L"Windows.UI.Notifications.ToastNotification";
constexpr wchar_t kXmlDocumentClass[] = L"Windows.Data.Xml.Dom.XmlDocument";

// Longer texts are cut: a notice is a line or two.
constexpr std::size_t kMaxTitleChars = 120;
constexpr std::size_t kMaxBodyChars = 600;
// Notes waiting for the notifier's thread; a flood beyond this is not worth keeping.
constexpr std::size_t kMaxWaiting = 16;

struct LibraryFree {
  void operator()(HMODULE module) const { ::FreeLibrary(module); }
};

// The runtime's entry points in combase.dll.
class WinRt {
 public:
  static std::optional<WinRt> load() {
    WinRt runtime;
    runtime.module_.reset(::LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!runtime.module_) return std::nullopt;
    HMODULE module = runtime.module_.get();
    bool found = resolve(module, "RoInitialize", runtime.initialize) &&
                 resolve(module, "RoUninitialize", runtime.uninitialize) &&
                 resolve(module, "RoGetActivationFactory", runtime.get_activation_factory) &&
                 resolve(module, "RoActivateInstance", runtime.activate_instance) &&
                 resolve(module, "WindowsCreateString", runtime.create_string) &&
                 resolve(module, "WindowsDeleteString", runtime.delete_string);
    if (!found) return std::nullopt;
    return runtime;
  }

  HRESULT(WINAPI* initialize)(int type) = nullptr;
  void(WINAPI* uninitialize)() = nullptr;
  HRESULT(WINAPI* get_activation_factory)(HSTRING class_id, REFIID iid, void** factory) = nullptr;
  HRESULT(WINAPI* activate_instance)(HSTRING class_id, IInspectable** instance) = nullptr;
  HRESULT(WINAPI* create_string)(const wchar_t* text, UINT32 length, HSTRING* string) = nullptr;
  HRESULT(WINAPI* delete_string)(HSTRING string) = nullptr;

 private:
  template <class F>
  static bool resolve(HMODULE module, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    return function != nullptr;
  }

  std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFree> module_;
};

// A runtime string, deleted once.
class RtString {
 public:
  RtString(const WinRt& runtime, std::wstring_view text) : runtime_(runtime) {
    if (FAILED(runtime.create_string(text.data(), static_cast<UINT32>(text.size()), &string_))) {
      string_ = nullptr;
    }
  }
  ~RtString() {
    if (string_) runtime_.delete_string(string_);
  }
  RtString(const RtString&) = delete;
  RtString& operator=(const RtString&) = delete;
  HSTRING get() const { return string_; }

 private:
  const WinRt& runtime_;
  HSTRING string_ = nullptr;
};

// What toasts need, made once on the notifier's thread; empty where the system has no toasts.
class Toaster {
 public:
  static std::optional<Toaster> open(const WinRt& runtime, const std::string& app_id,
                                     bool attributed) {
    Toaster toaster(runtime);
    ComPtr<IToastNotificationManagerStatics> manager;
    if (FAILED(runtime.get_activation_factory(RtString(runtime, kManagerClass).get(),
                                              kIToastNotificationManagerStatics,
                                              manager.out_void()))) {
      return std::nullopt;
    }
    HRESULT made = attributed ? manager->CreateToastNotifierWithId(
                                    RtString(runtime, widen(app_id)).get(), toaster.notifier_.out())
                              : manager->CreateToastNotifier(toaster.notifier_.out());
    if (FAILED(made)) return std::nullopt;
    if (FAILED(runtime.get_activation_factory(RtString(runtime, kToastClass).get(),
                                              kIToastNotificationFactory,
                                              toaster.factory_.out_void()))) {
      return std::nullopt;
    }
    return toaster;
  }

  bool show(std::string_view title, std::string_view body) {
    ComPtr<IInspectable> document;
    if (FAILED(runtime_->activate_instance(RtString(*runtime_, kXmlDocumentClass).get(),
                                           document.out()))) {
      return false;
    }
    ComPtr<IXmlDocumentIO> loader;
    ComPtr<IUnknown> content;
    if (FAILED(document->QueryInterface(kIXmlDocumentIO, loader.out_void())) ||
        FAILED(loader->LoadXml(RtString(*runtime_, toast_xml(title, body)).get())) ||
        FAILED(document->QueryInterface(kIXmlDocument, content.out_void()))) {
      return false;
    }
    ComPtr<IUnknown> toast;
    if (FAILED(factory_->CreateToastNotification(
            reinterpret_cast<IXmlDocument*>(content.get()),
            reinterpret_cast<IToastNotification**>(toast.out())))) {
      return false;
    }
    return SUCCEEDED(notifier_->Show(reinterpret_cast<IToastNotification*>(toast.get())));
  }

 private:
  explicit Toaster(const WinRt& runtime) : runtime_(&runtime) {}

  const WinRt* runtime_;
  ComPtr<IToastNotifier> notifier_;
  ComPtr<IToastNotificationFactory> factory_;
};

struct Note {
  std::string title;
  std::string body;
};

// Notes go to a thread of their own: toasts are shown from the runtime's multithreaded apartment
// there, never on the caller's thread or the main loop.
class ToastNotifications final : public notify::Notifier::Backend {
 public:
  ToastNotifications(std::string app_id, bool attributed)
      : app_id_(std::move(app_id)), attributed_(attributed), thread_([this] { run(); }) {}

  ~ToastNotifications() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void show(std::string title, std::string body) override {
    {
      std::lock_guard lock(mutex_);
      if (waiting_.size() >= kMaxWaiting) return;
      waiting_.push_back(
          {cap_characters(title, kMaxTitleChars), cap_characters(body, kMaxBodyChars)});
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::optional<WinRt> runtime;
    std::optional<Toaster> toaster;
    bool initialised = false;
    bool tried = false;
    while (true) {
      Note note;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) break;
        note = std::move(waiting_.front());
        waiting_.pop_front();
      }
      if (!tried) {
        tried = true;
        runtime = WinRt::load();
        if (runtime) {
          initialised = SUCCEEDED(runtime->initialize(1 /* multithreaded */));
          toaster = Toaster::open(*runtime, app_id_, attributed_);
        }
      }
      if (toaster && toaster->show(note.title, note.body)) continue;
      // The balloon belongs to the tray icon, which lives on the main thread.
      run_on_main([note = std::move(note)] { show_tray_balloon(note.title, note.body); });
    }
    toaster.reset();
    if (runtime && initialised) runtime->uninitialize();
  }

  const std::string app_id_;
  const bool attributed_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Note> waiting_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything it reads exists
};

void append_escaped(std::wstring& out, std::wstring_view text) {
  for (wchar_t c : text) {
    switch (c) {
      case L'&':
        out += L"&amp;";
        break;
      case L'<':
        out += L"&lt;";
        break;
      case L'>':
        out += L"&gt;";
        break;
      case L'"':
        out += L"&quot;";
        break;
      case L'\'':
        out += L"&apos;";
        break;
      default:
        // XML 1.0 has no place for the other control characters, even as references.
        if (c < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') break;
        out += c;
    }
  }
}

}  // namespace

bool runs_from_build_output(const std::filesystem::path& executable) {
  const std::wstring folder = executable.parent_path().wstring();
  for (std::wstring_view tail : {L"\\target\\debug", L"\\target\\release"}) {
    if (folder.size() >= tail.size() &&
        folder.compare(folder.size() - tail.size(), tail.size(), tail) == 0) {
      return true;
    }
  }
  return false;
}

void attribute_process(const std::string& app_id) {
  const std::filesystem::path executable = own_executable();
  if (executable.empty() || runs_from_build_output(executable)) return;
  ::SetCurrentProcessExplicitAppUserModelID(widen(app_id).c_str());
}

std::wstring toast_xml(std::string_view title, std::string_view body) {
  std::wstring xml = L"<toast><visual><binding template=\"ToastGeneric\"><text>";
  append_escaped(xml, widen(title));
  xml += L"</text><text>";
  append_escaped(xml, widen(body));
  xml += L"</text></binding></visual></toast>";
  return xml;
}

}  // namespace platform::windows

namespace notify {

// The process was named after `app_id` at start-up (attribute_process), before its first window.
Notifier::Notifier(std::string app_id, std::filesystem::path executable) {
  const bool attributed = !platform::windows::runs_from_build_output(executable);
  backend_ = std::make_unique<platform::windows::ToastNotifications>(std::move(app_id), attributed);
}

}  // namespace notify
}  // namespace sv
