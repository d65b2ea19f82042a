// The two owners every GLib handle in the Linux backend goes through: GObjectPtr for object
// references, GLibPtr for memory and boxed values that GLib allocates.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>

namespace sv::platform {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference, for handles borrowed from GTK that must outlive the call.
template <class T>
GObjectPtr<T> share(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// How GLib releases each kind of memory it hands out.
template <class T>
struct GLibFree {
  void operator()(T* data) const { g_free(data); }
};
template <>
struct GLibFree<GError> {
  void operator()(GError* error) const { g_error_free(error); }
};
template <>
struct GLibFree<GBytes> {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
template <>
struct GLibFree<GVariant> {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
template <>
struct GLibFree<GDBusNodeInfo> {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};
template <class T>
using GLibPtr = std::unique_ptr<T, GLibFree<T>>;

using GCharPtr = GLibPtr<char>;
using GErrorPtr = GLibPtr<GError>;
using GBytesPtr = GLibPtr<GBytes>;
using GVariantPtr = GLibPtr<GVariant>;

}  // namespace sv::platform
