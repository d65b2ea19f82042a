// The URLs the http operations may reach: allowed when one pattern of the scope matches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "http/curl_handles.h"
#include "http/url_pattern.h"

namespace sv::http {

class Scope {
 public:
  explicit Scope(const std::vector<std::string>& patterns);

  bool allows(const CURLU* url) const;
  // Fails with the text pages see, naming the URL as `shown`.
  Status check(const CURLU* url, std::string_view shown) const;

 private:
  std::vector<UrlPattern> patterns_;
};

inline constexpr std::string_view kOutOfScope = "url not allowed on the configured scope: ";

}  // namespace sv::http
