// Stands in for starvane-companion.exe where the Windows backend is not built yet, so that the
// installer can be built and exercised. Like the companion it is a GUI program that loads
// WebView2Loader.dll from its own folder and, with no WebView2 Runtime, writes why to standard
// error and ends with 101. For the installer's tests it also
//   - writes the arguments it got, one a line, to the file named by SV_STAND_IN_RECORD;
//   - keeps running (its executable locked) for SV_STAND_IN_HOLD_MS milliseconds first.
#include <WebView2.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

std::wstring env(const wchar_t* name) {
  wchar_t buffer[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
  return n > 0 && n < std::size(buffer) ? std::wstring(buffer, n) : std::wstring();
}

std::string utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

struct ArgvDeleter {
  void operator()(wchar_t** argv) const { LocalFree(argv); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct LibraryFreer {
  void operator()(HMODULE m) const { FreeLibrary(m); }
};

void record_arguments(const std::wstring& path) {
  int argc = 0;
  std::unique_ptr<wchar_t*, ArgvDeleter> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
  std::unique_ptr<std::FILE, FileCloser> out(_wfopen(path.c_str(), L"wb"));
  if (!argv || !out) return;
  for (int i = 1; i < argc; ++i) std::fprintf(out.get(), "%s\n", utf8(argv.get()[i]).c_str());
}

bool runtime_available() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  dir.resize(dir.find_last_of(L'\\') + 1);
  std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFreer> loader(LoadLibraryExW(
      (dir + L"WebView2Loader.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!loader) return false;
  using VersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  auto version = reinterpret_cast<VersionFn>(reinterpret_cast<void*>(
      GetProcAddress(loader.get(), "GetAvailableCoreWebView2BrowserVersionString")));
  LPWSTR text = nullptr;
  bool found = version && SUCCEEDED(version(nullptr, &text)) && text;
  if (text) CoTaskMemFree(text);
  return found;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (auto path = env(L"SV_STAND_IN_RECORD"); !path.empty()) record_arguments(path);
  if (auto hold = env(L"SV_STAND_IN_HOLD_MS"); !hold.empty())
    Sleep(static_cast<DWORD>(std::wcstoul(hold.c_str(), nullptr, 10)));
  if (runtime_available()) return 0;
  std::fputs(
      "Starvane Companion cannot start: the Microsoft Edge WebView2 Runtime is not installed. "
      "Get it from https://developer.microsoft.com/microsoft-edge/webview2/\n",
      stderr);
  return 101;
}
