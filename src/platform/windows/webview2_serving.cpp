#include "platform/windows/webview2_serving.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "bridge/endpoint.h"
#include "bridge/private_origin.h"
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

// Hands `answer` to the web view as the response of the request in `args`.
void respond(ICoreWebView2Environment* environment,
             ICoreWebView2WebResourceRequestedEventArgs* args, bridge::OriginResponse answer) {
  std::string headers;  // "Name: value" lines joined by CRLF
  for (const auto& [name, value] : answer.headers) {
    if (!headers.empty()) headers += "\r\n";
    headers += name + ": " + value;
  }
  // Whole and in memory: the web view's one reader thread never waits on it.
  ComPtr<IStream> body = bytes_stream(std::string(answer.body.begin(), answer.body.end()));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (FAILED(environment->CreateWebResourceResponse(body.get(), answer.status,
                                                    widen(answer.reason).c_str(),
                                                    widen(headers).c_str(), response.out())) ||
      !response) {
    // An unanswered request would go on to the network, where any program could answer as this
    // origin: a bare error without content then, which needs nothing but the call itself.
    response.reset();
    if (FAILED(environment->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"",
                                                      response.out())) ||
        !response) {
      return;
    }
  }
  args->put_Response(response.get());
}

// What the origin's handler needs; the view and the environment outlive its registration.
struct OriginHandler {
  ICoreWebView2Environment* environment;
  ICoreWebView2* view;
  std::string origin;
  bridge::PrivateOrigin answers;

  void serve(ICoreWebView2WebResourceRequestedEventArgs* args) const;
};

void OriginHandler::serve(ICoreWebView2WebResourceRequestedEventArgs* args) const {
  // Only the origin's requests reach the handler (its filter); whatever of them cannot be read
  // is still answered.
  ComPtr<ICoreWebView2WebResourceRequest> request;
  LPWSTR raw_uri = nullptr;
  if (FAILED(args->get_Request(request.out())) || !request || FAILED(request->get_Uri(&raw_uri))) {
    return respond(environment, args,
                   bridge::plain_answer(400, "Bad Request", "the request cannot be read"));
  }
  const std::string uri = take(raw_uri);
  // Not ours after all: the web view goes on as it would.
  if (bridge::origin_of(uri) != origin) return;
  LPWSTR raw_method = nullptr;
  bridge::OriginRequest asked;
  asked.method = SUCCEEDED(request->get_Method(&raw_method)) ? take(raw_method) : "GET";
  asked.path = path_of(uri, origin);
  LPWSTR page = nullptr;
  if (SUCCEEDED(view->get_Source(&page))) asked.page_uri = take(page);
  if (asked.method == "POST") asked.body = read_content(request.get());

  // A body's next piece may still be on its way: the event waits on a deferral until the answer
  // is whole. The answer comes on this thread, the web view's.
  ComPtr<ICoreWebView2Deferral> deferred;
  std::shared_ptr<ICoreWebView2Deferral> deferral;
  if (SUCCEEDED(args->GetDeferral(deferred.out())) && deferred) {
    deferral.reset(deferred.release(), ReferenceRelease{});
  }
  args->AddRef();
  std::shared_ptr<ICoreWebView2WebResourceRequestedEventArgs> held(args, ReferenceRelease{});
  answers.serve(std::move(asked),
                [environment = environment, held, deferral](bridge::OriginResponse answer) {
                  respond(environment, held.get(), std::move(answer));
                  if (deferral) deferral->Complete();
                });
}

}  // namespace

Status serve_private_origin(ICoreWebView2Environment* environment, ICoreWebView2* view,
                            ServingSettings settings, std::shared_ptr<WebView2Transport> transport,
                            HandlerRegistrations& registrations) {
  const std::wstring filter = widen(settings.origin + "/*");
  auto origin = std::make_shared<OriginHandler>(OriginHandler{
      environment, view, settings.origin, bridge::PrivateOrigin(settings.content_security_policy)});
  if (transport) origin->answers.attach(transport->endpoint());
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
