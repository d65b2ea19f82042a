// Fakes of the WebView2 SDK's objects for the host's tests: each implements the SDK's real
// interface (its stub, generated from the SDK header, answers E_NOTIMPL for the rest) and records
// what the host asked of it, or plays an event the way the runtime raises it.
#pragma once

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <objbase.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_thread.h"
#include "platform/windows/com_object.h"
#include "platform/windows/com_ptr.h"
#include "platform/windows/read_stream.h"
#include "platform/windows/wide.h"
#include "webview2_stubs.h"

namespace sv::test::webview2 {

using platform::windows::ComPtr;
using platform::windows::narrow;
using platform::windows::share;
using platform::windows::widen;

// A new fake, held.
template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
  // The object goes in through out(), so the pointer takes over the reference it was born with.
  // Sharing it here instead would count a second one that nobody releases.
  ComPtr<T> held;
  *held.out() = new T(std::forward<Args>(args)...);  // starts with one reference: ours
  return held;
}

// Returns text by the COM rule for strings: the memory comes from CoTaskMemAlloc and the caller
// frees it with CoTaskMemFree. Each call makes a fresh copy, so the fake's own string can change
// afterwards.
inline HRESULT give(const std::string& text, LPWSTR* out) {
  const std::wstring wide = widen(text);
  // Room for the terminator too: "abc" is 3 units, so (3 + 1) * 2 = 8 bytes. An empty text still
  // gets 2 bytes, and the caller sees an empty string rather than null.
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  std::memcpy(*out, wide.c_str(), bytes);
  return S_OK;
}

// All of a stream, read the way the web view reads it.
inline std::string read_all(IStream* stream) {
  std::string all;
  char buffer[4096];
  while (true) {
    // Cleared on each turn, so a Read that leaves the count alone adds nothing and ends the loop.
    ULONG read = 0;
    const HRESULT result = stream->Read(buffer, sizeof(buffer), &read);
    // What came before the failure is kept and marked, so a comparison with the expected content
    // fails and shows how far the reading got.
    if (FAILED(result)) return all + "<read failed>";
    all.append(buffer, read);
    // Tested after the append, because a read that answers S_FALSE may still bring the last bytes.
    // With 10000 bytes the turns can bring 4096, 4096 and 1808; the end is that short read if it
    // answers S_FALSE, otherwise one more read of 0.
    if (read == 0 || result == S_FALSE) return all;
  }
}

// Keeps the last value given to each setting, under the setting's name. A setting the host never
// touched has no entry, so look it up with find or count: operator[] would add it as FALSE.
class FakeSettings : public StubICoreWebView2Settings6 {
 public:
  std::map<std::string, BOOL> values;
// The key is the bare name: put_IsScriptEnabled writes values["IsScriptEnabled"]. Because of
// "override", a name the SDK's interface lacks does not compile.
#define SV_FAKE_SETTING(name)                                 \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override { \
    values[#name] = value;                                    \
    return S_OK;                                              \
  }
  SV_FAKE_SETTING(IsScriptEnabled)
  SV_FAKE_SETTING(IsWebMessageEnabled)
  SV_FAKE_SETTING(AreDefaultScriptDialogsEnabled)
  SV_FAKE_SETTING(IsStatusBarEnabled)
  SV_FAKE_SETTING(AreDevToolsEnabled)
  SV_FAKE_SETTING(AreDefaultContextMenusEnabled)
  SV_FAKE_SETTING(AreHostObjectsAllowed)
  SV_FAKE_SETTING(IsZoomControlEnabled)
  SV_FAKE_SETTING(IsBuiltInErrorPageEnabled)
  SV_FAKE_SETTING(AreBrowserAcceleratorKeysEnabled)
  SV_FAKE_SETTING(IsPasswordAutosaveEnabled)
  SV_FAKE_SETTING(IsGeneralAutofillEnabled)
  SV_FAKE_SETTING(IsPinchZoomEnabled)
  SV_FAKE_SETTING(IsSwipeNavigationEnabled)
#undef SV_FAKE_SETTING
};

