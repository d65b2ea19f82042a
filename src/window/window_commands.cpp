/*
 * Registers the handlers through which a page's window calls reach one Window. Every name goes to
 * the dispatcher with the prefix "plugin:window|". Handlers built by on_window compare the "label"
 * argument with the window's own label before they act, while queries and the drag and maximize
 * toggles take no arguments into account. Results leave through Respond as JSON, with null for an
 * action that has nothing to return. The sizing path turns the page's units into logical pixels
 * before it touches the window.
 */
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

// An absent monitor becomes JSON null, not an error, and a monitor without a name still gives an
// object whose "name" is null. Size and position stay in physical pixels; the page needs
// "scaleFactor" to convert them.
Json monitor_json(const std::optional<Monitor>& monitor) {
  if (!monitor) return nullptr;
  return Json{{"name", monitor->name ? Json(*monitor->name) : Json(nullptr)},
              {"size", size_json(monitor->size.width, monitor->size.height)},
              {"position", position_json(monitor->position.x, monitor->position.y)},
              {"scaleFactor", monitor->scale_factor}};
}

// Reads {"Logical": {...}} or {"Physical": {...}} into logical pixels.
Result<std::pair<double, double>> logical_size(const Json& args, double scale) {
  // With a scale of 1.25, {"Physical": {"width": 500, "height": 50}} yields 400 by 40, while the
  // same numbers under "Logical" are divided by 1 and stay as they are.
  auto value = bridge::object_arg(args, "value");
  if (!value) return value.error();
  const Json& tagged = **value;
  // Zero, negative and NaN all fail the first test and infinity fails the second. Falling back to
  // 1 keeps the division below defined.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  // "Logical" is tried first, so it wins if an argument carries both keys; the scale is then not
  // used.
  for (const auto& [unit, divisor] : {std::pair{"Logical", 1.0}, std::pair{"Physical", scale}}) {
    auto it = tagged.find(unit);
    if (it == tagged.end()) continue;
    const Json& size = *it;
    // For a value that is not an object, end() stands for "not found", so one test below covers a
    // wrong type and a missing member alike.
    auto width = size.is_object() ? size.find("width") : size.end();
    auto height = size.is_object() ? size.find("height") : size.end();
    if (width == size.end() || height == size.end() || !width->is_number() ||
        !height->is_number()) {
      return Fail("invalid argument `value`: expected a size with numeric width and height");
    }
    double w = width->get<double>() / divisor, h = height->get<double>() / divisor;
    // Checked after the division, so the limit applies to logical pixels. It keeps the caller's
    // rounding and conversion to int in range; zero is accepted here.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0 || h > 1e6 || w > 1e6) {
      return Fail("invalid argument `value`: size out of range");
    }
    return std::pair{w, h};
  }
  return Fail("invalid argument `value`: expected a Logical or Physical size");
}

}  // namespace

