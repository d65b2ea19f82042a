/*
 * Decodes the built-in icon image into a pixbuf, and on request unpacks that pixbuf into plain
 * RGBA bytes, row after row without gaps.
 */
#include "platform/linux/default_icon.h"

#include "assets/asset_table.h"
#include "platform/icon.h"

namespace sv::platform::gtk {

Result<GObjectPtr<GdkPixbuf>> default_icon() {
  const auto* entry = assets::find_asset(assets::app_icons(), "/32x32.png");
  if (!entry) return Fail("the default icon is missing");
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GError* raw_error = nullptr;
  // Closing finishes the decoding and can fail as well, so the image counts as loaded only after
  // both calls. Close is skipped after a failed write, which keeps the first error.
  bool loaded =
      gdk_pixbuf_loader_write(loader.get(), entry->data.data(), entry->data.size(), &raw_error) &&
      gdk_pixbuf_loader_close(loader.get(), &raw_error);
  GErrorPtr error(raw_error);
  if (!loaded) return Fail("the default icon cannot be read: " + std::string(error->message));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return Fail("the default icon cannot be read");
  // The pixbuf belongs to the loader, which is released on return, so the result needs its own
  // reference.
  return share(pixbuf);
}

}  // namespace sv::platform::gtk

namespace sv::platform {

Result<std::vector<std::uint8_t>> default_icon_rgba() {
  auto icon = gtk::default_icon();
  if (!icon) return icon.error();
  GdkPixbuf* pixbuf = icon->get();
  // This yields four channels even for an image without alpha.
  GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  int width = gdk_pixbuf_get_width(rgba.get()), height = gdk_pixbuf_get_height(rgba.get());
  int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // Rows may end in padding, so only width * 4 bytes of each are copied: 128 for a width of 32.
    out.insert(out.end(), pixels + y * stride, pixels + y * stride + width * 4);
  }
  return out;
}

}  // namespace sv::platform