// Stands in for the page's web view. Calls from the host end up in the lists below, and its event
// handlers are kept in public members, so a test plays an event by invoking the member with one of
// the argument fakes. Nothing is loaded or run: Navigate raises no event and leaves the source as
// it is.
class FakeWebView : public StubICoreWebView2_11 {
 public:
  FakeWebView() : settings(make<FakeSettings>()) {}

  ComPtr<FakeSettings> settings;
  // Only a test changes this; it is what get_Source reports.
  std::string source;  // the document's address
  std::vector<std::string> scripts;
  std::vector<std::string> filters;
  std::vector<std::string> navigations;
  std::vector<std::string> posted;
  std::vector<std::string> executed;
  std::vector<std::string> removed;  // events whose handler was taken off
  // Scripts becoming ready and navigations, in the order they happened.
  std::vector<std::string> order;
  // Read when a script is registered, not when the answer goes out, so a change applies to later
  // registrations only.
  HRESULT script_answer = S_OK;  // how script registrations are answered
  // Requests of a filtered address that no handler answered: the web view fetches those itself.
  std::vector<std::string> to_network;

  // One handler for each event: empty until the host registers, and a second registration replaces
  // the first.
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  ComPtr<ICoreWebView2DownloadStartingEventHandler> download_starting;
  ComPtr<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_requested;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
  ComPtr<ICoreWebView2ContentLoadingEventHandler> content_loading;
  ComPtr<ICoreWebView2PermissionRequestedEventHandler> permission_requested;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    // The caller's reference: COM getters hand out a pointer that the caller releases. Without it
    // that release would take away the fake's own.
    settings->AddRef();
    *out = settings.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return give(source, out); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    navigations.push_back(narrow(uri));
    // Also written to the shared order, so a test can see whether a navigation came before or
    // after a script became ready.
    order.push_back("navigate " + narrow(uri));
    return S_OK;
  }
  // "Runs asynchronously": the script is ready for later documents, and the handler told so, only
  // on a later turn of the message loop.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    // Copied now, since the caller's buffer need only last as long as this call.
    const std::string text = narrow(script);
    scripts.push_back(text);
    // The answer comes after this call has returned, when the caller may have let go of both the
    // view and the handler. These references keep them alive until then.
    auto self = std::make_shared<ComPtr<FakeWebView>>(share(this));
    auto answer =
        std::make_shared<ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>>(
            share(handler));
    const HRESULT result = script_answer;
    // The number of registrations so far: "1" for the first, "2" for the second. Those answered
    // with a failure count as well, since the script is listed either way.
    const std::wstring id = std::to_wstring(scripts.size());
    platform::run_on_main([self, answer, result, text, id] {
      // Noted before the handler is told, so a navigation started from inside the handler lands
      // after "script ready" in the order. A failed registration leaves no entry.
      if (SUCCEEDED(result)) (*self)->order.push_back("script ready " + text);
      // The handler may be null. On failure it gets no identifier, only the result.
      if (*answer) (*answer)->Invoke(result, SUCCEEDED(result) ? id.c_str() : nullptr);
    });
    // Says only that the registration was taken; even a failing script_answer reaches the host
    // through the handler alone.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    filters.push_back(narrow(uri) +
                      (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ? " all" : ""));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    posted.push_back(narrow(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler*) override {
    // The completion handler is never invoked, so host code that waits for a script's result would
    // get none here.
    executed.push_back(narrow(script));
    return S_OK;
  }

// Defines the add_ and remove_ pair of one event. Removal ignores the token and only notes the
// event's name: the member keeps its handler, so a test checks the removed list, not whether the
// member is empty.
#define SV_FAKE_EVENT(Event, Handler, member)                                            \
  HRESULT STDMETHODCALLTYPE add_##Event(Handler* handler, EventRegistrationToken* token) \
      override {                                                                         \
    member = share(handler);                                                             \
    token->value = ++next_token_;                                                        \
    return S_OK;                                                                         \
  }                                                                                      \
  HRESULT STDMETHODCALLTYPE remove_##Event(EventRegistrationToken) override {            \
    removed.push_back(#Event);                                                           \
    return S_OK;                                                                         \
  }
  SV_FAKE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                navigation_starting)
  SV_FAKE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                frame_navigation_starting)
  SV_FAKE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler,
                new_window_requested)
  SV_FAKE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, download_starting)
  SV_FAKE_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler,
                context_menu_requested)
  SV_FAKE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                web_resource_requested)
  SV_FAKE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler,
                web_message_received)
  SV_FAKE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading)
  SV_FAKE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler,
                permission_requested)
