#include "common/bounded_json.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "common/text.h"

namespace sv {
namespace {

using Json = nlohmann::ordered_json;

// Builds the value from the parser's events, refusing at the first event that breaks a bound.
// The library's own builder finds each new member's place by a scan of the members before it,
// which makes a large object quadratic; here an index of the open object's names does that.
class BoundedBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit BoundedBuilder(const JsonBounds& bounds) : bounds_(bounds) {}

  Json root;
  std::string refusal;  // why the text was refused, after the source's name

  bool null() override { return place(Json(nullptr)) != nullptr; }
  bool boolean(bool value) override { return place(Json(value)) != nullptr; }
  bool number_integer(number_integer_t value) override { return place(Json(value)) != nullptr; }
  bool number_unsigned(number_unsigned_t value) override { return place(Json(value)) != nullptr; }
  bool number_float(number_float_t value, const string_t&) override {
    return place(Json(value)) != nullptr;
  }
  bool string(string_t& value) override { return place(Json(std::move(value))) != nullptr; }
  // JSON text has no binary values; only the binary formats produce them.
  bool binary(binary_t&) override { return refuse("is not valid JSON"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    if (frame.names.size() >= bounds_.max_members && !frame.names.contains(name)) {
      return refuse("has an object with more than " + std::to_string(bounds_.max_members) +
                    " members");
    }
    frame.name = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return refuse("is not valid JSON");
  }

 private:
  struct Frame {
    Json* container = nullptr;
    // Each name of an open object and where it sits among the members.
    std::unordered_map<std::string, std::size_t> names;
    std::string name;  // the name the next value goes under
  };

  bool refuse(std::string why) {
    if (refusal.empty()) refusal = std::move(why);
    return false;
  }

  bool open(Json container) {
    if (frames_.size() >= static_cast<std::size_t>(bounds_.max_depth)) {
      return refuse("is nested deeper than " + std::to_string(bounds_.max_depth) + " levels");
    }
    Json* placed = place(std::move(container));
    frames_.push_back(Frame{placed, {}, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  // Where a value lands. A container being filled is always the last value of its parent, and
  // the parent grows only once it is closed, so the pointers kept in frames_ stay valid.
  Json* place(Json value) {
    if (frames_.empty()) {
      root = std::move(value);
      return &root;
    }
    Frame& frame = frames_.back();
    if (frame.container->is_array()) {
      auto& items = frame.container->get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    auto& members = frame.container->get_ref<Json::object_t&>();
    auto [at, fresh] = frame.names.try_emplace(frame.name, members.size());
    if (fresh) {
      members.emplace_back(std::move(frame.name), std::move(value));
      return &members.back().second;
    }
    Json& earlier = (members.begin() + static_cast<std::ptrdiff_t>(at->second))->second;
    earlier = std::move(value);
    return &earlier;
  }

  const JsonBounds& bounds_;
  std::vector<Frame> frames_;
};

Error refused(const JsonBounds& bounds, std::string_view why) {
  return Fail(Errc::invalid_argument, std::string(bounds.source) + " " + std::string(why));
}

}  // namespace

Result<Json> read_json(std::string_view text, const JsonBounds& bounds) {
  if (text.size() > bounds.max_bytes) {
    return refused(bounds, "is larger than " + byte_count_text(bounds.max_bytes));
  }
  BoundedBuilder builder(bounds);
  bool whole = Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/true);
  if (!builder.refusal.empty()) return refused(bounds, builder.refusal);
  if (!whole) return refused(bounds, "is not valid JSON");
  return std::move(builder.root);
}

}  // namespace sv
