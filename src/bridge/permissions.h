// Which pages may call which operations. Fixed at build time; nothing changes it while running.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace sv::bridge {

struct Caller;

class Permissions {
 public:
  // `local_origin` is the serialised origin the shell serves its own pages from; `game_domain`
  // shapes the URL scope of the http group.
  Permissions(std::string window_label, std::string local_origin, std::string game_domain);

  // The grant list applies to one window and only to pages from the embedded assets.
  bool trusts(const Caller& caller) const;
  bool grants(std::string_view command) const;
  // Every name `grants` answers yes to, the page's contract, whether this build serves it or not.
  static std::vector<std::string_view> granted();

  // Patterns an http operation's URL must match one of, in the order they were granted.
  const std::vector<std::string>& http_scope() const { return http_scope_; }
  // The opener's scope: "*" stands for any run of characters.
  bool opener_allows(std::string_view url) const;

 private:
  std::string window_label_;
  std::string local_origin_;
  std::vector<std::string> http_scope_;
};

using sv::wildcard_match;

}  // namespace sv::bridge
