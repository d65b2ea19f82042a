/*
 * Drives the http operations by command name through a dispatcher and blocks for each reply. A
 * request goes through three steps made with the same page: fetch gives a request handle,
 * fetch_send takes it and gives the response head, and fetch_read_body gives the body chunk by
 * chunk. The helpers build on one another down to call, and pass an error on as soon as a step
 * fails.
 */
#include "support/http_fixture.h"

#include <cstdlib>
#include <stdexcept>

#include "http/http_commands.h"
#include "support/async_call.h"
#include "support/scratch.h"

namespace sv::test {

HttpFixture::HttpFixture() : page_(main_page()) {
  // The service creates its own folder inside, as it does under the user's data folder.
  folder_ = make_temp_folder("sv-http") / "com.starvane.companion";
  restart();
}

HttpFixture::~HttpFixture() {
  // The dispatcher goes first so that no further command can start, then the page's resources,
  // then the service, and last the folder the service worked in.
  dispatcher_.reset();
  page_.resources->clear();
  if (service_) service_->shutdown();
  service_.reset();
  // folder_ is the inner folder; its parent is the temporary one the constructor made.
  std::filesystem::remove_all(folder_.parent_path());
}

void HttpFixture::restart() {
  // The old service is shut down before a new one opens the same folder. On the constructor's call
  // there is none yet.
  if (service_) service_->shutdown();
  page_.resources->clear();
  auto started = http::HttpService::start({folder_, http::http_user_agent("0.2.0")});
  if (!started) throw std::runtime_error(started.error().message);
  service_ = std::move(*started);
  dispatcher_ = std::make_unique<bridge::Dispatcher>(
      bridge::Permissions("main", kPageOrigin, "starvane.example"));
  http::register_http_commands(*dispatcher_, service_);
}

bridge::Reply HttpFixture::call(std::string command, bridge::Json args,
                                std::optional<bridge::Bytes> body) const {
  // A copy, so the body belongs to this call alone and page_ stays without one.
  bridge::Caller caller = page_;
  if (body) caller.body = std::make_shared<bridge::Bytes>(std::move(*body));
  return call_and_wait(*dispatcher_, caller, std::move(command), std::move(args));
}

Result<bridge::Rid> HttpFixture::fetch(const bridge::Json& config,
                                       std::optional<bridge::Bytes> body) const {
  auto reply = call("plugin:http|fetch", {{"clientConfig", config}}, std::move(body));
  if (!reply) return reply.error();
  return std::get<bridge::Json>(*reply).get<bridge::Rid>();
}

Result<bridge::Json> HttpFixture::send(bridge::Rid request) const {
  auto reply = call("plugin:http|fetch_send", {{"rid", request}});
  if (!reply) return reply.error();
  return std::get<bridge::Json>(*reply);
}

Result<bridge::Json> HttpFixture::request(const bridge::Json& config) const {
  auto rid = fetch(config);
  if (!rid) return rid.error();
  return send(*rid);
}

Result<bridge::Bytes> HttpFixture::read(bridge::Rid response) const {
  auto reply = call("plugin:http|fetch_read_body", {{"rid", response}});
  if (!reply) return reply.error();
  return std::get<bridge::Bytes>(*reply);
}

// The last byte of a chunk is a flag: 0 follows data, and a lone 1 ends the body. Chunks "ab" 0,
// "c" 0 and 1 give the pieces "ab" and "c".
Result<std::vector<std::string>> HttpFixture::read_pieces(bridge::Rid response) const {
  std::vector<std::string> pieces;
  while (true) {
    auto chunk = read(response);
    if (!chunk) return chunk.error();
    if (chunk->empty()) return Fail("empty chunk");
    if (chunk->size() == 1 && chunk->back() == 1) return pieces;
    if (chunk->back() != 0) return Fail("a piece without its trailing 0");
    pieces.emplace_back(chunk->begin(), chunk->end() - 1);
  }
}

Result<std::string> HttpFixture::read_body(bridge::Rid response) const {
  auto pieces = read_pieces(response);
  if (!pieces) return pieces.error();
  std::string body;
  for (const auto& piece : *pieces) body += piece;
  return body;
}

bridge::Json request_config(std::string method, std::string url,
                            std::vector<std::pair<std::string, std::string>> headers,
                            std::optional<std::string> body) {
  bridge::Json list = bridge::Json::array();
  // Pairs in a list keep the order and repeated names, which an object's keys would not.
  for (auto& [name, value] : headers) list.push_back(bridge::Json::array({name, value}));
  bridge::Json config = {
      {"method", std::move(method)}, {"url", std::move(url)}, {"headers", std::move(list)}};
  if (body) {
    bridge::Json bytes = bridge::Json::array();
    // Unsigned, so bytes above 127 stay positive: the UTF-8 bytes of "é" go in as 195 and 169.
    for (unsigned char c : *body) bytes.push_back(c);
    config["data"] = std::move(bytes);
  } else {
    config["data"] = nullptr;
  }
  return config;
}

}  // namespace sv::test
