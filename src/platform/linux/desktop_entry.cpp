/*
 * Writes the text of an autostart desktop entry and reads such an entry back to see whether it has
 * been switched off. Writing goes through two layers, first the quoting of the Exec argument, then
 * the escapes of string values. Reading looks only at the two flags that can disable an entry.
 */
#include "platform/linux/desktop_entry.h"

#include "common/utf8.h"

namespace sv::platform {
namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kGroup = "[Desktop Entry]";

// The escapes every string value allows, applied last so that readers undo them first.
Result<std::string> escape_value(std::string_view value) {
  if (!is_valid_utf8(value)) return Fail("not valid UTF-8: " + std::string(value));
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        // Readers drop blanks after the equals sign, so a leading space must be escaped to
        // survive; later ones can stay.
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        // Without the cast, bytes of multi-byte UTF-8 characters could be negative where char is
        // signed, and would be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          return Fail("a control character cannot be written to a desktop entry");
        }
        out += c;
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// Booleans as desktop sessions read them; anything else leaves the answer unchanged.
void read_flag(std::string_view value, bool& flag) {
  if (value == "true" || value == "1") flag = true;
  if (value == "false" || value == "0") flag = false;
}

}  // namespace

std::string exec_argument(std::string_view argument) {
  std::string percent_safe;
  for (char c : argument) {
    percent_safe += c;
    // A single percent sign would start a field code in Exec, so each is doubled.
    if (c == '%') percent_safe += '%';
  }
  // An empty argument needs quotes too, or it would vanish from the command line.
  if (!percent_safe.empty() && percent_safe.find_first_of(kReserved) == std::string::npos) {
    return percent_safe;
  }
  std::string quoted = "\"";
  for (char c : percent_safe) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

Result<std::string> entry_text(const EntrySettings& settings) {
  if (settings.executable.empty()) return Fail("the running executable's path is not known");
  auto name = escape_value(settings.name);
  if (!name) return name.error();
  // The order matters: /a$b is first quoted to "/a\$b", and the value escape then doubles the
  // backslash, giving "/a\\$b".
  auto exec = escape_value(exec_argument(settings.executable));
  if (!exec) return exec.error();
  auto icon = escape_value(settings.icon);
  if (!icon) return icon.error();
  return std::string(kGroup) +
         "\n"
         "Type=Application\n"
         "Name=" +
         *name + "\nExec=" + *exec + "\nIcon=" + *icon + "\nX-GNOME-Autostart-enabled=true\n";
}

// An entry with neither flag counts as on, and when a key is repeated the last readable value
// wins.
bool is_switched_off(std::string_view entry) {
  bool in_group = false;
  bool hidden = false;
  bool enabled = true;
  while (!entry.empty()) {
    auto end = entry.find('\n');
    std::string_view line = trim(entry.substr(0, end));
    // A last line without a newline uses up the rest, which ends the loop.
    entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Keys count only inside the main group, so a Hidden key under another heading is ignored.
      in_group = line == kGroup;
      continue;
    }
    auto equals = line.find('=');
    if (!in_group || equals == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, equals));
    std::string_view value = trim(line.substr(equals + 1));
    if (key == "Hidden") read_flag(value, hidden);
    if (key == "X-GNOME-Autostart-enabled") read_flag(value, enabled);
  }
  return hidden || !enabled;
}

}  // namespace sv::platform
