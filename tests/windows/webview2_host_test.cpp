// The WebView2 host against fakes of the SDK's objects: the settings it applies, what it refuses,
// how it answers the private origin (the embedded files with their policy, the bridge's bodies in
// whole pieces) and how bridge calls travel both ways. A real WebView2 Runtime does not run under
// Wine.
#include "platform/windows/webview2_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <regex>

#include "assets/asset_table.h"
#include "bridge/body_stream.h"
#include "bridge/endpoint.h"
#include "platform/windows/webview2_runtime.h"
#include "support/main_loop.h"
#include "windows/webview2_fakes.h"
#include "windows/win_support.h"

namespace sv::test::webview2 {
namespace {

using platform::windows::HostSettings;
using platform::windows::WebView2Host;

// No trailing slash here: the tests append paths that begin with one.
constexpr const char* kOrigin = "http://starvane.localhost";
constexpr const char* kPage = "http://starvane.localhost/index.html";
constexpr const char* kPolicy = "default-src 'self'; connect-src ws://127.0.0.1:8787";

// Joins the real dispatcher, endpoint and host to a fake view, controller and environment. A test
// raises an event through the handler the host left on the view, then reads what the fakes
// recorded. Bridge replies and body pieces arrive through the main loop, so a test runs the loop
// before it looks at them.
class WebView2HostTest : public ::testing::Test {
 protected:
  WebView2HostTest()
      : dispatcher(bridge::Permissions("main", kOrigin, "starvane.example")),
        view(make<FakeWebView>()),
        controller(make<FakeController>(view)),
        environment(make<FakeEnvironment>()) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Answers with the origin the call was taken to come from.
    dispatcher.add("plugin:window|minimize",
                   [](const bridge::Caller& caller, const bridge::Json&, bridge::Respond respond) {
                     // Echoing the origin lets a test see which sender the bridge took the call to
                     // come from.
                     respond(bridge::Payload(bridge::Json(caller.origin)));
                   });
    // Sends two channel messages and the end marker, then answers.
    dispatcher.add("plugin:window|show",
                   [](const bridge::Caller& caller, const bridge::Json&, bridge::Respond respond) {
                     // Nothing here sends the end marker by hand: the channel is a local that ends
                     // when the handler returns, and the test expects a third script after the two
                     // messages.
                     bridge::Channel channel(caller.channels, 5);
                     channel.send(bridge::Json("one"));
                     channel.send(bridge::Json("two"));
                     respond(bridge::Payload(bridge::Json(nullptr)));
                   });
    endpoint = std::make_shared<bridge::Endpoint>(
        dispatcher, bridge::Endpoint::Settings{"starvane", "main", kOrigin, "denied"});
    // The token is read out of the page script, which is where a page gets it. If the script fails
    // or the pattern does not match, the token stays empty.
    auto script = endpoint->page_script();
    std::smatch found;
    // A named string, because the match results point into it and must not outlive it.
    std::string text = script.ok() ? *script : "";
    if (std::regex_search(text, found, std::regex(R"re("token":"([0-9a-f]+)")re"))) {
      token = found[1];
    }
    // The byte path is judged by the view's current source, so a test can move the view elsewhere
    // by changing this field.
    view->source = kPage;
    auto attached =
        WebView2Host::attach(environment.get(), controller.get(),
                             HostSettings{kOrigin, kPolicy, {"first();", "second();"}}, endpoint);
    // Fatal assertions cannot be used in a constructor, so a failed attach only leaves the host
    // null, and the tests that need it check that first.
    if (attached) host = std::move(*attached);
  }
  ~WebView2HostTest() override {
    // Members are destroyed after this body, so without the reset the host would still be alive
    // when COM is shut down.
    host.reset();
    ::CoUninitialize();
  }