void register_window_commands(bridge::Dispatcher& dispatcher, Window& window) {
  using bridge::Caller;
  using bridge::Respond;
  // Operations that name a window by label act only on ours.
  auto on_window = [&window](auto action) {
    // The action is copied into the handler because on_window's parameter is gone by the time the
    // dispatcher calls it. The window is held by reference and must therefore outlive the handler.
    return [&window, action](const Caller&, const Json& args, Respond respond) {
      auto label = bridge::string_arg(args, "label");
      // A missing or unusable label and a foreign one both answer with an error before the action
      // runs, so neither can change the window.
      if (!label) return respond(label.error());
      if (*label != window.label()) return respond(Fail(Errc::not_found, "window not found"));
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
  auto add = [&](std::string_view name, bridge::Handler handler) {
    dispatcher.add("plugin:window|" + std::string(name), std::move(handler));
  };
  // Takes a pointer to a virtual member, so the call through it still reaches the platform's
  // override. It fits only operations without arguments or a result.
  auto act = [&window, done](void (Window::*action)()) {
    return [&window, done, action](const Json&) {
      (window.*action)();
      return done();
    };
  };

  add("set_size", on_window([&window, done](const Json& args) -> bridge::Reply {
        auto size = logical_size(args, window.scale_factor());
        if (!size) return size.error();
        // Width goes to the nearest pixel, height always up, so a fractional height is not cut
        // off. A physical 501 by 51 at scale 1.25 is 400.8 by 40.8 and becomes 401 by 41.
        window.set_logical_size(static_cast<int>(std::lround(size->first)),
                                static_cast<int>(std::ceil(size->second)));
        return done();
      }));
  add("set_always_on_top", on_window([&window, done](const Json& args) -> bridge::Reply {
        auto on_top = bridge::bool_arg(args, "value");
        // A bad "value" is answered with the parser's error and leaves the stacking as it was.
        if (!on_top) return on_top.error();
        window.set_always_on_top(*on_top);
        return done();
      }));
  add("show", on_window(act(&Window::show)));
  add("hide", on_window(act(&Window::hide)));
  add("set_focus", on_window(act(&Window::focus)));
  add("minimize", on_window(act(&Window::minimize)));
  add("unminimize", on_window(act(&Window::unminimize)));
  add("start_dragging", [&window, done](const Caller&, const Json&, Respond respond) {
    window.start_dragging();
    respond(done());
  });
  // Registered under its own name, since plain "toggle_maximize" is among the refused ones. Like
  // dragging, it needs no label.
  add("internal_toggle_maximize", [&window, done](const Caller&, const Json&, Respond respond) {
    window.toggle_maximize();
    respond(done());
  });

  add("scale_factor", query([](Window& w) { return w.scale_factor(); }));
  add("inner_size", query([](Window& w) {
        auto size = w.inner_size();
        return size_json(size.width, size.height);
      }));
  add("outer_size", query([](Window& w) {
        auto size = w.outer_size();
        return size_json(size.width, size.height);
      }));
  add("inner_position", query([](Window& w) {
        auto at = w.inner_position();
        return position_json(at.x, at.y);
      }));
  add("outer_position", query([](Window& w) {
        auto at = w.outer_position();
        return position_json(at.x, at.y);
      }));
  add("is_visible", query([](Window& w) { return w.visible(); }));
  add("is_focused", query([](Window& w) { return w.focused(); }));
  add("is_minimized", query([](Window& w) { return w.minimized(); }));
  add("is_maximized", query([](Window& w) { return w.maximized(); }));
  add("is_fullscreen", query([](Window& w) { return w.fullscreen(); }));
  add("is_decorated", query([](Window& w) { return w.decorated(); }));
  add("is_resizable", query([](Window& w) { return w.resizable(); }));
  add("is_always_on_top", query([](Window& w) { return w.always_on_top(); }));
  // Window has no getters for these four, so the answer is a constant true and does not depend on
  // the window's state.
  for (auto name : {"is_maximizable", "is_minimizable", "is_closable", "is_enabled"}) {
    add(name, query([](Window&) { return true; }));
  }
  add("title", query([](Window& w) { return w.title(); }));
  // Json::array makes this a list even though it holds one label.
  add("get_all_windows", query([](Window& w) { return Json::array({w.label()}); }));
  add("theme", query([](Window&) { return Json(nullptr); }));
  add("current_monitor", query([](Window& w) { return monitor_json(w.current_monitor()); }));
  add("primary_monitor", query([](Window& w) { return monitor_json(w.primary_monitor()); }));
  add("available_monitors", query([](Window& w) {
        // Starts as an explicit array, so a system that reports no monitors gives [] and not null.
        Json monitors = Json::array();
        for (const auto& monitor : w.monitors()) monitors.push_back(monitor_json(monitor));
        return monitors;
      }));
  add("cursor_position", query([](Window& w) {
        auto at = w.cursor_position();
        return position_json(at.x, at.y);
      }));
  for (auto name : kRefused) dispatcher.add_refused("plugin:window|" + std::string(name));
}

}  // namespace sv::window
