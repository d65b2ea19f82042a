#include "platform/windows/webview2_serving.h"

#include <algorithm>
#include <array>
#include <optional>

#include "assets/asset_table.h"
#include "bridge/endpoint.h"
#include "bridge/wire.h"
#include "platform/windows/com_object.h"
#include "platform/windows/read_stream.h"
#include "platform/windows/webview2_transport.h"
#include "platform/windows/wide.h"

namespace sv::platform::windows {
namespace {

// The path of an address of the private origin, without query or fragment.
std::string path_of(std::string_view uri, std::string_view origin) {
  std::string_view rest = uri.substr(std::min(origin.size(), uri.size()));
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest);
}

// The request's body, up to one byte past the bridge's limit so that the limit's own check sees
// an oversized one.
std::optional<bridge::Bytes> read_content(ICoreWebView2WebResourceRequest* request) {
  ComPtr<IStream> content;
  if (FAILED(request->get_Content(content.out())) || !content) return std::nullopt;
  bridge::Bytes body;
  std::array<std::uint8_t, 64 * 1024> buffer;
  while (body.size() <= bridge::wire::kMaxBodyBytes) {
    ULONG read = 0;
    const HRESULT result = content->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
    if (FAILED(result)) break;
    body.insert(body.end(), buffer.begin(), buffer.begin() + read);
    if (read == 0 || result == S_FALSE) break;
  }
  return body;
}

struct Answer {
  int status = 200;
  std::string reason = "OK";
  std::string headers;  // "Name: value" lines joined by CRLF
  ComPtr<IStream> body;
};

Answer plain(int status, std::string reason, std::string text) {
  return {status, std::move(reason), "Content-Type: text/plain; charset=utf-8",
          bytes_stream(std::move(text))};
}

// What the origin's handler needs; the view and the environment outlive its registration.
struct PrivateOrigin {
  ICoreWebView2Environment* environment;
  ICoreWebView2* view;
  ServingSettings settings;
  std::shared_ptr<WebView2Transport> transport;

  void serve(ICoreWebView2WebResourceRequestedEventArgs* args) const;
};

void PrivateOrigin::serve(ICoreWebView2WebResourceRequestedEventArgs* args) const {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.out())) || !request) return;
  LPWSTR raw_uri = nullptr;
  LPWSTR raw_method = nullptr;
  if (FAILED(request->get_Uri(&raw_uri))) return;
  const std::string uri = take(raw_uri);
  const std::string method = SUCCEEDED(request->get_Method(&raw_method)) ? take(raw_method) : "GET";
  // Not ours: the web view goes on as it would.
  if (bridge::origin_of(uri) != settings.origin) return;
  std::string path = path_of(uri, settings.origin);

  Answer answer;
  if (bridge::wire::is_byte_path(path)) {
    if (!transport) {
      answer = plain(404, "Not Found", "no bridge");
    } else {
      LPWSTR page = nullptr;
      view->get_Source(&page);
      bridge::PrivateResponse served = transport->serve({.method = method,
                                                         .path = path,
                                                         .page_uri = take(page),
                                                         .body = read_content(request.get())});
      answer.status = served.status;
      answer.reason = served.reason;
      // Each answer of the byte path is read once, by the page that asked.
      answer.headers = "Content-Type: " + served.content_type + "\r\nCache-Control: no-store";
      answer.body = served.stream
                        ? body_stream(std::move(served.stream))
                        : bytes_stream(std::string(served.bytes.begin(), served.bytes.end()));
    }
  } else if (method != "GET" && method != "HEAD") {
    answer = plain(405, "Method Not Allowed", "the app's files are only read");
  } else {
    if (path.empty() || path == "/") path = "/index.html";
    const auto* entry = assets::find_asset(assets::view_assets(), path);
    auto contents = entry ? assets::asset_contents(*entry) : Result<std::string>(Fail("not found"));
    if (!contents) {
      answer = plain(404, "Not Found", path + ": " + contents.error().message);
    } else {
      answer.headers = "Content-Type: " + std::string(entry->mime_type);
      if (entry->mime_type.starts_with("text/html")) {
        answer.headers += "\r\nContent-Security-Policy: " + settings.content_security_policy;
      }
      answer.body = bytes_stream(std::move(*contents));
    }
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (FAILED(environment->CreateWebResourceResponse(
          answer.body.get(), answer.status, widen(answer.reason).c_str(),
          widen(answer.headers).c_str(), response.out())) ||
      !response) {
    return;
  }
  args->put_Response(response.get());
}

}  // namespace

Status serve_private_origin(ICoreWebView2Environment* environment, ICoreWebView2* view,
                            ServingSettings settings, std::shared_ptr<WebView2Transport> transport,
                            HandlerRegistrations& registrations) {
  const std::wstring filter = widen(settings.origin + "/*");
  auto origin = std::make_shared<const PrivateOrigin>(
      PrivateOrigin{environment, view, std::move(settings), std::move(transport)});
  auto resources = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [origin](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        origin->serve(args);
        return S_OK;
      });
  EventRegistrationToken token{};
  if (FAILED(view->add_WebResourceRequested(resources.get(), &token))) {
    return Fail("cannot serve the private origin in the web view");
  }
  registrations.keep(token, [view](auto t) { view->remove_WebResourceRequested(t); });
  if (FAILED(view->AddWebResourceRequestedFilter(filter.c_str(),
                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL))) {
    return Fail("cannot serve the private origin in the web view");
  }
  return Ok();
}

}  // namespace sv::platform::windows
