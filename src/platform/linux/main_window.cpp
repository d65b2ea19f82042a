/*
 * Builds the GTK 3 toplevel around the given content and answers the window interface's calls on
 * it. Creation does everything that must precede the first showing, then shows the window. Sizing,
 * dragging and position queries first ask whether the window became a layer surface and go through
 * that, falling back to plain GTK calls otherwise. GTK and GDK work in logical pixels here, while
 * the sizes and positions handed out are physical, so they are multiplied by the whole-number
 * scale.
 */
#include "platform/linux/main_window.h"

#include <algorithm>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/hover_reset.h"
#include "platform/linux/layer_surface.h"

namespace sv::platform::gtk {

Result<std::unique_ptr<MainWindow>> MainWindow::create(const window::WindowSettings& settings,
                                                       GdkPixbuf* icon, GtkWidget* content) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return Fail("cannot create the main window");
  auto* window = GTK_WINDOW(widget);
  // From here the object owns the widget: its destructor destroys it. The constructor is private,
  // which rules out std::make_unique.
  std::unique_ptr<MainWindow> self(new MainWindow(settings, window));

  gtk_window_set_title(window, settings.title.c_str());
  if (icon) gtk_window_set_icon(window, icon);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, FALSE);
  gtk_window_set_resizable(window, TRUE);
  // An RGBA visual lets the desktop show through wherever the page paints nothing.
  GdkScreen* screen = gtk_widget_get_screen(widget);
  // The visual has to be set before the window is realized, which gtk_widget_show_all below brings
  // about. Without an RGBA visual the default one stays.
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
    gtk_widget_set_visual(widget, visual);
  }
  // Stops GTK from painting the theme's background, which would cover the transparency.
  gtk_widget_set_app_paintable(widget, TRUE);
  g_signal_connect(widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                     cairo_set_source_rgba(cr, 0, 0, 0, 0);
                     // SOURCE replaces the pixels, alpha included; under the default OVER a fully
                     // transparent colour would change nothing and old content would remain.
                     cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                     cairo_paint(cr);
                     // FALSE lets the drawing go on to the child, which lands on top of the
                     // cleared surface.
                     return FALSE;
                   }),
                   nullptr);

  // A close request only hides: the page, its timers and connections stay alive.
  g_signal_connect(widget, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) {
                     gtk_widget_hide(w);
                     // TRUE marks the event handled; otherwise GTK's default would destroy the
                     // window.
                     return TRUE;
                   }),
                   nullptr);

  gtk_container_add(GTK_CONTAINER(window), content);
  reset_hover_after_hiding(window, content);
  self->shape_ = std::make_unique<WindowShape>(window);
  self->apply_geometry();
  gtk_window_set_default_size(window, settings.width, settings.initial_height);
  // The strip never takes the keyboard as it starts, on any desktop: it often starts with the
  // session or beside a running game, whose keys must stay the game's. A click in the strip (the
  // sign-in form, say), the tray, a second launch or an alarm bring it forward and give it the
  // keyboard. A layer surface asks for the keyboard only while the pointer is over it; an X11
  // window manager gives a new window the focus unless the window says not to. (On a layer
  // surface that word stopped the page's drags from starting under sway.)
  if (!LayerSurface::adopt(window, settings.always_on_top)) {
    gtk_window_set_focus_on_map(window, FALSE);
  }
  gtk_window_set_keep_above(window, settings.always_on_top);
  gtk_widget_show_all(widget);
  return self;
}

MainWindow::MainWindow(window::WindowSettings settings, GtkWindow* window)
    : settings_(std::move(settings)), window_(window), on_top_(settings_.always_on_top) {}

