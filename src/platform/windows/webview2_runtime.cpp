/*
 * Goes from the loader DLL to a live web view: the two entry points are taken by name, the runtime
 * is asked for its version, then an environment and a controller are created one after the other.
 * Each creation answers through a completion handler, and the environment's handler is what asks
 * for the controller. Both handlers write into one shared Progress record, whose done flag ends
 * the wait in create_web_view. Failures reach the caller as text in a Result.
 */
#include "platform/windows/webview2_runtime.h"

#include <cstring>
#include <memory>
#include <optional>

#include "platform/windows/com_object.h"
#include "platform/windows/command_line.h"
#include "platform/windows/message_wait.h"
#include "platform/windows/wide.h"

namespace sv::platform::windows {
namespace {

// The runtime version the SDK in use was made for; older runtimes serve too, without what came
// later.
constexpr wchar_t kTargetVersion[] = L"156.0.4314.35";

// The text is copied because COM has the receiver free a returned string with CoTaskMemFree, which
// a pointer to a constant would not survive. The size counts the terminator: L"" still takes 2
// bytes, so an empty text is a valid string rather than null.
HRESULT give_text(const wchar_t* text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text, bytes);
  return S_OK;
}

// The options the runtime is started with. Written here rather than taken from the SDK's helper
// header, which needs a template library MinGW-w64 does not have.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  // AddRef comes before the pointer is handed out, since the receiver owns that reference; an
  // unknown interface must leave null in the out parameter.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ICoreWebView2EnvironmentOptions) {
      AddRef();
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return give_text(kBrowserArguments, value);
  }
  // The options are constants read through the getters, so the setters refuse rather than accept a
  // value that would not be used.
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  // The system's language.
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give_text(L"", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return give_text(kTargetVersion, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_NOTIMPL;
  }
};

// The cast keeps the bits: E_FAIL, negative as an HRESULT, reaches error_text as 0x80004005.
std::string failure(std::string_view what, HRESULT result) {
  return error_text(what, static_cast<DWORD>(result));
}

// A see-through view from its first frame: the colour goes with this controller's options, where
// the runtime has them, rather than in an environment variable every child process would inherit.
// An older runtime gets it from the host once the controller exists.
HRESULT create_controller(ICoreWebView2Environment* environment, HWND parent,
                          ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  auto with_options =
      query<ICoreWebView2Environment10>(environment, IID_ICoreWebView2Environment10);
  ComPtr<ICoreWebView2ControllerOptions> options;
  // Each rung must hold, from the newer environment interface to the accepted colour; when one is
  // missing, the plain call at the end is used instead. The returned HRESULT tells only whether
  // the request was taken; the controller itself arrives at the handler.
  if (with_options && SUCCEEDED(with_options->CreateCoreWebView2ControllerOptions(options.out())) &&
      options) {
    auto colour =
        query<ICoreWebView2ControllerOptions3>(options.get(), IID_ICoreWebView2ControllerOptions3);
    if (colour && SUCCEEDED(colour->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0}))) {
      return with_options->CreateCoreWebView2ControllerWithOptions(parent, options.get(), handler);
    }
  }
  return environment->CreateCoreWebView2Controller(parent, handler);
}

}  // namespace

std::string missing_runtime_message() {
  return "Could not find the WebView2 Runtime. Starvane Companion draws its window with the "
         "Microsoft Edge WebView2 Runtime: install it from Microsoft's download page, "
         "https://developer.microsoft.com/microsoft-edge/webview2/ (the Evergreen Bootstrapper), "
         "then start Starvane Companion again. You may have it installed on another user "
         "account, but it is not available for this one.";
}

Result<WebView2Loader> load_webview2_loader() {
  // Kept across calls: the library is loaded once and not freed here, so the entry points stay
  // valid. After a failed load it is still null, and the next call tries again.
  static HMODULE module = nullptr;
  if (!module) {
    const std::filesystem::path dll = own_executable().parent_path() / L"WebView2Loader.dll";
    // Only the copy beside the program, never one found along the search path.
    module = ::LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
      return Fail(error_text("cannot load " + narrow(dll.wstring()) +
                             " (reinstalling Starvane Companion puts it back)"));
    }
  }
  WebView2Loader loader;
  loader.create_environment = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
      ::GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader.browser_version = reinterpret_cast<BrowserVersion>(reinterpret_cast<void*>(
      ::GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!loader.create_environment || !loader.browser_version) {
    return Fail("WebView2Loader.dll beside the program is not the WebView2 loader");
  }
  return loader;
}

Result<std::string> find_runtime(const WebView2Loader& loader) {
  LPWSTR version = nullptr;
  // The null folder means the installed runtime rather than one in a given directory;
  // create_web_view passes null too, so both look for the same kind.
  const HRESULT result = loader.browser_version(nullptr, &version);
  std::string found = version ? narrow(version) : std::string();
  ::CoTaskMemFree(version);
  // No runtime answers with the system's "file not found" (or another failure), or with no
  // version at all.
  if (FAILED(result) || found.empty()) return Fail(missing_runtime_message());
  return found;
}

Result<CreatedView> create_web_view(CreateEnvironment create_environment,
                                    const std::filesystem::path& user_data_folder, HWND parent) {
  // done ends the wait for success and failure alike, and failed tells the two apart, so a path
  // that gets no further must set both.
  struct Progress {
    CreatedView view;
    std::optional<std::string> failed;
    bool done = false;
  };
  // Owned by this call and by both handlers, so an answer after a timeout still writes into live
  // memory.
  auto progress = std::make_shared<Progress>();
  // Shared: the environment's answer may come after this function has given up waiting.
  auto on_controller =
      std::make_shared<ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>>(
          make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
              IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
              [progress](HRESULT result, ICoreWebView2Controller* controller) {
                if (FAILED(result) || !controller) {
                  progress->failed = failure("cannot create the web view", result);
                } else {
                  // The pointer is only lent for the length of the callback; the view needs its
                  // own reference to outlast it.
                  progress->view.controller = share(controller);
                }
                progress->done = true;
                return S_OK;
              }));
  auto on_environment = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [progress, parent, on_controller](HRESULT result, ICoreWebView2Environment* environment) {
        if (FAILED(result) || !environment) {
          progress->failed = failure("cannot start the WebView2 Runtime", result);
          progress->done = true;
          return S_OK;
        }
        progress->view.environment = share(environment);
        // On success done stays false, as the controller's handler will set it. If the request is
        // refused that handler has nothing to answer, so the wait must be ended here.
        const HRESULT asked = create_controller(environment, parent, on_controller->get());
        if (FAILED(asked)) {
          progress->failed = failure("cannot create the web view", asked);
          progress->done = true;
        }
        return S_OK;
      });
  auto options = make_com<EnvironmentOptions, ICoreWebView2EnvironmentOptions>();
  const HRESULT started =
      create_environment(nullptr, user_data_folder.c_str(), options.get(), on_environment.get());
  // Refused at once: no answer is to be expected, so waiting would only run into the time limit.
  if (FAILED(started)) return Fail(failure("cannot start the WebView2 Runtime", started));

  if (auto answered =
          wait_for_answer([&progress] { return progress->done; },
                          "the WebView2 Runtime did not create the web view within a minute",
                          "the program was asked to end while the web view was being made");
      !answered) {
    return answered.error();
  }
  // The wait succeeds as soon as done is set, which a failed creation does too.
  if (progress->failed) return Fail(*progress->failed);
  return std::move(progress->view);
}

}  // namespace sv::platform::windows
