#include "platform/linux/placement_linux.h"

#include <gdk/gdkx.h>

#include "platform/linux/layer_surface.h"
#include "platform/linux/monitor_areas.h"
// Xlib names a type Status, which is ours here.
#undef Status

#include <optional>

namespace sv::platform {

using placement::MonitorArea;
using placement::Point;

namespace {

// How long a restoring move may take to land before later moves count as the user's again.
constexpr guint kRestoreLandingMs = 1000;

std::vector<MonitorArea> monitor_areas(GtkWindow* window) {
  return gtk::monitor_areas(gtk_widget_get_display(GTK_WIDGET(window)));
}

}  // namespace

// Positions are read from the frame while the window is mapped; once hidden the toolkit reports
// stale values, so the last position seen while mapped stands in.
class PlacementTracker::GtkPlacementWindow final : public placement::PlacementWindow {
 public:
  GtkPlacementWindow(GtkWindow* window, placement::PlacementStore& store)
      : window_(window), store_(store) {}
  ~GtkPlacementWindow() override { end_landing(); }

  std::optional<Point> live_position() {
    GtkWidget* widget = GTK_WIDGET(window_);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gdk || !gtk_widget_get_mapped(widget)) return std::nullopt;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    int scale = gtk_widget_get_scale_factor(widget);
    Point position{frame.x * scale, frame.y * scale};
    last_known_ = position;
    return position;
  }

  Result<Point> outer_position() override {
    if (auto live = live_position()) return *live;
    if (last_known_) return *last_known_;
    return Fail("the window's position is not known yet");
  }

  Result<bool> is_maximized() override { return gtk_window_is_maximized(window_) == TRUE; }

  Result<bool> is_minimized() override {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }

  Status move_to(Point outer) override {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    // Kept whole on the monitor the place names, as a drag on a layer surface is; some window
    // managers would leave it hanging past the edge.
    const std::vector<MonitorArea> areas = monitors();
    if (const auto monitor = placement::monitor_for(outer, areas)) {
      int width = 0, height = 0;
      gtk_window_get_size(window_, &width, &height);
      outer = placement::kept_whole_on(outer, {width * scale, height * scale}, areas[*monitor]);
    }
    // The window system moves the window later, and the configure events of that move must not
    // count as the user's: hold the restore guard until the move has landed.
    end_landing();
    landing_ = outer;
    store_.hold_restore_guard();
    landing_timer_ = g_timeout_add(
        kRestoreLandingMs,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkPlacementWindow*>(data);
          self->landing_timer_ = 0;
          self->end_landing();
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_window_move(window_, outer.x / scale, outer.y / scale);
    return Ok();
  }

  std::vector<MonitorArea> monitors() override { return monitor_areas(window_); }

  // A window manager may place a window that is mapped again as it would a new one (Mutter does):
  // asked for while hidden, the place goes with the window when it is shown.
  void keep_place_while_hidden() {
    if (!last_known_) return;
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    gtk_window_move(window_, last_known_->x / scale, last_known_->y / scale);
  }

  // A configure event reported `position`; true when it is the restoring move landing.
  bool landed(Point position) {
    if (!landing_ || position != *landing_) return false;
    end_landing();
    return true;
  }
  bool landing() const { return landing_.has_value(); }

  std::optional<Point> last_reported;

 private:
  void end_landing() {
    if (landing_timer_) g_source_remove(landing_timer_);
    landing_timer_ = 0;
    if (landing_) store_.release_restore_guard();
    landing_.reset();
  }

  GtkWindow* window_;
  placement::PlacementStore& store_;
  std::optional<Point> last_known_;
  std::optional<Point> landing_;
  guint landing_timer_ = 0;
};

// A layer surface is where its margins put it; nothing moves it but the drag, which reports the end
// of every move.
class PlacementTracker::LayerPlacementWindow final : public placement::PlacementWindow {
 public:
  LayerPlacementWindow(GtkWindow* window, gtk::LayerSurface& surface)
      : window_(window), surface_(surface) {}

  Result<Point> outer_position() override { return surface_.position(); }
  // The protocol has neither state.
  Result<bool> is_maximized() override { return false; }
  Result<bool> is_minimized() override { return false; }
  Status move_to(Point outer) override {
    if (!surface_.move_to(outer)) return Fail("no output holds that point");
    return Ok();
  }
  std::vector<MonitorArea> monitors() override { return monitor_areas(window_); }

 private:
  GtkWindow* window_;
  gtk::LayerSurface& surface_;
};

std::unique_ptr<PlacementTracker> PlacementTracker::attach(placement::PlacementStore& store,
                                                           std::string label, GtkWindow* window) {
  if (gtk::LayerSurface* surface = gtk::LayerSurface::of(window)) {
    std::unique_ptr<PlacementTracker> tracker(new PlacementTracker(
        store, std::move(label), window, std::make_unique<LayerPlacementWindow>(window, *surface)));
    store.restore(tracker->label_, *tracker->window_);
    surface->on_moved([tracker = tracker.get(), surface] {
      tracker->store_.moved(tracker->label_, surface->position(), false);
    });
    tracker->surface_ = surface;
    tracker->connect_hide();
    return tracker;
  }
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) return nullptr;
  auto x11 = std::make_unique<GtkPlacementWindow>(window, store);
  GtkPlacementWindow* x11_window = x11.get();
  std::unique_ptr<PlacementTracker> tracker(
      new PlacementTracker(store, std::move(label), window, std::move(x11)));
  tracker->x11_ = x11_window;
  store.restore(tracker->label_, *x11_window);
  x11_window->last_reported = x11_window->live_position();
  tracker->configure_handler_ = g_signal_connect(
      window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
        static_cast<PlacementTracker*>(self)->on_configure();
        return FALSE;
      }),
      tracker.get());
  tracker->connect_hide();
  return tracker;
}

// A close request hides the window; its position is read on the way (for X11 from the last one
// seen, since the window is already unmapped when this runs).
void PlacementTracker::connect_hide() {
  hide_handler_ = g_signal_connect(gtk_, "hide", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                                     auto* tracker = static_cast<PlacementTracker*>(self);
                                     (void)tracker->store_.update_from_window(tracker->label_,
                                                                              *tracker->window_);
                                     if (tracker->x11_) tracker->x11_->keep_place_while_hidden();
                                   }),
                                   this);
}

PlacementTracker::PlacementTracker(placement::PlacementStore& store, std::string label,
                                   GtkWindow* window,
                                   std::unique_ptr<placement::PlacementWindow> placement_window)
    : store_(store), label_(std::move(label)), gtk_(window), window_(std::move(placement_window)) {}

PlacementTracker::~PlacementTracker() {
  if (surface_) surface_->on_moved(nullptr);
  if (configure_handler_) g_signal_handler_disconnect(gtk_, configure_handler_);
  if (hide_handler_) g_signal_handler_disconnect(gtk_, hide_handler_);
}

placement::PlacementWindow& PlacementTracker::window() { return *window_; }

void PlacementTracker::on_configure() {
  auto position = x11_->live_position();
  if (!position) return;
  // Resizes arrive as configure events too; only a changed position is a move.
  if (x11_->last_reported == position) return;
  x11_->last_reported = position;
  if (x11_->landed(*position)) return;
  auto minimized = x11_->is_minimized();
  store_.moved(label_, *position, minimized.ok() && *minimized);
}

}  // namespace sv::platform
