/*
 * Joins the four page scripts and their settings into one self-calling function, and draws the
 * random token those settings can carry. The settings come first as a constant, then each script's
 * text, then the install calls, so the install functions are declared before the first of them
 * runs. A script that cannot be found or read fails the whole composition, and no partial script
 * is returned.
 */
#include "bridge/page_script.h"

#include <sodium.h>

#include <array>

#include "bridge/payload.h"
#include "bridge/wire.h"

namespace sv::bridge {
namespace {

struct PageScript {
  std::string_view path;
  std::string_view install;
};

constexpr std::array<PageScript, 4> kScripts = {{
    {"/bridge.js", "installBridge"},
    {"/drag_regions.js", "installDragRegions"},
    {"/link_interception.js", "installLinkInterception"},
    {"/notification_facade.js", "installNotificationFacade"},
}};

}  // namespace

Result<std::string> compose_page_script(std::span<const assets::AssetEntry> scripts,
                                        const PageScriptConfig& config) {
  Json settings = {{"handler", config.handler},
                   {"origin", config.origin},
                   {"token", config.token},
                   {"label", config.label},
                   {"notificationPermission", config.notification_permission},
                   {"bytePath", std::string(wire::kBytePath)},
                   {"inlineBytesBelow", wire::kInlineBytesBelow}};
  // Declared inside the function, `config` and the token in it do not become globals of the page.
  std::string body = "(() => {\n'use strict';\nconst config = " + settings.dump() + ";\n";
  std::string calls;
  for (const auto& script : kScripts) {
    const auto* entry = assets::find_asset(scripts, script.path);
    if (!entry) return Fail("page script " + std::string(script.path) + " is missing");
    auto text = assets::asset_contents(*entry);
    if (!text) return text.error();
    body += *text + "\n";
    calls += std::string(script.install) + "(window, config);\n";
  }
  return body + calls + "})();\n";
}

std::string random_token() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::array<unsigned char, 16> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  // Two digits for each of 16 bytes and the terminating zero make 33; the string stops at that
  // zero, so a token has 32 characters.
  std::array<char, 33> hex;
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data());
}

}  // namespace sv::bridge
