#pragma once

#include <QRect>

// A window rectangle moved onto an area (the screen's available area, an MDI
// area's view) the least that puts it wholly inside, its size kept. Along a
// side where it is larger than the area it starts where the area starts, so
// that its title bar can be reached. An empty area changes nothing.
QRect MovedOnto(const QRect& window, const QRect& area);
