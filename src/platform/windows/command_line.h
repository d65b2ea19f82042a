// Windows programs receive one command line and split it themselves (CommandLineToArgvW rules);
// these build such a line from separate arguments and read one back, in UTF-16.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sv::platform::windows {

// One argument as the splitting rules read it back unchanged: quoted when empty or holding a
// blank, a tab or a quote, with the backslashes before a quote (and before the closing quote)
// doubled.
std::wstring quote_argument(std::wstring_view argument);

// The program (always quoted) followed by each argument, separated by single spaces.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

// This process's command line split into arguments, the program first, as UTF-8.
std::vector<std::string> own_command_line();

// The running program's file, by its full path (long paths included); empty when the system
// cannot say.
std::filesystem::path own_executable();

}  // namespace sv::platform::windows
