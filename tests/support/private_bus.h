// A dbus-daemon of the test's own, standing in for the session bus while it lives (Linux only:
// support/linux/private_bus.cpp).
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace sv::test {

class PrivateSessionBus {
 public:
  PrivateSessionBus();
  // Waits until the process's shared session connection is released, so every user of the bus
  // must be gone by then.
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }
  // A separate connection to the bus, i.e. another peer. The caller owns the reference.
  GDBusConnection* connect() const;

 private:
  GTestDBus* bus_;
  std::string address_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

// Runs the default main context until `done` holds. False when it still does not hold after a
// generous grace period, which only ever happens when the code under test is broken.
bool spin_until(const std::function<bool()>& done);

// A method call made without blocking the main context, which may be serving the callee.
// Returns the reply, or nullptr with the error's text in `error`.
GVariant* bus_call(GDBusConnection* from, const char* destination, const char* path,
                   const char* interface, const char* method, GVariant* parameters,
                   std::string* error = nullptr);

}  // namespace sv::test
