/*
 * Both conversions call Win32 twice: once for the length, then again to fill a string of exactly
 * that size. system_message passes text allocated by the system through narrow, and error_text
 * builds on it.
 */
#include "platform/windows/wide.h"

#include <climits>

namespace sv::platform::windows {

std::wstring widen(std::string_view utf8) {
  // Win32 takes the length as an int and fails on a length of zero, so empty and oversized input
  // both give an empty string.
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int length = static_cast<int>(utf8.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int length = static_cast<int>(utf16.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When the system has no text, length is 0 and buffer stays null; a null pointer must not reach
  // the constructor.
  std::wstring message(buffer ? buffer : L"", length);
  if (buffer) ::LocalFree(buffer);
  // "Access is denied.\r\n" becomes "Access is denied".
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return narrow(message);
}

std::string error_text(std::string_view what, DWORD code) {
  const std::string message = system_message(code);
  std::string text(what);
  text += ": ";
  text += message.empty() ? "error" : message;
  text += " (" + std::to_string(code) + ")";
  return text;
}

}  // namespace sv::platform::windows
