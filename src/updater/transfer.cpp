/*
 * Runs one blocking GET through libcurl and limits how much it may bring in. The callbacks share a
 * State that lives on the stack of transfer(): the header callback records the announced length,
 * the body callback counts what really arrives and passes it on or buffers it, and the progress
 * callback polls the stop flag. A callback ends the transfer through its return value, and
 * transfer() then looks for a recorded refusal before it reads libcurl's own code. A response
 * outside 2xx still counts as a result, with its status and an empty body.
 */
#include "updater/transfer.h"

#include <charconv>
#include <cstring>

#include "common/text.h"
#include "http/curl_handles.h"

namespace sv::updater {
namespace {

struct State {
  const TransferRequest* request = nullptr;
  CURL* easy = nullptr;
  std::optional<std::uint64_t> content_length;
  std::uint64_t received = 0;
  std::string body;
  std::optional<std::string> refusal;  // why the transfer was ended here
};

// The status stays 0 until a response has come in, which counts as not successful.
bool successful(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status >= 200 && status <= 299;
}

// Ends the transfer: a callback that takes fewer bytes than it was given stops libcurl.
std::size_t refuse_size(State& state) {
  // libcurl would report only a general write error for the short count, so the real reason is
  // kept here for transfer().
  state.refusal =
      state.request->body_name + " is larger than " + byte_count_text(state.request->max_body);
  return 0;
}

// Only `text` is folded to lower case, so `prefix` must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// libcurl calls this once per header line, with the line ending included and no terminating zero.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<State*>(user);
  std::string_view line(data, size * count);
  // Each response of a redirect chain starts with its status line; only the last one counts.
  if (starts_with_nocase(line, "http/")) state->content_length.reset();
  if (starts_with_nocase(line, "content-length:")) {
    // 15 is the length of "content-length:". An unreadable value leaves the length unknown, and
    // the limit then rests on the count in on_body.
    state->content_length = parse_content_length(trimmed(line.substr(15)));
  }
  // The blank line ends a response's headers: an announced body too large is refused here,
  // before any of it arrives. Redirects and interim answers bring no body of ours.
  bool headers_end = trimmed(line).empty();
  if (headers_end && state->content_length && *state->content_length > state->request->max_body &&
      successful(state->easy)) {
    return refuse_size(*state);
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<State*>(user);
  // Reporting the bytes as taken lets the transfer finish, so the caller gets the status instead
  // of a write error.
  if (!successful(state->easy)) return size * count;  // an error body is of no use here
  std::string_view piece(data, size * count);
  // Also where no length was announced, or a false one.
  state->received += piece.size();
  // Tested before the piece is passed on, so `on_piece` never sees bytes beyond the limit. A body
  // of exactly `max_body` bytes is accepted.
  if (state->received > state->request->max_body) return refuse_size(*state);
  if (state->request->on_piece) {
    state->request->on_piece(piece, state->content_length);
  } else {
    state->body.append(piece);
  }
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* state = static_cast<State*>(user);
  // A nonzero return makes libcurl end with CURLE_ABORTED_BY_CALLBACK; without a stop flag the
  // transfer runs on.
  return state->request->stop && state->request->stop->load() ? 1 : 0;
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  // std::from_chars takes no "+", so one is removed here; "++5" still fails.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  std::uint64_t total = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), total);
  // The whole value must be used up: "12, 12" gives no length, nor does a number past 64 bits.
  if (value.empty() || ec != std::errc{} || end != value.data() + value.size()) {
    return std::nullopt;
  }
  return total;
}

Result<TransferResult> transfer(const TransferRequest& request) {
  http::ensure_curl_initialised();
  http::CurlEasyPtr easy(curl_easy_init());
  if (!easy) return Fail("cannot create an HTTP transfer");
  State state{.request = &request, .easy = easy.get()};
  // libcurl does not copy this list, so it has to live until the transfer is over.
  http::CurlSlistPtr headers(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
  char error[CURL_ERROR_SIZE] = {};

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are held to the same two schemes, so a server cannot lead the transfer to another
  // protocol.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals, which would affect the other threads of the process.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &state);
  // Progress calls are off by default; without this line on_progress would not run and the stop
  // flag would go unread.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

  CURLcode code = curl_easy_perform(e);
  if (state.refusal) return Fail(*state.refusal);
  if (code == CURLE_ABORTED_BY_CALLBACK) return Fail("the transfer was stopped");
  if (code != CURLE_OK) {
    return Fail("cannot fetch " + request.url + ": " +
                (error[0] ? error : curl_easy_strerror(code)));
  }
  TransferResult result;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &result.status);
  result.body = std::move(state.body);
  return result;
}

}  // namespace sv::updater
