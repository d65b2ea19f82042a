// Writes an AppUserModelID into an existing Start-menu shortcut.
//
// Windows files a desktop program's toasts under the shortcut that carries the program's
// AppUserModelID (System.AppUserModel.ID), so the installer stamps the identifier onto the
// shortcut it creates. NSIS's own CreateShortCut cannot set shell properties; this small tool does
// it through the shell link's IPropertyStore, with no NSIS plug-in.
#pragma once

#include <objidl.h>

namespace starvane::installer {

// Loads the shortcut at `path` through `link` (a shell link's IPersistFile), sets its
// System.AppUserModel.ID to `app_id`, commits the property store and saves the shortcut in place.
// Returns the first failing call's HRESULT; nothing is saved unless every step before succeeded.
HRESULT stamp_app_id(IPersistFile* link, const wchar_t* path, const wchar_t* app_id);

}  // namespace starvane::installer
