// This test program's own main: run plainly it runs the tests; started by a test with a role in
// its environment, it plays that role instead (a second copy of the companion, a restarted copy,
// an installer) and ends.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "common/private_file.h"
#include "opener/url_launcher.h"
#include "platform/desktop.h"
#include "platform/installer.h"
#include "platform/process.h"
#include "support/scratch.h"
#include "windows/win_support.h"

namespace sv::test::windows {
namespace {

using platform::windows::narrow;
using platform::windows::widen;

std::wstring variable(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
  return value;
}

void write_output(const nlohmann::json& seen) {
  std::ofstream(std::filesystem::path(variable(kOutputVariable)), std::ios::binary) << seen.dump();
}

// Exit codes 10, 11 and 12 say which role the guard gave a second copy.
int guard_role() {
  auto started = platform::guard_single_instance(narrow(variable(kAppIdVariable)), {});
  return 10 + static_cast<int>(started.role);
}

// Writes what it was started with: its program, its arguments as the platform reads them, the
// whole command line.
int echo_role(int argc, char** argv) {
  auto launch = platform::current_launch(argc, argv);
  if (!launch) return 2;
  write_output({{"program", narrow(launch->executable.wstring())},
                {"arguments", launch->arguments},
                {"command_line", narrow(::GetCommandLineW())}});
  return 0;
}

// A restart: starts the program it runs as again, with its own arguments, as an echo.
int restart_role(int argc, char** argv) {
  auto launch = platform::current_launch(argc, argv);
  if (!launch) return 2;
  ::SetEnvironmentVariableW(kRoleVariable, L"echo");
  return platform::start_process(*launch) ? 0 : 3;
}

// What a role wrote, once the file is there and whole: the role may still be writing it.
std::optional<nlohmann::json> wait_for_output(const std::filesystem::path& file) {
  nlohmann::json seen;
  const bool read = pump_until([&] {
    try {
      seen = nlohmann::json::parse(read_bytes(file));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  });
  if (!read) return std::nullopt;
  return seen;
}

TEST(ProcessTest, RestartStartsTheSameProgramWithTheSameArguments) {
  ScratchFolder scratch;
  const auto output = scratch / "seen.json";
  // Arguments Windows' own splitting rules make hard: blanks, quotes, backslashes before quotes
  // and at the end, an empty one, text outside the ANSI code page.
  const std::vector<std::string> arguments = {
      "plain",           "two words", "",        "say \"hi\"", "C:\\folder with blank\\",
      "back\\\\\"slash", "Ä ⭐ 𝄞",     "/UPDATE", "-key=value"};
  std::vector<std::wstring> wide;
  for (const auto& argument : arguments) wide.push_back(widen(argument));
  auto child = start_child({.role = L"restart",
                            .arguments = wide,
                            .environment = {{kOutputVariable, output.wstring()}}});
  ASSERT_TRUE(child);
  ASSERT_EQ(wait_for_child(child), 0);
  const auto seen = wait_for_output(output);
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["arguments"].get<std::vector<std::string>>(), arguments);
  EXPECT_TRUE(std::filesystem::equivalent(
      std::filesystem::path(widen((*seen)["program"].get<std::string>())), own_executable()));
}

TEST(InstallerTest, StartsTheNsisInstallerWithTheUpdateSwitchesAndHandsOver) {
  ScratchFolder scratch;
  const auto output = scratch / "installer.json";
  // This program stands in for the installer: its bytes start with "MZ" like any program's.
  const std::string bytes = read_bytes(own_executable());
  auto installer = platform::make_installer(
      {.arguments = {"--flag=1", "two words"}, .install_mode = updater::InstallMode::passive});
  ::SetEnvironmentVariableW(kRoleVariable, L"echo");
  ::SetEnvironmentVariableW(kOutputVariable, output.c_str());
  auto outcome = installer->install("nsis", bytes);
  ::SetEnvironmentVariableW(kRoleVariable, nullptr);
  ::SetEnvironmentVariableW(kOutputVariable, nullptr);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, platform::InstallOutcome::handed_over);
  const auto seen = wait_for_output(output);
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["arguments"].get<std::vector<std::string>>(),
            (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", "--flag=1", "two words"}));
  const std::filesystem::path started(widen((*seen)["program"].get<std::string>()));
  EXPECT_EQ(started.extension(), ".exe");
  // Staged in a folder of its own, which the installer's run leaves behind for it.
  std::error_code ignored;
  std::filesystem::remove_all(started.parent_path(), ignored);
}

TEST(InstallerTest, RefusesBytesThatAreNoInstaller) {
  auto installer = platform::make_installer({});
  auto outcome = installer->install("nsis", "#!/bin/sh\necho not an installer\n");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "invalid updater binary format");
}

// The opener hands a URL to whatever the user's system registered for its scheme; here that is
// this program, as an echo, registered for a scheme of the test's own.
TEST(UrlLauncherTest, TheShellsOpenVerbStartsTheSchemesHandlerWithTheUrl) {
  ScratchFolder scratch;
  const auto output = scratch / "opened.json";
  const std::wstring scheme = L"svtest" + std::to_wstring(::GetCurrentProcessId());
  // Wine looks handlers up in HKEY_CLASSES_ROOT itself, not in the user's own classes.
  const std::wstring classes = scheme;
  const std::wstring command = L"\"" + own_executable().wstring() + L"\" \"%1\"";
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CLASSES_ROOT, classes.c_str(), L"URL Protocol", REG_SZ, L"",
                              sizeof(wchar_t)),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CLASSES_ROOT, (classes + L"\\shell\\open\\command").c_str(),
                              nullptr, REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  ::SetEnvironmentVariableW(kRoleVariable, L"echo");
  ::SetEnvironmentVariableW(kOutputVariable, output.c_str());
  std::promise<Status> done;
  auto outcome = done.get_future();
  opener::make_desktop_launcher()->launch(
      platform::windows::narrow(scheme) + "://dock/vega?x=1",
      [&](Status status) { done.set_value(std::move(status)); });
  const bool answered = pump_until(
      [&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  ::SetEnvironmentVariableW(kRoleVariable, nullptr);
  ::SetEnvironmentVariableW(kOutputVariable, nullptr);
  ASSERT_TRUE(answered);
  const Status status = outcome.get();
  ASSERT_TRUE(status) << status.error().message;
  const auto seen = wait_for_output(output);
  ::RegDeleteTreeW(HKEY_CLASSES_ROOT, classes.c_str());
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["arguments"].get<std::vector<std::string>>(),
            std::vector<std::string>{platform::windows::narrow(scheme) + "://dock/vega?x=1"});
}

}  // namespace

int run_role(const std::wstring& role, int argc, char** argv) {
  if (role == L"guard") return guard_role();
  if (role == L"echo") return echo_role(argc, argv);
  if (role == L"restart") return restart_role(argc, argv);
  return 99;
}

}  // namespace sv::test::windows

int main(int argc, char** argv) {
  const std::wstring role = sv::test::windows::variable(sv::test::windows::kRoleVariable);
  if (!role.empty()) return sv::test::windows::run_role(role, argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
