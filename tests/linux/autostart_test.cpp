/*
 * Tests the Linux autostart entry, a desktop file that is written, read back, switched off and
 * removed. The first tests work on text: one path is quoted for Exec, a whole entry is built, and
 * the switch-off flags are read. GLib's parsers and the desktop-file-validate program judge that
 * text independently of the code that wrote it. The fixture tests then drive an AutostartEntry in
 * a scratch folder, first directly and then through the bridge dispatcher, and the file on disk is
 * the state they all share.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "autostart/autostart_commands.h"
#include "platform/linux/autostart_entry.h"
#include "support/async_call.h"
#include "support/scratch.h"

namespace sv::platform {
namespace {

class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp writes the generated name over the six X's, so the pattern has to be a writable
    // string of its own, and the path is taken from what the call returns.
    std::string pattern = (std::filesystem::temp_directory_path() / "sv-auto-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// Reads the Exec line back the way desktop sessions do: the string escapes first, then the
// quoting (GLib's shell-style parser follows the same rules inside double quotes), then "%%".
std::string launched_program(const std::string& entry) {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
  if (!g_key_file_load_from_data(file.get(), entry.data(), entry.size(), G_KEY_FILE_NONE,
                                 nullptr)) {
    return "<not a key file>";
  }
  // Reading the value undoes the outer layer of escapes only. For the path /opt/back\slash/c the
  // file holds four backslashes, this call leaves two, and the shell-style parser below leaves the
  // one the path has.
  std::unique_ptr<char, decltype(&g_free)> exec(
      g_key_file_get_string(file.get(), "Desktop Entry", "Exec", nullptr), g_free);
  if (!exec) return "<no Exec>";
  int argc = 0;
  char** argv = nullptr;
  if (!g_shell_parse_argv(exec.get(), &argc, &argv, nullptr)) return "<unparsable>";
  // The path has to come back as one word. Had a space gone unquoted, the text would be "<2
  // arguments>" or the like, which equals no path in the tests and shows up in the failure
  // message.
  std::string program = argc == 1 ? argv[0] : "<" + std::to_string(argc) + " arguments>";
  g_strfreev(argv);
  std::string unescaped;
  // Skips the second sign of each "%%" pair, so "100%% sure" reads as "100% sure". A lone "%"
  // passes through unchanged, so it is the table in the next test that pins the doubling.
  for (std::size_t i = 0; i < program.size(); ++i) {
    unescaped += program[i];
    if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
  }
  return unescaped;
}

TEST(DesktopEntry, ExecQuotesWhatTheFormatReserves) {
  struct Case {
    const char* path;
    const char* argument;  // before the string escapes of the whole line
  };
  // A "%" is doubled but calls for no quotes by itself. A space or a single quote needs the quotes
  // and nothing more, while a double quote, backslash, dollar or backtick also gets a backslash
  // inside them.
  for (const Case& c : {
           Case{"/usr/bin/starvane-companion", "/usr/bin/starvane-companion"},
           Case{"/opt/Star Vane/companion", "\"/opt/Star Vane/companion\""},
           Case{"/opt/a\"b/c", R"("/opt/a\"b/c")"},
           Case{"/opt/100%/c", "/opt/100%%/c"},
           Case{"/opt/100% sure/c", "\"/opt/100%% sure/c\""},
           Case{R"(/opt/back\slash/c)", R"("/opt/back\\slash/c")"},
           Case{"/opt/$HOME/`x`/c", R"("/opt/\$HOME/\`x\`/c")"},
           Case{"/opt/it's/c", "\"/opt/it's/c\""},
       }) {
    EXPECT_EQ(exec_argument(c.path), c.argument) << c.path;
  }
}

TEST(DesktopEntry, TheWholeEntryAndItsExecReadBackAsTheExecutable) {
  auto text = entry_text({"Starvane Companion", "/usr/bin/starvane-companion", "com.example.sv"});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Starvane Companion\n"
            "Exec=/usr/bin/starvane-companion\n"
            "Icon=com.example.sv\n"
            "X-GNOME-Autostart-enabled=true\n");

  // Both layers at once: quoting turns a\b into a\\b and $x into \$x, then the string escapes of
  // the line double every backslash, giving a\\\\b and \\$x.
  auto escaped = entry_text({"Starvane Companion", R"(/opt/a\b $x/c)", "com.example.sv"});
  ASSERT_TRUE(escaped.ok());
  EXPECT_NE(escaped->find(R"(Exec="/opt/a\\\\b \\$x/c")"), std::string::npos) << *escaped;

  ScratchFolder scratch;
  for (const std::string path :
       {"/usr/bin/starvane-companion", "/opt/Star Vane/companion", "/opt/a\"b/c",
        "/opt/100% sure/c", R"(/opt/back\slash/c)", "/opt/$HOME/`x`/c", "/opt/it's/c",
        "/opt/caf\xC3\xA9/c", "/opt/tab\there/c", "/opt/new\nline/c"}) {
    auto entry = entry_text({"Starvane Companion", path, "com.example.sv"});
    ASSERT_TRUE(entry.ok()) << path;
    EXPECT_EQ(launched_program(*entry), path);
    auto file = scratch.path / "com.example.sv.desktop";
    // The temporary stream closes at the end of this statement, so the whole entry is on disk
    // before the validator opens it.
    std::ofstream(file) << *entry;
    std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    std::string complaints;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe.get())) complaints += buffer;
    EXPECT_EQ(complaints, "") << path;
  }

  // A path that cannot be written faithfully is refused: \xE9 alone is not UTF-8, and a bell has
  // no escape here, unlike the tab and newline accepted above. An empty path is refused as well.
  EXPECT_FALSE(entry_text({"Starvane Companion", "/opt/caf\xE9", "id"}).ok());
  EXPECT_FALSE(entry_text({"Starvane Companion", "/opt/bell\a", "id"}).ok());
  EXPECT_FALSE(entry_text({"Starvane Companion", "", "id"}).ok());
}

TEST(DesktopEntry, SwitchedOffByHiddenOrTheGnomeFlagInItsOwnGroupOnly) {
  struct Case {
    const char* entry;
    bool off;
  };
  // Spaces around "=" and a trailing carriage return are tolerated, "0" counts as false, and the
  // last of two repeated keys wins. Comments, longer key names, other groups and lines before the
  // first group have no say, and an empty text is not switched off.
  for (const Case& c : {
           Case{"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\n", false},
           Case{"[Desktop Entry]\nExec=x\n", false},
           Case{"[Desktop Entry]\nHidden=true\n", true},
           Case{"[Desktop Entry]\nHidden = true \r\n", true},
           Case{"[Desktop Entry]\nHidden=false\n", false},
           Case{"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", true},
           Case{"[Desktop Entry]\nX-GNOME-Autostart-enabled=0\n", true},
           Case{"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n"
                "X-GNOME-Autostart-enabled=true\n",
                false},
           Case{"[Desktop Entry]\n# Hidden=true\n", false},
           Case{"[Desktop Entry]\nHiddenX=true\nX-Hidden=true\n", false},
           Case{"[Desktop Entry]\nExec=x\n[Desktop Action new]\nHidden=true\n", false},
           Case{"Hidden=true\n[Desktop Entry]\nExec=x\n", false},
           Case{"", false},
       }) {
    EXPECT_EQ(is_switched_off(c.entry), c.off) << c.entry;
  }
}

// Members are built in the order declared, so the scratch folder exists before the paths made from
// it. The config/autostart folder is left uncreated on purpose: the first enable has to make it.
class AutostartEntryTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  std::filesystem::path folder = scratch.path / "config" / "autostart";
  AutostartEntry entry{folder,
                       "com.example.sv",
                       {"Starvane Companion", "/opt/Star Vane/companion", "com.example.sv"}};
};

TEST_F(AutostartEntryTest, EnableSwitchOffEnableDisableDisableAgain) {
  EXPECT_EQ(*entry.is_enabled(), false);
  ASSERT_TRUE(entry.enable().ok());
  EXPECT_EQ(entry.file(), folder / "com.example.sv.desktop");
  EXPECT_EQ(*entry.is_enabled(), true);

  // The user switches it off in the session's settings, which keep the file.
  std::ofstream(entry.file(), std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(*entry.is_enabled(), false);
  ASSERT_TRUE(entry.enable().ok());
  EXPECT_EQ(*entry.is_enabled(), true);
  // Enabling again must replace the file, not add to it, or the appended Hidden line would remain.
  EXPECT_EQ(test::read_bytes(entry.file()).find("Hidden"), std::string::npos);

  ASSERT_TRUE(entry.disable().ok());
  EXPECT_FALSE(std::filesystem::exists(entry.file()));
  EXPECT_EQ(*entry.is_enabled(), false);
  // Disabling what is already gone is an error that carries the system's text, not a silent
  // success.
  auto again = entry.disable();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "No such file or directory");
}

TEST_F(AutostartEntryTest, AStalePathStillCountsAndEnableRewritesIt) {
  std::filesystem::create_directories(folder);
  std::ofstream(entry.file()) << "[Desktop Entry]\nType=Application\nExec=/old/place/companion\n";
  // Being enabled depends on the file and its flags, not on whether Exec names the present
  // executable. Only enable brings the path up to date.
  EXPECT_EQ(*entry.is_enabled(), true);
  ASSERT_TRUE(entry.enable().ok());
  EXPECT_NE(test::read_bytes(entry.file()).find("Exec=\"/opt/Star Vane/companion\"\n"),
            std::string::npos);

  // A folder that cannot be made fails with the system's text.
  std::filesystem::remove_all(scratch.path / "config");
  // A regular file now stands where the parent folder should be, so making config/autostart below
  // it fails.
  std::ofstream(scratch.path / "config") << "in the way";
  auto blocked = entry.enable();
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message, "Not a directory");
}

TEST_F(AutostartEntryTest, BridgeOperationsAnswerWithTheRealState) {
  WorkerPool workers(1);
  bridge::Dispatcher dispatcher(bridge::Permissions("main", test::kPageOrigin, "starvane.example"));
  // The commands get a copy of the fixture's entry. Both name the same file, and the answers
  // follow that file.
  autostart::register_autostart_commands(dispatcher, std::make_shared<AutostartEntry>(entry),
                                         workers);
  auto call = [&](const char* command) {
    return test::call_and_wait(dispatcher, test::main_page(), command, bridge::Json::object());
  };
  // std::get throws when the reply holds something other than JSON, so a reply of the wrong kind
  // fails the test.
  auto value = [](const bridge::Reply& reply) { return std::get<bridge::Json>(*reply); };

  EXPECT_EQ(value(call("plugin:autostart|is_enabled")), false);
  EXPECT_TRUE(value(call("plugin:autostart|enable")).is_null());
  EXPECT_EQ(value(call("plugin:autostart|is_enabled")), true);
  EXPECT_TRUE(value(call("plugin:autostart|disable")).is_null());
  auto again = call("plugin:autostart|disable");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "No such file or directory");
}

}  // namespace
}  // namespace sv::platform
