// The process's one cookie store, shared by every transfer and kept in a file across restarts.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>

#include "common/result.h"
#include "http/curl_handles.h"

namespace sv::http {

class CookieJar {
 public:
  // Loads `<folder>/.cookies`, creating the folder and an empty file when they are missing.
  static Result<std::unique_ptr<CookieJar>> open(const std::filesystem::path& folder);

 private:
  struct Token {
    explicit Token() = default;
  };

 public:
  CookieJar(Token, std::filesystem::path file) : file_(std::move(file)) {}
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // Lets a transfer send and store cookies through the jar.
  void attach(CURL* easy) const;
  // Replaces the file with the jar's current cookies. The file only ever holds a complete jar.
  Status save();

  const std::filesystem::path& file() const { return file_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* jar);
  static void unlock(CURL*, curl_lock_data data, void* jar);

  std::filesystem::path file_;
  // Declared before the share so they outlive it: cleaning up the share still takes them.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  CurlSharePtr share_;
  // A handle of the jar's own, for loading and listing cookies; used under `save_mutex_`.
  std::mutex save_mutex_;
  CurlEasyPtr lister_;
};

}  // namespace sv::http
