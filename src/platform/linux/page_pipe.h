// The byte pipe between the shell and the web process that shows its pages. A small extension
// that WebKit loads into that process hands the page's bridge script two functions: `put` files a
// request body and returns a ticket for the call to carry; `take` redeems a ticket from a reply
// for the bytes behind it. The bytes themselves travel as sealed in-memory files beside WebKit's
// user messages, which is what lets a response body reach the page at close to the speed it came
// off the network: WebKit would otherwise carry it as text, or as one value per byte.
#pragma once

#include <filesystem>
#include <optional>

namespace sv::platform::pipe {

// The extension says it is loaded, once per page.
inline constexpr char kReady[] = "starvane.pipe.ready";
// Shell to page: bytes for the ticket in the message, as one file.
inline constexpr char kBytes[] = "starvane.pipe.bytes";
// Page to shell: a request body for the ticket in the message, as one file.
inline constexpr char kBody[] = "starvane.pipe.body";
// The global through which the bridge script picks the two functions up (and then removes it).
inline constexpr char kPageObject[] = "__starvanePipe";

// The folder holding the extension: beside the executable in a build tree, else where the package
// installs it. Nothing when neither has it; the page then moves bytes as text.
std::optional<std::filesystem::path> extension_dir();

}  // namespace sv::platform::pipe