#undef SV_FAKE_EVENT

 private:
  // Shared by all events and raised before use, so tokens run 1, 2, 3 and none is zero.
  INT64 next_token_ = 0;
};

// Records what the host sets on the controller and leads it to the fake view.
class FakeController : public StubICoreWebView2Controller4 {
 public:
  // Takes a reference of its own, so the test can keep using its pointer to the same view and look
  // at it after the controller is gone.
  explicit FakeController(ComPtr<FakeWebView>& view) : view(share(view.get())) {}

  ComPtr<FakeWebView> view;
  // Empty until the host sets them, which tells "never set" from "set to FALSE" or to an empty
  // rectangle.
  std::optional<COREWEBVIEW2_COLOR> background;
  std::optional<BOOL> external_drop;
  std::optional<BOOL> visible;
  std::optional<RECT> bounds;
  bool closed = false;

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    view->AddRef();
    *out = view.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    background = color;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    external_drop = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    visible = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    bounds = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Only noted: the view stays alive and can still be inspected after closing.
    closed = true;
    return S_OK;
  }
};

class FakeResponse : public StubICoreWebView2WebResourceResponse {
 public:
  // In the initializers the bare names mean the parameters, which shadow the members. The status
  // and texts are kept as the host gave them, for the test to compare.
  FakeResponse(IStream* content, int status, std::string reason, std::string headers)
      : content(share(content)),
        status(status),
        reason(std::move(reason)),
        headers(std::move(headers)) {}
  ComPtr<IStream> content;
  int status;
  std::string reason;
  std::string headers;
};

// "Only supports opaque colors and full transparency."
class FakeControllerOptions : public StubICoreWebView2ControllerOptions3 {
 public:
  std::optional<COREWEBVIEW2_COLOR> background;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
    // Alpha 0 and 255 pass; 128, say, is refused and the background keeps its earlier value.
    if (value.A != 0 && value.A != 255) return E_INVALIDARG;
    background = value;
    return S_OK;
  }
};

// The host's entry point: it creates controller options, the controller itself and the responses
// to resource requests. The controller is not made here but supplied by the test beforehand.
class FakeEnvironment : public StubICoreWebView2Environment10 {
 public:
  // Left empty, creation fails: the handler gets E_FAIL and a null controller.
  ComPtr<FakeController> controller;  // what CreateCoreWebView2Controller answers with
  HWND parent = nullptr;
  ComPtr<FakeControllerOptions> options;  // what the controller was created with, if anything

  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) override {
    *out = new FakeControllerOptions();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND window, ICoreWebView2ControllerOptions* given,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // The cast is unchecked, so the options must come from CreateCoreWebView2ControllerOptions
    // above.
    options = share(static_cast<FakeControllerOptions*>(given));
    // From here both ways of creating are the same. The background in the options is not passed on
    // to the controller; a test reads it from the options.
    return CreateCoreWebView2Controller(window, handler);
  }

  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    *out = new FakeResponse(content, status, narrow(reason), narrow(headers));
    return S_OK;
  }
  // Answers later, through the main thread's messages, as the runtime does.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    parent = window;
    auto answer =
        std::make_shared<ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>>(
            share(handler));
    // Picked now and held, so replacing the controller before the message is handled does not
    // change this answer.
    auto made = std::make_shared<ComPtr<FakeController>>(share(controller.get()));
    // Nothing arrives until the main thread handles its messages, so a test has to let them run
    // before it looks for the controller. The handler is called unchecked and must not be null.
    platform::run_on_main(
        [answer, made] { (*answer)->Invoke(*made ? S_OK : E_FAIL, made->get()); });
    return S_OK;
  }
};

