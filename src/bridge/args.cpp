/*
 * Reads typed values by name out of a call's JSON arguments. Each reader looks the member up,
 * checks its JSON type and returns either the value or an invalid_argument error naming the
 * argument. Nothing is converted between types: the string "5" is no integer. The narrower and
 * optional integer readers build on the plain one, so they share its range check and texts.
 */
#include "bridge/args.h"

#include <limits>

namespace sv::bridge {
namespace {

// The default covers both integer kinds, signed and unsigned, which the page need not tell apart.
const char* type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::binary:
      return "binary data";
    case Json::value_t::number_float:
      return "a floating-point number";
    default:
      return "an integer";
  }
}

Error missing(std::string_view name) {
  return Fail(Errc::invalid_argument, "missing required argument `" + std::string(name) + "`");
}

Error mistyped(std::string_view name, const char* expected, const Json& found) {
  return Fail(Errc::invalid_argument, "invalid argument `" + std::string(name) + "`: expected " +
                                          expected + ", found " + type_name(found));
}

// The member, or null when the argument object lacks it (or is not an object at all).
const Json* member(const Json& args, std::string_view name) {
  // Arguments that are an array or null thus read as having no members, and a required one is
  // reported missing.
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

Result<std::string> string_arg(const Json& args, std::string_view name) {
  const Json* value = member(args, name);
  if (!value) return missing(name);
  if (!value->is_string()) return mistyped(name, "a string", *value);
  return value->get<std::string>();
}

Result<bool> bool_arg(const Json& args, std::string_view name) {
  const Json* value = member(args, name);
  if (!value) return missing(name);
  if (!value->is_boolean()) return mistyped(name, "a boolean", *value);
  return value->get<bool>();
}

Result<std::int64_t> int_arg(const Json& args, std::string_view name) {
  const Json* value = member(args, name);
  if (!value) return missing(name);
  if (value->is_number_integer()) {
    // The JSON library keeps large positive integers as unsigned. Without this check
    // 9223372036854775808, one past the signed maximum, would come back as a negative number.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Fail(Errc::invalid_argument,
                  "invalid argument `" + std::string(name) + "`: integer out of range");
    }
    return value->get<std::int64_t>();
  }
  // A number stored as floating point ends up here even when it is whole, so 1.0 is refused.
  return mistyped(name, "an integer", *value);
}

Result<Rid> rid_arg(const Json& args, std::string_view name) {
  auto value = int_arg(args, name);
  if (!value) return value.error();
  // Checked before the cast, which would otherwise cut an oversized number down to an id that may
  // belong to another resource.
  if (*value < 0 || *value > std::numeric_limits<Rid>::max()) {
    return Fail(Errc::invalid_argument,
                "invalid argument `" + std::string(name) + "`: not a resource id");
  }
  return static_cast<Rid>(*value);
}

// The pointer leads into `args` and is valid only as long as that object lives unchanged.
Result<const Json*> object_arg(const Json& args, std::string_view name) {
  const Json* value = member(args, name);
  if (!value) return missing(name);
  if (!value->is_object()) return mistyped(name, "an object", *value);
  return value;
}

Result<std::optional<std::string>> optional_string_arg(const Json& args, std::string_view name) {
  const Json* value = member(args, name);
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return mistyped(name, "a string", *value);
  return std::optional<std::string>{value->get<std::string>()};
}

Result<std::optional<std::int64_t>> optional_int_arg(const Json& args, std::string_view name) {
  const Json* value = member(args, name);
  if (!value || value->is_null()) return std::optional<std::int64_t>{};
  // Absent and null are settled above, so an error from here means a wrong type or range.
  auto number = int_arg(args, name);
  if (!number) return number.error();
  return std::optional<std::int64_t>{*number};
}

}  // namespace sv::bridge
