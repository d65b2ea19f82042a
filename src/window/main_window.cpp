/*
 * Wraps one GTK toplevel that holds the page's widget. `create` sets its look, signal handlers and
 * size limits before mapping it, and the other methods then act on the same stored window pointer.
 * Closing, hiding and toggling change visibility only; the widget lives until the object is
 * destroyed.
 */
#include "window/main_window.h"

#include <algorithm>

namespace sv::window {

Result<std::unique_ptr<MainWindow>> MainWindow::create(const app::WindowSettings& settings,
                                                       GdkPixbuf* icon, GtkWidget* content) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return Fail("cannot create the main window");
  auto* window = GTK_WINDOW(widget);
  // From here `self` destroys the widget when it is dropped. The constructor is private, so
  // `std::make_unique` could not call it.
  std::unique_ptr<MainWindow> self(new MainWindow(settings, window));

  gtk_window_set_title(window, settings.title.c_str());
  if (icon) gtk_window_set_icon(window, icon);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, FALSE);
  gtk_window_set_resizable(window, TRUE);
  // An RGBA visual lets the desktop show through wherever the page paints nothing.
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
    gtk_widget_set_visual(widget, visual);
  }
  gtk_widget_set_app_paintable(widget, TRUE);
  g_signal_connect(widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                     cairo_set_source_rgba(cr, 0, 0, 0, 0);
                     // SOURCE replaces the pixels; under the default OVER, painting with alpha 0
                     // would change nothing.
                     cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                     cairo_paint(cr);
                     // FALSE lets GTK go on to draw the content over the cleared background.
                     return FALSE;
                   }),
                   nullptr);

  // A close request only hides: the page, its timers and connections stay alive.
  g_signal_connect(widget, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) {
                     gtk_widget_hide(w);
                     // TRUE stops GTK's default handling, which would destroy the window and leave
                     // `window_` dangling.
                     return TRUE;
                   }),
                   nullptr);

  gtk_container_add(GTK_CONTAINER(window), content);
  self->apply_geometry();
  // The default size counts only until the window is first shown, so it is set before
  // `gtk_widget_show_all`.
  gtk_window_set_default_size(window, settings.width, settings.initial_height);
  gtk_window_set_keep_above(window, settings.always_on_top);
  gtk_window_set_focus_on_map(window, TRUE);
  gtk_widget_show_all(widget);
  gtk_window_present(window);
  return self;
}

// `on_top_` reads the member, not the moved-from parameter, so `settings_` must stay declared
// before it.
MainWindow::MainWindow(app::WindowSettings settings, GtkWindow* window)
    : settings_(std::move(settings)), window_(window), on_top_(settings_.always_on_top) {}

MainWindow::~MainWindow() { gtk_widget_destroy(GTK_WIDGET(window_)); }

void MainWindow::apply_geometry() {
  GdkGeometry hints{};
  // Equal minimum and maximum widths pin the width, while the height may still vary.
  hints.min_width = settings_.width;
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

void MainWindow::toggle() {
  if (visible()) {
    hide();
  } else {
    show_and_focus();
  }
}

void MainWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

// This is GTK's own visible flag: a minimised or covered window still counts, so `toggle` hides
// it.
bool MainWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

void MainWindow::set_logical_size(int width, int height) {
  (void)width;  // the width is fixed by the geometry hints
  // With a minimum height of 200, a request for 120 gives 200.
  gtk_window_resize(window_, settings_.width, std::max(height, settings_.min_height));
}

void MainWindow::set_always_on_top(bool on_top) {
  on_top_ = on_top;
  gtk_window_set_keep_above(window_, on_top);
}

int MainWindow::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

}  // namespace sv::window
