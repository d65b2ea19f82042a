// The web engine trimmed to what the companion's one page uses.
#pragma once

#include <webkit2/webkit2.h>

namespace sv::platform::gtk {

// How far the web and network processes let their memory grow before they give some back; the
// caller frees it. Set before the first context.
WebKitMemoryPressureSettings* memory_pressure_settings();
// Features the page never uses, off, so their code never loads or runs.
void trim_settings(WebKitSettings* settings);
void trim_context(WebKitWebContext* context);

}  // namespace sv::platform::gtk
