// Resource identifiers shared by the resource script and the program's sources.
#pragma once

// The application's icon group: Explorer shows the first icon group, so it has the lowest id.
// Load it with LoadImageW(module, MAKEINTRESOURCEW(STARVANE_ICON_ID), IMAGE_ICON, cx, cy, 0).
#define STARVANE_ICON_ID 1
