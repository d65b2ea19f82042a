#include "platform/linux/window_shape.h"

#include "platform/linux/backing_store_repair.h"

namespace sv::platform::gtk {
namespace {

struct SurfaceFree {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextFree {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

}  // namespace

WindowShape::WindowShape(GtkWindow* window) : window_(window) {
  screen_handler_ = g_signal_connect(
      gtk_widget_get_screen(GTK_WIDGET(window)), "composited-changed",
      G_CALLBACK(+[](GdkScreen*, gpointer self) { static_cast<WindowShape*>(self)->schedule(); }),
      this);
  size_handler_ = g_signal_connect_after(window, "size-allocate",
                                         G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer self) {
                                           static_cast<WindowShape*>(self)->schedule();
                                         }),
                                         this);
  // Every update of the page passes through WebKit's store, the first one too.
  on_backing_store_update([this] { schedule(); });
}

WindowShape::~WindowShape() {
  on_backing_store_update(nullptr);
  if (pending_) g_source_remove(pending_);
  g_signal_handler_disconnect(gtk_widget_get_screen(GTK_WIDGET(window_)), screen_handler_);
  g_signal_handler_disconnect(window_, size_handler_);
}

void WindowShape::schedule() {
  if (pending_) return;
  // After GTK has laid out and painted this round.
  pending_ = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer self) -> gboolean {
        auto* shape = static_cast<WindowShape*>(self);
        shape->pending_ = 0;
        shape->update();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void WindowShape::update() {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* surface = gtk_widget_get_window(widget);
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window_));
  if (!surface || !content || !gtk_widget_get_mapped(widget)) return;

  if (gdk_screen_is_composited(gtk_widget_get_screen(widget))) {
    if (applied_) gtk_widget_shape_combine_region(widget, nullptr);
    applied_.reset();
    return;
  }

  // The page as the window shows it, drawn once more off screen to read its coverage.
  const int width = gtk_widget_get_allocated_width(content);
  const int height = gtk_widget_get_allocated_height(content);
  if (width <= 0 || height <= 0) return;
  std::unique_ptr<cairo_surface_t, SurfaceFree> image(gdk_window_create_similar_image_surface(
      surface, CAIRO_FORMAT_ARGB32, width, height, gtk_widget_get_scale_factor(widget)));
  {
    std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(image.get()));
    gtk_widget_draw(content, cr.get());
  }
  cairo_surface_flush(image.get());
  std::unique_ptr<cairo_region_t, RegionFree> painted(
      gdk_cairo_region_create_from_surface(image.get()));
  // A page that has painted nothing yet keeps the whole window: a window shaped to nothing would
  // never be painted again.
  if (!painted || cairo_region_is_empty(painted.get())) return;
  if (applied_ && cairo_region_equal(applied_.get(), painted.get())) return;
  gtk_widget_shape_combine_region(widget, painted.get());
  applied_ = std::move(painted);
}

}  // namespace sv::platform::gtk
