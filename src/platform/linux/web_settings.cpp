#include "platform/linux/web_settings.h"

namespace sv::platform::gtk {

WebKitMemoryPressureSettings* memory_pressure_settings() {
  // The page's own data is a few MiB; past this the engine drops its caches and collects
  // garbage sooner instead of growing with whatever memory the machine has free.
  constexpr guint kLimitMiB = 100;
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kLimitMiB);
  return settings;
}

void trim_settings(WebKitSettings* settings) {
  // The page draws text and a few shapes, plays its chime through WebAudio and talks to the
  // shell; it never uses any of these.
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  webkit_settings_set_enable_dns_prefetching(settings, FALSE);
  // One page that never navigates back: nothing to keep for a return.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
}

void trim_context(WebKitWebContext* context) {
  webkit_web_context_set_spell_checking_enabled(context, FALSE);
}

}  // namespace sv::platform::gtk
