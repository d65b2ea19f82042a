// A temporary folder for one test, and the real command-line tools tests make their inputs with.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sv::test {

// A new folder only this user may enter, in the system's temporary folder, named
// <prefix>-<random>. The caller removes it.
std::filesystem::path make_temp_folder(std::string_view prefix);

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

#ifndef _WIN32
// Runs a program (no shell) with standard input from the null device; throws unless it exits
// with 0. Only Linux's tests make their inputs with command-line tools.
void run_tool(const std::vector<std::string>& argv);
#endif

std::string read_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace sv::test
