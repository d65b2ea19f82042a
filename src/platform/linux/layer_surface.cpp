#include "platform/linux/layer_surface.h"

#include <gtk-layer-shell.h>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/linux/monitor_areas.h"

namespace sv::platform::gtk {
namespace {

constexpr const char* kDataKey = "sv-layer-surface";
constexpr const char* kNamespace = "starvane-companion";

bool wayland_with_layer_shell(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window))) &&
         gtk_layer_is_supported();
#else
  (void)window;
  return false;
#endif
}

GdkRectangle geometry_of(GdkMonitor* monitor) {
  GdkRectangle area{};
  if (monitor) gdk_monitor_get_geometry(monitor, &area);
  return area;
}

int scale_of(GdkMonitor* monitor) { return monitor ? gdk_monitor_get_scale_factor(monitor) : 1; }

GdkMonitor* first_monitor(GdkDisplay* display) {
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

}  // namespace

LayerSurface* LayerSurface::adopt(GtkWindow* window, bool on_top) {
  if (!wayland_with_layer_shell(window)) return nullptr;
  auto owned = std::make_unique<LayerSurface>(Key{}, window);
  LayerSurface* surface = owned.get();
  g_object_set_data_full(G_OBJECT(window), kDataKey, owned.release(), [](gpointer data) {
    std::unique_ptr<LayerSurface> gone(static_cast<LayerSurface*>(data));
  });

  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, kNamespace);
  surface->set_on_top(on_top);
  // Anchored to the top-left corner, the margins are the position on the output.
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
  // The keyboard is the strip's while the pointer is over it. Compositors do not agree on when a
  // surface that takes the keyboard "on demand" gets it: some hand it over as soon as the surface
  // commits a change (sway 1.7), and there a strip that always asked would take the keyboard from
  // the player's window as it starts, and again each time it grows. Asking only while the pointer
  // is over it lets the sign-in form take typing and gives the keyboard back on the way out.
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  gtk_widget_add_events(GTK_WIDGET(window), GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(window, "enter-notify-event", G_CALLBACK(on_crossing), surface);
  g_signal_connect(window, "leave-notify-event", G_CALLBACK(on_crossing), surface);
  surface->watch_presses();
  // Until the placement store says otherwise: across the middle of the first output, near its top.
  const GdkRectangle area = geometry_of(first_monitor(gtk_widget_get_display(GTK_WIDGET(window))));
  int width = 0, height = 0;
  gtk_window_get_default_size(window, &width, &height);
  surface->set_size(width, height);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, std::max(0, (area.width - width) / 2));
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, area.height / 8);
  return surface;
}

LayerSurface* LayerSurface::of(GtkWindow* window) {
  return static_cast<LayerSurface*>(g_object_get_data(G_OBJECT(window), kDataKey));
}

LayerSurface::LayerSurface(Key, GtkWindow* window) : window_(window) {}

LayerSurface::~LayerSurface() {
  if (content_) {
    g_signal_handler_disconnect(content_, press_handler_);
    g_signal_handler_disconnect(content_, motion_handler_);
    g_signal_handler_disconnect(content_, release_handler_);
    g_object_unref(content_);
  }
}

void LayerSurface::set_size(int width, int height) {
  gtk_widget_set_size_request(GTK_WIDGET(window_), width, height);
  const auto [left, top] = margins();
  place(left, top);
}

void LayerSurface::set_on_top(bool on_top) {
  gtk_layer_set_layer(window_, on_top ? GTK_LAYER_SHELL_LAYER_TOP : GTK_LAYER_SHELL_LAYER_BOTTOM);
}

gboolean LayerSurface::on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  // Moving between the window and the page inside it is no crossing of the strip's edge.
  if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
  auto* self = static_cast<LayerSurface*>(data);
  self->pointer_inside_ = event->type == GDK_ENTER_NOTIFY;
  // A leave while the button holds the strip is the drag's; the keyboard stays until it is over,
  // and the drag's end decides.
  if (!self->grip_) self->ask_for_keyboard(self->pointer_inside_);
  return FALSE;
}

void LayerSurface::ask_for_keyboard(bool ask) {
  gtk_layer_set_keyboard_mode(
      window_, ask ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

void LayerSurface::watch_presses() {
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window_));
  if (content_ || !content) return;
  // The pressed button keeps the pointer's events on the widget that took the press: the content.
  // Handlers connected there run before its own, and take the events while a drag is on.
  content_ = GTK_WIDGET(g_object_ref(content));
  press_handler_ = g_signal_connect(content_, "button-press-event", G_CALLBACK(on_press), this);
  motion_handler_ = g_signal_connect(content_, "motion-notify-event", G_CALLBACK(on_motion), this);
  release_handler_ =
      g_signal_connect(content_, "button-release-event", G_CALLBACK(on_release), this);
}

gboolean LayerSurface::on_press(GtkWidget* content, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<LayerSurface*>(data);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  self->press_ = self->in_window(content, event->x, event->y);
  return FALSE;
}

std::pair<double, double> LayerSurface::in_window(GtkWidget* content, double x, double y) const {
  int window_x = 0, window_y = 0;
  gtk_widget_translate_coordinates(content, GTK_WIDGET(window_), static_cast<int>(std::lround(x)),
                                   static_cast<int>(std::lround(y)), &window_x, &window_y);
  return {window_x, window_y};
}

