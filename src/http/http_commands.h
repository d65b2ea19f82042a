// The http group of bridge operations: fetch, fetch_send, fetch_read_body, fetch_cancel and
// fetch_cancel_body.
#pragma once

#include <memory>

#include "bridge/dispatcher.h"
#include "http/http_service.h"

namespace sv::http {

// URLs are checked against the dispatcher's http scope.
void register_http_commands(bridge::Dispatcher& dispatcher, std::shared_ptr<HttpService> service);

}  // namespace sv::http
