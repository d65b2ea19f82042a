// Variables the companion sets for GTK and WebKit to read while they start, taken back out before
// it opens anything else: a program it launches (a browser for a link, say) must not inherit them.
#pragma once

namespace sv::platform::gtk {

// Sets `name` unless the user already did: their value stays theirs.
void set_while_starting(const char* name, const char* value);

// Takes back what set_while_starting set. Once the readers have read it: GTK in gtk_init, WebKit
// when the first page load starts the web process.
void forget_startup_environment();

}  // namespace sv::platform::gtk