MainWindow::~MainWindow() {
  // Members are normally destroyed after this body, which would be after the widget is gone, so
  // the shape is released by hand first.
  shape_.reset();
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::apply_geometry() {
  GdkGeometry hints{};
  hints.min_width = settings_.width;
  // Equal minimum and maximum pin the width, while the height may range from min_height up to
  // G_MAXSHORT, in effect without a limit.
  hints.max_width = settings_.width;
  hints.min_height = settings_.min_height;
  hints.max_height = G_MAXSHORT;
  gtk_window_set_geometry_hints(window_, nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void MainWindow::show_and_focus() {
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void MainWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

bool MainWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

void MainWindow::set_logical_size(int width, int height) {
  (void)width;  // the width is fixed by the geometry hints
  // A smaller request is raised to the minimum: with min_height 60, asking for 40 gives 60. The
  // layer surface path needs this as well, since it bypasses gtk_window_resize.
  height = std::max(height, settings_.min_height);
  if (LayerSurface* layer = LayerSurface::of(window_))
    return layer->set_size(settings_.width, height);
  gtk_window_resize(window_, settings_.width, height);
}

void MainWindow::set_always_on_top(bool on_top) {
  // Recorded here because always_on_top() answers from this field, not from GDK.
  on_top_ = on_top;
  if (LayerSurface* layer = LayerSurface::of(window_)) layer->set_on_top(on_top);
  gtk_window_set_keep_above(window_, on_top);
}

// GTK 3 scales by whole numbers only.
double MainWindow::scale_factor() const { return device_scale(); }

int MainWindow::device_scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

std::string MainWindow::title() const {
  // GTK returns null when no title is set, and a std::string must not be built from null.
  const char* title = gtk_window_get_title(window_);
  return title ? title : "";
}

void MainWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }

void MainWindow::focus() {
  // gtk_window_present would also show a hidden window, so focusing one that is hidden does
  // nothing.
  if (visible()) gtk_window_present(window_);
}

void MainWindow::minimize() { gtk_window_iconify(window_); }

void MainWindow::unminimize() { gtk_window_deiconify(window_); }

void MainWindow::toggle_maximize() {
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

void MainWindow::start_dragging() {
  if (LayerSurface* layer = LayerSurface::of(window_)) return layer->start_drag();
  window::Point at = cursor_position();
  int scale = device_scale();
  // The drag takes logical root coordinates, so the physical cursor position is divided back: at
  // scale 2, 600 becomes 300. Button 1 is the primary button.
  gtk_window_begin_move_drag(window_, 1, at.x / scale, at.y / scale, gtk_get_current_event_time());
}

bool MainWindow::state_has(GdkWindowState flag) const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // There is no GdkWindow until the widget is realized; until then every flag reads as unset.
  return gdk && (gdk_window_get_state(gdk) & flag) != 0;
}

bool MainWindow::focused() const { return gtk_window_is_active(window_) == TRUE; }
bool MainWindow::minimized() const { return state_has(GDK_WINDOW_STATE_ICONIFIED); }
bool MainWindow::maximized() const { return gtk_window_is_maximized(window_) == TRUE; }
bool MainWindow::fullscreen() const { return state_has(GDK_WINDOW_STATE_FULLSCREEN); }
bool MainWindow::decorated() const { return gtk_window_get_decorated(window_) == TRUE; }
bool MainWindow::resizable() const { return gtk_window_get_resizable(window_) == TRUE; }

GdkRectangle MainWindow::frame() const {
  // Stays all zero while the window is unrealized. Otherwise it holds the extents in logical
  // pixels, including any frame the window manager adds; callers scale it.
  GdkRectangle frame{};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
    gdk_window_get_frame_extents(gdk, &frame);
  }
  return frame;
}

window::Size MainWindow::inner_size() const {
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  return {width * device_scale(), height * device_scale()};
}

window::Size MainWindow::outer_size() const {
  GdkRectangle outer = frame();
  return {outer.width * device_scale(), outer.height * device_scale()};
}

window::Point MainWindow::inner_position() const {
  // With no frame around a layer surface, the inner and outer corners coincide.
  if (LayerSurface::of(window_)) return outer_position();
  int x = 0, y = 0;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_)))
    gdk_window_get_origin(gdk, &x, &y);
  return {x * device_scale(), y * device_scale()};
}

window::Point MainWindow::outer_position() const {
  // A layer surface is frameless, and GDK does not know where it is.
  if (const LayerSurface* layer = LayerSurface::of(window_)) {
    // Already in physical pixels, so it is not scaled again.
    const placement::Point at = layer->position();
    return {at.x, at.y};
  }
  GdkRectangle outer = frame();
  return {outer.x * device_scale(), outer.y * device_scale()};
}

window::Point MainWindow::cursor_position() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  int x = 0, y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr, &x,
                          &y);
  return {x * device_scale(), y * device_scale()};
}

namespace {

// Shared by the three monitor queries. A null monitor becomes nullopt, so callers can pass GDK's
// answer straight in.
std::optional<window::Monitor> describe(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // Size comes before position. At scale 2, a 1920x1080 monitor at (1920, 0) is reported as
  // 3840x2160 at (3840, 0). The model may be unknown, and is then left empty.
  return window::Monitor{model ? std::optional<std::string>(model) : std::nullopt,
                         {area.width * scale, area.height * scale},
                         {area.x * scale, area.y * scale},
                         static_cast<double>(scale)};
}

}  // namespace

std::optional<window::Monitor> MainWindow::current_monitor() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // An unrealized window is on no monitor yet.
  if (!gdk) return std::nullopt;
  return describe(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk));
}

std::optional<window::Monitor> MainWindow::primary_monitor() const {
  // GDK may have no primary monitor to name, in which case the result is nullopt.
  return describe(gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(window_))));
}

std::vector<window::Monitor> MainWindow::monitors() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  std::vector<window::Monitor> all;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    // An index that yields no monitor is skipped, so the list holds only described ones, in GDK's
    // order.
    if (auto monitor = describe(gdk_display_get_monitor(display, i))) all.push_back(*monitor);
  }
  return all;
}

}  // namespace sv::platform::gtk
