// Where a saved window goes back to, given the monitors connected now.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "placement/placement_record.h"

namespace sv::placement {

// A monitor's area in physical pixels, desktop coordinates.
struct MonitorArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A window's outer size in physical pixels.
struct Extent {
  int width = 0;
  int height = 0;
};

// The outer top-left corner to move the window to: the record's point, or its previous point when
// it says "maximized", provided one of the record's four corners lies on a monitor. Nothing when
// the record is a default one or lies off every monitor; the window then stays where the system
// put it.
std::optional<Point> restore_target(const PlacementRecord& record,
                                    std::span<const MonitorArea> monitors);

// The monitor a window whose top-left corner is at `outer` belongs on: the one holding that corner,
// else the nearest one. Nothing without monitors.
std::optional<std::size_t> monitor_for(Point outer, std::span<const MonitorArea> monitors);

// `outer` moved the least that puts a window of `size` whole on `monitor`, so that neither a drag
// nor a restored place leaves part of it past an edge; one larger than the monitor keeps its
// top-left corner on it.
Point kept_whole_on(Point outer, Extent size, const MonitorArea& monitor);

}  // namespace sv::placement
