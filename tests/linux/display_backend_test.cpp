// The display backend: native Wayland only where layer-shell keeps the strip on top and placed, a
// user's GDK_BACKEND left to decide, and one start-up line that says what was opened and why.
#include "platform/linux/display_backend.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv::platform::gtk {
namespace {

struct Case {
  LayerShell layer_shell;
  const char* user_backend;
  Opened opened;
  const char* allowed;
  // Each must appear in the start-up line.
  std::vector<std::string> said;
};

TEST(DisplayBackend, ChoosesWaylandOnlyWithLayerShellAndSaysWhatOpenedAndWhy) {
  const Case cases[] = {
      {LayerShell::kOffered,
       nullptr,
       Opened::kWayland,
       "wayland,x11,*",
       {"Wayland, as a layer surface", "compositor offers layer-shell", "zwlr_layer_shell_v1"}},
      {LayerShell::kAbsent,
       nullptr,
       Opened::kX11,
       "x11,*",
       {"X11 through Xwayland", "neither kept on top nor placed", "layer-shell not offered"}},
      {LayerShell::kNoWayland,
       nullptr,
       Opened::kX11,
       "x11,*",
       {"display: X11 (", "no Wayland session", "no Wayland display"}},
      // Layer-shell was there, yet GDK fell back to X11: the line must not claim a layer surface.
      {LayerShell::kOffered,
       nullptr,
       Opened::kX11,
       "wayland,x11,*",
       {"X11 through Xwayland", "Wayland connection failed"}},
      {LayerShell::kAbsent,
       "wayland",
       Opened::kWayland,
       "",
       {"ordinary window", "GDK_BACKEND=wayland set by the user", "layer-shell not offered"}},
      {LayerShell::kOffered,
       "x11",
       Opened::kX11,
       "",
       {"X11 through Xwayland", "GDK_BACKEND=x11", "offered"}},
      {LayerShell::kNoWayland, "", Opened::kX11, "x11,*", {"no Wayland session"}},
  };
  for (const Case& c : cases) {
    const DisplayChoice choice = decide_display_backend(c.layer_shell, c.user_backend);
    const std::string line = describe_display(choice, c.opened);
    SCOPED_TRACE(line);
    EXPECT_EQ(choice.allowed, c.allowed);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    for (const std::string& part : c.said) EXPECT_NE(line.find(part), std::string::npos) << part;
  }
}

TEST(DisplayBackend, WithoutAWaylandDisplayNamedNothingIsAsked) {
  const char* named = g_getenv("WAYLAND_DISPLAY");
  const std::string kept = named ? named : "";
  g_unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(probe_layer_shell(), LayerShell::kNoWayland);
  // A name with no compositor behind it is no Wayland session either.
  g_setenv("WAYLAND_DISPLAY", "sv-no-such-compositor", TRUE);
  EXPECT_EQ(probe_layer_shell(), LayerShell::kNoWayland);
  if (named) {
    g_setenv("WAYLAND_DISPLAY", kept.c_str(), TRUE);
  } else {
    g_unsetenv("WAYLAND_DISPLAY");
  }
}

}  // namespace
}  // namespace sv::platform::gtk
