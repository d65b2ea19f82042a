// The notification-area icon: the way back to a hidden window and the way out of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "tray/tooltip.h"

namespace sv::tray {

struct MenuItem {
  std::string id;
  std::string text;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::string title;
  std::vector<std::uint8_t> rgba;  // width * height pixels, 4 bytes each, rows top to bottom
  int width = 32;
  int height = 32;
  std::vector<MenuItem> menu;
  std::function<void()> on_activate;  // primary click
  std::function<void(const std::string& item_id)> on_menu_item;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Main thread only. The text is cut to what the tray can show.
  virtual void set_tooltip(std::string_view text) = 0;
};

// Main thread, after GTK is initialised. Fails when the icon or the menu cannot be built; the
// desktop's tray host may come and go later without that being an error.
Result<std::unique_ptr<Tray>> create_tray(TraySpec spec);

}  // namespace sv::tray
