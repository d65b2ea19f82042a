#include "http/scope.h"

#include <algorithm>

namespace sv::http {

Scope::Scope(const std::vector<std::string>& patterns) {
  // A pattern this matcher cannot read can never match, so it is simply left out.
  for (const auto& text : patterns) {
    if (auto pattern = UrlPattern::parse(text)) patterns_.push_back(std::move(*pattern));
  }
}

bool Scope::allows(const CURLU* url) const {
  auto parts = url_parts(url);
  if (!parts) return false;
  return std::any_of(patterns_.begin(), patterns_.end(),
                     [&](const UrlPattern& pattern) { return pattern.matches(*parts); });
}

Status Scope::check(const CURLU* url, std::string_view shown) const {
  if (allows(url)) return Ok();
  return Fail(std::string(kOutOfScope) + std::string(shown));
}

}  // namespace sv::http
