// Where a saved window goes back to, given the monitors connected now.
#pragma once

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

// The outer top-left corner to move the window to: the record's point, or its previous point when
// it says "maximized", provided one of the record's four corners lies on a monitor. Nothing when
// the record is a default one or lies off every monitor; the window then stays where the system
// put it.
std::optional<Point> restore_target(const PlacementRecord& record,
                                    std::span<const MonitorArea> monitors);

}  // namespace sv::placement
