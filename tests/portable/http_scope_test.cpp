#include <gtest/gtest.h>

#include "bridge/permissions.h"
#include "http/curl_url.h"
#include "http/scope.h"
#include "http/url_pattern.h"

namespace sv::http {
namespace {

// Whether the URL may be reached, as curl's parser reads it; unparsable URLs reach nothing.
bool reachable(const Scope& scope, const char* url) {
  auto parsed = parse_url(url);
  return parsed.ok() && scope.allows(parsed->get());
}

TEST(HttpScopeTest, AdversarialUrlsReachOnlyTheScope) {
  bridge::Permissions permissions("main", "starvane://localhost", "starvane.example");
  Scope scope(permissions.http_scope());
  struct Case {
    const char* url;
    bool allowed;
  };
  for (const Case& c : {
           // The six patterns, with the ports, paths and queries they leave free.
           Case{"http://localhost:1420/", true},
           Case{"http://localhost/", true},
           Case{"http://127.0.0.1:8787/desktop/state?a=1#f", true},
           Case{"http://192.168.1.20:3000/", true},
           Case{"http://10.0.0.5/", true},
           Case{"https://starvane.example/", true},
           Case{"https://starvane.example:443/news", true},
           Case{"https://api.starvane.example/desktop/state", true},
           Case{"https://a.b.starvane.example/", true},
           // Case and other spellings of the same host.
           Case{"HTTP://LOCALHOST:1/", true},
           Case{"HTTPS://API.Starvane.EXAMPLE/", true},
           Case{"http://2130706433:1/", true},
           Case{"http://0x7f.0.0.1/", true},
           Case{"http://0177.0.0.1/", true},
           Case{"http://127.1/", true},
           Case{"http://%31%32%37.0.0.1/", true},
           Case{"http://0xa.0.0.5/", true},
           Case{"http://3232235777/", true},  // 192.168.1.1
           Case{"http://user:secret@localhost:1/", true},
           // Outside: other networks, schemes and ports.
           Case{"http://172.16.0.1/", false},
           Case{"http://127.0.0.2/", false},
           Case{"http://0x7f.0.0.2/", false},
           Case{"http://2130706434/", false},
           Case{"http://00000000000000000000127.0.0.1/", false},  // octal: 87.0.0.1
           Case{"http://192.169.0.1/", false},
           Case{"http://11.0.0.1/", false},
           Case{"https://localhost/", false},
           Case{"ftp://127.0.0.1/", false},
           Case{"http://api.starvane.example/desktop/state", false},
           Case{"https://api.starvane.example:8443/", false},
           // Look-alikes and names that merely start like an address.
           Case{"https://starvane.example.evil.test/", false},
           Case{"https://evilstarvane.example/", false},
           Case{"https://starvane.example./", false},
           Case{"http://localhost./", false},
           Case{"http://localhost.evil.test/", false},
           Case{"http://10.1.2.3.evil.test/", false},
           Case{"http://192.168.1.1.nip.io/", false},
           Case{"http://127.0.0.1.nip.io/", false},
           Case{"http://127.0.0.1%2eevil.test/", false},
           Case{"http://127.0.-0.1/", false},  // a name, not an address: "-0" is no octet
           Case{"http://127.0.+0.1/", false},
           Case{"https://st%C3%A4rvane.example/", false},
           Case{"https://evil.stärvane.example/", false},
           // User-info, backslash and fragment tricks.
           Case{"http://localhost:1@evil.test/", false},
           Case{"http://127.0.0.1:80@127.0.0.2/", false},
           Case{"http://localhost\\@evil.test/", false},
           Case{"http://127.0.0.2#@127.0.0.1/", false},
           // IPv6 literals, even of loopback.
           Case{"http://[::1]:1420/", false},
           Case{"http://[::ffff:127.0.0.1]/", false},
           Case{"http://[::ffff:7f00:1]/", false},
       }) {
    EXPECT_EQ(reachable(scope, c.url), c.allowed) << c.url;
  }
}

TEST(HttpScopeTest, PatternsBeyondTheSupportedSyntaxMatchNothing) {
  for (const char* text : {"http://localhost:*/:id", "http://(a|b).test/*", "http://x.test/*?q=1",
                           "http://x.test/{a}?", "localhost:*", "http://:*/*"}) {
    EXPECT_FALSE(UrlPattern::parse(text).has_value()) << text;
  }
  auto exact = UrlPattern::parse("https://x.test:8443/api/*");
  ASSERT_TRUE(exact.has_value());
  EXPECT_TRUE(exact->matches({"https", "x.test", "8443", "/api/v1"}));
  EXPECT_FALSE(exact->matches({"https", "x.test", "", "/api/v1"}));
  EXPECT_FALSE(exact->matches({"https", "x.test", "8443", "/other"}));
}

}  // namespace
}  // namespace sv::http
