#include "http/curl_handles.h"

namespace sv::http {

void ensure_curl_initialised() {
  // A function-local static runs the set-up exactly once, whichever thread gets here first.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

}  // namespace sv::http