class FakeRequest : public StubICoreWebView2WebResourceRequest {
 public:
  FakeRequest(std::string uri, std::string method, std::optional<std::string> body)
      : uri(std::move(uri)), method(std::move(method)), body(std::move(body)) {}
  std::string uri, method;
  std::optional<std::string> body;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give(uri, out); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { return give(method, out); }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    *out = nullptr;
    // A request without a body succeeds with a null stream, which is different from an empty body:
    // that one gives a stream.
    if (!body) return S_OK;
    auto stream = platform::windows::bytes_stream(*body);
    // The local pointer releases its reference on return; without this one the stream would be
    // gone before the caller could read it.
    stream->AddRef();  // the caller's reference
    *out = stream.get();
    return S_OK;
  }
};

// "Completes the associated deferred event": whatever response was put by then is the answer.
class FakeDeferral : public StubICoreWebView2Deferral {
 public:
  // Atomic, because the host may complete on one thread while the test asks answered() on another.
  std::atomic<bool> completed{false};
  HRESULT STDMETHODCALLTYPE Complete() override {
    completed = true;
    return S_OK;
  }
};

// One resource request as the handler sees it, and afterwards the record of its answer. With a
// response but an open deferral it is not answered yet; once Complete() is called it is.
class FakeResourceArgs : public StubICoreWebView2WebResourceRequestedEventArgs {
 public:
  explicit FakeResourceArgs(ComPtr<FakeRequest> request) : request(std::move(request)) {}
  ComPtr<FakeRequest> request;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  ComPtr<FakeDeferral> deferral;  // taken by the handler, if it took one

  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    // Made at the first request and reused, so asking twice gives the same deferral and one
    // Complete() finishes it. It stays empty if the handler never asks, which means the event ends
    // with the handler.
    if (!deferral) *deferral.out() = new FakeDeferral();
    deferral->AddRef();  // the caller's reference
    *out = deferral.get();
    return S_OK;
  }
  // The web view takes the response once the event is over: at once, or when its deferral is
  // completed.
  bool answered() const { return response && (!deferral || deferral->completed); }

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request->AddRef();
    *out = request.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    response = share(value);
    return S_OK;
  }
  // Valid for responses made by FakeEnvironment, as the cast is unchecked; null while no response
  // has been put.
  FakeResponse* answer() const { return static_cast<FakeResponse*>(response.get()); }
};

// WebView2 reads every response stream on one background thread, one response after another.
// Responses join its queue as they are handed over; each is read to its end.
class SharedReader {
 public:
  SharedReader() {
    // The thread keeps what it uses: a read that never returns must not hold up the test's end.
    std::thread([state = state_] { run(*state); }).detach();
  }
  // Asks the thread to stop without waiting for it. Responses still queued are not read.
  ~SharedReader() {
    {
      // Set under the lock, so the thread cannot test the flag, miss the change and then sleep
      // through the notification.
      std::lock_guard lock(state_->mutex);
      state_->stopping = true;
    }
    state_->wake.notify_all();
  }
  SharedReader(const SharedReader&) = delete;
  SharedReader& operator=(const SharedReader&) = delete;

  // The content of `args`'s response, once the reader has read all of it.
  std::shared_future<std::string> read(const FakeResourceArgs& args) {
    // The stream gets its own reference here, so the event's arguments may go away before the
    // reader's turn comes. A response must already have been put.
    auto content = share(static_cast<FakeResponse*>(args.response.get())->content.get());
    auto done = std::make_shared<std::promise<std::string>>();
    // Taken before the promise moves into the queue. Being shared, the result can be copied and
    // waited for more than once.
    std::shared_future<std::string> result = done->get_future().share();
    {
      std::lock_guard lock(state_->mutex);
      state_->queue.push_back({std::move(content), std::move(done)});
    }
    state_->wake.notify_all();
    return result;
  }

 private:
  struct Job {
    ComPtr<IStream> content;
    std::shared_ptr<std::promise<std::string>> done;
  };
  // Owned jointly by the reader object and its thread, so it outlives whichever ends first. The
  // mutex guards the queue and the flag.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Job> queue;
    bool stopping = false;
  };
  static void run(State& state) {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(state.mutex);
        // The condition is tested again on each wake-up, so a spurious one does no harm, and a
        // response queued before the thread got here is found without any notification.
        state.wake.wait(lock, [&state] { return state.stopping || !state.queue.empty(); });
        // Stopping comes before any work still queued.
        if (state.stopping) return;
        job = std::move(state.queue.front());
        state.queue.erase(state.queue.begin());
      }
      // Read with the lock released, so further responses can join the queue meanwhile. A stream
      // that blocks here holds up all those behind it, which is how a test can catch a host that
      // makes one response wait for another. A response without content counts as empty text.
      job.done->set_value(job.content ? read_all(job.content.get()) : std::string());
    }
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Serves both page and frame navigations, since the two handlers share a type. The test invokes
// one with it and then looks at whether the host cancelled.
class FakeNavigationArgs : public StubICoreWebView2NavigationStartingEventArgs {
 public:
  explicit FakeNavigationArgs(std::string uri) : uri(std::move(uri)) {}
  std::string uri;
  bool cancelled = false;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give(uri, out); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancelled = value;
    return S_OK;
  }
};

