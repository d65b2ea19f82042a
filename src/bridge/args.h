// Reading named arguments out of a call's argument object, with the failure texts pages see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/payload.h"
#include "bridge/resources.h"

namespace sv::bridge {

Result<std::string> string_arg(const Json& args, std::string_view name);
Result<bool> bool_arg(const Json& args, std::string_view name);
Result<std::int64_t> int_arg(const Json& args, std::string_view name);
Result<Rid> rid_arg(const Json& args, std::string_view name = "rid");
// The member itself, which must be a JSON object.
Result<const Json*> object_arg(const Json& args, std::string_view name);

// Absent and null both read as "not given"; a value of the wrong type still fails.
Result<std::optional<std::string>> optional_string_arg(const Json& args, std::string_view name);
Result<std::optional<std::int64_t>> optional_int_arg(const Json& args, std::string_view name);

}  // namespace sv::bridge
