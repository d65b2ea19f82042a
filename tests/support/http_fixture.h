// The http operations wired to a dispatcher as the shell wires them, over a private data folder.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "http/http_service.h"

namespace sv::test {

class HttpFixture {
 public:
  HttpFixture();
  ~HttpFixture();
  HttpFixture(const HttpFixture&) = delete;
  HttpFixture& operator=(const HttpFixture&) = delete;

  // A fresh service and dispatcher over the same data folder, as after a restart.
  void restart();

  // `body` goes as the call's binary part, as the page's bridge sends a request body.
  bridge::Reply call(std::string command, bridge::Json args,
                     std::optional<bridge::Bytes> body = std::nullopt) const;
  // fetch with this configuration; the request handle.
  Result<bridge::Rid> fetch(const bridge::Json& config,
                            std::optional<bridge::Bytes> body = std::nullopt) const;
  // fetch_send; the response head.
  Result<bridge::Json> send(bridge::Rid request) const;
  // fetch and fetch_send in one.
  Result<bridge::Json> request(const bridge::Json& config) const;
  // fetch_read_body; the raw chunk.
  Result<bridge::Bytes> read(bridge::Rid response) const;
  // Reads until the end marker; every piece without its trailing 0.
  Result<std::vector<std::string>> read_pieces(bridge::Rid response) const;
  Result<std::string> read_body(bridge::Rid response) const;

  const std::filesystem::path& folder() const { return folder_; }
  const bridge::Caller& page() const { return page_; }
  std::shared_ptr<http::HttpService> service() const { return service_; }

 private:
  std::filesystem::path folder_;
  bridge::Caller page_;
  std::shared_ptr<http::HttpService> service_;
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
};

// {"method": method, "url": url, "headers": headers}, plus the body when given.
bridge::Json request_config(std::string method, std::string url,
                            std::vector<std::pair<std::string, std::string>> headers = {},
                            std::optional<std::string> body = std::nullopt);

}  // namespace sv::test
