// Painting chosen from the display: where no compositor runs, GDK and WebKit are told through the
// environment to leave GL alone, a value the user set stays theirs, and what the companion set
// leaves the environment again before it opens anything.
#include "platform/linux/painting_mode.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/linux/startup_environment.h"

namespace sv::platform::gtk {
namespace {

constexpr const char* kSteering[] = {"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER",
                                     "WEBKIT_WEB_RENDER_DEVICE_FILE"};

// Puts a variable back as the test found it.
class KeptVariable {
 public:
  explicit KeptVariable(const char* name) : name_(name) {
    if (const char* value = g_getenv(name)) value_ = value;
  }
  ~KeptVariable() {
    if (value_) {
      g_setenv(name_, value_->c_str(), TRUE);
    } else {
      g_unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

TEST(PaintingMode, WithoutACompositorPaintsInSoftwareAndTakesOnlyItsOwnVariablesBack) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the test script runs Xvfb)";
  KeptVariable gl(kSteering[0]), buffers(kSteering[1]), device(kSteering[2]);
  for (const char* name : kSteering) g_unsetenv(name);
  g_setenv("GDK_GL", "always", TRUE);  // the user's own

  // Xvfb alone runs no compositing manager.
  EXPECT_EQ(choose_painting(), Painting::kSoftware);
  EXPECT_EQ(painting(), Painting::kSoftware);
  EXPECT_STREQ(g_getenv("GDK_GL"), "always");
  EXPECT_STREQ(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_NE(g_getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), nullptr);

  forget_startup_environment();
  EXPECT_STREQ(g_getenv("GDK_GL"), "always");
  EXPECT_EQ(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
  EXPECT_EQ(g_getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), nullptr);
}

TEST(PaintingMode, WithNoDisplayToAskLeavesPaintingToTheToolkitAndTheEnvironmentAlone) {
  KeptVariable display("DISPLAY");
  KeptVariable gl(kSteering[0]), buffers(kSteering[1]), device(kSteering[2]);
  g_unsetenv("DISPLAY");
  for (const char* name : kSteering) g_unsetenv(name);

  EXPECT_EQ(choose_painting(), Painting::kComposited);
  for (const char* name : kSteering) EXPECT_EQ(g_getenv(name), nullptr) << name;
}

}  // namespace
}  // namespace sv::platform::gtk
