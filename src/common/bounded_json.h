// The one way JSON from outside the process is read: backend answers, the update manifest, files
// kept between runs and the page's calls. Every source has a size bound, a nesting bound and a
// bound on the members of one object, all checked while the text is read, so that nothing
// recursive (copying, writing out, comparing) ever runs on a value deeper than the bound and no
// object is built member by member at a cost that grows with its size.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/result.h"

namespace sv {

struct JsonBounds {
  // Names the input in failure texts, such as "the updater response".
  std::string_view source;
  std::size_t max_bytes = 0;
  // Containers inside one another, the outermost counting as one.
  int max_depth = 64;
  // Distinct names in one object. Objects keep their members' order, and no format read here has
  // a use for more than a few hundred.
  std::size_t max_members = 4096;
};

// The value, in the members' order; or a failure (Errc::invalid_argument) whose text is
// "<source> is larger than …", "<source> is nested deeper than … levels", "<source> has an object
// with more than … members" or "<source> is not valid JSON". A name given twice in one object
// keeps its first place and takes its last value. Takes time linear in the text's length.
Result<nlohmann::ordered_json> read_json(std::string_view text, const JsonBounds& bounds);

}  // namespace sv
