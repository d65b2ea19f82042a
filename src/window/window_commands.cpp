#include "window/window_commands.h"

#include <array>
#include <cmath>
#include <string_view>

#include "bridge/args.h"

namespace sv::window {
namespace {

using bridge::Json;

// Operations pages may name but are never granted.
constexpr auto kRefused = std::to_array<std::string_view>({
    "maximize",
    "unmaximize",
    "toggle_maximize",
    "close",
    "destroy",
    "center",
    "set_title",
    "set_position",
    "set_resizable",
    "set_decorations",
    "set_shadow",
    "set_fullscreen",
    "set_min_size",
    "set_max_size",
    "set_skip_taskbar",
    "set_icon",
    "set_always_on_bottom",
    "set_closable",
    "set_maximizable",
    "set_minimizable",
    "set_enabled",
    "set_cursor_position",
    "set_ignore_cursor_events",
    "set_content_protected",
    "request_user_attention",
    "create",
});

Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", size_json(area.width * scale, area.height * scale)},
              {"position", position_json(area.x * scale, area.y * scale)},
              {"scaleFactor", scale}};
}

// Reads {"Logical": {...}} or {"Physical": {...}} into logical pixels.
Result<std::pair<double, double>> logical_size(const Json& args, int scale) {
  auto value = bridge::object_arg(args, "value");
  if (!value) return value.error();
  const Json& tagged = **value;
  for (const auto& [unit, divisor] : {std::pair{"Logical", 1}, std::pair{"Physical", scale}}) {
    auto it = tagged.find(unit);
    if (it == tagged.end()) continue;
    const Json& size = *it;
    auto width = size.is_object() ? size.find("width") : size.end();
    auto height = size.is_object() ? size.find("height") : size.end();
    if (width == size.end() || height == size.end() || !width->is_number() ||
        !height->is_number()) {
      return Fail("invalid argument `value`: expected a size with numeric width and height");
    }
    double w = width->get<double>() / divisor, h = height->get<double>() / divisor;
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0 || h > 1e6 || w > 1e6) {
      return Fail("invalid argument `value`: size out of range");
    }
    return std::pair{w, h};
  }
  return Fail("invalid argument `value`: expected a Logical or Physical size");
}

}  // namespace

