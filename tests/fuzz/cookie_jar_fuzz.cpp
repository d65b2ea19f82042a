// Fuzz target: the cookie jar file, which anything running as the user can rewrite. Opening the
// jar never fails on its content, and what the jar writes reads back as the same cookies.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// The lines of the jar's file, sorted: libcurl lists cookies in no fixed order.
std::vector<std::string> open_and_save() {
  auto jar = sv::http::CookieJar::open(folder());
  if (!jar.ok() || !(*jar)->save().ok()) __builtin_trap();
  std::vector<std::string> lines;
  std::istringstream in(read_file((*jar)->file()));
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(folder() / ".cookies", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // What the jar writes reads back as exactly the cookies it wrote: every field of every line,
  // and no two lines that libcurl would read as one.
  auto first = open_and_save();
  if (open_and_save() != first) __builtin_trap();
  return 0;
}
