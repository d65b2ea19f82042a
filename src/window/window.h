// The companion's only window as the rest of the shell sees it; each desktop platform supplies one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace sv::window {

struct WindowSettings {
  std::string label = "main";
  std::string title = "Starvane Companion";
  int width = 400;  // logical pixels, fixed
  int min_height = 40;
  int initial_height = 40;
  bool always_on_top = true;
};

struct Size {
  int width = 0;
  int height = 0;
};
struct Point {
  int x = 0;
  int y = 0;
};

// A display, in physical pixels.
struct Monitor {
  std::optional<std::string> name;
  Size size;
  Point position;
  double scale_factor = 1;  // physical pixels per logical pixel: 1.25 at 125 %
};

// Main thread only, like every window call of the desktop toolkits.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual std::string title() const = 0;

  // Shows the window, then gives it the keyboard focus; a minimised window stays minimised.
  virtual void show_and_focus() = 0;
  // Shows without asking for focus.
  virtual void show() = 0;
  virtual void hide() = 0;
  // Hides when visible, otherwise shows and focuses.
  void toggle() {
    if (visible()) {
      hide();
    } else {
      show_and_focus();
    }
  }
  // Gives a visible window the focus; a hidden one stays hidden.
  virtual void focus() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void toggle_maximize() = 0;
  // Lets the user move the window with the pointer, from the button press that asked for it.
  virtual void start_dragging() = 0;

  // Inner size in logical pixels; the width stays fixed and the height at least the minimum.
  virtual void set_logical_size(int width, int height) = 0;
  virtual void set_always_on_top(bool on_top) = 0;
  virtual bool always_on_top() const = 0;

  virtual bool visible() const = 0;
  virtual bool focused() const = 0;
  virtual bool minimized() const = 0;
  virtual bool maximized() const = 0;
  virtual bool fullscreen() const = 0;
  virtual bool decorated() const = 0;
  virtual bool resizable() const = 0;
  // Physical pixels per logical pixel, fractional where the system scales by 125 % or 150 %.
  virtual double scale_factor() const = 0;

  // Geometry in physical pixels.
  virtual Size inner_size() const = 0;
  virtual Size outer_size() const = 0;
  virtual Point inner_position() const = 0;
  virtual Point outer_position() const = 0;
  virtual Point cursor_position() const = 0;

  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::vector<Monitor> monitors() const = 0;
};

}  // namespace sv::window
