// Hands a URL the opener has already checked to the user's default handler, through the shell's
// "open" verb. The shell may take its time (a browser starting), so it runs on a thread of its
// own, never on the main thread or the caller's.
#include "opener/url_launcher.h"

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <objbase.h>
#include <shellapi.h>

#include <thread>

#include "opener/handler_url.h"
#include "platform/windows/wide.h"

namespace sv::opener {
namespace {

class ShellLauncher final : public UrlLauncher {
 public:
  void launch(std::string url, std::function<void(Status)> done) override {
    std::thread([url = std::move(url), done = std::move(done)] {
      // Handlers registered as COM servers need COM on the calling thread.
      const HRESULT com =
          ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      const std::wstring target = platform::windows::widen(url_for_handler(url));
      SHELLEXECUTEINFOW info{};
      info.cbSize = sizeof(info);
      // No error dialog of the shell's own: the page shows the failure.
      info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
      info.lpVerb = L"open";
      info.lpFile = target.c_str();
      info.nShow = SW_SHOWNORMAL;
      Status outcome = Ok();
      if (!::ShellExecuteExW(&info)) {
        outcome = Fail(platform::windows::error_text("no application can open this url"));
      }
      if (SUCCEEDED(com)) ::CoUninitialize();
      done(std::move(outcome));
    }).detach();
  }
};

}  // namespace

std::shared_ptr<UrlLauncher> make_desktop_launcher() { return std::make_shared<ShellLauncher>(); }

}  // namespace sv::opener
