// The web process's end of the byte pipe (see platform/linux/page_pipe.h). WebKit loads this
// module into the process that shows the shell's pages; it gives the main frame's bridge script
// `put` and `take` and keeps the files in flight for each page.
#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <map>
#include <span>

#include "platform/linux/bytes_file.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/page_pipe.h"

namespace {

using sv::platform::GObjectPtr;
using sv::platform::UniqueFd;
namespace pipe = sv::platform::pipe;

// Replies are redeemed as soon as they arrive; these bounds only keep a page that never redeems
// from piling files up.
constexpr std::size_t kMaxHeld = 32;
constexpr std::size_t kMaxPieceBytes = 64u << 20;

struct PageState {
  std::map<std::uint64_t, UniqueFd> held;  // bytes from the shell, by ticket
  std::uint64_t next_body = 1;
};

WebKitWebExtension* g_extension = nullptr;
// By page id: the page script's functions hold the id, not a pointer that could outlive the page.
std::map<guint64, PageState> g_pages;

PageState* state_of(guint64 page_id) {
  auto it = g_pages.find(page_id);
  return it == g_pages.end() ? nullptr : &it->second;
}

JSCValue* take(double ticket, gpointer page_id) {
  JSCContext* context = jsc_context_get_current();
  PageState* state = state_of(GPOINTER_TO_SIZE(page_id));
  if (!state || !(ticket >= 1)) return jsc_value_new_null(context);
  auto node = state->held.extract(static_cast<std::uint64_t>(ticket));
  if (node.empty()) return jsc_value_new_null(context);
  int fd = node.mapped().get();
  auto size = sv::platform::bytes_file_size(fd);
  if (!size || *size > kMaxPieceBytes) return jsc_value_new_null(context);
  JSCValue* bytes = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, *size);
  gsize length = 0;
  auto* data = static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(bytes, &length));
  if (*size > 0 && !sv::platform::read_bytes_file(fd, {data, length})) {
    g_object_unref(bytes);
    return jsc_value_new_null(context);
  }
  return bytes;  // the caller takes it
}

JSCValue* put(JSCValue* value, gpointer page_id) {
  JSCContext* context = jsc_context_get_current();
  PageState* state = state_of(GPOINTER_TO_SIZE(page_id));
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, GPOINTER_TO_SIZE(page_id));
  if (!state || !page || !jsc_value_is_typed_array(value) ||
      jsc_value_typed_array_get_type(value) != JSC_TYPED_ARRAY_UINT8) {
    return jsc_value_new_null(context);
  }
  gsize length = 0;
  const auto* data =
      static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(value, &length));
  auto file = sv::platform::write_bytes_file(std::span(data, length));
  if (!file) return jsc_value_new_null(context);
  int raw = file->release();  // the list owns it from here
  GObjectPtr<GUnixFDList> files(g_unix_fd_list_new_from_array(&raw, 1));
  std::uint64_t ticket = state->next_body++;
  // Sent before the call that names the ticket, on the same connection, so it arrives first.
  webkit_web_page_send_message_to_view(
      page,
      webkit_user_message_new_with_fd_list(pipe::kBody, g_variant_new("(t)", ticket), files.get()),
      nullptr, nullptr, nullptr);
  return jsc_value_new_number(context, static_cast<double>(ticket));
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), pipe::kBytes) != 0) return FALSE;
  PageState* state = state_of(webkit_web_page_get_id(page));
  auto file = sv::platform::ticketed_file(webkit_user_message_get_parameters(message),
                                          webkit_user_message_get_fd_list(message));
  if (!state || !file) return TRUE;
  if (state->held.size() >= kMaxHeld) state->held.erase(state->held.begin());
  state->held.insert_or_assign(file->ticket, std::move(file->fd));
  return TRUE;
}

void define(JSCValue* object, const char* name, JSCValue* function) {
  jsc_value_object_define_property_data(object, name, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
}

// Every new document of the main frame gets fresh functions, and what the last one left goes.
void on_window_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                       gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  guint64 id = webkit_web_page_get_id(page);
  PageState* state = state_of(id);
  if (!state) return;
  state->held.clear();
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  gpointer page_id = GSIZE_TO_POINTER(id);
  GObjectPtr<JSCValue> object(jsc_value_new_object(context.get(), nullptr, nullptr));
  GObjectPtr<JSCValue> take_function(jsc_value_new_function(
      context.get(), "take", G_CALLBACK(take), page_id, nullptr, JSC_TYPE_VALUE, 1, G_TYPE_DOUBLE));
  GObjectPtr<JSCValue> put_function(jsc_value_new_function(
      context.get(), "put", G_CALLBACK(put), page_id, nullptr, JSC_TYPE_VALUE, 1, JSC_TYPE_VALUE));
  define(object.get(), "take", take_function.get());
  define(object.get(), "put", put_function.get());
  GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  define(global.get(), pipe::kPageObject, object.get());
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  guint64 id = webkit_web_page_get_id(page);
  g_pages.try_emplace(id);
  g_object_weak_ref(
      G_OBJECT(page), [](gpointer page_id, GObject*) { g_pages.erase(GPOINTER_TO_SIZE(page_id)); },
      GSIZE_TO_POINTER(id));
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(pipe::kReady, nullptr),
                                       nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_cleared), nullptr);
}
