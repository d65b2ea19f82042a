/*
 * Checks raw RGBA pixels once, on creation, and converts them on request to a GdkPixbuf or a
 * StatusNotifierItem variant. Both conversions rely on from_rgba having matched the buffer to
 * width * height * 4.
 */
#include "platform/linux/icon_image.h"

#include <string>

namespace sv::tray {
namespace {

// Anything bigger is not a tray icon; the bound keeps the size arithmetic far from overflow.
constexpr int kMaxSide = 1024;

}  // namespace

Result<IconImage> IconImage::from_rgba(std::vector<std::uint8_t> rgba, int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    return Fail("tray icon: unusable size " + std::to_string(width) + "x" + std::to_string(height));
  }
  // Widened before multiplying; at the largest size, 1024x1024, this is 4194304 bytes.
  const auto expected = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (rgba.size() != expected) {
    return Fail("tray icon: expected " + std::to_string(expected) + " bytes of RGBA, got " +
                std::to_string(rgba.size()));
  }
  return IconImage(std::move(rgba), width, height);
}

platform::GObjectPtr<GdkPixbuf> IconImage::to_pixbuf() const {
  // g_bytes_new copies the pixels and the pixbuf takes its own reference, so the result may
  // outlive this IconImage.
  platform::GBytesPtr bytes(g_bytes_new(rgba_.data(), rgba_.size()));
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB,
                                                /*has_alpha=*/TRUE, 8, width_, height_, width_ * 4);
  return platform::GObjectPtr<GdkPixbuf>(pixbuf);
}

// Returns a floating reference, which the call that consumes the variant takes over.
GVariant* IconImage::to_sni_pixmaps() const {
  std::vector<std::uint8_t> argb(rgba_.size());
  // Alpha moves to the front: R, G, B, A of 10, 20, 30, 255 becomes 255, 10, 20, 30. Writing
  // bytes, not 32-bit words, gives network order on any host.
  for (std::size_t i = 0; i + 3 < rgba_.size(); i += 4) {
    argb[i] = rgba_[i + 3];
    argb[i + 1] = rgba_[i];
    argb[i + 2] = rgba_[i + 1];
    argb[i + 3] = rgba_[i + 2];
  }
  GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(),
                                             sizeof(std::uint8_t));
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  // "@ay" takes over the floating `data`, so it needs no unref here.
  g_variant_builder_add(&list, "(ii@ay)", width_, height_, data);
  return g_variant_builder_end(&list);
}

}  // namespace sv::tray
