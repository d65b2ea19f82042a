// set-shortcut-app-id "<shortcut.lnk>" "<AppUserModelID>"
// Run by the installer right after it has created the Start-menu shortcut. Exit status 0 when the
// identifier was written, 1 for a wrong command line, 2 when the shell refused.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <memory>

#include "shortcut_app_id.h"

namespace {

struct ArgvDeleter {
  void operator()(wchar_t** argv) const { LocalFree(argv); }
};

struct ComApartment {
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ComApartment() = default;
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  std::unique_ptr<wchar_t*, ArgvDeleter> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
  if (!argv || argc != 3) return 1;

  ComApartment com;
  if (FAILED(com.result)) return 2;
  int status = 2;
  {
    Microsoft::WRL::ComPtr<IPersistFile> link;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&link))) &&
        SUCCEEDED(starvane::installer::stamp_app_id(link.Get(), argv.get()[1], argv.get()[2])))
      status = 0;
  }
  return status;
}
