#include "window/web_view.h"

#include <cstdlib>

#include "assets/asset_table.h"

namespace sv::window {
namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const auto* entry = assets::find_asset(assets::view_assets(), path);
  auto contents = entry ? assets::asset_contents(*entry) : Result<std::string>(Fail("not found"));
  if (!contents) {
    platform::GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s: %s", path.c_str(),
                                          contents.error().message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  GBytes* data = g_bytes_new(contents->data(), contents->size());
  platform::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
  gsize size = g_bytes_get_size(data);
  g_bytes_unref(data);
  platform::GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(),
                                              std::string(entry->mime_type).c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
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
  webkit_feature_list_unref(features);
}

}  // namespace

Result<WebViewParts> create_web_view(const app::Config& config,
                                     const std::filesystem::path& data_dir,
                                     const std::filesystem::path& cache_dir) {
  // Composited painting keeps the translucent strip right where a repaint used to darken it;
  // rasterising on the CPU spares the web process a software GL stack it would gain nothing from.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  platform::GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", (data_dir / "webview").c_str(), "base-cache-directory",
      (cache_dir / "webview").c_str(), nullptr));
  WebViewParts parts{
      platform::GObjectPtr<WebKitWebContext>(
          webkit_web_context_new_with_website_data_manager(data.get())),
      platform::GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new()), nullptr};
  WebKitWebContext* context = parts.context.get();
  if (!context || !parts.content) return Fail("cannot create the web view's context");

  // One small document: the lightest cache model is all it needs.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, config.scheme.c_str(), serve_asset, nullptr,
                                         nullptr);
  // Secure so the page gets secure-context features; CORS-enabled so module scripts load. Not
  // local: local schemes cannot fetch their own files.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, config.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.scheme.c_str());

  // WebKitWebDriver sets the inspector server variable when it starts us.
  bool automated = config.automation && std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automated) webkit_web_context_set_automation_allowed(context, TRUE);

  platform::GObjectPtr<WebKitSettings> owned_settings(webkit_settings_new());
  WebKitSettings* settings = owned_settings.get();
  webkit_settings_set_enable_developer_extras(settings, automated);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  keep_timers_running(settings);

  GtkWidget* view = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", parts.content.get(),
      "settings", settings, "is-controlled-by-automation", automated, nullptr));
  if (!view) return Fail("cannot create the web view");
  parts.view = WEBKIT_WEB_VIEW(view);

  GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(parts.view, &transparent);
  // Files dropped on the window are not the page's business.
  gtk_drag_dest_unset(view);
  return parts;
}

void load_start_page(WebKitWebView* view, const app::Config& config) {
  std::string uri = config.local_origin + "/" + config.window.start_page;
  webkit_web_view_load_uri(view, uri.c_str());
}

}  // namespace sv::window
