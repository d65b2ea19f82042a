// The tray's picture in the two forms the backends take it.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "platform/linux/gobject_ptr.h"

namespace sv::tray {

class IconImage {
 public:
  // `rgba` holds width * height pixels, 4 bytes each, rows top to bottom.
  static Result<IconImage> from_rgba(std::vector<std::uint8_t> rgba, int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  platform::GObjectPtr<GdkPixbuf> to_pixbuf() const;
  // A StatusNotifierItem pixmap list, a(iiay), with one ARGB32 image in network byte order.
  GVariant* to_sni_pixmaps() const;

 private:
  IconImage(std::vector<std::uint8_t> rgba, int width, int height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}

  std::vector<std::uint8_t> rgba_;
  int width_;
  int height_;
};

}  // namespace sv::tray
