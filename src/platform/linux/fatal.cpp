#include "platform/fatal.h"

#include <iostream>

namespace sv::platform {

// Started from a terminal or by the session, standard error is where Linux programs report.
void report_fatal(std::string_view reason) {
  std::cerr << "starvane-companion: " << reason << "\n";
}

}  // namespace sv::platform