void LayerSurface::start_drag() {
  watch_presses();
  // The page asks once the press has reached it; a click that is already over starts nothing.
  // The grip is where that press landed: GDK's own idea of where the pointer is over a layer
  // surface can be out of date (seen under sway once another client had had the pointer).
  if (!press_) return;
  grip_ = press_;
  origin_ = margins();
}

gboolean LayerSurface::on_motion(GtkWidget* content, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<LayerSurface*>(data);
  if (!(event->state & GDK_BUTTON1_MASK)) self->press_.reset();
  if (!self->grip_) return FALSE;
  if (!(event->state & GDK_BUTTON1_MASK)) {
    // The release went elsewhere; this motion says the pointer is over the strip now.
    self->pointer_inside_ = true;
    self->end_drag();
    return FALSE;
  }
  self->follow(content, event->x, event->y);
  return TRUE;
}

gboolean LayerSurface::on_release(GtkWidget* content, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<LayerSurface*>(data);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  self->press_.reset();
  if (!self->grip_) return FALSE;
  self->pointer_inside_ = self->follow(content, event->x, event->y);
  self->end_drag();
  // The page saw the press; it sees the release too, so it does not think the button is held.
  return FALSE;
}

bool LayerSurface::follow(GtkWidget* content, double event_x, double event_y) {
  // While the button is held, the compositor (sway) reports the pointer against where the surface
  // was at the press, however far the drag has moved it since; so the pointer's way from the grip
  // is the surface's way from where it started.
  const auto [x, y] = in_window(content, event_x, event_y);
  const int left = origin_.first + static_cast<int>(std::lround(x - grip_->first));
  const int top = origin_.second + static_cast<int>(std::lround(y - grip_->second));
  const auto [kept_left, kept_top] = place(left, top);
  // Held at an edge, the strip stays behind a pointer that goes on: onto the next output, say.
  const auto [width, height] = size();
  const double over_x = grip_->first + (left - kept_left);
  const double over_y = grip_->second + (top - kept_top);
  return over_x >= 0 && over_y >= 0 && over_x < width && over_y < height;
}

std::pair<int, int> LayerSurface::place(int left, int top) {
  // Kept whole on its output, so that neither a drag nor a restored place nor growing near an edge
  // leaves part of it out of sight.
  const GdkRectangle area = geometry_of(monitor());
  const auto [width, height] = size();
  const placement::Point kept =
      placement::kept_whole_on({left, top}, {width, height}, {0, 0, area.width, area.height});
  if (margins() != std::pair{kept.x, kept.y}) {
    gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_LEFT, kept.x);
    gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_TOP, kept.y);
  }
  return {kept.x, kept.y};
}

void LayerSurface::end_drag() {
  grip_.reset();
  // The compositor hands a surface that asks "on demand" the keyboard at will (sway 1.7: at every
  // commit), so one the pointer has left must stop asking, however the drag ended.
  ask_for_keyboard(pointer_inside_);
  if (margins() != origin_ && moved_) moved_();
}

std::pair<int, int> LayerSurface::size() const {
  // The request is what the surface is about to become: it leads the allocation when the strip
  // grows, and stands alone before the surface is first shown.
  int width = 0, height = 0;
  gtk_widget_get_size_request(GTK_WIDGET(window_), &width, &height);
  int allocated_width = 0, allocated_height = 0;
  if (gtk_widget_get_mapped(GTK_WIDGET(window_)))
    gtk_window_get_size(window_, &allocated_width, &allocated_height);
  return {std::max(width, allocated_width), std::max(height, allocated_height)};
}

std::pair<int, int> LayerSurface::margins() const {
  return {gtk_layer_get_margin(window_, GTK_LAYER_SHELL_EDGE_LEFT),
          gtk_layer_get_margin(window_, GTK_LAYER_SHELL_EDGE_TOP)};
}

GdkMonitor* LayerSurface::monitor() const {
  if (GdkMonitor* chosen = gtk_layer_get_monitor(window_)) return chosen;
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
    if (GdkMonitor* shown_on = gdk_display_get_monitor_at_window(display, gdk)) return shown_on;
  }
  return first_monitor(display);
}

placement::Point LayerSurface::position() const {
  GdkMonitor* on = monitor();
  const GdkRectangle area = geometry_of(on);
  const int scale = scale_of(on);
  return {(area.x + gtk_layer_get_margin(window_, GTK_LAYER_SHELL_EDGE_LEFT)) * scale,
          (area.y + gtk_layer_get_margin(window_, GTK_LAYER_SHELL_EDGE_TOP)) * scale};
}

bool LayerSurface::move_to(placement::Point outer) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  const std::vector<placement::MonitorArea> areas = monitor_areas(display);
  const auto index = placement::monitor_for(outer, areas);
  if (!index) return false;
  GdkMonitor* chosen = gdk_display_get_monitor(display, static_cast<int>(*index));
  const int scale = scale_of(chosen);
  gtk_layer_set_monitor(window_, chosen);
  place((outer.x - areas[*index].x) / scale, (outer.y - areas[*index].y) / scale);
  return true;
}

}  // namespace sv::platform::gtk
