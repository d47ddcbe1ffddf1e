#pragma once

#include <QColor>

#include "ZembKit/core/Identity/ZembRGBA.hpp"

// The kit's plain sRGB colour as a QColor (components and opacity kept as floats).
QColor zembQColor(const ZembRGBA& colour);
