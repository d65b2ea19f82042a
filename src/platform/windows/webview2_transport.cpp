/*
 * Carries the bridge between the page and its endpoint. A web message goes through receive() to
 * the endpoint, whose reply is framed and posted back to the page; evaluate() takes scripts the
 * other way. The event handlers and pending replies hold the transport weakly, so what arrives
 * after its end is dropped. After detach() replies and scripts are dropped as well.
 */
#include "platform/windows/webview2_transport.h"

#include "bridge/wire.h"
#include "platform/windows/com_object.h"
#include "platform/windows/wide.h"

namespace sv::platform::windows {

// `endpoint` must not be null here: it is used at once, so a host without a bridge has to skip
// this call.
Result<std::shared_ptr<WebView2Transport>> WebView2Transport::attach(
    ICoreWebView2* view, std::shared_ptr<bridge::Endpoint> endpoint,
    HandlerRegistrations& registrations) {
  auto transport = std::make_shared<WebView2Transport>(view, endpoint);
  endpoint->connect(transport);
  EventRegistrationToken token{};
  // A strong reference would close a ring: the view holds the handler, the handler the transport,
  // and the transport the view.
  std::weak_ptr<WebView2Transport> weak = transport;
  auto message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto transport = weak.lock();
        if (!transport) return S_OK;
        LPWSTR source = nullptr;
        LPWSTR text = nullptr;
        args->get_Source(&source);
        // Anything but text is no call; the endpoint answers it as malformed.
        const bool is_text = SUCCEEDED(args->TryGetWebMessageAsString(&text)) && text;
        transport->receive(is_text ? take(text) : std::string("\x01"), take(source));
        return S_OK;
      });
  if (FAILED(view->add_WebMessageReceived(message.get(), &token))) {
    return Fail("cannot receive the page's bridge calls");
  }
  // The removal uses the bare view pointer, so the registrations must be undone while the view is
  // still alive.
  registrations.keep(token, [view](auto t) { view->remove_WebMessageReceived(t); });

  // Whatever the old document held goes with it, before the new one's scripts run.
  auto loading = make_handler<ICoreWebView2ContentLoadingEventHandler>(
      IID_ICoreWebView2ContentLoadingEventHandler,
      [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
        if (auto transport = weak.lock()) transport->page_changed();
        return S_OK;
      });
  // On failure the message handler added above stays in `registrations`, and the caller's cleanup
  // removes it.
  if (FAILED(view->add_ContentLoading(loading.get(), &token))) {
    return Fail("cannot follow the web view's pages");
  }
  registrations.keep(token, [view](auto t) { view->remove_ContentLoading(t); });
  return transport;
}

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
    // A reply may come long after its call: the transport can be gone by then, or still there but
    // detached.
    if (!self || !self->view_) return;
    const std::wstring framed = widen(bridge::wire::framed_reply(reply.id, reply.text));
    self->view_->PostWebMessageAsString(framed.c_str());
  });
}

void WebView2Transport::page_changed() { endpoint_->page_changed(); }

// Only the view is let go; the endpoint stays, so receive() and page_changed() can still use it.
void WebView2Transport::detach() { view_.reset(); }

}  // namespace sv::platform::windows
