#include "platform/linux/backing_store_repair.h"

#include <cairo.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace sv::platform::gtk {
namespace {

bool g_repairing = false;

std::function<void()>& listener() {
  static std::function<void()> current;
  return current;
}

// cairo's own entry points, behind the ones this file puts in front of them. Looked up on first
// use: a library may call cairo before this file's statics are set.
template <typename Function>
Function* next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}
void real_flush(cairo_surface_t* surface) {
  static auto* flush = next<void(cairo_surface_t*)>("cairo_surface_flush");
  flush(surface);
}
void real_mark_dirty_rectangle(cairo_surface_t* surface, int x, int y, int width, int height) {
  static auto* mark =
      next<void(cairo_surface_t*, int, int, int, int)>("cairo_surface_mark_dirty_rectangle");
  mark(surface, x, y, width, height);
}
void real_set_source_surface(cairo_t* cr, cairo_surface_t* surface, double x, double y) {
  static auto* set =
      next<void(cairo_t*, cairo_surface_t*, double, double)>("cairo_set_source_surface");
  set(cr, surface, x, y);
}

// Where WebKit's library lies in memory, as one span from its first to its last loaded segment.
struct Span {
  uintptr_t begin = 0, end = 0;
};

Span webkit_span() {
  Span span;
  Dl_info info{};
  void* symbol = dlsym(RTLD_DEFAULT, "webkit_web_view_new");
  if (!symbol || !dladdr(symbol, &info)) return span;
  struct Search {
    uintptr_t base;
    Span* span;
  } search{reinterpret_cast<uintptr_t>(info.dli_fbase), &span};
  dl_iterate_phdr(
      [](dl_phdr_info* object, size_t, void* data) {
        auto* wanted = static_cast<Search*>(data);
        uintptr_t lowest = UINTPTR_MAX, highest = 0;
        for (int i = 0; i < object->dlpi_phnum; ++i) {
          const auto& segment = object->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          lowest = std::min<uintptr_t>(lowest, object->dlpi_addr + segment.p_vaddr);
          highest =
              std::max<uintptr_t>(highest, object->dlpi_addr + segment.p_vaddr + segment.p_memsz);
        }
        if (lowest > wanted->base || wanted->base >= highest) return 0;
        *wanted->span = {lowest, highest};
        return 1;
      },
      &search);
  return span;
}

// Whether `code` lies in WebKit's library: only WebKit's own calls mean "an update starts" or
// "this region changed". Other libraries of the process flush and mark their own surfaces.
bool in_webkit(const void* code) {
  static const Span webkit = webkit_span();
  const auto at = reinterpret_cast<uintptr_t>(code);
  return webkit.begin <= at && at < webkit.end;
}

struct Store {
  // What the store should hold: the page as painted, region by region.
  std::vector<unsigned char> exact;
  // The store holds only this update's regions; `exact` has the rest.
  bool partial = false;
};

std::unordered_map<cairo_surface_t*, std::unique_ptr<Store>>& stores() {
  static std::unordered_map<cairo_surface_t*, std::unique_ptr<Store>> all;
  return all;
}

cairo_user_data_key_t g_forget_key;

std::span<unsigned char> pixels(cairo_surface_t* surface) {
  unsigned char* data = cairo_image_surface_get_data(surface);
  if (!data) return {};
  auto size = static_cast<size_t>(cairo_image_surface_get_stride(surface)) *
              static_cast<size_t>(cairo_image_surface_get_height(surface));
  return {data, size};
}

Store* known(cairo_surface_t* surface) {
  auto found = stores().find(surface);
  return found == stores().end() ? nullptr : found->second.get();
}

// A store WebKit has drawn into, from its second update on.
Store* remember(cairo_surface_t* surface) {
  if (Store* store = known(surface)) return store;
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 || pixels(surface).empty()) {
    return nullptr;
  }
  auto store = std::make_unique<Store>();
  auto data = pixels(surface);
  // A new store starts cleared, so its first update is exact as drawn.
  store->exact.assign(data.begin(), data.end());
  store->partial = true;
  if (cairo_surface_set_user_data(surface, &g_forget_key, surface, [](void* gone) {
        stores().erase(static_cast<cairo_surface_t*>(gone));
      }) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  return stores().emplace(surface, std::move(store)).first->second.get();
}

// Puts back what this update did not repaint.
void settle(cairo_surface_t* surface, Store& store) {
  if (!store.partial) return;
  auto data = pixels(surface);
  if (data.size() == store.exact.size()) {
    real_flush(surface);
    std::copy(store.exact.begin(), store.exact.end(), data.begin());
    cairo_surface_mark_dirty(surface);
  }
  store.partial = false;
}

// An update is about to be drawn into the store: it lands on transparent pixels.
void clear_for_update(cairo_surface_t* surface, Store& store) {
  settle(surface, store);
  auto data = pixels(surface);
  store.exact.assign(data.begin(), data.end());
  std::fill(data.begin(), data.end(), 0);
  cairo_surface_mark_dirty(surface);
  store.partial = true;
}

// A region of this update is drawn: keep it.
void keep_region(cairo_surface_t* surface, Store& store, int x, int y, int width, int height) {
  auto data = pixels(surface);
  if (data.size() != store.exact.size()) return;
  const int stride = cairo_image_surface_get_stride(surface);
  const int left = std::clamp(x, 0, cairo_image_surface_get_width(surface));
  const int right = std::clamp(x + width, left, cairo_image_surface_get_width(surface));
  const int top = std::clamp(y, 0, cairo_image_surface_get_height(surface));
  const int bottom = std::clamp(y + height, top, cairo_image_surface_get_height(surface));
  constexpr int kBytesPerPixel = 4;
  for (int row = top; row < bottom; ++row) {
    const size_t start =
        static_cast<size_t>(row) * stride + static_cast<size_t>(left) * kBytesPerPixel;
    const size_t length = static_cast<size_t>(right - left) * kBytesPerPixel;
    std::memcpy(store.exact.data() + start, data.data() + start, length);
  }
}

}  // namespace

void repair_backing_store() { g_repairing = true; }

void on_backing_store_update(std::function<void()> changed) { listener() = std::move(changed); }

}  // namespace sv::platform::gtk

// The entry points WebKit reaches cairo through. The program's own definitions come before the
// library's for every shared library that calls them.
using namespace sv::platform::gtk;

extern "C" {

__attribute__((visibility("default"))) void cairo_surface_flush(cairo_surface_t* surface) {
  if (g_repairing && surface && in_webkit(__builtin_return_address(0))) {
    if (Store* store = known(surface)) {
      real_flush(surface);
      clear_for_update(surface, *store);
      return;
    }
  }
  real_flush(surface);
}

__attribute__((visibility("default"))) void cairo_surface_mark_dirty_rectangle(
    cairo_surface_t* surface, int x, int y, int width, int height) {
  real_mark_dirty_rectangle(surface, x, y, width, height);
  if (!g_repairing || !surface || !in_webkit(__builtin_return_address(0))) return;
  if (Store* store = remember(surface); store && store->partial) {
    keep_region(surface, *store, x, y, width, height);
  }
  if (listener()) listener()();
}

__attribute__((visibility("default"))) void cairo_set_source_surface(cairo_t* cr,
                                                                     cairo_surface_t* surface,
                                                                     double x, double y) {
  if (g_repairing && surface) {
    if (Store* store = known(surface)) settle(surface, *store);
  }
  real_set_source_surface(cr, surface, x, y);
}

}  // extern "C"
