// Who is calling: the window, the page's origin, and the window's own native objects.
#pragma once

#include <memory>
#include <string>

#include "bridge/channels.h"
#include "bridge/payload.h"
#include "bridge/resources.h"

namespace sv::bridge {

struct Caller {
  std::string label;
  std::string origin;
  std::shared_ptr<ResourceTable> resources;
  std::shared_ptr<ChannelSink> channels;
  // The call's binary part (a request body), when the page sent one; an operation may take it.
  std::shared_ptr<Bytes> body;
};

}  // namespace sv::bridge
