// The web view on WebKitGTK: its data folders, the scheme serving embedded files, the settings.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "common/result.h"
#include "platform/linux/gobject_ptr.h"
#include "window/web_view.h"

namespace sv::platform::gtk {

class WebKitTransport;

class WebKitView final : public window::WebView {
 public:
  // Everything the view needs before its first page: storage, the asset scheme, settings.
  static Result<std::unique_ptr<WebKitView>> create(const window::WebViewSettings& config);
  ~WebKitView() override;
  WebKitView(const WebKitView&) = delete;
  WebKitView& operator=(const WebKitView&) = delete;

  // Wires the view's pages to the bridge; before the first page loads.
  Status attach(std::shared_ptr<bridge::Endpoint> endpoint);
  WebKitWebView* widget() const { return view_.get(); }

  void load(const std::string& uri) override;
  void evaluate_script(const std::string& script) override;

  struct SchemeRoutes;

 private:
  WebKitView() = default;
  void serve_automation(std::string product_name);

  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
  std::shared_ptr<WebKitTransport> transport_;
  SchemeRoutes* routes_ = nullptr;  // owned by the context's scheme registration
  std::string automation_name_;
};

}  // namespace sv::platform::gtk
