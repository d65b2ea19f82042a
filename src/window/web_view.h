// The web view that hosts the view layer inside the main window; each platform supplies one.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "bridge/endpoint.h"
#include "common/result.h"
#include "window/window.h"

namespace sv::window {

struct WebViewSettings {
  // The shell serves its own pages from memory under this scheme (host "localhost").
  std::string scheme;
  std::filesystem::path data_dir;   // the view's storage
  std::filesystem::path cache_dir;  // the view's cache
  // Sent with every page the shell serves.
  std::string content_security_policy;
  // Test builds only: lets a WebDriver that started the process drive the view.
  bool automation = false;
  std::string product_name;  // how the view introduces itself to that WebDriver
};

// Main thread only.
class WebView {
 public:
  virtual ~WebView() = default;
  virtual void load(const std::string& uri) = 0;
  virtual void evaluate_script(const std::string& script) = 0;
};

// The main window with the web view inside, its pages wired to `endpoint`. The window goes first
// on the way out, then the view.
struct WebWindow {
  std::unique_ptr<WebView> view;
  std::unique_ptr<Window> window;
};

// Implemented by each platform.
Result<WebWindow> create_web_window(const WindowSettings& window, const WebViewSettings& view,
                                    std::shared_ptr<bridge::Endpoint> endpoint);

}  // namespace sv::window
