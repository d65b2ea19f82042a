// Finding the WebView2 Runtime and making a web view with it. MinGW cannot link the SDK's loader
// libraries (MSVC objects), so WebView2Loader.dll, installed beside the program, is loaded at run
// time and its two entry points are taken by name.
#pragma once

#include <WebView2.h>

#include <filesystem>
#include <string>

#include "common/result.h"
#include "platform/windows/com_ptr.h"

namespace sv::platform::windows {

using CreateEnvironment = decltype(&::CreateCoreWebView2EnvironmentWithOptions);
using BrowserVersion = decltype(&::GetAvailableCoreWebView2BrowserVersionString);

struct WebView2Loader {
  CreateEnvironment create_environment = nullptr;
  BrowserVersion browser_version = nullptr;
};

// The loader beside the running program; it stays loaded for the life of the process.
Result<WebView2Loader> load_webview2_loader();

// The installed runtime's version, or the message for a player who has none.
Result<std::string> find_runtime(const WebView2Loader& loader);
std::string missing_runtime_message();

// What the runtime is started with: the page's timers keep their periods while the window is
// hidden or covered (the alarms check every second), as they do in a visible window.
inline constexpr wchar_t kBrowserArguments[] =
    L"--disable-features=CalculateNativeWinOcclusion --disable-background-timer-throttling";

struct CreatedView {
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
};

// Starts the runtime for `user_data_folder` and makes a web view inside `parent`. Both steps
// answer through this thread's messages, which are run until they have (start-up waits for the
// web view; a failure is fatal there). Main thread, COM initialised single-threaded.
Result<CreatedView> create_web_view(CreateEnvironment create_environment,
                                    const std::filesystem::path& user_data_folder, HWND parent);

}  // namespace sv::platform::windows
