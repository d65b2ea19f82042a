// UTF-8 inside the program, UTF-16 at the Win32 calls: the conversions, and the system's text for
// an error code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace sv::platform::windows {

// Invalid sequences become U+FFFD, as the system's own conversion does.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for an error code, without the closing full stop and line break; empty
// when it has none.
std::string system_message(DWORD code);
// "<what>: <the system's message> (<code>)"
std::string error_text(std::string_view what, DWORD code = ::GetLastError());

}  // namespace sv::platform::windows
