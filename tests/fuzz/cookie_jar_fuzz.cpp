// Fuzz target: the cookie jar file, which anything running as the user can rewrite. Opening the
// jar never fails on its content, and a jar saved and opened again saves the same cookies.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

std::string open_and_save() {
  auto jar = sv::http::CookieJar::open(folder());
  if (!jar.ok() || !(*jar)->save().ok()) __builtin_trap();
  return read_file((*jar)->file());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(folder() / ".cookies", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string saved = open_and_save();
  if (open_and_save() != saved) __builtin_trap();
  return 0;
}
