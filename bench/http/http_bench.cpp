// How much the http operations add to a request, measured in-process against a loopback server:
// a small GET through fetch/fetch_send/fetch_read_body against the same GET on a bare curl
// handle, and a 16 MiB body read both ways. The bridge transport (JSON, base64, the web view) is
// not part of these figures.
//
//   cmake -S . -B build -DSTARVANE_BENCH=ON && cmake --build build --target http_bench
//   build/bench/http/http_bench [small-requests] [large-reads]

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "http/curl_handles.h"
#include "http/http_commands.h"
#include "http/http_service.h"
#include "support/async_call.h"
#include "support/loopback_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using sv::bridge::Json;

// Both figures are milliseconds per call, taken by position from the sorted samples with no
// interpolation.
struct Summary {
  double median_ms;
  double p95_ms;
};

// Takes the samples by value, so sorting leaves the caller's order alone. At least one sample is
// needed, because an element is read whatever the size. With 2000 samples it picks indexes 1000
// and 1900; with 20 it picks 10 and 19, so p95 is then simply the slowest run.
Summary summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 95 / 100]};
}

// Runs the calls one after another on this thread and times each alone. The elapsed time is worked
// out before push_back stores it, and the space is reserved up front, so bookkeeping stays out of
// the samples.
template <class F>
std::vector<double> time_each(int count, F&& run) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    run();
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return samples;
}

// Counts the body and drops it. The return value must equal the bytes offered, since curl treats
// any other number as a write error and fails the transfer.
std::size_t count_bytes(char*, std::size_t size, std::size_t count, void* total) {
  *static_cast<std::size_t*>(total) += size * count;
  return size * count;
}

// One reused handle, as a plain curl program would do it.
class DirectClient {
 public:
  // The handle keeps a raw pointer to received_, so the client has to stay at one address while
  // the handle is in use.
  DirectClient() : easy_(curl_easy_init()) {
    curl_easy_setopt(easy_.get(), CURLOPT_WRITEFUNCTION, &count_bytes);
    curl_easy_setopt(easy_.get(), CURLOPT_WRITEDATA, &received_);
  }
  std::size_t get(const std::string& url) {
    // The callback only adds, so the count restarts here for each request.
    received_ = 0;
    curl_easy_setopt(easy_.get(), CURLOPT_URL, url.c_str());
    if (curl_easy_perform(easy_.get()) != CURLE_OK) std::abort();
    return received_;
  }

 private:
  sv::http::CurlEasyPtr easy_;
  std::size_t received_ = 0;
};

// The page's side of the http operations, without the bridge transport.
class BridgeClient {
 public:
  BridgeClient(sv::bridge::Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
  // Follows the page's chain of calls: fetch yields a resource id, fetch_send turns that into a
  // head carrying a second id, and the body is then read piece by piece under the second id.
  std::size_t get(const std::string& url) {
    Json config = {{"method", "GET"}, {"url", url}, {"headers", Json::array()}, {"data", nullptr}};
    auto rid = call("plugin:http|fetch", {{"clientConfig", config}});
    auto head = call("plugin:http|fetch_send", {{"rid", rid}});
    std::size_t total = 0;
    while (true) {
      auto reply = sv::test::call_and_wait(dispatcher_, page_, "plugin:http|fetch_read_body",
                                           {{"rid", head["rid"]}});
      if (!reply) std::abort();
      const auto& chunk = std::get<sv::bridge::Bytes>(*reply);
      // A lone byte of value 1 ends the body. In other pieces one byte is not body data, so a
      // piece of 8193 bytes adds 8192 to the total.
      if (chunk.size() == 1 && chunk[0] == 1) return total;
      total += chunk.size() - 1;
    }
  }

 private:
  // For commands that answer with JSON; body pieces arrive as Bytes, which is why get waits for
  // those itself.
  Json call(std::string command, Json args) {
    auto reply = sv::test::call_and_wait(dispatcher_, page_, std::move(command), std::move(args));
    if (!reply) {
      std::fprintf(stderr, "%s\n", reply.error().message.c_str());
      std::abort();
    }
    return std::get<Json>(*reply);
  }

  sv::bridge::Dispatcher& dispatcher_;
  sv::bridge::Caller page_ = sv::test::main_page();
};

void report(const char* what, const Summary& summary) {
  std::printf("%-42s median %8.3f ms   p95 %8.3f ms\n", what, summary.median_ms, summary.p95_ms);
}

// Derives the rate from the median, not the mean: 16 MiB at a median of 20 ms gives 16 / 0.02 =
// 800 MiB/s.
void report_throughput(const char* what, const Summary& summary, std::size_t bytes) {
  double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf("%-42s median %8.1f ms   %8.0f MiB/s\n", what, summary.median_ms,
              mib / (summary.median_ms / 1000));
}

}  // namespace

int main(int argc, char** argv) {
  int small_count = argc > 1 ? std::atoi(argv[1]) : 2000;
  int large_count = argc > 2 ? std::atoi(argv[2]) : 20;
  const std::string small_body = R"({"player":{"id":"p1","gold":1234567,"status":"docked"}})";
  // The server's handler holds both bodies by reference, so they are declared before the server
  // and outlive it.
  const std::string large_body(16u << 20, 'x');
  sv::test::LoopbackServer server(
      [&](const sv::test::ServedRequest& request, sv::test::ServerReply& reply) {
        reply.send(200, {{"Content-Type", "application/json"}},
                   request.target == "/large" ? large_body : small_body);
      });

  auto folder = std::filesystem::temp_directory_path() / "sv-http-bench";
  auto service = sv::http::HttpService::start({folder / "com.starvane.companion"});
  if (!service) {
    std::fprintf(stderr, "%s\n", service.error().message.c_str());
    return 1;
  }
  sv::bridge::Dispatcher dispatcher(
      sv::bridge::Permissions("main", sv::test::kPageOrigin, "starvane.example"));
  sv::http::register_http_commands(dispatcher, *service);

  DirectClient direct;
  BridgeClient bridge(dispatcher);
  const std::string small = server.url("/small");
  const std::string large = server.url("/large");
  // Warm up connections and caches on both roads.
  for (int i = 0; i < 50; ++i) {
    direct.get(small);
    bridge.get(small);
  }

  std::printf("small GET (%zu-byte body), %d requests each\n", small_body.size(), small_count);
  report("  curl easy handle", summarise(time_each(small_count, [&] { direct.get(small); })));
  report("  fetch + fetch_send + fetch_read_body",
         summarise(time_each(small_count, [&] { bridge.get(small); })));

  std::printf("16 MiB body, %d reads each\n", large_count);
  report_throughput("  curl easy handle",
                    summarise(time_each(large_count,
                                        [&] {
                                          // A short or overlong read aborts the run, so a
                                          // truncated body can't pass for a fast one.
                                          if (direct.get(large) != large_body.size()) std::abort();
                                        })),
                    large_body.size());
  report_throughput("  fetch_read_body pieces",
                    summarise(time_each(large_count,
                                        [&] {
                                          if (bridge.get(large) != large_body.size()) std::abort();
                                        })),
                    large_body.size());

  (*service)->shutdown();
  // Comes after the shutdown, so the folder isn't removed under a running service.
  std::filesystem::remove_all(folder);
  return 0;
}
