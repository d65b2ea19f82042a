/*
 * Answers two separate questions about a call, who makes it and what it names, and keeps the URL
 * patterns for the http and opener operations. `trusts` looks at the caller alone and `grants` at
 * the name alone, so whoever decides on a call has to ask both. Names are compared with a list
 * fixed at compile time; the label, the local origin and the http patterns are set by the
 * constructor and not changed afterwards. `opener_allows` does its own matching, while the http
 * patterns are handed out for matching elsewhere.
 */
#include "bridge/permissions.h"

#include <algorithm>
#include <array>

#include "bridge/caller.h"

namespace sv::bridge {
namespace {

// The program's own command needs a trusted caller and nothing more.
constexpr std::string_view kOwnCommand = "set_tray_status";

// Every operation the main window's pages may call.
constexpr auto kGranted = std::to_array<std::string_view>({
    // application queries
    "plugin:app|name",
    "plugin:app|version",
    "plugin:app|identifier",
    "plugin:app|bundle_type",
    "plugin:app|framework_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    // events, images, resources
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:image|new",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:resources|close",
    // window queries
    "plugin:window|get_all_windows",
    "plugin:window|scale_factor",
    "plugin:window|inner_position",
    "plugin:window|outer_position",
    "plugin:window|inner_size",
    "plugin:window|outer_size",
    "plugin:window|is_fullscreen",
    "plugin:window|is_minimized",
    "plugin:window|is_maximized",
    "plugin:window|is_focused",
    "plugin:window|is_decorated",
    "plugin:window|is_resizable",
    "plugin:window|is_maximizable",
    "plugin:window|is_minimizable",
    "plugin:window|is_closable",
    "plugin:window|is_visible",
    "plugin:window|is_enabled",
    "plugin:window|title",
    "plugin:window|current_monitor",
    "plugin:window|primary_monitor",
    "plugin:window|monitor_from_point",
    "plugin:window|available_monitors",
    "plugin:window|cursor_position",
    "plugin:window|theme",
    "plugin:window|is_always_on_top",
    "plugin:window|activity_name",
    "plugin:window|scene_identifier",
    "plugin:window|internal_toggle_maximize",
    // webview queries
    "plugin:webview|get_all_webviews",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:webview|internal_toggle_devtools",
    // window operations, one by one
    "plugin:window|set_size",
    "plugin:window|set_always_on_top",
    "plugin:window|show",
    "plugin:window|hide",
    "plugin:window|set_focus",
    "plugin:window|unminimize",
    "plugin:window|minimize",
    "plugin:window|start_dragging",
    // services
    "plugin:autostart|is_enabled",
    "plugin:autostart|enable",
    "plugin:autostart|disable",
    "plugin:notification|is_permission_granted",
    "plugin:notification|request_permission",
    "plugin:notification|notify",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|cancel",
    "plugin:notification|get_pending",
    "plugin:notification|remove_active",
    "plugin:notification|get_active",
    "plugin:notification|check_permissions",
    "plugin:notification|show",
    "plugin:notification|batch",
    "plugin:notification|list_channels",
    "plugin:notification|delete_channel",
    "plugin:notification|create_channel",
    "plugin:notification|permission_state",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:http|fetch",
    "plugin:http|fetch_send",
    "plugin:http|fetch_read_body",
    "plugin:http|fetch_cancel",
    "plugin:http|fetch_cancel_body",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|install",
    "plugin:updater|download_and_install",
    "plugin:process|restart",
    "plugin:process|exit",
    // the device token's home, outside the page's own storage
    "plugin:secret|get",
    "plugin:secret|set",
    "plugin:secret|delete",
});

}  // namespace

Permissions::Permissions(std::string window_label, std::string local_origin,
                         std::string game_domain)
    : window_label_(std::move(window_label)),
      local_origin_(std::move(local_origin)),
      http_scope_{
          "http://localhost:*/*",          "http://127.0.0.1:*/*",
          "http://192.168.*.*:*/*",        "http://10.*.*.*:*/*",
          "https://" + game_domain + "/*", "https://*." + game_domain + "/*",
      } {}

// Both must be equal character for character. The WebKit bridge reports the origin "null" for a
// page that has the local origin but not the token, so such a page fails here even in the right
// window.
bool Permissions::trusts(const Caller& caller) const {
  return caller.label == window_label_ && caller.origin == local_origin_;
}

// Compares the whole name, with no patterns and no grants by group: "plugin:window|set_size" is
// granted, "plugin:window|set_title" has no entry and is not. A new operation stays refused until
// it is listed above.
bool Permissions::grants(std::string_view command) const {
  return command == kOwnCommand ||
         std::find(kGranted.begin(), kGranted.end(), command) != kGranted.end();
}

// Built from the same two constants `grants` reads, so the two cannot disagree. The views point at
// string literals and stay valid for the program's life.
std::vector<std::string_view> Permissions::granted() {
  std::vector<std::string_view> names(kGranted.begin(), kGranted.end());
  names.push_back(kOwnCommand);
  return names;
}

bool Permissions::opener_allows(std::string_view url) const {
  constexpr auto kScope =
      std::to_array<std::string_view>({"mailto:*", "tel:*", "http://*", "https://*"});
  return std::any_of(kScope.begin(), kScope.end(),
                     [&](std::string_view pattern) { return wildcard_match(pattern, url); });
}

}  // namespace sv::bridge
