#pragma once

#include <QFont>

// The status widgets' monospaced figures: the system's fixed-pitch font at a size in
// points (device-independent pixels, as ZembTextStyle counts them) and a weight.
namespace ZembStatusFonts {

QFont monospaced(qreal points, QFont::Weight weight);

}  // namespace ZembStatusFonts
