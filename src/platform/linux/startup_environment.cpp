/*
 * Remembers the name of each variable it sets, so that forgetting unsets exactly those and a value
 * the user had set is never removed.
 */
#include "platform/linux/startup_environment.h"

#include <glib.h>

#include <string>
#include <vector>

namespace sv::platform::gtk {
namespace {

std::vector<std::string>& ours() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void set_while_starting(const char* name, const char* value) {
  // A variable set to an empty string counts as present too: only a null from g_getenv means
  // unset.
  if (g_getenv(name)) return;
  g_setenv(name, value, TRUE);
  ours().emplace_back(name);
}

void forget_startup_environment() {
  for (const auto& name : ours()) g_unsetenv(name.c_str());
  ours().clear();
}

}  // namespace sv::platform::gtk
