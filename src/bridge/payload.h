// What a bridge call carries back to the page.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <variant>
#include <vector>

#include "common/result.h"

namespace sv::bridge {

// Member order reaches the page and the network, so every JSON value on the bridge keeps it.
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// A successful reply: a JSON value, or raw bytes for operations that return binary data.
using Payload = std::variant<Json, Bytes>;
using Reply = Result<Payload>;

// Completes one call. May be invoked from any thread; only the first invocation counts.
using Respond = std::function<void(Reply)>;

}  // namespace sv::bridge
