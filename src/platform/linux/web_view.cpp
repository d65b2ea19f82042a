#include "platform/linux/web_view.h"

#include <cstdlib>
#include <memory>

#include "platform/linux/default_icon.h"
#include "platform/linux/main_window.h"
#include "platform/linux/page_lockdown.h"
#include "platform/linux/page_pipe.h"
#include "platform/linux/scheme_answer.h"
#include "platform/linux/startup_environment.h"
#include "platform/linux/web_settings.h"
#include "platform/linux/webkit_transport.h"

namespace sv::platform::gtk {

// What the shell's scheme serves, and the view whose page may use the bridge's byte path.
struct WebKitView::SchemeRoutes {
  explicit SchemeRoutes(std::string policy) : origin(std::move(policy)) {}
  bridge::PrivateOrigin origin;
  WebKitWebView* view = nullptr;
};

namespace {

void serve_scheme(WebKitURISchemeRequest* request, gpointer routes_data) {
  auto* routes = static_cast<WebKitView::SchemeRoutes*>(routes_data);
  answer_scheme_request(request, routes->view, routes->origin);
}

// The page's timers must keep their periods while the window is hidden.
void keep_timers_running(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    std::string_view id = webkit_feature_get_identifier(feature);
    if (id == "HiddenPageDOMTimerThrottling" || id == "DOMTimersThrottling") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);  // a boxed list, not an object
}

}  // namespace

Result<std::unique_ptr<WebKitView>> WebKitView::create(const window::WebViewSettings& config) {
  // Rasterising on the CPU spares the web process a software GL stack it would gain nothing from.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  WebKitMemoryPressureSettings* pressure = memory_pressure_settings();
  // The network process reads it when it starts; the web process gets it through the context.
  webkit_website_data_manager_set_memory_pressure_settings(pressure);
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", (config.data_dir / "webview").c_str(), "base-cache-directory",
      (config.cache_dir / "webview").c_str(), nullptr));
  std::unique_ptr<WebKitView> parts(new WebKitView());
  parts->context_.reset(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                      "memory-pressure-settings", pressure, nullptr)));
  webkit_memory_pressure_settings_free(pressure);  // a boxed copy, not an object
  parts->content_.reset(webkit_user_content_manager_new());
  WebKitWebContext* context = parts->context_.get();
  if (!context || !parts->content_) return Fail("cannot create the web view's context");

  // One small document: the lightest cache model is all it needs.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  trim_context(context);
  // The page pipe, the fast road for bytes (platform/linux/webkit_transport.h); without it bytes
  // take the byte path below.
  if (auto pipe_dir = pipe::extension_dir()) {
    webkit_web_context_set_web_extensions_directory(context, pipe_dir->c_str());
  }
  auto routes = std::make_unique<SchemeRoutes>(config.content_security_policy);
  parts->routes_ = routes.get();
  webkit_web_context_register_uri_scheme(
      context, config.scheme.c_str(), serve_scheme, routes.release(),
      [](gpointer routes) { std::unique_ptr<SchemeRoutes>(static_cast<SchemeRoutes*>(routes)); });
  // Secure so the page gets secure-context features; CORS-enabled so module scripts load. Not
  // local: local schemes cannot fetch their own files.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, config.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.scheme.c_str());

  // WebKitWebDriver sets the inspector server variable when it starts us.
  bool automated = config.automation && std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automated) webkit_web_context_set_automation_allowed(context, TRUE);

  GObjectPtr<WebKitSettings> owned_settings(webkit_settings_new());
  WebKitSettings* settings = owned_settings.get();
  webkit_settings_set_enable_developer_extras(settings, automated);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Painted on the CPU (painting_mode.h).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  trim_settings(settings);
  keep_timers_running(settings);

  GtkWidget* view = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", parts->content_.get(),
      "settings", settings, "is-controlled-by-automation", automated, nullptr));
  if (!view) return Fail("cannot create the web view");
  // Ours until the window takes it, and still ours after the window lets it go.
  parts->view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  parts->routes_->view = parts->view_.get();

  // Where the page paints nothing the desktop shows through.
  GdkRGBA backdrop{0, 0, 0, 0};
  webkit_web_view_set_background_color(parts->view_.get(), &backdrop);
  lock_down(context, parts->view_.get(), config.scheme + "://localhost");
  if (config.automation) parts->serve_automation(config.product_name);
  return parts;
}

void WebKitView::serve_automation(std::string product_name) {
  automation_name_ = std::move(product_name);
  g_signal_connect(
      context_.get(), "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        auto* view = static_cast<WebKitView*>(self);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, view->automation_name_.c_str());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);  // a boxed type, not an object
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                           return static_cast<WebKitView*>(self)->view_.get();
                         }),
                         self);
      }),
      this);
}

WebKitView::~WebKitView() {
  if (transport_) transport_->detach();
  if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
}

Status WebKitView::attach(std::shared_ptr<bridge::Endpoint> endpoint) {
  routes_->origin.attach(endpoint);
  auto transport = WebKitTransport::attach(content_.get(), view_.get(), std::move(endpoint));
  if (!transport) return transport.error();
  transport_ = std::move(*transport);
  return Ok();
}

void WebKitView::load(const std::string& uri) {
  webkit_web_view_load_uri(view_.get(), uri.c_str());
  // The web process has started, and WebKit has read how to paint.
  forget_startup_environment();
}

void WebKitView::evaluate_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace sv::platform::gtk

namespace sv::window {

Result<WebWindow> create_web_window(const WindowSettings& window, const WebViewSettings& view,
                                    std::shared_ptr<bridge::Endpoint> endpoint) {
  auto web = platform::gtk::WebKitView::create(view);
  if (!web) return web.error();
  if (auto attached = (*web)->attach(std::move(endpoint)); !attached) return attached.error();
  auto icon = platform::gtk::default_icon();
  auto main = platform::gtk::MainWindow::create(window, icon ? icon->get() : nullptr,
                                                GTK_WIDGET((*web)->widget()));
  if (!main) return main.error();
  return WebWindow{std::move(*web), std::move(*main)};
}

}  // namespace sv::window
