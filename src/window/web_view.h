// The web view that hosts the view layer, its data folders and the scheme serving embedded files.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "app/config.h"
#include "common/result.h"
#include "platform/gobject_ptr.h"

namespace sv::window {

struct WebViewParts {
  platform::GObjectPtr<WebKitWebContext> context;
  platform::GObjectPtr<WebKitUserContentManager> content;
  WebKitWebView* view;  // floating until placed in the window
};

// Everything the view needs before its first page: storage, the asset scheme, settings.
Result<WebViewParts> create_web_view(const app::Config& config,
                                     const std::filesystem::path& data_dir,
                                     const std::filesystem::path& cache_dir);

// Loads the start page from the shell's own origin.
void load_start_page(WebKitWebView* view, const app::Config& config);

}  // namespace sv::window
