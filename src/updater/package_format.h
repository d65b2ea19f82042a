// Recognising the kind of installer a verified download is, before anything runs it.
#pragma once

#include <string_view>

namespace sv::updater {

// A Debian binary package: an ar archive whose first member is "debian-binary".
bool is_debian_package(std::string_view bytes);

}  // namespace sv::updater