void register_window_commands(bridge::Dispatcher& dispatcher, MainWindow& window) {
  using bridge::Caller;
  using bridge::Respond;
  // Operations that name a window by label act only on ours.
  auto on_window = [&window](auto action) {
    return [&window, action](const Caller&, const Json& args, Respond respond) {
      auto label = bridge::string_arg(args, "label");
      if (!label) return respond(label.error());
      if (*label != window.label()) return respond(Fail("window not found"));
      respond(action(args));
    };
  };
  // Queries and drag operations act on the calling window itself.
  auto query = [&window](auto read) {
    return [&window, read](const Caller&, const Json&, Respond respond) {
      respond(bridge::Payload(Json(read(window))));
    };
  };
  auto done = [] { return bridge::Reply(bridge::Payload(Json(nullptr))); };
  GtkWindow* gtk = window.gtk();
  auto add = [&](std::string_view name, bridge::Handler handler) {
    dispatcher.add("plugin:window|" + std::string(name), std::move(handler));
  };

  add("set_size", on_window([&window, done](const Json& args) -> bridge::Reply {
        auto size = logical_size(args, window.scale_factor());
        if (!size) return size.error();
        window.set_logical_size(static_cast<int>(std::lround(size->first)),
                                static_cast<int>(std::ceil(size->second)));
        return done();
      }));
  add("set_always_on_top", on_window([&window, done](const Json& args) -> bridge::Reply {
        auto on_top = bridge::bool_arg(args, "value");
        if (!on_top) return on_top.error();
        window.set_always_on_top(*on_top);
        return done();
      }));
  add("show", on_window([gtk, done](const Json&) {
        gtk_widget_show(GTK_WIDGET(gtk));
        return done();
      }));
  add("hide", on_window([&window, done](const Json&) {
        window.hide();
        return done();
      }));
  add("set_focus", on_window([gtk, done](const Json&) {
        if (gtk_widget_get_visible(GTK_WIDGET(gtk))) gtk_window_present(gtk);
        return done();
      }));
  add("minimize", on_window([gtk, done](const Json&) {
        gtk_window_iconify(gtk);
        return done();
      }));
  add("unminimize", on_window([gtk, done](const Json&) {
        gtk_window_deiconify(gtk);
        return done();
      }));
  add("start_dragging", [gtk, done](const Caller&, const Json&, Respond respond) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gtk));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(gtk, 1, x, y, gtk_get_current_event_time());
    respond(done());
  });
  add("internal_toggle_maximize", [gtk, done](const Caller&, const Json&, Respond respond) {
    if (gtk_window_is_maximized(gtk)) {
      gtk_window_unmaximize(gtk);
    } else {
      gtk_window_maximize(gtk);
    }
    respond(done());
  });

  auto state_has = [gtk](GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
    return gdk && (gdk_window_get_state(gdk) & flag) != 0;
  };
  add("scale_factor", query([](MainWindow& w) { return w.scale_factor(); }));
  add("inner_size", query([gtk](MainWindow& w) {
        int width = 0, height = 0;
        gtk_window_get_size(gtk, &width, &height);
        return size_json(width * w.scale_factor(), height * w.scale_factor());
      }));
  add("outer_size", query([gtk](MainWindow& w) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
        GdkRectangle frame{};
        if (gdk) gdk_window_get_frame_extents(gdk, &frame);
        return size_json(frame.width * w.scale_factor(), frame.height * w.scale_factor());
      }));
  add("inner_position", query([gtk](MainWindow& w) {
        int x = 0, y = 0;
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk)))
          gdk_window_get_origin(gdk, &x, &y);
        return position_json(x * w.scale_factor(), y * w.scale_factor());
      }));
  add("outer_position", query([gtk](MainWindow& w) {
        GdkRectangle frame{};
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk))) {
          gdk_window_get_frame_extents(gdk, &frame);
        }
        return position_json(frame.x * w.scale_factor(), frame.y * w.scale_factor());
      }));
  add("is_visible", query([](MainWindow& w) { return w.visible(); }));
  add("is_focused", query([gtk](MainWindow&) { return gtk_window_is_active(gtk) == TRUE; }));
  add("is_minimized",
      query([state_has](MainWindow&) { return state_has(GDK_WINDOW_STATE_ICONIFIED); }));
  add("is_maximized", query([gtk](MainWindow&) { return gtk_window_is_maximized(gtk) == TRUE; }));
  add("is_fullscreen",
      query([state_has](MainWindow&) { return state_has(GDK_WINDOW_STATE_FULLSCREEN); }));
  add("is_decorated", query([gtk](MainWindow&) { return gtk_window_get_decorated(gtk) == TRUE; }));
  add("is_resizable", query([gtk](MainWindow&) { return gtk_window_get_resizable(gtk) == TRUE; }));
  add("is_always_on_top", query([](MainWindow& w) { return w.always_on_top(); }));
  for (auto name : {"is_maximizable", "is_minimizable", "is_closable", "is_enabled"}) {
    add(name, query([](MainWindow&) { return true; }));
  }
  add("title", query([gtk](MainWindow&) { return std::string(gtk_window_get_title(gtk)); }));
  add("get_all_windows", query([](MainWindow& w) { return Json::array({w.label()}); }));
  add("theme", query([](MainWindow&) { return Json(nullptr); }));
  add("current_monitor", query([gtk](MainWindow&) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
        return gdk ? monitor_json(
                         gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk))
                   : Json(nullptr);
      }));
  add("primary_monitor", query([gtk](MainWindow&) {
        return monitor_json(
            gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(gtk))));
      }));
  add("available_monitors", query([gtk](MainWindow&) {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gtk));
        Json monitors = Json::array();
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
          monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
        }
        return monitors;
      }));
  add("cursor_position", query([gtk](MainWindow& w) {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gtk));
        int x = 0, y = 0;
        gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)),
                                nullptr, &x, &y);
        return position_json(x * w.scale_factor(), y * w.scale_factor());
      }));
  for (auto name : kRefused) dispatcher.add_refused("plugin:window|" + std::string(name));
}

}  // namespace sv::window
