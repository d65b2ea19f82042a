// A stand-in for the WebView2 Runtime, for tests only: WebView2Loader.dll's two entry points and
// an environment, controller and web view that answer the companion's calls as the SDK's reference
// (the `///` comments of WebView2.idl) says, with no browser behind them. Completions arrive on a
// later turn of the caller's message loop; a script added for document creation is in place only
// for navigations started after its completion ran. What the companion asks is reported to the
// test (channel.h), and the test acts as the page: what it posts arrives as a web message from the
// current document, and what the companion posts or runs in the page goes back to it.
#include "channel.h"
// after winsock2.h, which channel.h takes first
#include <objbase.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/com_object.h"
#include "webview2_stubs.h"

namespace stand_in {
namespace {

using sv::platform::windows::ComObject;
using sv::platform::windows::ComPtr;
using sv::platform::windows::make_com;
using sv::platform::windows::share;

constexpr wchar_t kVersion[] = L"156.0.4314.35";
// Its LPARAM owns a heap-allocated callable, while that of kCommand owns a Command. The two
// numbers must differ, since ui_procedure() picks the type to cast to by the message alone.
constexpr UINT kLater = WM_APP + 1;
constexpr UINT kCommand = WM_APP + 2;

// Dropped when no channel has been opened yet; open_ui() opens it.
void report(std::string_view event, std::vector<Field> fields = {}) {
  if (auto* channel = Channel::current()) channel->report(event, std::move(fields));
}

// Copies text out the COM way: the caller owns the result and frees it with CoTaskMemFree. One
// more unit is allocated for the terminating null, so "ab" takes three. When memory runs out,
// `*out` is left null.
HRESULT give(std::wstring_view text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  text.copy(*out, text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

// Every interface of the object's one line of inheritance answers with the same pointer.
template <class Object>
HRESULT answer(Object* self, REFIID iid, void** out, std::initializer_list<IID> iids) {
  if (!out) return E_POINTER;
  for (const IID& known : iids) {
    if (iid == known || iid == IID_IUnknown) {
      // The caller receives a reference of its own and must release it.
      self->AddRef();
      *out = self;
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// The hidden window through which work reaches the UI thread's message loop.
HWND g_ui = nullptr;
// Empty until the first controller is made, and commands that arrive before then are dropped. It
// is set and called on the UI thread, so it needs no lock.
std::move_only_function<void(const Command&)> g_on_command;

LRESULT CALLBACK ui_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kLater) {
    // Takes back the ownership that later() gave up when it posted the message. The work, with the
    // references it captured, is deleted after it has run.
    std::unique_ptr<std::move_only_function<void()>> work(
        reinterpret_cast<std::move_only_function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  if (message == kCommand) {
    // Channel::read_commands() released this command on its own thread; from here on it belongs to
    // this turn and is deleted at the end of it.
    std::unique_ptr<Command> command(reinterpret_cast<Command*>(lparam));
    if (g_on_command) g_on_command(*command);
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// Must run on the thread whose message loop is to carry the completions, as a window's messages go
// to the thread that created it. The window comes first because the channel's reading thread posts
// to it, and the channel comes before "hello", which would otherwise be dropped.
void open_ui() {
  // A second environment in the same process shares the window and the channel, and sends no
  // second "hello".
  if (g_ui) return;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = ui_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"StarvaneStandInRuntime";
  ::RegisterClassExW(&window_class);
  // HWND_MESSAGE makes a message-only window: it is never shown and gets no broadcasts, but takes
  // posted messages like any other.
  g_ui = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           window_class.hInstance, nullptr);
  Channel::open(g_ui, kCommand);
  report("hello", {number("pid", static_cast<long long>(::GetCurrentProcessId()))});
}

// Runs `work` on a later turn of the UI thread's message loop.
void later(std::move_only_function<void()> work) {
  auto held = std::make_unique<std::move_only_function<void()>>(std::move(work));
  // Once posted, the message owns the work. If posting fails, `held` deletes the work and it never
  // runs.
  if (::PostMessageW(g_ui, kLater, 0, reinterpret_cast<LPARAM>(held.get()))) held.release();
}

// An event's handlers by registration token.
template <class Handler>
class Handlers {
 public:
  // Gives out tokens from 1 up, so a token left at zero never matches a handler.
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    token->value = ++next_;
    handlers_.emplace(token->value, share(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    // An unknown or already removed token erases nothing and still succeeds.
    handlers_.erase(token.value);
    return S_OK;
  }
  // Copied first: a handler may remove itself or others while it runs.
  template <class... Args>
  void fire(Args... args) {
    std::vector<Handler*> now;
    for (auto& [token, handler] : handlers_) now.push_back(handler.get());
    // Every handler gets the same arguments object, so what one of them sets, such as Cancel or a
    // response, is there for the next one to read.
    for (auto* handler : now) {
      handler->AddRef();
      handler->Invoke(args...);
      handler->Release();
    }
  }
  std::size_t size() const { return handlers_.size(); }

 private:
  // One counter for each handler type, not for each list: the two navigation lists of a WebView
  // share it, so a token from one never matches an entry in the other.
  static inline INT64 next_ = 0;
  // Ordered by token, and tokens only grow, so fire() calls handlers in the order they were added.
  std::map<INT64, ComPtr<Handler>> handlers_;
};

class Settings final : public ComObject<StubICoreWebView2Settings> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(this, iid, out, {IID_ICoreWebView2Settings});
  }
};

// What the companion answers a request with. Environment::CreateWebResourceResponse() makes it, a
// handler hands it over through put_Response(), and WebView::navigate() reads it back to report
// status, headers and body size.
class Response final : public ComObject<StubICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : content_(share(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(this, iid, out, {IID_ICoreWebView2WebResourceResponse});
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (!status) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  const std::wstring& headers() const { return headers_; }
  int status() const { return status_; }
  // The body as the web view would read it, up to its end.
  std::string body() const {
    // Reads in pieces of 16384 bytes until a Read fails, gives nothing or returns S_FALSE, which
    // means fewer bytes than asked for. A body of 20000 bytes takes one full piece and one of
    // 3616. Nothing rewinds the stream, so a second call goes on from where the first one stopped.
    std::string bytes;
    if (!content_) return bytes;
    char buffer[16 * 1024];
    while (true) {
      ULONG read = 0;
      const HRESULT result = content_->Read(buffer, sizeof(buffer), &read);
      // Appended before the result is looked at, because the last piece can arrive together with
      // S_FALSE.
      bytes.append(buffer, read);
      if (FAILED(result) || read == 0 || result == S_FALSE) return bytes;
    }
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
  std::wstring headers_;
};

// The document's request as the handlers see it; WebView::navigate() makes one for each filtered
// address, with the method GET.
class Request final : public ComObject<StubICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring uri, std::wstring method)
      : uri_(std::move(uri)), method_(std::move(method)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(this, iid, out, {IID_ICoreWebView2WebResourceRequest});
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return give(method_, method); }
  // "null if no content", as a document's GET has none.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (!content) return E_POINTER;
    *content = nullptr;
    return S_OK;
  }

 private:
  std::wstring uri_;
  std::wstring method_;
};

// Carries the request to the handlers and their response back. WebView::navigate() keeps it past
// the event and reads the response from it as soon as the handlers return.
class ResourceArgs final : public ComObject<StubICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(ComPtr<ICoreWebView2WebResourceRequest> request)
      : request_(std::move(request)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(this, iid, out, {IID_ICoreWebView2WebResourceRequestedEventArgs});
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (!request) return E_POINTER;
    *request = share(request_.get()).release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // A later call replaces the response, so with several handlers the last one to answer wins.
    response_ = share(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    if (!response) return E_POINTER;
    *response = share(response_.get()).release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    // The document is the one kind of request that WebView::navigate() raises the event for.
    if (!context) return E_POINTER;
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
  // Null when no handler answered. The pointer is borrowed and good only as long as these
  // arguments hold the response.
  ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
};

// Tells handlers where a navigation is going and takes their veto. WebView::navigate() reads
// cancelled() after all of them have run, so a later handler can also undo an earlier one's
// Cancel.
class NavigationArgs final : public ComObject<StubICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationArgs(std::wstring uri, UINT64 id) : uri_(std::move(uri)), id_(id) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(this, iid, out, {IID_ICoreWebView2NavigationStartingEventArgs});
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return no(value); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return no(value); }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (!cancel) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  // BOOL is an int, and any value but FALSE counts as a cancel.
  bool cancelled() const { return cancel_ != FALSE; }

 private:
  static HRESULT no(BOOL* value) {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  std::wstring uri_;
  UINT64 id_;
  BOOL cancel_ = FALSE;
};

// Carries the same id as the NavigationArgs of its navigation, so that a handler can pair the two
// events.
class ContentLoadingArgs final : public ComObject<StubICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(UINT64 id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(this, iid, out, {IID_ICoreWebView2ContentLoadingEventArgs});
  }
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
};

// One message from the page. It keeps the document's address as it was when the message was
// posted, so a later navigation does not change what get_Source() answers.
class MessageArgs final : public ComObject<StubICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring text)
      : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(this, iid, out, {IID_ICoreWebView2WebMessageReceivedEventArgs});
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return give(source_, source); }
  // postMessage with a string: its JSON form is the quoted string, and the text itself is there.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    std::wstring quoted = L"\"";
    for (wchar_t c : text_) {
      if (c == L'"' || c == L'\\') quoted += L'\\';
      quoted += c;
    }
    return give(quoted + L"\"", json);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    // Messages here always start as strings, so there is no case of a message without a string
    // form.
    return give(text_, text);
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

// A script added for document creation. `registered` turns true when its completion runs, and
// Navigate() takes only scripts that have got that far.
struct Script {
  std::wstring text;
  bool registered = false;
};

// The web view without a page. Calls from the companion are reported at once, while their
// completions and the navigation itself go through later(). Events are fired on the UI thread,
// either by navigate() or by a "post" command that reaches page_posted().
class WebView final : public ComObject<StubICoreWebView2_4> {
 public:
  WebView() { settings_ = make_com<Settings, ICoreWebView2Settings>(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(
        this, iid, out,
        {IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3, IID_ICoreWebView2_4});
  }
  void set_environment(ICoreWebView2Environment* environment) { environment_ = environment; }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!settings) return E_POINTER;
    *settings = share(settings_.get()).release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return give(source_, uri); }

  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (!javaScript) return E_INVALIDARG;
    // Scripts are only ever appended, so the index still names this one when the completion runs.
    // A pointer would not do, as push_back may move the elements.
    const std::size_t index = scripts_.size();
    scripts_.push_back({javaScript, false});
    report("add-script",
           {number("index", static_cast<long long>(index)), text("script", utf8(javaScript))});
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> held = share(handler);
    // The work captures a bare `this`; this reference keeps the view alive until the work has run,
    // even if the companion lets go of it meanwhile.
    ComPtr<ICoreWebView2_4> self = share<ICoreWebView2_4>(this);
    later([this, self = std::move(self), held = std::move(held), index] {
      // Marked before the handler is called, so a Navigate() made from inside the handler already
      // counts this script.
      scripts_[index].registered = true;
      report("script-registered", {number("index", static_cast<long long>(index))});
      // The id counts from 1: the script at index 0 gets "1".
      const std::wstring id = std::to_wstring(index + 1);
      // The handler is optional; without one the script is registered all the same.
      if (held) held->Invoke(S_OK, id.c_str());
    });
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (!uri) return E_INVALIDARG;
    // The document gets the scripts whose registration had completed when it was asked for.
    std::vector<std::wstring> ready;
    // With two scripts added and only the first completed, the report says scriptsReady 1 and
    // scriptsAdded 2. The second stays out of this document even if it completes before the posted
    // navigation runs, because the texts are copied here.
    for (const auto& script : scripts_) {
      if (script.registered) ready.push_back(script.text);
    }
    report("navigate",
           {text("uri", utf8(uri)), number("scriptsReady", static_cast<long long>(ready.size())),
            number("scriptsAdded", static_cast<long long>(scripts_.size()))});
    ComPtr<ICoreWebView2_4> self = share<ICoreWebView2_4>(this);
    // The address is copied too, since the caller's string need only last until Navigate()
    // returns.
    later([this, self = std::move(self), target = std::wstring(uri), ready = std::move(ready)] {
      navigate(target, ready);
    });
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (!script) return E_INVALIDARG;
    // The script is handed to the test and never run.
    report("execute-script", {text("script", utf8(script))});
    if (handler) {
      ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> held = share(handler);
      // The result is JSON, so a script without a value gives the text "null" and not a null
      // pointer.
      later([held = std::move(held)] { held->Invoke(S_OK, L"null"); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
    if (!message) return E_INVALIDARG;
    report("web-message", {text("text", utf8(message))});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    if (!uri) return E_INVALIDARG;
    // The resource context is ignored; matches_filter() goes by the address alone.
    filters_.push_back(uri);
    report("resource-filter", {text("uri", utf8(uri))});
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return navigation_starting_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
    return navigation_starting_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* t) override {
    // Tokens are given and taken back as for the other events, but a WebView here has no frames
    // and never fires this list. The same holds for new windows and downloads.
    return frame_navigation_starting_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken t) override {
    return frame_navigation_starting_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override {
    return content_loading_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
    return content_loading_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return new_window_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
    return new_window_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override {
    return resource_requested_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
    return resource_requested_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return message_received_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
    return message_received_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* t) override {
    return download_starting_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken t) override {
    return download_starting_.remove(t);
  }

  // The test, as the page, posted `text` with chrome.webview.postMessage.
  void page_posted(const std::string& text) {
    // Before the first navigation the source is about:blank; afterwards it is the last address
    // that was not cancelled.
    auto args =
        make_com<MessageArgs, ICoreWebView2WebMessageReceivedEventArgs>(source_, wide(text));
    message_received_.fire(static_cast<ICoreWebView2*>(this), args.get());
  }

 private:
  // Runs one navigation from start to end in a single turn of the message loop:
  // NavigationStarting, the document's request, the change of source, ContentLoading, then the
  // reports about scripts and document. Handlers are called directly, so what they decide can be
  // read as soon as fire() returns.
  void navigate(const std::wstring& uri, const std::vector<std::wstring>& scripts) {
    // Ids start at 1, and a cancelled navigation uses one up as well.
    const UINT64 id = ++navigation_id_;
    // Kept as the concrete type, because cancelled() is not part of the interface; `args` below is
    // kept so for response().
    auto starting = make_com<NavigationArgs>(uri, id);
    navigation_starting_.fire(
        static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2NavigationStartingEventArgs*>(starting.get()));
    // A cancelled navigation ends before any request is made: the source stays as it was and
    // ContentLoading does not fire.
    if (starting->cancelled()) {
      report("navigation-cancelled", {text("uri", utf8(uri.c_str()))});
      return;
    }
    // The document's own request: a filtered address goes to the handlers first, and whatever
    // they leave unanswered goes on to the network.
    if (matches_filter(uri)) {
      auto request = make_com<Request, ICoreWebView2WebResourceRequest>(uri, L"GET");
      auto args = make_com<ResourceArgs>(std::move(request));
      resource_requested_.fire(
          static_cast<ICoreWebView2*>(this),
          static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args.get()));
      // The cast holds only for responses made by this environment's CreateWebResourceResponse().
      // A handler that passed its own implementation of the interface would break it.
      if (auto* response = static_cast<Response*>(args->response())) {
        report("served", {text("uri", utf8(uri.c_str())), number("status", response->status()),
                          text("headers", utf8(response->headers().c_str())),
                          number("bytes", static_cast<long long>(response->body().size()))});
      } else {
        report("went-to-network", {text("uri", utf8(uri.c_str()))});
      }
    } else {
      report("went-to-network", {text("uri", utf8(uri.c_str()))});
    }
    // Changed before ContentLoading fires, so that a handler asking for the source gets the new
    // document's address.
    source_ = uri;
    auto loading = make_com<ContentLoadingArgs, ICoreWebView2ContentLoadingEventArgs>(id);
    content_loading_.fire(static_cast<ICoreWebView2*>(this), loading.get());
    // In the order they were added, and only those that were ready when Navigate() was called.
    for (const auto& script : scripts)
      report("document-script", {text("script", utf8(script.c_str()))});
    // The last report of a navigation that was not cancelled, so once it arrives the others are
    // already there.
    report("document", {text("uri", utf8(uri.c_str())),
                        number("scripts", static_cast<long long>(scripts.size()))});
  }

  bool matches_filter(const std::wstring& uri) const {
    for (const auto& filter : filters_) {
      // Only a star at the end is a wildcard: "ab*" matches "ab" and "abc", while "ab" matches
      // just itself. A lone "*" leaves an empty prefix and matches every address. A star elsewhere
      // stands for itself.
      const std::wstring prefix =
          filter.ends_with(L'*') ? filter.substr(0, filter.size() - 1) : filter;
      if (filter.ends_with(L'*') ? uri.starts_with(prefix) : uri == filter) return true;
    }
    return false;
  }

  ICoreWebView2Environment* environment_ = nullptr;  // the environment outlives its views
  ComPtr<ICoreWebView2Settings> settings_;
  std::wstring source_ = L"about:blank";
  std::vector<Script> scripts_;
  std::vector<std::wstring> filters_;
  UINT64 navigation_id_ = 0;
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
  Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_requested_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> message_received_;
  Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting_;
};

// Gives the companion its view and remembers visibility and bounds, which have no effect here
// beyond being read back. It keeps the view alive; closing it only stops get_CoreWebView2() from
// handing the view out.
class Controller final : public ComObject<StubICoreWebView2Controller2> {
 public:
  explicit Controller(ComPtr<WebView> view) : view_(std::move(view)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(this, iid, out, {IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2});
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    // After Close() the caller gets a null view along with E_UNEXPECTED.
    if (!view) return E_POINTER;
    *view = closed_ ? nullptr : share<ICoreWebView2>(view_.get()).release();
    return closed_ ? E_UNEXPECTED : S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (!visible) return E_POINTER;
    *visible = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    visible_ = visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (!bounds) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    // Only the alpha is reported, which tells the test whether the background was asked to be
    // transparent.
    report("background", {number("alpha", color.A)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Closing again succeeds but is reported only the first time.
    if (!closed_) report("controller-closed");
    closed_ = true;
    return S_OK;
  }

 private:
  ComPtr<WebView> view_;
  BOOL visible_ = TRUE;
  RECT bounds_{};
  bool closed_ = false;
};

// Makes controllers, each with a view of its own, and the responses that handlers give to
// requests.
class Environment final : public ComObject<StubICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(this, iid, out, {IID_ICoreWebView2Environment});
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // Refused at once: nothing is reported and the handler is never called.
    if (!handler || !::IsWindow(parent)) return E_INVALIDARG;
    report("create-controller");
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held = share(handler);
    // Keeps the environment alive until the work runs, which hands the view a plain pointer to it.
    ComPtr<ICoreWebView2Environment> self = share<ICoreWebView2Environment>(this);
    later([self = std::move(self), held = std::move(held)] {
      auto view = make_com<WebView>();
      view->set_environment(self.get());
      // Commands go to the newest view, as each controller replaces the previous one's function.
      // The function holds the view itself, so a "post" still has its target after the companion
      // has released the controller. Other verbs are ignored. It must be set before `view` is
      // moved into the controller below.
      g_on_command = [page = share(view.get())](const Command& command) {
        if (command.verb == "post") page->page_posted(command.argument);
      };
      auto controller = make_com<Controller, ICoreWebView2Controller>(std::move(view));
      // The local reference ends with this work, so a handler that wants to keep the controller
      // must take its own.
      held->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    // A null reason or null headers become empty text below, since a std::wstring cannot be made
    // from a null pointer.
    if (!response) return E_POINTER;
    *response = make_com<Response, ICoreWebView2WebResourceResponse>(
                    content, status, reason ? reason : L"", headers ? headers : L"")
                    .release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return give(kVersion, version);
  }
};

}  // namespace
}  // namespace stand_in

using namespace stand_in;

// Returns before the environment exists: the handler gets it on a later turn, so the calling
// thread must run a message loop. The first parameter, a folder to take the browser from, is
// ignored.
STDAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  // Comes before the first report() and later(), which need the channel and the window.
  open_ui();
  // Stays null without options. utf8() then gives an empty string, and CoTaskMemFree does nothing
  // with null.
  LPWSTR arguments = nullptr;
  if (options) options->get_AdditionalBrowserArguments(&arguments);
  report("create-environment",
         {text("userDataFolder", utf8(userDataFolder)), text("arguments", utf8(arguments))});
  ::CoTaskMemFree(arguments);
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> held = share(handler);
  later([held = std::move(held)] {
    auto environment = make_com<Environment, ICoreWebView2Environment>();
    held->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

// Needs neither the window nor the channel, so it can be called before any environment is made. It
// reports nothing to the test.
STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* versionInfo) {
  return give(kVersion, versionInfo);
}
