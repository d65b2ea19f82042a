// Who is calling: the window, the page's origin, and the window's own native objects.
#pragma once

#include <memory>
#include <string>

#include "bridge/channels.h"
#include "bridge/resources.h"

namespace sv::bridge {

struct Caller {
  std::string label;
  std::string origin;
  std::shared_ptr<ResourceTable> resources;
  std::shared_ptr<ChannelSink> channels;
};

}  // namespace sv::bridge
