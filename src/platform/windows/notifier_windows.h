// Desktop notifications on Windows: toasts through the Windows Runtime, attributed to the
// application identifier, and the tray icon's balloon where the system has no toasts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sv::platform::windows {

// A development build runs from "...\target\debug" or "...\target\release": no shortcut carries
// the identifier there, so its notes keep the system's default attribution.
bool runs_from_build_output(const std::filesystem::path& executable);

// Files this process's toasts, and groups its taskbar button, under `app_id`, which the installer's
// shortcut carries too. The shell reads it once, so it is set before any window exists. A build run
// from its output folder keeps the system's default attribution.
void attribute_process(const std::string& app_id);

// The toast's content: the generic template with the title line, then the body line, both as
// text.
std::wstring toast_xml(std::string_view title, std::string_view body);

}  // namespace sv::platform::windows