class FakeNewWindowArgs : public StubICoreWebView2NewWindowRequestedEventArgs {
 public:
  bool handled = false;
  bool new_window_given = false;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    // Notes the call alone; the view passed in is not kept.
    new_window_given = true;
    return S_OK;
  }
};

class FakeDownloadArgs : public StubICoreWebView2DownloadStartingEventArgs {
 public:
  // Two separate answers: cancelling stops the download, while handled concerns the browser's own
  // download display.
  bool cancelled = false;
  bool handled = false;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancelled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
};

class FakeMessageArgs : public StubICoreWebView2WebMessageReceivedEventArgs {
 public:
  FakeMessageArgs(std::string source, std::optional<std::string> text)
      : source(std::move(source)), text(std::move(text)) {}
  std::string source;
  std::optional<std::string> text;  // none: the page posted JSON, not a string
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return give(source, out); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    *out = nullptr;
    // The out pointer is already null when this fails. An empty string is still text and succeeds.
    if (!text) return E_INVALIDARG;
    return give(*text, out);
  }
};

class FakeMenuItem : public StubICoreWebView2ContextMenuItem {
 public:
  FakeMenuItem(std::string name, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind)
      : name(std::move(name)), kind(kind) {}
  std::string name;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind;
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override { return give(name, out); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* out) override {
    *out = kind;
    return S_OK;
  }
};

// The menu's entries, changed in place by the host; a test fills the list first and compares
// names() afterwards.
class FakeMenuItems : public StubICoreWebView2ContextMenuItemCollection {
 public:
  std::vector<ComPtr<FakeMenuItem>> items;
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* out) override {
    *out = static_cast<UINT32>(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                            ICoreWebView2ContextMenuItem** out) override {
    // The index is unsigned, so this one test covers every bad value, including any index into an
    // empty list.
    if (index >= items.size()) return E_INVALIDARG;
    items[index]->AddRef();
    *out = items[index].get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= items.size()) return E_INVALIDARG;
    // Later entries move down by one: after removing index 0 of three, the old index 1 is at 0. A
    // loop that removes as it walks must go backwards or stay at the same index.
    items.erase(items.begin() + index);
    return S_OK;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& item : items) all.push_back(item->name);
    return all;
  }
};

class FakeMenuArgs : public StubICoreWebView2ContextMenuRequestedEventArgs {
 public:
  FakeMenuArgs() : items(make<FakeMenuItems>()) {}
  // The same collection is handed out at each call, so entries the host removes are missing here
  // too.
  ComPtr<FakeMenuItems> items;
  bool handled = false;
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** out) override {
    items->AddRef();
    *out = items.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
};

// "The default value is COREWEBVIEW2_PERMISSION_STATE_DEFAULT", which prompts the user.
class FakePermissionArgs : public StubICoreWebView2PermissionRequestedEventArgs3 {
 public:
  explicit FakePermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind) : kind(kind) {}
  COREWEBVIEW2_PERMISSION_KIND kind;
  // Still the default after the event if the host made no decision.
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    return give("http://starvane.localhost/", out);
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
    *out = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override {
    *out = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
};

// Raises WebResourceRequested as the runtime does: a request the handler leaves without a
// response goes on to the network.
inline void raise_resource_request(FakeWebView* view, FakeResourceArgs* args) {
  // The host must have registered its handler before this; an empty member would be dereferenced.
  view->web_resource_requested->Invoke(view, args);
  if (!args->response) view->to_network.push_back(args->request->uri);
}

}  // namespace sv::test::webview2
