// Fuzz target: the cookie jar file, which anything running as the user can rewrite. Opening the
// jar never fails on its content, and what the jar writes reads back as the same cookies.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "http/cookie_jar.h"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "cookie-jar-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) __builtin_trap();
    // Not removed at exit: libFuzzer ends the process with _exit on most paths.
    return fs::path(pattern);
  }();
  return path;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each cookie the jar saves as its line less the value (domain, subdomains, path, secure, expiry,
// name), in lower case, sorted: libcurl lists them in no fixed order. libcurl may keep two cookies
// under one name (after cleaning their paths, with and without HttpOnly, or names that differ in
// case only) that read back as one; hence a set without the HttpOnly mark.
std::set<std::string> open_and_save() {
  auto jar = sv::http::CookieJar::open(folder());
  if (!jar.ok() || !(*jar)->save().ok()) __builtin_trap();
  std::set<std::string> cookies;
  std::istringstream in(read_file((*jar)->file()));
  for (std::string line; std::getline(in, line);) {
    std::size_t end = 0;
    for (int field = 0; field < 6 && end != std::string::npos; ++field) {
      end = line.find('\t', end == 0 ? 0 : end + 1);
    }
    std::string key = line.substr(0, end);
    if (key.starts_with("#HttpOnly_")) key.erase(0, 10);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    cookies.insert(std::move(key));
  }
  return cookies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(folder() / ".cookies", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // What the jar writes reads back as the same cookies; it leaves out those libcurl would read
  // back under another domain, such as an exact-host cookie for ".x" that would come back for "x".
  auto first = open_and_save();
  if (open_and_save() != first) __builtin_trap();
  return 0;
}
