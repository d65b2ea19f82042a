#include "platform/windows/webview2_transport.h"

#include "bridge/wire.h"
#include "platform/windows/com_object.h"
#include "platform/windows/wide.h"

namespace sv::platform::windows {

WebView2Transport::WebView2Transport(ICoreWebView2* view,
                                     std::shared_ptr<bridge::Endpoint> endpoint)
    : view_(share(view)), endpoint_(std::move(endpoint)) {}

void WebView2Transport::evaluate(const std::string& script) {
  // Scripts run in the order they are handed over; nothing comes back.
  if (view_) view_->ExecuteScript(widen(script).c_str(), nullptr);
}

void WebView2Transport::receive(std::string_view message, std::string_view source) {
  std::weak_ptr<WebView2Transport> weak = weak_from_this();
  endpoint_->receive(message, source, [weak](bridge::PageReply reply) {
    auto self = weak.lock();
    if (!self || !self->view_) return;
    const std::wstring framed = widen(bridge::wire::framed_reply(reply.id, reply.text));
    self->view_->PostWebMessageAsString(framed.c_str());
  });
}

bridge::PrivateResponse WebView2Transport::serve(bridge::PrivateRequest request) {
  return endpoint_->serve(std::move(request));
}

void WebView2Transport::page_changed() { endpoint_->page_changed(); }

void WebView2Transport::detach() { view_.reset(); }

}  // namespace sv::platform::windows
