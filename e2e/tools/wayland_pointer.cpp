// Test tool: a pointer for a Wayland compositor that has no input devices (sway, headless), made
// through the wlroots virtual-pointer protocol. It reads commands on stdin, one per line, and
// answers each with "ok" once the compositor has handled it:
//   move X Y     puts the pointer at X, Y of the WIDTH x HEIGHT layout given on the command line
//   press        presses the left button
//   release      releases it
//   click        presses and releases it
// No package here ships the protocol's description, so its two interfaces are declared below, as
// the protocol defines them (requests in order, with their argument signatures).
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace {

extern const wl_interface kPointerInterface;

const wl_interface* const kCreateTypes[] = {&wl_seat_interface, &kPointerInterface};
const wl_interface* const kNoTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};

const wl_message kManagerRequests[] = {
    {"create_virtual_pointer", "?on", const_cast<const wl_interface**>(kCreateTypes)},
    {"destroy", "", nullptr},
};
const wl_interface kManagerInterface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, kManagerRequests, 0, nullptr};

const auto no_types = const_cast<const wl_interface**>(kNoTypes);
const wl_message kPointerRequests[] = {
    {"motion", "uff", no_types},   {"motion_absolute", "uuuuu", no_types},
    {"button", "uuu", no_types},   {"axis", "uuf", no_types},
    {"frame", "", no_types},       {"axis_source", "u", no_types},
    {"axis_stop", "uu", no_types}, {"axis_discrete", "uufi", no_types},
    {"destroy", "", no_types},
};
const wl_interface kPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9,
                                        kPointerRequests,          0, nullptr};

enum PointerRequest : uint32_t { kMotionAbsolute = 1, kButton = 2, kFrame = 4, kDestroy = 8 };

struct DisplayDisconnect {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
struct ProxyDestroy {
  void operator()(wl_proxy* proxy) const { wl_proxy_destroy(proxy); }
};
using Proxy = std::unique_ptr<wl_proxy, ProxyDestroy>;

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, kManagerInterface.name) == 0) {
    static_cast<Proxy*>(data)->reset(
        static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManagerInterface, 1)));
  }
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener kListener = {&on_global, &on_global_remove};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wayland-pointer WIDTH HEIGHT  (commands on stdin)\n");
    return 2;
  }
  const uint32_t width = std::stoul(argv[1]);
  const uint32_t height = std::stoul(argv[2]);
  const std::unique_ptr<wl_display, DisplayDisconnect> display(wl_display_connect(nullptr));
  if (!display) {
    std::fprintf(stderr, "wayland-pointer: no Wayland display\n");
    return 1;
  }
  const Proxy registry(reinterpret_cast<wl_proxy*>(wl_display_get_registry(display.get())));
  Proxy manager;
  wl_registry_add_listener(reinterpret_cast<wl_registry*>(registry.get()), &kListener, &manager);
  wl_display_roundtrip(display.get());
  if (!manager) {
    std::fprintf(stderr, "wayland-pointer: the compositor offers no virtual pointers\n");
    return 1;
  }
  const Proxy pointer(
      wl_proxy_marshal_constructor(manager.get(), 0, &kPointerInterface, nullptr, nullptr));
  uint32_t time = 0;
  const auto button = [&](uint32_t state) {
    wl_proxy_marshal(pointer.get(), kButton, time += 10, BTN_LEFT, state);
    wl_proxy_marshal(pointer.get(), kFrame);
  };
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "move") {
      uint32_t x = 0, y = 0;
      words >> x >> y;
      wl_proxy_marshal(pointer.get(), kMotionAbsolute, time += 10, x, y, width, height);
      wl_proxy_marshal(pointer.get(), kFrame);
    } else if (command == "press" || command == "release") {
      button(command == "press" ? 1 : 0);
    } else if (command == "click") {
      button(1);
      button(0);
    } else {
      std::fprintf(stderr, "wayland-pointer: unknown command %s\n", command.c_str());
      continue;
    }
    if (wl_display_roundtrip(display.get()) < 0) {
      std::fprintf(stderr, "wayland-pointer: the compositor closed the connection\n");
      return 1;
    }
    std::printf("ok\n");
    std::fflush(stdout);
  }
  wl_proxy_marshal(pointer.get(), kDestroy);
  wl_display_roundtrip(display.get());
  return 0;
}
