#pragma once

#include <QColor>

// The status widgets' own literal colours, beside the glass tokens (violet and cyan are
// the tokens' accentViolet and accentCyan). Opaque sRGB.
namespace ZembStatusColours {

// The process-manager application's chips: #FF6B81.
const QColor& rose();
// Virtual disks in the gauge card: #47E6C1.
const QColor& teal();

}  // namespace ZembStatusColours
