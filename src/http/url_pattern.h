// The URL patterns of the http scope: WHATWG URL Pattern semantics for the part of its syntax the
// scope uses — literal text and "*" in scheme, host, port and path, no query or fragment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/curl_url.h"

namespace sv::http {

class UrlPattern {
 public:
  // Empty when the text uses syntax beyond that subset (named groups, regular expressions,
  // query or fragment parts); such a pattern matches nothing.
  static std::optional<UrlPattern> parse(std::string_view text);

  bool matches(const UrlParts& url) const;

 private:
  std::string scheme_;
  std::string host_;
  std::string port_;
  std::string path_;
  // A host like "10.*.*.*" stands for IPv4 addresses only, never a DNS name that happens to
  // start with those digits ("10.1.2.3.example.test").
  bool ipv4_template_ = false;
};

}  // namespace sv::http
