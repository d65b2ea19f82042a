// "data:" URLs, answered locally without any network.
#pragma once

#include <string>
#include <string_view>

#include "bridge/payload.h"

namespace sv::http {

struct DataUrl {
  std::string media_type;
  bridge::Bytes body;
};

// Follows the fetch standard's data: URL processor, with its forgiving base64.
Result<DataUrl> decode_data_url(std::string_view url);

}  // namespace sv::http