  // For "plugin:window|show" and 3 the text ends in "cmd":"plugin:window|show","id":3,"args":{}}.
  // The command goes in unescaped, so it must hold no quote or backslash.
  std::string call(std::string_view command, int id) {
    return R"({"token":")" + token + R"(","cmd":")" + std::string(command) + R"(","id":)" +
           std::to_string(id) + R"(,"args":{}})";
  }
  // The page at `source` posts `text`; the host's answers arrive through the main loop.
  void post(const std::string& source, std::optional<std::string> text) {
    auto args = make<FakeMessageArgs>(source, std::move(text));
    // A failure here returns from this helper only; the calling test carries on.
    ASSERT_TRUE(view->web_message_received);
    view->web_message_received->Invoke(view.get(), args.get());
  }
  // Returns as soon as the event has been raised. Embedded files are answered by then, while
  // bridge bodies need the main loop to run until answered() holds.
  ComPtr<FakeResourceArgs> request(const std::string& uri, const std::string& method = "GET",
                                   std::optional<std::string> body = std::nullopt) {
    auto args = make<FakeResourceArgs>(make<FakeRequest>(uri, method, std::move(body)));
    raise_resource_request(view.get(), args.get());
    return args;
  }

  // Declared before the endpoint and the host, and so destroyed after both of them.
  bridge::Dispatcher dispatcher;
  std::shared_ptr<bridge::Endpoint> endpoint;
  std::string token;
  // Must stay above the controller: members are initialised in the order of declaration, and the
  // controller is made from the view.
  ComPtr<FakeWebView> view;
  ComPtr<FakeController> controller;
  ComPtr<FakeEnvironment> environment;
  std::unique_ptr<WebView2Host> host;
};

TEST_F(WebView2HostTest, AppliesTheViewsSettingsAndATransparentBackground) {
  ASSERT_TRUE(host);
  const std::map<std::string, BOOL> expected = {
      {"IsScriptEnabled", TRUE},
      {"IsWebMessageEnabled", TRUE},
      {"IsZoomControlEnabled", FALSE},
      {"AreBrowserAcceleratorKeysEnabled", FALSE},
      {"IsPinchZoomEnabled", FALSE},
      {"IsSwipeNavigationEnabled", FALSE},
      {"AreDevToolsEnabled", FALSE},
      {"IsStatusBarEnabled", FALSE},
      {"AreHostObjectsAllowed", FALSE},
      {"IsBuiltInErrorPageEnabled", FALSE},
      {"IsPasswordAutosaveEnabled", FALSE},
      {"IsGeneralAutofillEnabled", FALSE},
      // Kept, and cut down to editing where the menu is asked for.
      {"AreDefaultContextMenusEnabled", TRUE},
  };
  for (const auto& [name, value] : expected) {
    // Asks for the entry first, so a setting the host merely left at its default fails too, and
    // at() below cannot throw.
    ASSERT_TRUE(view->settings->values.contains(name)) << name << " was not set";
    EXPECT_EQ(view->settings->values.at(name), value) << name;
  }
  ASSERT_TRUE(controller->background);
  // An alpha of 0 is fully transparent, whatever the colour values are.
  EXPECT_EQ(controller->background->A, 0);
  EXPECT_EQ(controller->external_drop, std::optional<BOOL>(FALSE));
  // Visible whether or not the window is: a hidden view's timers would slow down.
  EXPECT_EQ(controller->visible, std::optional<BOOL>(TRUE));
}

TEST_F(WebView2HostTest, TheFirstPageLoadsOnlyOnceThePageScriptsAreReady) {
  ASSERT_TRUE(host);
  // Both scripts are already with the view when attach returns, in the order of the settings.
  EXPECT_EQ(view->scripts, (std::vector<std::string>{"first();", "second();"}));
  EXPECT_EQ(view->filters, (std::vector<std::string>{"http://starvane.localhost/* all"}));
  // The application loads the page as soon as the host is made; a first document without the
  // bridge would be a dead companion.
  host->load(kPage);
  // The load is asked for before the scripts are reported ready. A host that navigated at once
  // would put the navigation ahead of a script in this list.
  run_main_loop_until([&] { return view->order.size() == 3; });
  EXPECT_EQ(view->order,
            (std::vector<std::string>{"script ready first();", "script ready second();",
                                      std::string("navigate ") + kPage}));
}

TEST_F(WebView2HostTest, AScriptTheViewDoesNotTakeFailsTheStart) {
  auto refusing = make<FakeWebView>();
  // The view answers the request to add a script with this failure, and attach has to pass it on
  // as an error instead of returning a host.
  refusing->script_answer = E_OUTOFMEMORY;
  auto refusing_controller = make<FakeController>(refusing);
  auto attached = WebView2Host::attach(environment.get(), refusing_controller.get(),
                                       HostSettings{kOrigin, kPolicy, {"first();"}}, nullptr);
  ASSERT_FALSE(attached);
  EXPECT_NE(attached.error().message.find("cannot add the page scripts"), std::string::npos);
}

TEST_F(WebView2HostTest, NavigatesOnlyWithinThePrivateOrigin) {
  ASSERT_TRUE(host);
  struct Case {
    const char* uri;
    bool allowed;
  };
  const Case cases[] = {
      {"http://starvane.localhost/index.html", true},
      {"http://starvane.localhost/?a#b", true},
      {"https://starvane.localhost/index.html", false},
      {"http://starvane.localhost.example/", false},
      {"http://localhost/", false},
      {"https://starvane.example/settings", false},
      {"about:blank", false},
      {"file:///C:/Users/pilot/page.html", false},
      {"", false},
  };
  // Frames have an event of their own, so the same table runs through both handlers; otherwise an
  // embedded frame could go where the page may not.
  for (const auto& handler : {&view->navigation_starting, &view->frame_navigation_starting}) {
    ASSERT_TRUE(*handler);
    for (const Case& c : cases) {
      // New arguments for each address, so one cancellation cannot carry over into the next case.
      auto args = make<FakeNavigationArgs>(c.uri);
      (*handler)->Invoke(view.get(), args.get());
      EXPECT_EQ(args->cancelled, !c.allowed) << c.uri;
    }
  }
}

TEST_F(WebView2HostTest, RefusesNewWindowsAndDownloads) {
  ASSERT_TRUE(host);
  auto window = make<FakeNewWindowArgs>();
  view->new_window_requested->Invoke(view.get(), window.get());
  // Handled with no window supplied means the runtime opens no popup of its own.
  EXPECT_TRUE(window->handled);
  EXPECT_FALSE(window->new_window_given);

  auto download = make<FakeDownloadArgs>();
  view->download_starting->Invoke(view.get(), download.get());
  EXPECT_TRUE(download->cancelled);
  // Cancelling stops the transfer; marking it handled also keeps the runtime's own download
  // display away.
  EXPECT_TRUE(download->handled);
}

TEST_F(WebView2HostTest, RefusesEveryPermissionWithoutAsking) {
  ASSERT_TRUE(host);
  ASSERT_TRUE(view->permission_requested);
  // The unknown kind is in the list so that refusal cannot depend on naming the kinds in advance.
  for (const auto kind :
       {COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
        COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ,
        COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
        COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION}) {
    auto args = make<FakePermissionArgs>(kind);
    view->permission_requested->Invoke(view.get(), args.get());
    // The state has to be set to deny: left at its default, the runtime may ask the user.
    EXPECT_EQ(args->state, COREWEBVIEW2_PERMISSION_STATE_DENY) << kind;
  }
}

TEST_F(WebView2HostTest, ContextMenusKeepOnlyEditing) {
  ASSERT_TRUE(host);
  const auto command = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  const auto separator = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
  auto menu = make<FakeMenuArgs>();
  // Twelve entries go in and five come out. The separators go as well, even the two that stand
  // next to editing commands.
  for (const auto& [name, kind] :
       std::vector<std::pair<std::string, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND>>{
           {"back", command},
           {"reload", command},
           {"", separator},
           {"undo", command},
           {"cut", command},
           {"copy", command},
           {"paste", command},
           {"", separator},
           {"selectAll", command},
           {"saveImageAs", command},
           {"print", command},
           {"inspectElement", command}}) {
    menu->items->items.push_back(make<FakeMenuItem>(name, kind));
  }
  view->context_menu_requested->Invoke(view.get(), menu.get());
  EXPECT_EQ(menu->items->names(),
            (std::vector<std::string>{"undo", "cut", "copy", "paste", "selectAll"}));
  // Left unhandled, so the runtime still shows the shortened menu itself.
  EXPECT_FALSE(menu->handled);

  // Over a picture or a link: nothing left, so no menu at all.
  auto nothing = make<FakeMenuArgs>();
  // "copyImageLocation" begins with "copy", so the names have to be compared whole.
  for (const char* name : {"saveImageAs", "copyImageLocation", "openLinkInNewWindow"}) {
    nothing->items->items.push_back(make<FakeMenuItem>(name, command));
  }
  view->context_menu_requested->Invoke(view.get(), nothing.get());
  EXPECT_TRUE(nothing->items->items.empty());
  EXPECT_TRUE(nothing->handled);
}

TEST_F(WebView2HostTest, ServesTheEmbeddedFilesWithThePolicyOnPages) {
  ASSERT_TRUE(host);
  const auto* index = assets::find_asset(assets::view_assets(), "/index.html");
  ASSERT_NE(index, nullptr);
  // The bare root address is answered with the contents of /index.html.
  auto page = request("http://starvane.localhost/");
  ASSERT_TRUE(page->answer());
  EXPECT_EQ(page->answer()->status, 200);
  EXPECT_NE(page->answer()->headers.find("Content-Type: text/html"), std::string::npos);
  EXPECT_NE(page->answer()->headers.find(std::string("Content-Security-Policy: ") + kPolicy),
            std::string::npos);
  EXPECT_EQ(read_all(page->answer()->content.get()), *assets::asset_contents(*index));

  // Any file that is not a page comes without the policy, with its own type and bytes.
  const assets::AssetEntry* other = nullptr;
  // Keeps the last entry that is not a page, so the test depends on no particular file name.
  for (const auto& entry : assets::view_assets()) {
    if (!entry.mime_type.starts_with("text/html")) other = &entry;
  }
  ASSERT_NE(other, nullptr);
  // The query is not part of the asset's path and must be ignored in the lookup.
  auto file = request(std::string(kOrigin) + std::string(other->path) + "?v=2");
  ASSERT_TRUE(file->answer());
  EXPECT_EQ(file->answer()->status, 200);
  // Compares the whole header text, so a policy line added to this file would fail the test.
  EXPECT_EQ(file->answer()->headers, "Content-Type: " + std::string(other->mime_type));
  EXPECT_EQ(read_all(file->answer()->content.get()), *assets::asset_contents(*other));

  auto missing = request("http://starvane.localhost/nowhere.js");
  ASSERT_TRUE(missing->answer());
  // A missing file on the private origin gets an answer from the host and is not passed on to the
  // network.
  EXPECT_EQ(missing->answer()->status, 404);
  // The file exists, so the 405 can only come from the method.
  auto posted = request("http://starvane.localhost/index.html", "POST", "x");
  ASSERT_TRUE(posted->answer());
  EXPECT_EQ(posted->answer()->status, 405);
  // Not the private origin: left to the web view, which fetches it itself.
  auto elsewhere = request("https://starvane.example/index.html");
  // No response set means the host left the request alone, and the fake then lists it as going to
  // the network.
  EXPECT_FALSE(elsewhere->response);
  EXPECT_EQ(view->to_network, (std::vector<std::string>{"https://starvane.example/index.html"}));
}

TEST_F(WebView2HostTest, RoutesCallsWithTheSendersOriginAndPostsFramedReplies) {
  ASSERT_TRUE(host);
  post(kPage, call("plugin:window|minimize", 7));
  // A page elsewhere that learnt the token still counts as elsewhere, and is refused.
  post("https://starvane.example/", call("plugin:window|minimize", 8));
  // Not text at all: answered as malformed, with no call id to match.
  post(kPage, std::nullopt);
  // One reply for each of the three posts, the refused and the malformed one included.
  run_main_loop_until([&] { return view->posted.size() == 3; });
  ASSERT_EQ(view->posted.size(), 3u);
  // The order in which replies arrive is not checked. Sorting as text puts ids 0, 7 and 8 in that
  // order because each is a single digit.
  std::sort(view->posted.begin(), view->posted.end());
  // A reply is the call id, a colon, then j for a JSON result or e for an error. Id 0 is used when
  // the message gave none.
  EXPECT_EQ(view->posted[0].substr(0, 3), "0:e");
  EXPECT_EQ(view->posted[1], R"(7:j"http://starvane.localhost")");
  EXPECT_EQ(view->posted[2], "8:eCommand plugin:window|minimize not allowed by ACL");
}

TEST_F(WebView2HostTest, ChannelMessagesRunAsScriptInOrder) {
  ASSERT_TRUE(host);
  post(kPage, call("plugin:window|show", 3));
  // Waits for the reply as well as the scripts, since the two reach the view by different ways.
  run_main_loop_until([&] { return view->executed.size() == 3 && !view->posted.empty(); });
  ASSERT_EQ(view->executed.size(), 3u);
  EXPECT_EQ(view->executed[0], bridge::channel_script(5, 0, bridge::Json("one")));
  EXPECT_EQ(view->executed[1], bridge::channel_script(5, 1, bridge::Json("two")));
  // The end marker takes the next index after the messages, 2 here, and carries no value.
  EXPECT_EQ(view->executed[2], bridge::channel_script(5, 2, std::nullopt));
}

// A body that hands out the given pieces, one per pull, then the end; while `held`, a pull waits
// until the test answers it, as a transfer still on the network does.
class PieceBody final : public bridge::StreamableResource {
 public:
  // The test and the body share this object, so the test can hold back a pull, answer it later and
  // see when the cursor is dropped.
  struct Source final : bridge::BodySource {
    std::vector<std::string> pieces;
    bool held = false;
    // Has room for one callback: a second held pull would overwrite the first, so the test takes
    // it out before another is asked for.
    bridge::PieceCallback waiting;
    std::atomic<bool> released{false};
    void pull(bridge::PieceCallback deliver) override {
      if (held) {
        waiting = std::move(deliver);
        return;
      }
      // The end is an empty piece of its own with the flag set, so two pieces of data take three
      // pulls.
      if (pieces.empty()) return deliver(bridge::StreamPiece{{}, true});
      // Copied and removed before delivery, so a pull made from inside the callback gets the next
      // piece and not this one again.
      const std::string piece = pieces.front();
      pieces.erase(pieces.begin());
      deliver(bridge::StreamPiece{bridge::Bytes(piece.begin(), piece.end()), false});
    }
  };
  explicit PieceBody(std::shared_ptr<Source> source) : source_(std::move(source)) {}

 protected:
  std::shared_ptr<bridge::BodySource> open_stream() override {
    // The cursor holds it from now on; the test watches it go through `released`.
    auto opened = source_;
    // The deleter frees nothing. It holds the real pointer to keep the source alive, and sets the
    // flag when the last copy of the returned pointer goes, even though the test still has its
    // own.
    return std::shared_ptr<bridge::BodySource>(
        opened.get(), [opened](bridge::BodySource*) { opened->released = true; });
  }

 private:
  std::shared_ptr<Source> source_;
};

TEST_F(WebView2HostTest, ServesABodyInWholePiecesAtSingleUseAddresses) {
  ASSERT_TRUE(host);
  auto source = std::make_shared<PieceBody::Source>();
  // One long and one short piece: each must fill exactly one response, neither split nor joined
  // with the other.
  source->pieces = {std::string(6000, 'a'), "bc"};
  const auto rid = endpoint->resources()->add(std::make_shared<PieceBody>(source));
  const std::string body =
      std::string(kOrigin) + "/__bridge/" + token + "/body/" + std::to_string(rid) + "/";
  struct Step {
    const char* piece;
    int status;
    std::string content;
  };
  // Pieces count from 1. Asking for 1 again gives 404 and uses up nothing, so 2 still brings "bc";
  // 3 meets the end and gives 204 with no content.
  const Step steps[] = {
      {"1", 200, std::string(6000, 'a')},
      {"1", 404, "Not Found"},
      {"2", 200, "bc"},
      {"3", 204, ""},
  };
  for (const Step& step : steps) {
    auto answer = request(body + step.piece);
    run_main_loop_until([&] { return answer->answered(); });
    ASSERT_TRUE(answer->answered()) << step.piece;
    EXPECT_EQ(answer->answer()->status, step.status) << step.piece;
    // Checked on the 404 and the 204 too. An address works once, so a stored copy must not answer
    // for it.
    EXPECT_NE(answer->answer()->headers.find("Cache-Control: no-store"), std::string::npos);
    EXPECT_EQ(read_all(answer->answer()->content.get()), step.content) << step.piece;
  }
  // Reaching the end drops the cursor, though the test never closes the resource.
  EXPECT_TRUE(source->released.load());
}

TEST_F(WebView2HostTest, TheBytePathAnswersOnlyTheShellsOwnPage) {
  ASSERT_TRUE(host);
  auto source = std::make_shared<PieceBody::Source>();
  source->pieces = {"secret"};
  const auto rid = endpoint->resources()->add(std::make_shared<PieceBody>(source));
  const std::string piece = "/body/" + std::to_string(rid) + "/1";
  // The token, the body and the piece number are all right here, so the 403 comes from the view's
  // source alone.
  view->source = "https://starvane.example/";
  auto refused = request(std::string(kOrigin) + "/__bridge/" + token + piece);
  run_main_loop_until([&] { return refused->answered(); });
  ASSERT_TRUE(refused->answered());
  EXPECT_EQ(refused->answer()->status, 403);
  // Back on its own page, so that only the token can cause the second refusal.
  view->source = kPage;
  // As long as the real token, so a check of the length alone would not refuse it.
  auto wrong_token =
      request(std::string(kOrigin) + "/__bridge/" + std::string(token.size(), '0') + piece);
  run_main_loop_until([&] { return wrong_token->answered(); });
  ASSERT_TRUE(wrong_token->answered());
  EXPECT_EQ(wrong_token->answer()->status, 403);
}

// Every response stream is read on the web view's one reader thread: a body still waiting on the
// network must not be among them, or the files and every other fetch would wait behind it.
TEST_F(WebView2HostTest, AnEndlessBodyHoldsUpNoOtherResponse) {
  ASSERT_TRUE(host);
  SharedReader reader;
  auto endless = std::make_shared<PieceBody::Source>();
  // With this set, the pull parks its callback in the source, and the response stays open until
  // the test calls it.
  endless->held = true;
  const auto endless_rid = endpoint->resources()->add(std::make_shared<PieceBody>(endless));
  auto other = std::make_shared<PieceBody::Source>();
  other->pieces = {"second fetch"};
  const auto other_rid = endpoint->resources()->add(std::make_shared<PieceBody>(other));
  const std::string bodies = std::string(kOrigin) + "/__bridge/" + token + "/body/";
  struct Handed {
    ComPtr<FakeResourceArgs> args;
    // Not valid until the response is given to the reader, which is how hand_over knows to give
    // each one only once.
    std::shared_future<std::string> content;
  };
  std::vector<Handed> handed;
  // Hands each response to the reader the moment the web view would take it.
  auto hand_over = [&] {
    for (Handed& one : handed) {
      if (!one.content.valid() && one.args->answered()) one.content = reader.read(*one.args.get());
    }
  };

  // The endless body is asked for first: if it were answered early, it would reach the single
  // reader ahead of the other two.
  handed.push_back(Handed{request(bodies + std::to_string(endless_rid) + "/1"), {}});
  handed.push_back(Handed{request(std::string(kOrigin) + "/"), {}});
  handed.push_back(Handed{request(bodies + std::to_string(other_rid) + "/1"), {}});
  // The condition does work as well: each check passes newly answered responses to the reader.
  run_main_loop_until([&] {
    hand_over();
    return handed[1].content.valid() && handed[2].content.valid();
  });
  hand_over();
  ASSERT_TRUE(handed[1].content.valid() && handed[2].content.valid());
  // A generous guard against a reader stuck for good, not a measure of speed.
  for (std::size_t i : {1u, 2u}) {
    // Waits with a limit before get() below, which would otherwise block for good on a stuck
    // reader.
    ASSERT_EQ(handed[i].content.wait_for(std::chrono::seconds(10)), std::future_status::ready) << i;
  }
  const auto* index = assets::find_asset(assets::view_assets(), "/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(handed[1].content.get(), *assets::asset_contents(*index));
  EXPECT_EQ(handed[2].content.get(), "second fetch");
  // The endless body's piece is not handed over until it is whole in memory.
  EXPECT_FALSE(handed[0].args->answered());
  // Shows that the body was really pulled and is waiting, not that the request was overlooked.
  ASSERT_TRUE(endless->waiting);

  // Its piece arrives; then the page lets the body go while the next one waits.
  std::exchange(endless->waiting, nullptr)(bridge::StreamPiece{bridge::Bytes{'x'}, false});
  run_main_loop_until([&] { return handed[0].args->answered(); });
  hand_over();
  ASSERT_TRUE(handed[0].content.valid());
  EXPECT_EQ(handed[0].content.get(), "x");
  auto next = request(bodies + std::to_string(endless_rid) + "/2");
  ASSERT_TRUE(endless->waiting);
  // Closing the resource must answer the request that is still waiting. It gets 410 for a body
  // that is gone, where a used address gets 404.
  endpoint->resources()->close(endless_rid);
  run_main_loop_until([&] { return next->answered(); });
  ASSERT_TRUE(next->answered());
  EXPECT_EQ(next->answer()->status, 410);
  // The cursor is let go even though its last pull was never answered.
  EXPECT_TRUE(endless->released.load());
}

TEST_F(WebView2HostTest, ClosingTakesEveryHandlerOffAndLaterRepliesReachNothing) {
  ASSERT_TRUE(host);
  // Keeps a reference of its own, because closing takes the handler off the view and the test
  // still calls it afterwards.
  auto handler = share(view->web_message_received.get());
  host->close();
  EXPECT_TRUE(controller->closed);
  for (const char* event : {"NavigationStarting", "FrameNavigationStarting", "NewWindowRequested",
                            "DownloadStarting", "ContextMenuRequested", "WebResourceRequested",
                            "WebMessageReceived", "ContentLoading", "PermissionRequested"}) {
    EXPECT_NE(std::find(view->removed.begin(), view->removed.end(), event), view->removed.end())
        << event;
  }
  // A message the runtime still delivers after the close goes nowhere.
  auto args = make<FakeMessageArgs>(kPage, call("plugin:window|minimize", 9));
  handler->Invoke(view.get(), args.get());
  bool waited = false;
  // Queued behind anything the late message may have queued. Without this turn of the loop, an
  // empty list could just mean that the reply had not run yet.
  platform::run_on_main([&] { waited = true; });
  run_main_loop_until([&] { return waited; });
  EXPECT_TRUE(view->posted.empty());
}

// The runtime's entry point as the loader hands it out, played by the test.
struct LoaderCall {
  std::wstring user_data_folder;
  std::wstring arguments;
  std::wstring target_version;
  // Given to the completion handler; the entry point itself returns S_OK in either case.
  HRESULT answer = S_OK;
  ComPtr<FakeEnvironment> environment;
};
// The entry point is a plain function and can carry no state, so the test leaves its record here.
// It must be set before the entry point is called.
LoaderCall* g_loader_call = nullptr;

// Records what the loader was given, then queues the completion on the main loop, so the handler
// runs only after this function has returned.
HRESULT STDAPICALLTYPE
fake_create_environment(PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  LoaderCall& call = *g_loader_call;
  call.user_data_folder = user_data_folder ? user_data_folder : L"";
  LPWSTR text = nullptr;
  if (options && SUCCEEDED(options->get_AdditionalBrowserArguments(&text)) && text) {
    call.arguments = text;
  }
  ::CoTaskMemFree(text);
  // Cleared so that a failing second getter cannot lead to the first string being freed twice.
  text = nullptr;
  if (options && SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text)) && text) {
    call.target_version = text;
  }
  ::CoTaskMemFree(text);
  // The queued closure owns this reference, as the handler has to last beyond this call.
  auto answer =
      std::make_shared<ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>>(
          share(handler));
  auto environment = std::make_shared<ComPtr<FakeEnvironment>>(share(call.environment.get()));
  // Read now, so a later change to the record does not alter an answer already queued.
  const HRESULT result = call.answer;
  platform::run_on_main([answer, environment, result] {
    (*answer)->Invoke(result, SUCCEEDED(result) ? environment->get() : nullptr);
  });
  return S_OK;
}

TEST(WebView2RuntimeTest, StartsTheRuntimeInTheUsersDataFolderAndMakesTheViewInTheWindow) {
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  window::WebViewSettings settings;
  settings.data_dir =
      std::filesystem::path(L"C:\\Users\\pilot\\AppData\\Local\\com.starvane.companion");
  const auto folder = platform::windows::user_data_folder(settings);
  EXPECT_EQ(folder, settings.data_dir / "WebView2");

  LoaderCall call;
  g_loader_call = &call;
  auto view = make<FakeWebView>();
  call.environment = make<FakeEnvironment>();
  call.environment->controller = make<FakeController>(view);
  // Not a real window: the value is only passed along and compared.
  const HWND parent = reinterpret_cast<HWND>(0x1234);
  // Comes back with the view made although the fake answers from the main loop, so the loop has to
  // run inside this call.
  auto created = platform::windows::create_web_view(&fake_create_environment, folder, parent);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->environment.get(),
            static_cast<ICoreWebView2Environment*>(call.environment.get()));
  EXPECT_EQ(created->controller.get(),
            static_cast<ICoreWebView2Controller*>(call.environment->controller.get()));
  EXPECT_EQ(call.environment->parent, parent);
  // See-through from the first frame, through this controller's own options.
  ASSERT_TRUE(call.environment->options);
  ASSERT_TRUE(call.environment->options->background);
  EXPECT_EQ(call.environment->options->background->A, 0);
  EXPECT_EQ(call.user_data_folder, folder.wstring());
  // The page's timers keep their periods in a hidden or covered window.
  EXPECT_NE(call.arguments.find(L"CalculateNativeWinOcclusion"), std::wstring::npos);
  EXPECT_NE(call.arguments.find(L"--disable-background-timer-throttling"), std::wstring::npos);
  EXPECT_FALSE(call.target_version.empty());

  // A runtime that fails to start is a failure with the system's reason, not a wait.
  call.answer = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  auto failed = platform::windows::create_web_view(&fake_create_environment, folder, parent);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("cannot start the WebView2 Runtime"), std::string::npos);
  // The record is a local of this test, so the pointer must not outlast it.
  g_loader_call = nullptr;
  ::CoUninitialize();
}

TEST(WebView2RuntimeTest, TheMissingRuntimeMessageSaysWhatToInstallAndWhere) {
  const std::string message = platform::windows::missing_runtime_message();
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message.
  EXPECT_EQ(message.rfind("Could not find the WebView2 Runtime.", 0), 0u);
  EXPECT_NE(message.find("Microsoft Edge WebView2 Runtime"), std::string::npos);
  EXPECT_NE(message.find("https://developer.microsoft.com/microsoft-edge/webview2/"),
            std::string::npos);
  const std::string ending =
      "You may have it installed on another user account, but it is not available for this one.";
  // Guards the subtraction below, which would wrap round for a message shorter than the ending.
  ASSERT_GE(message.size(), ending.size());
  EXPECT_EQ(message.substr(message.size() - ending.size()), ending);
}

}  // namespace
}  // namespace sv::test::webview2
