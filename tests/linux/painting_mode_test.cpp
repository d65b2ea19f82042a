// Painting on the CPU: GDK and WebKit are told through the environment to leave GL alone, a value
// the user set stays theirs, and what the companion set leaves the environment again before it
// opens anything. The backing-store repair stands in front of cairo for the whole process: every
// surface that is not WebKit's store must come through flushes, dirty marks and reads unchanged.
#include "platform/linux/painting_mode.h"

#include <cairo.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/backing_store_repair.h"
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

TEST(PaintingMode, TellsGdkAndWebKitToLeaveGlAloneAndTakesOnlyItsOwnVariablesBack) {
  KeptVariable gl(kSteering[0]), buffers(kSteering[1]), device(kSteering[2]);
  for (const char* name : kSteering) g_unsetenv(name);
  g_setenv("GDK_GL", "always", TRUE);  // the user's own

  paint_on_cpu();
  EXPECT_STREQ(g_getenv("GDK_GL"), "always");
  EXPECT_STREQ(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_NE(g_getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), nullptr);

  forget_startup_environment();
  EXPECT_STREQ(g_getenv("GDK_GL"), "always");
  EXPECT_EQ(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
  EXPECT_EQ(g_getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), nullptr);
}

// The sequence WebKit runs on its store, from a caller that is not WebKit: a translucent region
// drawn over another, each flushed, written to directly and marked dirty, then read as a source.
// Returns the alpha of row 1 and the first byte of pixel 0, as another surface received them.
std::pair<std::vector<int>, int> layered_twice() {
  constexpr int kWidth = 8, kHeight = 4;
  cairo_surface_t* store = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  for (int round = 0; round < 2; ++round) {
    cairo_t* cr = cairo_create(store);
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, 0.5);
    cairo_rectangle(cr, round, 0, 4, kHeight);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(store);
    cairo_image_surface_get_data(store)[0] = 0x11;
    cairo_surface_mark_dirty_rectangle(store, 0, 0, 1, 1);
  }
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(copy);
  cairo_set_source_surface(cr, store, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(copy);
  const unsigned char* data = cairo_image_surface_get_data(copy);
  const auto* row = reinterpret_cast<const uint32_t*>(data + cairo_image_surface_get_stride(copy));
  std::vector<int> alpha;
  for (int x = 0; x < kWidth; ++x) alpha.push_back(static_cast<int>(row[x] >> 24));
  const int first = data[0];
  cairo_surface_destroy(copy);
  cairo_surface_destroy(store);
  return {alpha, first};
}

TEST(BackingStoreRepair, LeavesEverySurfaceButWebKitsStoreAsCairoAloneWouldHaveIt) {
  repair_backing_store();
  int updates = 0;
  on_backing_store_update([&] { ++updates; });
  auto [alpha, first] = layered_twice();
  on_backing_store_update(nullptr);

  // Half over half where the two overlap: nothing was cleared or put back in between.
  const std::vector<int> expected{128, 191, 191, 191, 128, 0, 0, 0};
  ASSERT_EQ(alpha.size(), expected.size());
  for (size_t x = 0; x < expected.size(); ++x) EXPECT_NEAR(alpha[x], expected[x], 1) << "x " << x;
  EXPECT_EQ(first, 0x11) << "a direct write marked dirty is kept";
  EXPECT_EQ(updates, 0) << "a dirty mark from outside WebKit is not an update of its store";
}

}  // namespace
}  // namespace sv::platform::gtk
