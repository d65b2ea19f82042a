// Assembles the script the shell injects at the start of every page.
#pragma once

#include <span>
#include <string>

#include "assets/asset_table.h"
#include "common/result.h"

namespace sv::bridge {

struct PageScriptConfig {
  std::string handler;  // name of the web view's script message handler
  std::string origin;   // the shell's own origin; only its pages get the token
  std::string token;
  std::string label;
  // What the page's Notification.permission says before anything was asked: "default" makes the
  // facade ask the shell at once; the platform decides.
  std::string notification_permission = "default";
};

// Each page script declares one install function named after its file (bridge.js declares
// installBridge); they run in the order below, the bridge first since the others use it.
Result<std::string> compose_page_script(std::span<const assets::AssetEntry> scripts,
                                        const PageScriptConfig& config);

// 128 random bits as hex, for the call token.
std::string random_token();

}  // namespace sv::bridge
